#pragma once
// A path in lower case as the parser's store and the save sets key it: the
// folding of RWWString::toLower, made straight from the path's text.
#include <string>

#include "rwtools/RWWString.h"

// One character folded: below 0x80 the folding is A-Z alone, with no call
// for the characters most paths are made of.
inline wchar_t iAELM_FoldCase(wchar_t c)
{
    if (c >= L'A' && c <= L'Z') return static_cast<wchar_t>(c + (L'a' - L'A'));
    if (c >= 0 && c < 0x80) return c;
    return rwtools::RWFoldCase(c);
}

std::wstring iAELM_LowerCase(const std::wstring& text);
// The same, folded in the text's own buffer.
std::wstring iAELM_LowerCase(std::wstring&& text);
