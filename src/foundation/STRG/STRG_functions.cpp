/*
 * Offers helpers for narrow and wide strings: heap copies, splitting, replacing, searching,
 * decoding and unquoting. The two heap copy functions take over the previous buffer, free it with
 * std::free and give the new one to the caller, so both buffers must belong to the malloc family.
 * The narrow and wide tokenizers share one template and differ only in character type and default
 * separators.
 */
#include "STRG/STRG_functions.h"

#include <cstdlib>
#include <cstring>
#include <cwctype>

#include "COMN/COMN_new.h"
#include "rwtools/RWTokenizer.h"

char* STRG_StrDup(char* previous, const char* source)
{
    // Copy before freeing: the source may lie inside the previous string.
    char* copy = nullptr;
    if (source != nullptr) {
        // Counts the terminator too, so "abc" takes 4 bytes.
        size_t n = std::strlen(source) + 1;
        copy = static_cast<char*>(COMN_Malloc(n, "STRG_functions", __LINE__));
        std::memcpy(copy, source, n);
    }
    std::free(previous);
    return copy;
}

void* STRG_CopyWithDoubleNul(void* previous, const void* source, size_t count)
{
    if (source == nullptr || count == 0) {
        std::free(previous);
        return nullptr;
    }
    // A fresh block, so that a source inside the previous buffer stays valid
    // while it is copied.
    auto* buffer = static_cast<unsigned char*>(COMN_Malloc(count + 2, "STRG_functions", 157));
    std::memcpy(buffer, source, count);
    buffer[count] = 0;
    buffer[count + 1] = 0;
    std::free(previous);
    return buffer;
}

bool STRG_IsNarrow(const wchar_t* text)
{
    // A null pointer ends the loop at once, so null counts as narrow, just like an empty text.
    for (const wchar_t* p = text; p && *p; ++p) {
        // The cast to unsigned turns a negative wchar_t, where that type is signed, into a large
        // value that fails the test.
        if (static_cast<unsigned long>(*p) >= 256) {
            return false;
        }
    }
    return true;
}

namespace {

// Collects tokens until the text runs out or the limit is met. With maximumCount 2, "a b c d"
// gives "a", "b" and one entry for the remainder, so the list can hold one entry more than the
// limit. A limit of 0 means no limit.
template <typename Str>
std::list<Str> Tokenize(const Str& text, const typename Str::char_type* separators,
                        const typename Str::char_type* defaults, size_t maximumCount)
{
    using Char = typename Str::char_type;
    static const Char none[1] = {Char(0)};
    RWTokenizerOf<Str> next(text);
    std::list<Str> tokens;
    const Char* seps = separators ? separators : defaults;
    for (Str token = next(seps); !token.isNull(); token = next(seps)) {
        tokens.push_back(token);
        if (maximumCount != 0 && tokens.size() == maximumCount) {
            Str rest = next(none);
            // Null when nothing is left, so a text with exactly maximumCount tokens gets no extra
            // entry.
            if (!rest.isNull()) {
                tokens.push_back(rest);
            }
            break;
        }
    }
    return tokens;
}

}  // namespace

std::list<RWCString> STRG_Tokenize(const RWCString& text, const char* separators, size_t maximumCount)
{
    return Tokenize(text, separators, " \t\n\r\f", maximumCount);
}

std::list<RWWString> STRG_Tokenize(const RWWString& text, const wchar_t* separators, size_t maximumCount)
{
    return Tokenize(text, separators, L" \t\n\r\f", maximumCount);
}

RWCString STRG_MakeRWCString(const char* bytes, size_t length) { return RWCString(bytes, length); }

RWWString STRG_ReplaceAll(const RWWString& text, wchar_t from, wchar_t to)
{
    RWWString copy(text);
    for (wchar_t& c : copy.std()) {
        if (c == from) {
            c = to;
        }
    }
    return copy;
}

bool STRG_Contains(const RWWString& text, const RWWString& pattern, RWWString::caseCompare cmp)
{
    return text.index(pattern, 0, cmp) != RW_NPOS;
}

RWWString STRG_DecodeUnicodeEscapes(const RWWString& text)
{
    const std::wstring& in = text.std();
    std::wstring out;
    for (size_t i = 0; i < in.size(); ++i) {
        // The length test comes before the look at the following characters, so a cut-off escape
        // at the end is not read past. An escape that is too short or has a non-hex digit is
        // copied unchanged.
        if (in[i] == L'\\' && i + 5 < in.size() && in[i + 1] == L'u' &&
            std::iswxdigit(static_cast<wint_t>(in[i + 2])) && std::iswxdigit(static_cast<wint_t>(in[i + 3])) &&
            std::iswxdigit(static_cast<wint_t>(in[i + 4])) && std::iswxdigit(static_cast<wint_t>(in[i + 5]))) {
            out += static_cast<wchar_t>(std::wcstoul(in.substr(i + 2, 4).c_str(), nullptr, 16));
            // Skips five of the six characters; the loop's own step skips the last.
            i += 5;
        } else {
            out += in[i];
        }
    }
    return RWWString(out);
}

RWWString STRG_StripQuotes(const RWWString& text)
{
    const std::wstring& s = text.std();
    // The size test keeps a single quote mark from counting as both opening and closing. Only the
    // outer pair goes, and a text of just two quote marks becomes empty.
    if (s.size() > 1 && s.front() == L'"' && s.back() == L'"') {
        return RWWString(s.substr(1, s.size() - 2));
    }
    return text;
}

void STRG_AppendToList(std::vector<RWWString>& list, const wchar_t* text)
{
    // A null text still adds an entry, a default RWWString, so the list grows by one on each call.
    list.push_back(text ? RWWString(text) : RWWString());
}
