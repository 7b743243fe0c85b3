#include "private/iAQMW_TaskText.h"

#include <cstdio>
#include <sstream>

#include "ARCH/ARCH_ErrorCode.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_MessageText.h"
#include "LFIL/LFIL_FileUtils.h"
#include "win32/Win32CodePage.h"
#include "private/iAQMW_MediumHost.h"

XGEN_TaskMessageData iAQMW_Message(int32_t code, std::initializer_list<std::wstring> parameters)
{
    XGEN_TaskMessageData data;
    data.SetCode(code);
    for (const std::wstring& parameter : parameters) {
        data.AddParameter(parameter);
    }
    return data;
}

std::wstring iAQMW_Number(uint64_t value) { return std::to_wstring(value); }

std::wstring iAQMW_SignedNumber(int64_t value) { return std::to_wstring(value); }

std::wstring iAQMW_TimeText(const RWTime& time)
{
    struct tm fields = {};
    time.extract(&fields);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", fields.tm_year + 1900, fields.tm_mon + 1,
                  fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
    return PlatformUtf8ToWide(text);
}

std::wstring iAQMW_StatusText(const ARCH_ErrorCode& status)
{
    std::wstring text = status.ToWString();
    if (const char* fixed = ARCH_ErrorCode::ArchiveCodeText(status.GetCode()); fixed != nullptr) {
        text += L" - " + PlatformUtf8ToWide(fixed);
    }
    return text;
}

std::wstring iAQMW_SystemText(uint32_t code)
{
    wchar_t text[1024] = {};
    COMN_FormatMessageToBuffer(nullptr, static_cast<DWORD>(code), text, sizeof text / sizeof text[0], 0, 1);
    std::wstring result = text;
    while (!result.empty() && (result.back() == L'\n' || result.back() == L'\r')) {
        result.pop_back();
    }
    return result;
}

bool iAQMW_ConfirmPendingAbort(iAQMW_MediumHost& host)
{
    if (!host.IsAbortConfirmed() && host.IsAbortPending()) {
        host.ConfirmAbort();
    }
    return host.IsAbortConfirmed();
}

std::wstring iAQMW_ShareOf(const std::wstring& path)
{
    return LFIL_StripTrailingBackslashes(LFIL_GetPathRoot(path.c_str()).data()).std();
}
