/*
 * Lets narrow streams take wide text and wide streams take narrow text by converting it first, and
 * writes lists of wide strings separated by ", ". Null or empty text leaves the stream untouched.
 */
#include "GLIB/GLIB_StreamOperators.h"

#include "GLIB/GLIB_StringUtils.h"

namespace {

// Argument-dependent lookup searches only std for these types, hence the using declaration. Empty
// items keep their separators: "a", "" and "b" give "a, , b".
template <typename Char>
std::basic_ostream<Char>& Join(std::basic_ostream<Char>& out, const std::list<std::wstring>& texts)
{
    using GLIB_Streams::operator<<;
    // Built from Char, as a literal would suit only one of the stream types.
    const Char separator[] = {Char(','), Char(' '), Char(0)};
    bool first = true;
    for (const std::wstring& text : texts) {
        if (!first) {
            out << separator;
        }
        out << text;
        first = false;
    }
    return out;
}

}  // namespace

namespace GLIB_Streams {

std::ostream& operator<<(std::ostream& out, const std::wstring& text)
{
    return text.empty() ? out : out << GLIB_ToNarrow(text);
}

std::ostream& operator<<(std::ostream& out, const wchar_t* text)
{
    return text == nullptr || *text == 0 ? out : out << GLIB_ToNarrow(text);
}

std::wostream& operator<<(std::wostream& out, const std::string& text)
{
    return text.empty() ? out : out << GLIB_ToWide(text);
}

std::wostream& operator<<(std::wostream& out, const char* text)
{
    return text == nullptr || *text == 0 ? out : out << GLIB_ToWide(text);
}

std::ostream& operator<<(std::ostream& out, const std::list<std::wstring>& texts) { return Join(out, texts); }

std::wostream& operator<<(std::wostream& out, const std::list<std::wstring>& texts) { return Join(out, texts); }

}  // namespace GLIB_Streams
