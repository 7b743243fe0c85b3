#pragma once
// A path in lower case as the parser's store and the save sets key it: the
// folding of RWWString::toLower, made straight from the path's text.
#include <string>

std::wstring iAELM_LowerCase(const std::wstring& text);
