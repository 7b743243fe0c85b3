#pragma once
// One log entry of media management, and the debug lines that the "AMDM"
// control's debug switch turns on.
#include <sstream>
#include <string>

#include "AMDM/AMDM_Diagnostics.h"
#include "diag/DIAG_LogMessage.h"

inline void iAMDM_Log(char category, const wchar_t* file, int line, const std::wstring& text)
{
    DIAG_LogMessage entry(category, nullptr, file, line);
    entry.stream() << text;
    entry.log();
}

inline void iAMDM_Debug(const wchar_t* file, int line, const std::wstring& text)
{
    if (AMDM_DiagnosticControl().isDebugEnabled()) {
        iAMDM_Log('D', file, line, text);
    }
}

// Text of anything a wide stream writes (numbers, exceptions).
template <typename... T>
std::wstring iAMDM_Text(const T&... parts)
{
    std::wostringstream out;
    (out << ... << parts);
    return out.str();
}
