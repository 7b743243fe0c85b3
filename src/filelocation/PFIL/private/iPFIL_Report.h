#pragma once
// The file-location module's log lines and failures. Debug lines are
// written when "PFIL_diagDebug" is 1 or more, verbose lines from 2 on;
// warnings and errors always. A failure's text goes to the debug log
// before it is thrown.
#include <cstdint>

#include "rwtools/RWWString.h"
#include "win32/Win32Types.h"

bool iPFIL_DebugEnabled();
bool iPFIL_VerboseEnabled();
void iPFIL_Debug(const wchar_t* source, int line, const RWWString& text);
void iPFIL_Verbose(const wchar_t* source, int line, const RWWString& text);
// category 'W' or 'E'.
void iPFIL_Log(char category, const wchar_t* source, int line, const RWWString& text);

[[noreturn]] void iPFIL_Throw(int32_t code, const RWWString& text, const wchar_t* source, int line);
[[noreturn]] void iPFIL_ThrowWin32(DWORD code, const RWWString& text, const wchar_t* source, int line);
[[noreturn]] void iPFIL_ThrowUnrecoverable(int32_t code, const RWWString& text, const wchar_t* source, int line);

// The system's message text of a Win32 or network code, without line end.
RWWString iPFIL_SystemMessage(DWORD code);
// A text in double quotes.
RWWString iPFIL_Quoted(const RWWString& text);
RWWString iPFIL_Number(unsigned long long number);
