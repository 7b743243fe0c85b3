#include "COMN/COMN_Win32Exception.h"

#include <cwchar>

#include "COMN/COMN_MessageText.h"

COMN_Win32Exception::COMN_Win32Exception(int32_t code, const wchar_t* text,
                                         const wchar_t* sourceFile, int32_t line)
    : COMN_Exception(code, text, sourceFile, line)
{
}

const wchar_t* COMN_Win32Exception::GetText() const
{
    wchar_t* buffer = TextBuffer();
    if (m_textMade) {
        return buffer;
    }
    m_textMade = true;
    if (buffer[0] != L'\0') {
        wchar_t developer[kTextSize];
        std::wcsncpy(developer, buffer, kTextSize);
        developer[kTextSize - 1] = L'\0';
        wchar_t system[kTextSize];
        COMN_FormatMessageToBuffer(nullptr, static_cast<DWORD>(GetCode()), system, kTextSize, 0, 1);
        if (std::wcsstr(developer, system) == nullptr) {
            std::swprintf(buffer, kTextSize, L"%ls: %ls", developer, system);
            buffer[kTextSize - 1] = L'\0';
        }
    } else {
        COMN_FormatMessageToBuffer(nullptr, static_cast<DWORD>(GetCode()), buffer, kTextSize, 0, 1);
    }
    return buffer;
}
