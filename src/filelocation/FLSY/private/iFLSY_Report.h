#pragma once
// The module's log entries: one line per call, with the status text of a
// code rendered as a disk status where a message appends one.
#include <string>

#include "win32/Win32Types.h"

void iFLSY_Log(char category, const wchar_t* file, int line, const std::wstring& text);
// " Error <code> - <text> (disk)", or " No errors (0)".
std::wstring iFLSY_StatusText(DWORD code);
// A 'd' entry, only while the module's debug switch is verbose.
void iFLSY_Debug(const wchar_t* file, int line, const std::wstring& text);
