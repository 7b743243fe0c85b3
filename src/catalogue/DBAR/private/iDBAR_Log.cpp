/*
 * Builds a log entry from category, source position and text, and drops debug entries while
 * debugging is off.
 */
#include "private/iDBAR_Log.h"

#include "DBAR/DBAR_Diagnostics.h"
#include "diag/DIAG_LogMessage.h"

void iDBAR_Log(char category, const wchar_t* sourceFile, int line, const std::wstring& text)
{
    DIAG_LogMessage entry(category, nullptr, sourceFile, line);
    entry.stream() << text;
    entry.log();
}

bool iDBAR_DebugEnabled() { return DBAR_DiagnosticControl().isDebugEnabled(); }

void iDBAR_Debug(const wchar_t* sourceFile, int line, const std::wstring& text)
{
    // The caller has already built the text, so this check saves only the logging.
    if (iDBAR_DebugEnabled()) {
        iDBAR_Log('d', sourceFile, line, text);
    }
}
