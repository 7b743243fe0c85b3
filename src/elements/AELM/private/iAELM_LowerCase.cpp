#include "private/iAELM_LowerCase.h"

#include "rwtools/RWWString.h"

std::wstring iAELM_LowerCase(const std::wstring& text)
{
    std::wstring lower(text);
    for (wchar_t& c : lower) {
        if (c >= L'A' && c <= L'Z') {
            c = static_cast<wchar_t>(c + (L'a' - L'A'));
        } else if (c < 0 || c >= 0x80) {
            c = rwtools::RWFoldCase(c);
        }
    }
    return lower;
}
