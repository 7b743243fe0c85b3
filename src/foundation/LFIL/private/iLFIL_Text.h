#pragma once
// Paths in the module's diagnostic lines are written as narrow (UTF-8) text.
#include <string>

#include "win32/Win32CodePage.h"

inline std::string iLFIL_Narrow(const wchar_t* text)
{
    return text != nullptr ? PlatformWideToUtf8(text) : std::string("(null)");
}
