#include "DBIF/DBIF_DBStringUtil.h"

#include "win32/Win32CodePage.h"

RWCString DBIF_WideToUTF8(const RWWString& text) { return RWCString(PlatformWideToUtf8(text.std()).c_str()); }

RWWString DBIF_UTF8ToWide(const RWCString& text) { return RWWString(PlatformUtf8ToWide(text.std()).c_str()); }
