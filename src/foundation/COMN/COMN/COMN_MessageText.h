#pragma once
// Message texts: the localized text of a code with its parameters, and the
// system message texts of Win32 codes.
#include <cstdint>
#include <string>
#include <vector>

#include "rwtools/RWWString.h"
#include "win32/Win32Types.h"

using COMN_MessageTextFunction = RWWString (*)(int32_t code, const std::vector<RWWString>& params);

// "( code = C; param[i] = 'p' ... )" with the non-empty parameters.
RWWString COMN_FormatCodeAndParams(int32_t code, const std::vector<RWWString>& params);
// The process's message-text function, which exceptions report as their
// localized message: COMN_FormatCodeAndParams until a program installs the
// message catalogue's (the layers below it know no catalogue). Setting
// null restores COMN_FormatCodeAndParams; the previous one is answered.
COMN_MessageTextFunction COMN_GetMessageTextCallback();
COMN_MessageTextFunction COMN_SetMessageTextCallback(COMN_MessageTextFunction function);
RWWString COMN_GetMessageText(int32_t code, const std::vector<RWWString>& params);

// A system (or, with a module name, module) message with wide-string
// inserts; the output is empty when the lookup fails.
void COMN_FormatMessage(RWWString& output, const wchar_t* moduleName, DWORD primaryLanguage,
                        DWORD subLanguage, DWORD messageId, ...);
// The same into a caller's buffer of size characters, without line breaks;
// the buffer is emptied when the lookup fails. A null buffer does nothing.
void COMN_FormatMessageToBuffer(const wchar_t* moduleName, DWORD messageId, wchar_t* buffer,
                                DWORD size, DWORD primaryLanguage, DWORD subLanguage, ...);
void COMN_GetSystemMessage(DWORD code, RWWString& output);
// The system message of a Win32 code without line breaks, as a task
// message parameter carries it; empty when the lookup fails.
std::wstring COMN_SystemText(DWORD code);
