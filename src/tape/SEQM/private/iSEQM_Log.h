#pragma once
// The module's log entries and settings.
#include <sstream>
#include <string>

#include "ARCH/ARCH_ErrorCode.h"
#include "LCMN/LCMN_DebugLog.h"
#include "SEQM/SEQM_Diagnostics.h"
#include "win32/Win32Types.h"

// One entry: category, source, line and text.
void iSEQM_Log(char category, const wchar_t* sourceFile, int line, const std::wstring& text);
// The status text of a code ("Error 23 - Data error ... (tape)").
std::wstring iSEQM_StatusText(DWORD code, int kind);
bool iSEQM_DebugEnabled();

// A number of the section "SEQM" of the configuration, read only when it
// is there: a missing value or a failed read gives the default, and nothing
// is written.
DWORD iSEQM_ReadSetting(const wchar_t* name, DWORD defaultValue);

// A one-shot number of the subkey "SEQM" below the release's software key:
// read and deleted at once. False when absent or unreadable; deleteError
// receives the error of a deletion that failed (0 otherwise), and the
// value still counts.
bool iSEQM_TakeReleaseSetting(const wchar_t* name, DWORD& value, DWORD& deleteError);

// Builds a text with <<, for the log calls.
#define iSEQM_TEXT(expression)                                                                                         \
    ([&] {                                                                                                             \
        std::wostringstream iseqmText;                                                                                 \
        iseqmText << expression;                                                                                       \
        return iseqmText.str();                                                                                        \
    }())

// Reports a broken precondition (the program goes on) and answers whether
// it held: if (!iSEQM_REQUIRE(pLocation != 0)) return ...;
bool iSEQM_Precondition(bool holds, const wchar_t* expression, const wchar_t* sourceFile, int line);
#define iSEQM_REQUIRE(condition) iSEQM_Precondition((condition), L## #condition, kFile, __LINE__)

// A debug entry of the module (the caller's kFile and line).
#define iSEQM_DEBUG(...) LCMN_DEBUG_LOG(SEQM_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__, __VA_ARGS__)
