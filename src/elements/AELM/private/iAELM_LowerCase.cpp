#include "private/iAELM_LowerCase.h"

#include "rwtools/RWWString.h"

std::wstring iAELM_LowerCase(const std::wstring& text)
{
    std::wstring lower(text);
    for (wchar_t& c : lower) {
        c = rwtools::RWFoldCase(c);
    }
    return lower;
}
