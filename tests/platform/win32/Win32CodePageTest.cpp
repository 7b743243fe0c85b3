/*
 * Checks conversion between UTF-8, UTF-16 and wide text, through the Win32 calls and through the
 * Platform helpers. The cases rely on a 32-bit wchar_t: one wide element holds a whole code point,
 * so surrogate pairs belong in UTF-16 text and a surrogate in wide text is no character. Input
 * that cannot be converted is either refused with an error code or replaced, by the caller's
 * default character or by U+FFFD, depending on the function and its flags.
 */
#include <gtest/gtest.h>

#include "win32/Windows.h"

TEST(Win32CodePage, AnsiIsUtf8AndUnencodableCharactersTakeTheDefault)
{
    // One character for each UTF-8 length from one to four bytes, then a surrogate, which has no
    // encoding and must become the default character.
    const wchar_t text[] = {L'a', 0xE9, 0x4E2D, 0x1F600, 0xD800, 0};
    BOOL usedDefault = FALSE;
    // A length of -1 takes the text up to and including its NUL, so the size is 1+2+3+4+1+1 = 12.
    // The second call must return the same number, and the expected text is 11 bytes plus a NUL.
    int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, "?", &usedDefault);
    std::string out(static_cast<size_t>(size), '\0');
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), size, "?", &usedDefault), size);
    EXPECT_EQ(out, std::string("a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80?", 11) + '\0');
    EXPECT_TRUE(usedDefault);
}

TEST(Win32CodePage, StrictDecodingRejectsMalformedUtf8OnRequest)
{
    // In order: an overlong form, an encoded surrogate, a lone continuation byte, a value above
    // U+10FFFF and a sequence cut short.
    const char* bad[] = {"\xC0\xAF", "\xED\xA0\x80", "\x80", "\xF4\x90\x80\x80", "\xE2\x82"};
    for (const char* b : bad) {
        wchar_t out[8];
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, b, -1, out, 8), 0) << b;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    }
    // Without the strict flag each bad byte gives its own U+FFFD, so two come out here. The
    // literals are split because a hex escape would otherwise swallow the b.
    EXPECT_EQ(PlatformUtf8ToWide("a\xC0\xAF" "b"), std::wstring(L"a\xFFFD\xFFFD" L"b"));
}

TEST(Win32CodePage, RunsOfAsciiBetweenOtherCharactersConvertBothWays)
{
    struct Case {
        std::string narrow;
        std::wstring wide;
    };
    const Case cases[] = {
        {"", L""},
        {"plain.dat", L"plain.dat"},
        {"\xC3\xA9t\xC3\xA9", L"\xE9t\xE9"},
        {"ab\xE2\x82\xACzz\xF0\x9F\x98\x80yy", L"ab\x20ACzz\x1F600yy"},
        {"job 1\\f\xC3\xBC\xC3\x9F.tif", L"job 1\\f\xFC\xDF.tif"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlatformUtf8ToWide(c.narrow), c.wide) << c.narrow;
        EXPECT_EQ(PlatformWideToUtf8(c.wide), c.narrow) << c.narrow;
        // The append functions must keep what the string already holds, hence the prefix.
        std::string appended = "x/";
        PlatformAppendUtf8(appended, c.wide.data(), c.wide.size());
        EXPECT_EQ(appended, "x/" + c.narrow);
        std::wstring widened = L"x/";
        PlatformAppendWide(widened, c.narrow.data(), c.narrow.size());
        EXPECT_EQ(widened, L"x/" + c.wide);
    }
    // A bad byte inside a run, and a character that is no scalar value.
    EXPECT_EQ(PlatformUtf8ToWide("ab\xFFxy"), std::wstring(L"ab\xFFFDxy"));
    EXPECT_EQ(PlatformWideToUtf8(std::wstring(L"ab") + wchar_t(0xD800) + L"xy"), "ab\xEF\xBF\xBDxy");
}

