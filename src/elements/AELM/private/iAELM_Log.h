#pragma once
// The module's log entries.
#include <sstream>
#include <string>

#include "AELM/AELM_Diagnostics.h"
#include "LCMN/LCMN_DebugLog.h"

// One entry: category, source, line and text.
void iAELM_Log(char category, const wchar_t* sourceFile, int line, const std::wstring& text);

// A verbose debug entry of the module (the caller's kFile and line).
#define iAELM_VERBOSE(...) LCMN_DEBUG_LOG(AELM_DiagnosticControl(), LCMN_DebugVerbose, kFile, __LINE__, __VA_ARGS__)

// A debug entry of the module (the caller's kFile and line).
#define iAELM_DEBUG(...) LCMN_DEBUG_LOG(AELM_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__, __VA_ARGS__)
