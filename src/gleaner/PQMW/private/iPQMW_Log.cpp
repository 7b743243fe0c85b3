#include "private/iPQMW_Log.h"

#include "COMN/COMN_MessageText.h"
#include "diag/DIAG_LogMessage.h"

void iPQMW_Log(char category, int line, const std::wstring& text)
{
    DIAG_LogMessage entry(category, nullptr, kPQMWSource, line);
    entry.stream() << text;
    entry.log();
}

std::wstring iPQMW_SystemText(uint32_t code)
{
    wchar_t text[1024] = {};
    COMN_FormatMessageToBuffer(nullptr, static_cast<DWORD>(code), text, sizeof text / sizeof text[0], 0, 1);
    std::wstring result(text);
    while (!result.empty() && (result.back() == L'\n' || result.back() == L'\r')) {
        result.pop_back();
    }
    return result;
}
