#include "private/iAELM_LowerCase.h"

std::wstring iAELM_LowerCase(const std::wstring& text) { return iAELM_LowerCase(std::wstring(text)); }

std::wstring iAELM_LowerCase(std::wstring&& text)
{
    for (wchar_t& c : text) {
        c = iAELM_FoldCase(c);
    }
    return std::move(text);
}
