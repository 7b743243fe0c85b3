#pragma once
// Name comparisons of the file-location module: server, share, volume and
// zone names compare without regard to case; a query zone that is empty or
// exactly "*" matches every zone.
#include "rwtools/RWWString.h"

bool iPFIL_EqualIgnoringCase(const RWWString& a, const RWWString& b);
int iPFIL_CompareIgnoringCase(const RWWString& a, const RWWString& b);
bool iPFIL_StartsWithIgnoringCase(const RWWString& text, const RWWString& prefix);
bool iPFIL_IsAnyZone(const RWWString& zone);
bool iPFIL_ZoneMatches(const RWWString& queryZone, const RWWString& zone);
// The NT-name predicate of the other-hosts look-ups.
bool iPFIL_NTNameEquals(const RWWString& a, const RWWString& b);
