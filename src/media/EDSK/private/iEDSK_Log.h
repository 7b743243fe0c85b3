#pragma once
// The log entries of disk media, under media management's diagnostic
// control ("AMDM").
#include <string>

#include "AMDM/AMDM_Diagnostics.h"
#include "diag/DIAG_LogMessage.h"

inline void iEDSK_Log(char category, const wchar_t* file, int line, const std::wstring& text)
{
    DIAG_LogMessage entry(category, nullptr, file, line);
    entry.stream() << text;
    entry.log();
}

inline void iEDSK_Debug(const wchar_t* file, int line, const std::wstring& text)
{
    if (AMDM_DiagnosticControl().isDebugEnabled()) {
        iEDSK_Log('D', file, line, text);
    }
}
