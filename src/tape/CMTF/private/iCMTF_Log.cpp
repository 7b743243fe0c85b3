#include "private/iCMTF_Log.h"

#include "CMTF/CMTF_Diagnostics.h"
#include "diag/DIAG_LogMessage.h"
#include "win32/Win32CodePage.h"

void iCMTF_Log(char category, const wchar_t* sourceFile, int line, const std::wstring& text)
{
    DIAG_LogMessage entry(category, nullptr, sourceFile, line);
    entry.stream() << text;
    entry.log();
}

void iCMTF_LogStatus(char category, const wchar_t* sourceFile, int line, const std::wstring& text,
                     const ARCH_ErrorCode& status)
{
    iCMTF_Log(category, sourceFile, line, text + PlatformUtf8ToWide(status.ToString()));
}

bool iCMTF_DebugEnabled() { return CMTF_DiagnosticControl().isDebugEnabled(); }
