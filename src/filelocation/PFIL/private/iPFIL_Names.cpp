#include "private/iPFIL_Names.h"

bool iPFIL_EqualIgnoringCase(const RWWString& a, const RWWString& b)
{
    return a.length() == b.length() && a.compareTo(b, RWWString::ignoreCase) == 0;
}

int iPFIL_CompareIgnoringCase(const RWWString& a, const RWWString& b) { return a.compareTo(b, RWWString::ignoreCase); }

bool iPFIL_StartsWithIgnoringCase(const RWWString& text, const RWWString& prefix)
{
    return text.length() >= prefix.length() && iPFIL_EqualIgnoringCase(text(0, prefix.length()), prefix);
}

bool iPFIL_IsAnyZone(const RWWString& zone) { return zone.isNull() || zone.std() == L"*"; }

bool iPFIL_ZoneMatches(const RWWString& queryZone, const RWWString& zone)
{
    return iPFIL_IsAnyZone(queryZone) || iPFIL_EqualIgnoringCase(queryZone, zone);
}

bool iPFIL_NTNameEquals(const RWWString& a, const RWWString& b) { return iPFIL_EqualIgnoringCase(a, b); }
