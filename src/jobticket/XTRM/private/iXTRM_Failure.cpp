#include "private/iXTRM_Failure.h"

#include "COMN/COMN_Exception.h"
#include "COMN/COMN_NumberText.h"
#include "LCMN/LCMN_DebugLog.h"
#include "LCMN/LCMN_ExceptionInfo.h"
#include "XTRM/XTRM_Diagnostics.h"
#include "diag/DIAG_LogMessage.h"

void iXTRM_Failure::Throw(const wchar_t* file, int line, int32_t code, const RWWString& text,
                          const std::vector<RWWString>& params)
{
    LCMN_DEBUG_LOG(XTRM_DiagnosticControl(), LCMN_DebugVerbose, file, line, text.std());
    throw COMN_Exception(code, params, text.data(), nullptr, 0);
}

void iXTRM_Failure::LogError(const wchar_t* file, int line, const RWWString& text)
{
    DIAG_LogMessage message('E', nullptr, file, line);
    message.stream() << text.std();
    message.log();
}

void iXTRM_Failure::Fatal(const wchar_t* file, int line, const RWWString& text)
{
    LogError(file, line, text);
    LCMN_RaiseFatalError(std::wstring(file) + L"(" + std::to_wstring(line) + L"): FATAL ERROR");
}

RWWString iXTRM_Failure::Number(int64_t value)
{
    return COMN_Int64ToWString(value, 10);
}
