#pragma once
// Paths in the module's diagnostic lines are written as narrow (UTF-8) text;
// paths are joined into a buffer the caller keeps.
#include <string>

#include "win32/Win32CodePage.h"

inline std::string iLFIL_Narrow(const wchar_t* text)
{
    return text != nullptr ? PlatformWideToUtf8(text) : std::string("(null)");
}

// Puts first and second joined by one separator into out (separators at the
// joint are dropped; an empty part gives the other as it stands), reusing
// out's buffer.
void iLFIL_CombineInto(std::wstring& out, const wchar_t* first, const wchar_t* second, wchar_t separator);
