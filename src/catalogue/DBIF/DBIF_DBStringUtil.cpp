#include "DBIF/DBIF_DBStringUtil.h"

#include <cstring>
#include <cwchar>
#include <utility>

#include "win32/Win32CodePage.h"

RWCString DBIF_WideToUTF8(const RWWString& text)
{
    std::string utf8 = PlatformWideToUtf8(text.std());
    // Up to the first NUL, as the C string it always was.
    utf8.resize(std::strlen(utf8.c_str()));
    return RWCString(std::move(utf8));
}

RWWString DBIF_UTF8ToWide(std::string_view text)
{
    std::wstring wide;
    wide.reserve(text.size());
    PlatformAppendWide(wide, text.data(), text.size());
    wide.resize(std::wcslen(wide.c_str()));
    return RWWString(std::move(wide));
}
