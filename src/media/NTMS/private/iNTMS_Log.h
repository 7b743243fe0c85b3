/*
 * Formats stream-style log entries for iNTMS_Log and forwards debug output to LCMN_DEBUG_LOG at
 * one of two levels. The macros need a kFile in scope wherever they are used, and for iNTMS_LOG it
 * must convert to const wchar_t*.
 */
#pragma once
// The module's log entries.
#include <sstream>
#include <string>

#include "LCMN/LCMN_DebugLog.h"
#include "NTMS/NTMS_Diagnostics.h"

void iNTMS_Log(char category, const wchar_t* sourceFile, int line, const std::wstring& text);

// The argument lands after the first <<, so L"id " << id works as one expression. It is evaluated
// on every call, whatever the category. The do/while makes it a single statement, so it can sit in
// an unbraced if/else.
#define iNTMS_LOG(category, expression)                                                                                \
    do {                                                                                                               \
        std::wostringstream intmsText;                                                                                 \
        intmsText << expression;                                                                                       \
        iNTMS_Log((category), kFile, __LINE__, intmsText.str());                                                       \
    } while (false)
// Differs from iNTMS_VERBOSE only in the level passed.
#define iNTMS_DEBUG(...) LCMN_DEBUG_LOG(NTMS_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__, __VA_ARGS__)
#define iNTMS_VERBOSE(...) LCMN_DEBUG_LOG(NTMS_DiagnosticControl(), LCMN_DebugVerbose, kFile, __LINE__, __VA_ARGS__)
