/*
 * Converts, changes and copies narrow and wide text. The templates at the top hold the logic
 * shared by both character types, and most public functions only choose the type and the
 * conversion. Conversions to std::string and std::wstring go through a temporary iGLIB_Buffer and
 * then the same bounded conversion that callers with their own buffer use. The bounded functions
 * take size in characters including the NUL and cut what does not fit; the append functions build
 * on the copy and conversion functions.
 */
#include "GLIB/GLIB_StringUtils.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <locale>

#include "COMN/COMN_Codecs.h"
#include "private/iGLIB_Buffer.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"

namespace {

constexpr const char* kSource = "GLIB_StringUtils";

// The Win32 calls take an int, and a larger size cast directly could turn negative.
int ClampToInt(size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

// Whether a byte continues a UTF-8 sequence (so a cut before it would split
// a character).
bool ContinuesCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
// Wide text may be cut before any unit.
bool ContinuesCharacter(wchar_t) { return false; }

// Runs a code-page conversion into the buffer. convert(out, size) is the
// Win32 call; a buffer too small keeps the whole characters that fit.
template <typename Char, typename Convert>
Char* ConvertInto(Char* buffer, size_t size, Convert convert)
{
    // Gives callers a readable empty string when there is no room even for a NUL.
    static Char empty[1];
    if (size == 0) {
        return empty;
    }
    if (buffer == nullptr || convert(buffer, ClampToInt(size)) != 0) {
        return buffer;
    }
    // Read at once, before another call can replace the error code.
    bool tooSmall = GetLastError() == ERROR_INSUFFICIENT_BUFFER;
    // Any failure other than lack of room leaves the empty string, as does a failed second attempt
    // below.
    buffer[0] = 0;
    if (tooSmall) {
        // The failed call's partial output is not relied on: the text is measured, converted whole
        // into a temporary buffer, and then cut.
        int needed = convert(nullptr, 0);
        iGLIB_Buffer<Char, 256> whole(kSource);
        if (needed > 0 && whole.Reserve(static_cast<size_t>(needed)) && convert(whole.Data(), needed) == needed) {
            size_t keep = size - 1;
            // Steps back until the first dropped byte starts a character. With size 5 and the
            // bytes 61 C3 A9 E2 82 AC, keep goes from 4 to 3, so the three-byte character is
            // dropped entirely.
            while (keep > 0 && ContinuesCharacter(whole.Data()[keep])) {
                --keep;
            }
            std::memcpy(buffer, whole.Data(), keep * sizeof(Char));
            buffer[keep] = 0;
        }
    }
    return buffer;
}

// Maps one character to one character by the global C++ locale, so the length never changes.
// Returns an empty string when the buffer cannot be had.
template <typename Char>
std::basic_string<Char> ChangeCase(const std::basic_string<Char>& text, bool upper)
{
    const auto& ctype = std::use_facet<std::ctype<Char>>(std::locale());
    iGLIB_Buffer<Char, 16> out(kSource);
    // Reserving everything here means that the Append calls below never need to allocate.
    if (!out.Reserve(text.size())) {
        return std::basic_string<Char>();
    }
    for (Char c : text) {
        out.Append(upper ? ctype.toupper(c) : ctype.tolower(c));
    }
    return out.Text();
}

bool IsBlank(char c)
{
    // std::isspace and std::iscntrl are undefined for negative values, which a plain char may
    // hold.
    auto u = static_cast<unsigned char>(c);
    return std::isspace(u) || std::iscntrl(u);
}

bool IsBlank(wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) || std::iswcntrl(static_cast<wint_t>(c)); }

template <typename Char>
std::basic_string<Char> TrimText(const std::basic_string<Char>& text)
{
    auto isText = [](Char c) { return !IsBlank(c); };
    auto first = std::find_if(text.begin(), text.end(), isText);
    // Blank text must leave here: the search from the back would give begin(), and the range first
    // to last would run backwards.
    if (first == text.end()) {
        return std::basic_string<Char>();
    }
    // base() of a reverse iterator points one past the character found, which is the end the range
    // needs.
    auto last = std::find_if(text.rbegin(), text.rend(), isText).base();
    return std::basic_string<Char>(first, last);
}

// Gives one piece more than there are delimiters, empty ones included: "a,,b," split at ',' gives
// "a", "", "b" and "". Empty text gives no pieces at all, not one empty piece.
template <typename Char>
std::vector<std::basic_string<Char>> SplitText(const std::basic_string<Char>& text, Char delimiter)
{
    std::vector<std::basic_string<Char>> pieces;
    if (text.empty()) {
        return pieces;
    }
    size_t start = 0;
    for (;;) {
        size_t end = text.find(delimiter, start);
        // When no delimiter is left, end is npos and the huge count is limited by substr to the
        // rest of the text.
        pieces.push_back(text.substr(start, end - start));
        if (end == std::basic_string<Char>::npos) {
            return pieces;
        }
        start = end + 1;
    }
}

// Changes the text up to its NUL; a null pointer is returned as it came.
template <typename Char, typename Map>
Char* MapInPlace(Char* text, Map map)
{
    for (Char* p = text; p && *p; ++p) {
        *p = map(*p);
    }
    return text;
}

// Runs copy(end, room) on the room after the text in a buffer of size
// characters, when the text ends inside it.
template <typename Char, typename Copy>
Char* AppendAfterText(Char* buffer, size_t size, Copy copy)
{
    Char* end = buffer ? std::find(buffer, buffer + size, Char(0)) : nullptr;
    // Without a NUL within size the buffer is left unchanged. With "abc" in a buffer of 8, copy
    // gets room 5, which is four characters and the NUL.
    if (end && end != buffer + size) {
        copy(end, size - static_cast<size_t>(end - buffer));
    }
    return buffer;
}

// Runs format() (the C library's bounded formatting into the buffer), ends
// the buffer with a NUL and answers the length, or -1 when it did not fit.
template <typename Char, typename Format>
int FormatBounded(Char* buffer, size_t size, Format format)
{
    if (buffer == nullptr || size == 0) {
        return -1;
    }
    int length = format();
    buffer[size - 1] = 0;
    // Covers both C conventions: vsnprintf answers the length it needed, vswprintf a negative
    // number. A length equal to size fails too, as the NUL takes one place: "abcd" in 4 leaves
    // "abc" and answers -1.
    return length < 0 || static_cast<size_t>(length) >= size ? -1 : length;
}

}  // namespace

