#pragma once
// FormatMessage over a built-in table of the English system-message texts of
// the Win32 codes the system meets. Only English texts exist: every language
// id is answered in English. The texts carry no line end when the caller
// asks for the maximum-width mask; otherwise they end with "\r\n" as the
// system's own messages do.
#include <cstdarg>

#include "win32/Win32MessageTable.h"
#include "win32/Win32Types.h"

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_ENGLISH_US 0x01
#define MAKELANGID(p, s) ((static_cast<WORD>(s) << 10) | static_cast<WORD>(p))
#define LANG_USER_DEFAULT MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)

// With FORMAT_MESSAGE_ALLOCATE_BUFFER, buffer is really a pointer to the
// pointer that receives a LocalAlloc'ed buffer, as on Windows.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId,
                     LPWSTR buffer, DWORD size, va_list* arguments);
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId,
                     LPSTR buffer, DWORD size, va_list* arguments);

HLOCAL LocalAlloc(UINT flags, size_t bytes);
HLOCAL LocalFree(HLOCAL memory);
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040

// Loaded modules carry no message resources here: every name answers null
// with ERROR_MOD_NOT_FOUND.
HMODULE GetModuleHandleW(LPCWSTR moduleName);
HMODULE GetModuleHandleA(LPCSTR moduleName);

// The system's codes (win32/Win32Messages.def): a code's name and text.
const PlatformMessageTable& PlatformSystemMessages();
// The English text of a system code without line end, or null when the table
// has no row for it.
const char* Win32SystemMessageText(DWORD code);
