/*
 * Converts text between UTF-8, UTF-16 and wide strings whose elements each hold a whole character,
 * and builds WideCharToMultiByte and MultiByteToWideChar on the same routines. DecodeUtf8 and
 * AppendUtf8 do the UTF-8 work for the Platform helpers and the two Win32 calls alike; those calls
 * accept three code pages and treat them all as UTF-8. The helpers report no errors and put U+FFFD
 * in place of bad input, while the Win32 calls can return zero with the last error set.
 */
#include "win32/Win32CodePage.h"

#include <bit>
#include <cstring>
#include <type_traits>

#include "win32/Win32Error.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsScalarValue(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// The caller must pass a scalar value, since nothing here rejects a surrogate or a number too
// large. The lead byte carries the top bits and each following byte six more: U+20AC becomes E2 82
// AC.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Appends the run of ASCII characters that starts at from (one at least);
// answers where the run ends.
template <typename From, typename Out>
size_t AppendAsciiRun(const From* text, size_t from, size_t length, Out& out)
{
    size_t end = from;
    // Without the unsigned cast a byte such as 0xE9 would be negative where char is signed, and
    // would pass as ASCII.
    while (end < length && static_cast<std::make_unsigned_t<From>>(text[end]) < 0x80) {
        ++end;
    }
    size_t at = out.size();
    out.resize(at + (end - from));
    for (size_t k = from; k < end; ++k) {
        out[at + (k - from)] = static_cast<typename Out::value_type>(text[k]);
    }
    return end;
}

// Strict UTF-8 decoding: overlong forms, surrogates, values above U+10FFFF
// and stray continuation bytes are invalid. Answers false on the first
// invalid sequence when stopOnError is set; otherwise each invalid byte
// becomes U+FFFD.
bool DecodeUtf8(const unsigned char* s, size_t n, std::wstring& out, bool stopOnError)
{
    size_t i = 0;
    while (i < n) {
        unsigned char b = s[i];
        char32_t c = 0;
        size_t len = 0;
        // The smallest value that needs this many bytes; C0 80 decodes to 0, below 0x80, and is
        // refused as overlong.
        char32_t min = 0;
        if (b < 0x80) {
            i = AppendAsciiRun(s, i, n, out);
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F, len = 2, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F, len = 3, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07, len = 4, min = 0x10000;
        }
        // A length of zero marks a byte that cannot start a sequence. The end is tested before the
        // loop so that a sequence cut short is not read past it.
        bool ok = len != 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            ok = (s[i + k] & 0xC0) == 0x80;
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        ok = ok && c >= min && IsScalarValue(c);
        if (!ok) {
            if (stopOnError) {
                return false;
            }
            out += static_cast<wchar_t>(kReplacement);
            // Only one byte is skipped, so decoding resumes at the very next one: E2 41 gives
            // U+FFFD and then A.
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(c);
        i += len;
    }
    return true;
}

}  // namespace

// Each element is judged alone, so a surrogate pair stored in wide text is not joined but gives
// two U+FFFD.
void PlatformAppendUtf8(std::string& out, const wchar_t* text, size_t length)
{
    size_t i = 0;
    while (i < length) {
        char32_t c = static_cast<char32_t>(text[i]);
        if (c < 0x80) {
            i = AppendAsciiRun(text, i, length, out);
            continue;
        }
        AppendUtf8(out, IsScalarValue(c) ? c : kReplacement);
        ++i;
    }
}

void PlatformAppendWide(std::wstring& out, const char* text, size_t length)
{
    DecodeUtf8(reinterpret_cast<const unsigned char*>(text), length, out, false);
}

std::string PlatformWideToUtf8(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    PlatformAppendUtf8(out, text.data(), text.size());
    return out;
}

std::wstring PlatformUtf8ToWide(const std::string& text)
{
    std::wstring out;
    // Enough for any input, as each character produced uses up at least one byte.
    out.reserve(text.size());
    PlatformAppendWide(out, text.data(), text.size());
    return out;
}

namespace {

// The number of units the text takes in UTF-16.
size_t Utf16Length(const std::wstring& text)
{
    // Only scalar values above the basic plane take two units; anything
    // else (U+FFFD in place of what is no scalar value) takes one.
    size_t length = text.size();
    // This count must match what PlatformWideToUtf16 writes, because that loop stores through a
    // bare pointer and relies on the size.
    for (wchar_t w : text) {
        const auto c = static_cast<char32_t>(w);
        length += c >= 0x10000 && c <= 0x10FFFF ? 1 : 0;
    }
    return length;
}

}  // namespace

