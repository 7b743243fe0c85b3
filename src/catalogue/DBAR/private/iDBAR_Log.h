#pragma once
// One entry of the module's log: any category, or a debug entry ('d') only
// while "DBAR_diagDebug" is on.
#include <string>

void iDBAR_Log(char category, const wchar_t* sourceFile, int line, const std::wstring& text);
void iDBAR_Debug(const wchar_t* sourceFile, int line, const std::wstring& text);
bool iDBAR_DebugEnabled();
