/*
 * Passes the module's messages to the log and renders error codes as disk statuses; file and line
 * come from the caller, so an entry points to where its message arose.
 */
#include "private/iFLSY_Report.h"

#include "ARCH/ARCH_ErrorCode.h"
#include "FLSY/FLSY_Settings.h"
#include "LCMN/LCMN_DebugLog.h"
#include "diag/DIAG_LogMessage.h"
#include "win32/Win32CodePage.h"

void iFLSY_Log(char category, const wchar_t* file, int line, const std::wstring& text)
{
    DIAG_LogMessage entry(category, nullptr, file, line);
    entry.stream() << text;
    entry.log();
}

std::wstring iFLSY_StatusText(DWORD code) { return PlatformUtf8ToWide(ARCH_ErrorCode(code, ARCH_KindDisk).ToString()); }

void iFLSY_Debug(const wchar_t* file, int line, const std::wstring& text)
{
    LCMN_DEBUG_LOG(FLSY_DiagnosticControl(), LCMN_DebugVerbose, file, line, text);
}
