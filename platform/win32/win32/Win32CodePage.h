#pragma once
// Code-page conversion. The ANSI code page (CP_ACP) is UTF-8 on this
// platform, so narrow text is UTF-8 everywhere; see docs/design.md, "Text".
#include <string>

#include "win32/Win32Error.h"
#include "win32/Win32Types.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_ERR_INVALID_CHARS 0x00000080
// Accepted and without effect: UTF-8 text is taken as it comes, with no
// composite forms to build, check or separate.
#define MB_PRECOMPOSED 0x00000001
#define WC_SEPCHARS 0x00000020
#define WC_COMPOSITECHECK 0x00000200

// Lengths are in characters; -1 means a NUL-terminated input whose NUL is
// converted too. An output size of 0 asks for the size needed.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR narrow,
                        int narrowSize, LPCSTR defaultChar, BOOL* usedDefaultChar);
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR narrow, int narrowLength, LPWSTR wide,
                        int wideSize);

// Conversions the stand-ins use among themselves at their byte boundaries
// (file names, log files, stores). Invalid input becomes U+FFFD.
std::string PlatformWideToUtf8(const std::wstring& text);
std::wstring PlatformUtf8ToWide(const std::string& text);
// The same, appending to what out holds already.
void PlatformAppendUtf8(std::string& out, const wchar_t* text, size_t length);
void PlatformAppendWide(std::wstring& out, const char* text, size_t length);

// UTF-16 units of a wide text, for the boundaries that carry UTF-16 (media,
// backup streams, CORBA), and back; unpaired surrogates become U+FFFD.
std::u16string PlatformWideToUtf16(const std::wstring& text);
std::wstring PlatformUtf16ToWide(const std::u16string& text);
// The wide text of `count` UTF-16 units stored little-endian at `bytes`, at
// any alignment (as media and backup streams hold them), in place of what
// out held; its storage is kept, so a reused text takes no new allocation.
void PlatformAssignUtf16LE(std::wstring& out, const void* bytes, size_t count);