TEST(Win32CodePage, Utf16RoundTripKeepsAstralCharacters)
{
    // Five units: one each for x, y and U+00E9, two for U+1F600.
    std::wstring text = L"x\x1F600y\xE9";
    std::u16string units = PlatformWideToUtf16(text);
    EXPECT_EQ(units.size(), 5u);
    EXPECT_EQ(PlatformUtf16ToWide(units), text);
    EXPECT_EQ(PlatformUtf16ToWide(std::u16string(1, char16_t(0xDC00))), std::wstring(1, wchar_t(0xFFFD)));
}

// The units of each text at the edges of the planes and of what is no
// scalar value.
TEST(Win32CodePage, Utf16UnitsAtThePlanesEdges)
{
    struct Case {
        std::wstring text;
        std::u16string units;
    };
    // U+10000 is the first character that needs a pair and U+10FFFF the last that has one. Two
    // surrogates side by side in wide text are not joined into a character: each becomes U+FFFD.
    const Case cases[] = {
        {L"", u""},
        {L"plain.pdf", u"plain.pdf"},
        {std::wstring(1, wchar_t(0xFFFF)), std::u16string(1, char16_t(0xFFFF))},
        {std::wstring(1, wchar_t(0x10000)) + L"a", u"\xD800\xDC00" u"a"},
        {L"a" + std::wstring(1, wchar_t(0x10FFFF)), u"a\xDBFF\xDFFF"},
        {std::wstring(1, wchar_t(0x110000)) + L"b", u"\xFFFD" u"b"},
        {std::wstring(1, wchar_t(0xD800)) + std::wstring(1, wchar_t(0xDFFF)), u"\xFFFD\xFFFD"},
        {L"x" + std::wstring(1, wchar_t(0x1F600)) + L"y" + std::wstring(1, wchar_t(0x7FFFFFFF)), u"x\xD83D\xDE00y\xFFFD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlatformWideToUtf16(c.text), c.units) << "case " << (&c - cases);
    }
}

// Units as a medium stores them: little-endian bytes at any offset, read
// into a text that held something longer before.
TEST(Win32CodePage, Utf16FromLittleEndianBytesAtAnyOffset)
{
    const wchar_t replacement = 0xFFFD;
    // A high unit that is followed by no low one is replaced alone, and the next unit is looked at
    // afresh: D83D D83D DE00 gives U+FFFD and then U+1F600.
    const struct {
        std::u16string units;
        std::wstring text;
    } cases[] = {
        {u"", L""},
        {u"file0001.dat", L"file0001.dat"},
        {std::u16string{u'a', 0xD83D, 0xDE00, u'b'}, std::wstring{L'a', wchar_t(0x1F600), L'b'}},
        {std::u16string{u'a', 0xD83D}, std::wstring{L'a', replacement}},
        {std::u16string{0xD83D, u'b'}, std::wstring{replacement, L'b'}},
        {std::u16string{0xDE00, 0xD83D}, std::wstring{replacement, replacement}},
        {std::u16string{0xD83D, 0xD83D, 0xDE00}, std::wstring{replacement, wchar_t(0x1F600)}},
        {std::u16string{0x00E9, 0x4E2D, 0xFFFF}, std::wstring{wchar_t(0xE9), wchar_t(0x4E2D), wchar_t(0xFFFF)}},
    };
    for (const auto& c : cases) {
        // One of the two offsets puts the units at an odd address, so the reader may not rely on
        // alignment.
        for (size_t offset = 0; offset < 2; ++offset) {
            std::string bytes(offset, '\x55');
            for (char16_t unit : c.units) {
                bytes += static_cast<char>(unit & 0xFF);
                bytes += static_cast<char>(unit >> 8);
            }
            // Forty old characters make a leftover tail visible if the assignment fails to shorten
            // the text. The length passed next counts units, not bytes.
            std::wstring out(40, L'z');
            PlatformAssignUtf16LE(out, bytes.data() + offset, c.units.size());
            EXPECT_EQ(out, c.text) << "case " << (&c - cases) << ", offset " << offset;
        }
        EXPECT_EQ(PlatformUtf16ToWide(c.units), c.text) << "case " << (&c - cases);
    }
}

TEST(Win32CodePage, ShortOutputBufferIsRefused)
{
    // The text needs four bytes with its NUL, so two are too few and the call returns 0.
    char out[2];
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"abc", -1, out, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}
