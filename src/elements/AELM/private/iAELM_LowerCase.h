#pragma once
// A path in lower case as the parser's store and the save sets key it: the
// folding of RWWString::toLower, with the characters below 0x80 folded in
// place (A-Z to a-z, which is all that folding does to them) instead of
// through the locale one by one; paths are mostly such characters.
#include <string>

std::wstring iAELM_LowerCase(const std::wstring& text);
