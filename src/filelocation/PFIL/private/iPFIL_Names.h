#pragma once
// Name comparisons of the file-location module: server, share, volume and
// zone names compare without regard to case; a query zone that is empty or
// exactly "*" matches every zone. And the %XX escapes of Java paths.
#include <string>

#include "rwtools/RWWString.h"

bool iPFIL_EqualIgnoringCase(const RWWString& a, const RWWString& b);
int iPFIL_CompareIgnoringCase(const RWWString& a, const RWWString& b);
bool iPFIL_StartsWithIgnoringCase(const RWWString& text, const RWWString& prefix);
bool iPFIL_IsAnyZone(const RWWString& zone);
bool iPFIL_ZoneMatches(const RWWString& queryZone, const RWWString& zone);
// The NT-name predicate of the other-hosts look-ups.
bool iPFIL_NTNameEquals(const RWWString& a, const RWWString& b);

// Whether a '%' at `at` is followed by two hexadecimal digits; unit is then
// the character they give.
bool iPFIL_DecodePercent(const std::wstring& text, size_t at, wchar_t& unit);
