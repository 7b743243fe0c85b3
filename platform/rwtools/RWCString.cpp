/*
 * Supplies the narrow string's ASCII case mapping and its persistence on the virtual streams.
 * Bytes of 0x80 and above pass unchanged, which keeps multi-byte UTF-8 characters intact.
 */
#include "rwtools/RWCString.h"

#include <cctype>
#include <cwctype>

#include "rwtools/RWvstream.h"

namespace rwtools {

template <>
char RWFoldCase<char>(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

template <>
char RWStringBase<char, RWCString>::Upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace rwtools

void RWCString::saveOn(RWvostream& stream) const { stream.putString(data(), length()); }

void RWCString::restoreFrom(RWvistream& stream)
{
    std::string text;
    // A failed read leaves the string with its former text.
    if (stream.getString(text)) {
        m_text = std::move(text);
    }
}

std::ostream& operator<<(std::ostream& out, const RWCString& text) { return out << text.std(); }
