#pragma once
// The archive program's log entries and its lines on standard output. The
// macros take the source file's name from a constant kFile in scope.
#include <sstream>
#include <string>

#include "AQMW/AQMW_Diagnostics.h"
#include "LCMN/LCMN_DebugLog.h"

class COMN_Exception;

void iAQMW_Log(char category, const wchar_t* sourceFile, int line, const std::wstring& text);
// The exception's wide report, as the log lines quote it.
std::wstring iAQMW_Report(const COMN_Exception& exception);
// One line on standard output (the task events the program prints).
void iAQMW_Print(const std::string& line);

#define iAQMW_LOG(category, expression)                                                                                \
    do {                                                                                                               \
        std::wostringstream iaqmwText;                                                                                 \
        iaqmwText << expression;                                                                                       \
        iAQMW_Log((category), kFile, __LINE__, iaqmwText.str());                                                       \
    } while (false)
#define iAQMW_DEBUG(...) LCMN_DEBUG_LOG(AQMW_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__, __VA_ARGS__)
#define iAQMW_VERBOSE(...) LCMN_DEBUG_LOG(AQMW_DiagnosticControl(), LCMN_DebugVerbose, kFile, __LINE__, __VA_ARGS__)
