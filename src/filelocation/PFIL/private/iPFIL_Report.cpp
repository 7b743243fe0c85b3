#include "private/iPFIL_Report.h"

#include <string>

#include "COMN/COMN_Exception.h"
#include "COMN/COMN_UnrecoverableException.h"
#include "COMN/COMN_Win32Exception.h"
#include "LCMN/LCMN_DebugLog.h"
#include "PFIL/PFIL_Diagnostics.h"
#include "diag/DIAG_LogMessage.h"

namespace {

void Write(char category, const wchar_t* source, int line, const RWWString& text)
{
    DIAG_LogMessage message(category, nullptr, source, line);
    message.stream() << text.std();
    message.log();
}

}  // namespace

bool iPFIL_DebugEnabled() { return PFIL_DiagnosticControl().isDebugEnabled(); }

bool iPFIL_VerboseEnabled() { return PFIL_DiagnosticControl().isDebugVerbose(); }

void iPFIL_Debug(const wchar_t* source, int line, const RWWString& text)
{
    LCMN_DEBUG_LOG(PFIL_DiagnosticControl(), LCMN_DebugEnabled, source, line, text.std());
}

void iPFIL_Verbose(const wchar_t* source, int line, const RWWString& text)
{
    LCMN_DEBUG_LOG(PFIL_DiagnosticControl(), LCMN_DebugVerbose, source, line, text.std());
}

void iPFIL_Log(char category, const wchar_t* source, int line, const RWWString& text)
{
    Write(category, source, line, text);
}

void iPFIL_Throw(int32_t code, const RWWString& text, const wchar_t* source, int line)
{
    iPFIL_Debug(source, line, text);
    throw COMN_Exception(code, text, source, line);
}

void iPFIL_ThrowWin32(DWORD code, const RWWString& text, const wchar_t* source, int line)
{
    iPFIL_Debug(source, line, text);
    throw COMN_Win32Exception(static_cast<int32_t>(code), text, source, line);
}

void iPFIL_ThrowUnrecoverable(int32_t code, const RWWString& text, const wchar_t* source, int line)
{
    throw COMN_UnrecoverableException(code, text, source, line);
}

RWWString iPFIL_SystemMessage(DWORD code)
{
    std::wstring text = COMN_Win32Exception(static_cast<int32_t>(code), nullptr, L"", 0).GetText();
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) {
        text.pop_back();
    }
    return text;
}

RWWString iPFIL_Quoted(const RWWString& text) { return L"\"" + text.std() + L"\""; }

RWWString iPFIL_Number(unsigned long long number) { return std::to_wstring(number); }