// The length -1 makes the call read up to the NUL and convert it too, so a successful result is
// already terminated.
wchar_t* GLIB_ToWideBuffer(wchar_t* buffer, const char* text, size_t size)
{
    return ConvertInto(buffer, size, [&](wchar_t* out, int room) {
        return MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, out, room);
    });
}

// Characters that the code page lacks become '?'.
char* GLIB_ToNarrowBuffer(char* buffer, const wchar_t* text, size_t size)
{
    return ConvertInto(buffer, size, [&](char* out, int room) {
        return WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK | WC_SEPCHARS, text, -1, out, room, "?", nullptr);
    });
}

std::wstring GLIB_ToWide(const std::string& text)
{
    // A byte yields at most one wide character, so size() + 1 is enough. The conversion works on a
    // C string, so text after an embedded NUL is lost.
    iGLIB_Buffer<wchar_t, 64> buffer(kSource);
    if (!buffer.Reserve(text.size() + 1)) {
        return std::wstring();
    }
    return GLIB_ToWideBuffer(buffer.Data(), text.c_str(), text.size() + 1);
}

std::wstring GLIB_ToWide(const char* text) { return GLIB_ToWide(std::string(text ? text : "")); }

std::string GLIB_ToNarrow(const std::wstring& text)
{
    iGLIB_Buffer<char, 64> buffer(kSource);
    // Allows six bytes for each wide character. Up to 10 characters (61 bytes) stay in the
    // buffer's own 64; longer text needs an allocation.
    if (!buffer.Reserve(text.size() * 6 + 1)) {
        return std::string();
    }
    return GLIB_ToNarrowBuffer(buffer.Data(), text.c_str(), text.size() * 6 + 1);
}

std::string GLIB_ToNarrow(const wchar_t* text) { return GLIB_ToNarrow(std::wstring(text ? text : L"")); }

// Returns the bytes written without the NUL. An unpaired surrogate empties the whole result and
// gives 0, while lack of room keeps the complete characters so far. 0 therefore also stands for
// empty text or a first character that did not fit.
size_t GLIB_Utf16ToUtf8(const char16_t* text, char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    buffer[0] = 0;
    if (text == nullptr) {
        return 0;
    }
    size_t written = 0;
    for (const char16_t* p = text; *p; ++p) {
        char32_t c = *p;
        // Reading p[1] is within the text, since *p is not the NUL and p[1] is at worst the NUL
        // itself.
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            buffer[0] = 0;
            return 0;
        }
        size_t length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        // written never exceeds size - 1, so the subtraction cannot wrap.
        if (length > size - 1 - written) {
            break;
        }
        static const unsigned char kLeadMarks[] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};
        // Fills the character from its last byte, six bits at a time, and leaves the lead byte's
        // bits in c. U+20AC gives AC, then 82, and the remaining 2 with the mark E0 gives E2.
        for (size_t k = length - 1; k > 0; --k) {
            buffer[written + k] = static_cast<char>(0x80 | (c & 0x3F));
            c >>= 6;
        }
        buffer[written] = static_cast<char>(kLeadMarks[length] | c);
        written += length;
    }
    buffer[written] = 0;
    return written;
}

