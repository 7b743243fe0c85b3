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

namespace {

int HexValue(wchar_t c)
{
    if (c >= L'0' && c <= L'9') {
        return c - L'0';
    }
    if (c >= L'a' && c <= L'f') {
        return c - L'a' + 10;
    }
    if (c >= L'A' && c <= L'F') {
        return c - L'A' + 10;
    }
    return -1;
}

}  // namespace

bool iPFIL_DecodePercent(const std::wstring& text, size_t at, wchar_t& unit)
{
    if (at + 2 >= text.size() || text[at] != L'%') {
        return false;
    }
    int high = HexValue(text[at + 1]);
    int low = HexValue(text[at + 2]);
    if (high < 0 || low < 0) {
        return false;
    }
    unit = static_cast<wchar_t>(high * 16 + low);
    return true;
}