std::u16string PlatformWideToUtf16(const std::wstring& text)
{
    // Sized once and filled in place: names of every archived file pass here.
    std::u16string out(Utf16Length(text), u'\0');
    char16_t* unit = out.data();
    for (wchar_t w : text) {
        char32_t c = static_cast<char32_t>(w);
        if (!IsScalarValue(c)) {
            c = kReplacement;
        }
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600 here; its upper ten bits, 0x3D, give D83D and its lower ten,
            // 0x200, give DE00.
            c -= 0x10000;
            *unit++ = static_cast<char16_t>(0xD800 + (c >> 10));
            *unit++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            *unit++ = static_cast<char16_t>(c);
        }
    }
    return out;
}

std::wstring PlatformUtf16ToWide(const std::u16string& text)
{
    static_assert(std::endian::native == std::endian::little, "UTF-16 units are read in the host's order");
    std::wstring out;
    PlatformAssignUtf16LE(out, text.data(), text.size());
    return out;
}

// The count is in 16-bit units, not bytes. Units are put together from single bytes, so the source
// needs no alignment.
void PlatformAssignUtf16LE(std::wstring& out, const void* bytes, size_t count)
{
    const auto* at = static_cast<const unsigned char*>(bytes);
    const auto unit = [at](size_t i) { return static_cast<char32_t>(at[2 * i] | at[2 * i + 1] << 8); };
    // A pair makes one character, so the text is never longer than its units.
    out.resize(count);
    wchar_t* to = out.data();
    for (size_t i = 0; i < count; ++i) {
        const char32_t u = unit(i);
        if (u < 0xD800 || u > 0xDFFF) {
            *to++ = static_cast<wchar_t>(u);
        } else if (u <= 0xDBFF && i + 1 < count && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
            *to++ = static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
            // The low half was used up together with the high one: D83D DE00 became U+1F600. A
            // half without its partner becomes U+FFFD, and the unit after it is read on its own.
            ++i;
        } else {
            *to++ = static_cast<wchar_t>(kReplacement);
        }
    }
    out.resize(static_cast<size_t>(to - out.data()));
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR narrow,
                        int narrowSize, LPCSTR defaultChar, BOOL* usedDefaultChar)
{
    // A null buffer is accepted only with size zero, which asks for the size needed.
    if (wide == nullptr || narrowSize < 0 || (narrowSize > 0 && narrow == nullptr) ||
        (codePage != CP_ACP && codePage != CP_OEMCP && codePage != CP_UTF8) ||
        (codePage == CP_UTF8 && (defaultChar != nullptr || usedDefaultChar != nullptr))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A negative length takes in the terminator, so "ab" with -1 gives 3 bytes; with an explicit
    // length no terminator is added.
    size_t n = wideLength < 0 ? std::wcslen(wide) + 1 : static_cast<size_t>(wideLength);
    std::string out;
    bool usedDefault = false;
    for (size_t i = 0; i < n; ++i) {
        char32_t c = static_cast<char32_t>(wide[i]);
        if (IsScalarValue(c)) {
            AppendUtf8(out, c);
        } else if (codePage == CP_UTF8) {
            if (flags & WC_ERR_INVALID_CHARS) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            AppendUtf8(out, kReplacement);
        } else {
            // Reached only for values that are no scalar values, since real characters are written
            // as UTF-8 under the other two code pages as well.
            out += defaultChar ? defaultChar : "?";
            usedDefault = true;
        }
    }
    // Set before the size checks, so the caller learns it from a size query or a failed copy too.
    if (usedDefaultChar) {
        *usedDefaultChar = usedDefault ? TRUE : FALSE;
    }
    if (narrowSize == 0) {
        return static_cast<int>(out.size());
    }
    if (out.size() > static_cast<size_t>(narrowSize)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(narrow, out.data(), out.size());
    return static_cast<int>(out.size());
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR narrow, int narrowLength, LPWSTR wide,
                        int wideSize)
{
    if (narrow == nullptr || wideSize < 0 || (wideSize > 0 && wide == nullptr) ||
        (codePage != CP_ACP && codePage != CP_OEMCP && codePage != CP_UTF8)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = narrowLength < 0 ? std::strlen(narrow) + 1 : static_cast<size_t>(narrowLength);
    std::wstring out;
    // The decoded text stays local until it is known to fit, so a failure halfway leaves the
    // caller's buffer as it was.
    if (!DecodeUtf8(reinterpret_cast<const unsigned char*>(narrow), n, out,
                    (flags & MB_ERR_INVALID_CHARS) != 0)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (wideSize == 0) {
        return static_cast<int>(out.size());
    }
    if (out.size() > static_cast<size_t>(wideSize)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(wide, out.data(), out.size() * sizeof(wchar_t));
    return static_cast<int>(out.size());
}
