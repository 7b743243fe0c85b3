/*
 * Gives the module one diagnostic control, created on first use, and one helper that writes a text
 * as a log entry under the caller's own source name and line.
 */
#include "DBPS/DBPS_Diagnostics.h"

#include "diag/DIAG_LogMessage.h"

DIAG_DiagnosticControl& DBPS_DiagnosticControl()
{
    // Never destroyed: catalogue work may run from static destructors.
    static DIAG_DiagnosticControl* control =
        new DIAG_DiagnosticControl("DBPS", "DBPS_diagDebug", "DBPS_diagTraceEnter", "DBPS_diagTraceLeave", 0, 0, 0);
    return *control;
}

void DBPS_Log(char category, const wchar_t* sourceFile, int line, const std::wstring& text)
{
    DIAG_LogMessage entry(category, nullptr, sourceFile, line);
    entry.stream() << text;
    entry.log();
}
