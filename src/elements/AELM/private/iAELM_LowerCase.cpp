#include "private/iAELM_LowerCase.h"

std::wstring iAELM_LowerCase(const std::wstring& text)
{
    std::wstring lower(text);
    for (wchar_t& c : lower) {
        c = iAELM_FoldCase(c);
    }
    return lower;
}
