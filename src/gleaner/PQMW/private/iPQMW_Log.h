#pragma once
// The program's log entries; they name the source "PQMW_PurgeQMW".
#include <string>

#include "LCMN/LCMN_DebugLog.h"
#include "PQMW/PQMW_Diagnostics.h"

inline constexpr const wchar_t* kPQMWSource = L"PQMW_PurgeQMW";

void iPQMW_Log(char category, int line, const std::wstring& text);

#define iPQMW_DEBUG(...) LCMN_DEBUG_LOG(PQMW_DiagnosticControl(), LCMN_DebugEnabled, kPQMWSource, __LINE__, __VA_ARGS__)
#define iPQMW_VERBOSE(...)                                                                                             \
    LCMN_DEBUG_LOG(PQMW_DiagnosticControl(), LCMN_DebugVerbose, kPQMWSource, __LINE__, __VA_ARGS__)
