#include "rwtools/RWWString.h"

#include <locale.h>
#include <wctype.h>

#include "win32/Win32CodePage.h"

namespace {

// Wide case mapping must not depend on the process locale, whose "C" form
// maps ASCII letters only: use the Unicode tables of C.UTF-8.
locale_t UnicodeLocale()
{
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

}  // namespace

namespace rwtools {

template <>
wchar_t RWFoldCase<wchar_t>(wchar_t c)
{
    // Below 0x80 the Unicode tables fold A-Z alone: no look-up for the
    // characters most paths and names are made of.
    if (c >= 0 && c < 0x80) {
        return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + (L'a' - L'A')) : c;
    }
    locale_t locale = UnicodeLocale();
    return static_cast<wchar_t>(locale ? towlower_l(static_cast<wint_t>(c), locale)
                                       : towlower(static_cast<wint_t>(c)));
}

template <>
wchar_t RWStringBase<wchar_t, RWWString>::Upper(wchar_t c)
{
    locale_t locale = UnicodeLocale();
    return static_cast<wchar_t>(locale ? towupper_l(static_cast<wint_t>(c), locale)
                                       : towupper(static_cast<wint_t>(c)));
}

}  // namespace rwtools

RWWString::RWWString(const char* text, ascii_)
{
    for (const char* p = text ? text : ""; *p; ++p) {
        m_text += static_cast<wchar_t>(static_cast<unsigned char>(*p));
    }
}

RWWString::RWWString(const char* text, multiByte_)
    : RWStringBase(PlatformUtf8ToWide(text ? text : ""))
{
}

RWCString RWWString::toAscii() const
{
    std::string out;
    out.reserve(m_text.size());
    for (wchar_t c : m_text) {
        out += static_cast<char>(static_cast<unsigned long>(c) & 0xFF);
    }
    return RWCString(out);
}

RWCString RWWString::toMultiByte() const { return RWCString(PlatformWideToUtf8(m_text)); }

std::wostream& operator<<(std::wostream& out, const RWWString& text) { return out << text.std(); }