// The counterpart of GLIB_Utf16ToUtf8 with the same results: malformed input empties the buffer
// and gives 0, and lack of room keeps the whole characters before the cut. Input after the cut is
// not checked.
size_t GLIB_Utf8ToUtf16(const char* text, char16_t* buffer, size_t size)
{
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    buffer[0] = 0;
    if (text == nullptr) {
        return 0;
    }
    auto fail = [&] {
        buffer[0] = 0;
        return size_t(0);
    };
    size_t written = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        // The lead byte gives the length and the smallest value that needs
        // it; continuation bytes (0x80..0xBF), C0 and C1 (always overlong)
        // and F5..FF (past U+10FFFF) cannot lead.
        size_t extra;
        char32_t c;
        char32_t smallest;
        if (*p < 0x80) {
            extra = 0, c = *p, smallest = 0;
        } else if (*p >= 0xC2 && *p <= 0xDF) {
            extra = 1, c = *p & 0x1F, smallest = 0x80;
        } else if (*p >= 0xE0 && *p <= 0xEF) {
            extra = 2, c = *p & 0x0F, smallest = 0x800;
        } else if (*p >= 0xF0 && *p <= 0xF4) {
            extra = 3, c = *p & 0x07, smallest = 0x10000;
        } else {
            return fail();
        }
        for (size_t k = 1; k <= extra; ++k) {
            if ((p[k] & 0xC0) != 0x80) {  // also stops at the NUL
                return fail();
            }
            c = (c << 6) | (p[k] & 0x3F);
        }
        // Rejects what the lead byte alone cannot: E0 80 80 decodes to 0, below 0x800; ED A0 80 is
        // the surrogate D800; F4 90 80 80 is 0x110000, past the last code point.
        if (c < smallest || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            return fail();
        }
        size_t units = c > 0xFFFF ? 2 : 1;
        // Tests the room for both units together, so a surrogate pair is never split.
        if (units > size - 1 - written) {
            break;
        }
        if (units == 2) {
            // U+1F600 less 0x10000 is 0xF600: the upper ten bits, 0x3D, give D83D, and the lower
            // ten, 0x200, give DE00.
            buffer[written++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            buffer[written++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            buffer[written++] = static_cast<char16_t>(c);
        }
        p += extra + 1;
    }
    buffer[written] = 0;
    return written;
}

std::string GLIB_ToUpper(const std::string& text) { return ChangeCase(text, true); }
std::wstring GLIB_ToUpper(const std::wstring& text) { return ChangeCase(text, true); }
std::string GLIB_ToLower(const std::string& text) { return ChangeCase(text, false); }
std::wstring GLIB_ToLower(const std::wstring& text) { return ChangeCase(text, false); }

// Works in place by the C library's locale, whereas GLIB_ToUpper asks the global C++ locale and
// returns a new string.
char* GLIB_StrUpper(char* text)
{
    return MapInPlace(text, [](char c) {
        auto u = static_cast<unsigned char>(c);
        return std::islower(u) ? static_cast<char>(std::toupper(u)) : c;
    });
}

char* GLIB_StrLower(char* text)
{
    return MapInPlace(text, [](char c) {
        auto u = static_cast<unsigned char>(c);
        return std::isupper(u) ? static_cast<char>(std::tolower(u)) : c;
    });
}

wchar_t* GLIB_WcsUpper(wchar_t* text)
{
    return MapInPlace(text, [](wchar_t c) {
        auto w = static_cast<wint_t>(c);
        return std::iswlower(w) ? static_cast<wchar_t>(std::towupper(w)) : c;
    });
}

wchar_t* GLIB_WcsLower(wchar_t* text)
{
    return MapInPlace(text, [](wchar_t c) {
        auto w = static_cast<wint_t>(c);
        return std::iswupper(w) ? static_cast<wchar_t>(std::towlower(w)) : c;
    });
}

std::string GLIB_Trim(const std::string& text) { return TrimText(text); }
std::wstring GLIB_Trim(const std::wstring& text) { return TrimText(text); }

std::vector<std::string> GLIB_Split(const std::string& text, char delimiter) { return SplitText(text, delimiter); }

std::vector<std::wstring> GLIB_Split(const std::wstring& text, wchar_t delimiter)
{
    return SplitText(text, delimiter);
}

// Returns the number of bytes, or 0 when the text is empty, cannot be decoded, or needs more than
// size bytes. An odd digit count rounds up: three digits make two bytes.
size_t GLIB_HexToBytes(const std::string& hex, unsigned char* buffer, size_t size)
{
    size_t count = (hex.size() + 1) / 2;
    // The decoder gets a C string, so digits after an embedded NUL would go unread although count
    // includes them.
    if (buffer == nullptr || size < count || hex.find('\0') != std::string::npos) {
        return 0;
    }
    size_t written, required, digits, digitsToLastByte;
    if (!COMN_HexDecode(hex.c_str(), buffer, size, written, required, digits, digitsToLastByte)) {
        return 0;
    }
    return count;
}

std::string GLIB_BytesToHex(const unsigned char* bytes, size_t count)
{
    // One character more than the digits is reserved for the encoder and taken off again: 3 bytes
    // use 7 characters and return 6.
    std::string hex(count * 2 + 1, '\0');
    COMN_HexEncode(bytes, count, hex.data(), true);
    hex.pop_back();
    return hex;
}

bool GLIB_HasNonAscii(const std::wstring& text)
{
    // The cast makes a negative wchar_t, possible where the type is signed, a large number, so it
    // counts as non-ASCII.
    return std::any_of(text.begin(), text.end(), [](wchar_t c) { return static_cast<uint32_t>(c) > 127; });
}

bool GLIB_IsNullOrEmpty(const char* text) { return text == nullptr || *text == 0; }
bool GLIB_IsNullOrEmpty(const wchar_t* text) { return text == nullptr || *text == 0; }

char* GLIB_StrReverse(char* text)
{
    if (text) {
        std::reverse(text, text + std::strlen(text));
    }
    return text;
}

// The copy comes from malloc, so the caller must release it with free. Null means a null text or
// no memory.
char* GLIB_StrDup(const char* text)
{
    if (text == nullptr) {
        return nullptr;
    }
    size_t bytes = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(bytes));
    if (copy) {
        std::memcpy(copy, text, bytes);
    }
    return copy;
}

