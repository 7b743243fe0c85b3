#include "DBIF/DBIF_DBStringUtil.h"

#include <cwchar>
#include <utility>

#include "win32/Win32CodePage.h"

RWCString DBIF_WideToUTF8(const RWWString& text) { return RWCString(PlatformWideToUtf8(text.std()).c_str()); }

RWWString DBIF_UTF8ToWide(std::string_view text)
{
    std::wstring wide;
    wide.reserve(text.size());
    PlatformAppendWide(wide, text.data(), text.size());
    wide.resize(std::wcslen(wide.c_str()));
    return RWWString(std::move(wide));
}
