#pragma once
// The module's log entries.
#include <string>

#include "ARCH/ARCH_ErrorCode.h"

void iCMTF_Log(char category, const wchar_t* sourceFile, int line, const std::wstring& text);
// Text followed by the status text of the code.
void iCMTF_LogStatus(char category, const wchar_t* sourceFile, int line, const std::wstring& text,
                     const ARCH_ErrorCode& status);
bool iCMTF_DebugEnabled();