int GLIB_snprintf(char* buffer, size_t size, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // The call uses up the argument list, so FormatBounded must not run format() more than once.
    int length = FormatBounded(buffer, size, [&] { return std::vsnprintf(buffer, size, format, arguments); });
    va_end(arguments);
    return length;
}

int GLIB_snwprintf(wchar_t* buffer, size_t size, const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int length = FormatBounded(buffer, size, [&] { return std::vswprintf(buffer, size, format, arguments); });
    va_end(arguments);
    return length;
}

// Returns the start of the buffer, unlike GLIB_WcsCopy. A null source counts as empty.
char* GLIB_StrCopy(char* buffer, const char* source, size_t size)
{
    static char empty[1];
    if (size == 0) {
        return empty;
    }
    // strncpy also fills the unused rest with zeros, so size must not exceed the real buffer even
    // for short text.
    std::strncpy(buffer, source ? source : "", size - 1);
    // strncpy writes no NUL when the source has size - 1 or more characters.
    buffer[size - 1] = 0;
    return buffer;
}

// Returns a pointer to the NUL it wrote, so that copies can be chained, and leaves the characters
// after it alone.
wchar_t* GLIB_WcsCopy(wchar_t* buffer, const wchar_t* source, size_t size)
{
    static wchar_t empty[1];
    if (size == 0) {
        return empty;
    }
    size_t length = source ? std::wcslen(source) : 0;
    length = std::min(length, size - 1);
    std::wmemcpy(buffer, source ? source : L"", length);
    buffer[length] = 0;
    return buffer + length;
}

char* GLIB_StrAppend(char* buffer, const char* source, size_t size)
{
    return AppendAfterText(buffer, size, [&](char* end, size_t room) { GLIB_StrCopy(end, source, room); });
}

wchar_t* GLIB_WcsAppend(wchar_t* buffer, const wchar_t* source, size_t size)
{
    return AppendAfterText(buffer, size, [&](wchar_t* end, size_t room) { GLIB_WcsCopy(end, source, room); });
}

wchar_t* GLIB_WcsAppendNarrow(wchar_t* buffer, const char* source, size_t size)
{
    return AppendAfterText(buffer, size,
                           [&](wchar_t* end, size_t room) { GLIB_ToWideBuffer(end, source ? source : "", room); });
}

// If the appended text is too long, ConvertInto cuts it between characters. If the conversion
// fails, it writes its NUL at the old end, so the earlier text stays.
char* GLIB_StrAppendWide(char* buffer, const wchar_t* source, size_t size)
{
    return AppendAfterText(buffer, size,
                           [&](char* end, size_t room) { GLIB_ToNarrowBuffer(end, source ? source : L"", room); });
}

// Copies exactly count characters and adds no NUL. The target must have room for them, and the two
// ranges must not overlap.
size_t GLIB_CopyWideChars(wchar_t* target, const wchar_t* source, size_t count)
{
    std::wmemcpy(target, source, count);
    return count;
}
