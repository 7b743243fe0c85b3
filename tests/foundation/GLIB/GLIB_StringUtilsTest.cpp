/*
 * Pins down the text helpers: UTF-8 and UTF-16 conversion, narrow and wide strings, case change,
 * trimming, splitting, hex, bounded formatting and copying, and stream output across character
 * widths. Expected results are literals, so an error made equally in both directions of a
 * conversion would still be noticed. Many cases sit right at the buffer size, where a character
 * must fit whole together with the terminator or be left out. Failure is reported in different
 * ways, as empty text, a count of 0, -1 or null, and the tests fix which function does what.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "GLIB/GLIB_StreamOperators.h"
#include "GLIB/GLIB_StringUtils.h"

namespace {

std::string FromHex(const std::string& hex)
{
    std::string bytes;
    // Takes two digits per byte, so "4772" gives "Gr"; a single digit left at the end is ignored.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// Text with characters of every UTF-8 length and at every length's edges.
const char16_t kCorpus[] =
    u"Gr\u00FC\u00DFe \u20AC100 \u65E5\u672C\u8A9E \U0001D11E \U0001F600 \U0001F1E9\U0001F1EA "
    u"\u007F\u0080\u07FF\u0800\uD7FF\uE000\uFFFF\U00010000\U0010FFFF end";
// The corpus encoded by Python 3.11: corpus.encode('utf-8').hex()
const char kCorpusUtf8Hex[] =
    "4772c3bcc39f6520e282ac31303020e697a5e69cace8aa9e20f09d849e20f09f988020f09f87a9f09f87aa207fc280dfbfe0a0"
    "80ed9fbfee8080efbfbff0908080f48fbfbf20656e64";

}  // namespace

TEST(GLIB_Utf16ToUtf8, CorpusEncodesAsPythonDoes)
{
    std::string expected = FromHex(kCorpusUtf8Hex);
    // Checks the decoded hex itself first; with a damaged expectation the comparisons below would
    // mean nothing.
    ASSERT_EQ(expected.size(), 73u);
    char buffer[128];
    EXPECT_EQ(GLIB_Utf16ToUtf8(kCorpus, buffer, sizeof(buffer)), expected.size());
    EXPECT_EQ(std::string(buffer), expected);

    // And back to the same units.
    char16_t units[64];
    // The count is in UTF-16 units without the terminator, so a character beyond U+FFFF counts as
    // two.
    EXPECT_EQ(GLIB_Utf8ToUtf16(buffer, units, 64), std::char_traits<char16_t>::length(kCorpus));
    EXPECT_EQ(std::u16string(units), std::u16string(kCorpus));
}

TEST(GLIB_Utf16ToUtf8, StopsBeforeACharacterThatDoesNotFit)
{
    char buffer[8];
    std::memset(buffer, 'x', sizeof(buffer));
    // The euro sign takes three bytes and the terminator one: size 3 is too small, size 4 fits
    // exactly.
    EXPECT_EQ(GLIB_Utf16ToUtf8(u"\u20AC", buffer, 3), 0u);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(GLIB_Utf16ToUtf8(u"\u20AC", buffer, 4), 3u);
    EXPECT_EQ(std::string(buffer), "\xE2\x82\xAC");
    // Two letters, four bytes for the emoji and the terminator need 7; with 6 the output stops
    // after "ab".
    EXPECT_EQ(GLIB_Utf16ToUtf8(u"ab\U0001F600", buffer, 6), 2u);
    EXPECT_EQ(std::string(buffer), "ab");
    EXPECT_EQ(GLIB_Utf16ToUtf8(u"ab", buffer, 1), 0u);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(GLIB_Utf16ToUtf8(nullptr, buffer, 8), 0u);
    EXPECT_EQ(GLIB_Utf16ToUtf8(u"ab", nullptr, 8), 0u);
    buffer[0] = 'x';
    // With size 0 there is no room even for the terminator, so the buffer stays as it was.
    EXPECT_EQ(GLIB_Utf16ToUtf8(u"ab", buffer, 0), 0u);
    EXPECT_EQ(buffer[0], 'x');
}

TEST(GLIB_Utf16ToUtf8, UnpairedSurrogatesEmptyTheResult)
{
    // A high surrogate at the end, one followed by a letter, and a low one without its high half.
    // Here the valid "a" in front is dropped too, unlike when room runs out.
    const char16_t high[] = {u'a', 0xD83D, 0};
    const char16_t highThenLetter[] = {u'a', 0xD83D, u'b', 0};
    const char16_t lowAlone[] = {u'a', 0xDE00, u'b', 0};
    for (const char16_t* text : {high, highThenLetter, lowAlone}) {
        char buffer[16] = "untouched";
        EXPECT_EQ(GLIB_Utf16ToUtf8(text, buffer, sizeof(buffer)), 0u);
        EXPECT_EQ(buffer[0], '\0');
    }
}

TEST(GLIB_Utf8ToUtf16, DecodesAndFillsTheBuffer)
{
    char16_t units[8];
    EXPECT_EQ(GLIB_Utf8ToUtf16("\xF0\x9F\x98\x80", units, 8), 2u);
    // U+1F600 less 0x10000 is 0xF600: its upper ten bits 0x3D give 0xD83D, its lower ten bits
    // 0x200 give 0xDE00.
    EXPECT_EQ(units[0], 0xD83D);
    EXPECT_EQ(units[1], 0xDE00);
    EXPECT_EQ(units[2], 0);
    // A surrogate pair needs two units of room.
    EXPECT_EQ(GLIB_Utf8ToUtf16("a\xF0\x9F\x98\x80", units, 3), 1u);
    EXPECT_EQ(std::u16string(units), u"a");
    EXPECT_EQ(GLIB_Utf8ToUtf16("abcdef", units, 4), 3u);
    EXPECT_EQ(std::u16string(units), u"abc");
    EXPECT_EQ(GLIB_Utf8ToUtf16(nullptr, units, 8), 0u);
    EXPECT_EQ(units[0], 0);
}

TEST(GLIB_Utf8ToUtf16, InvalidInputEmptiesTheResult)
{
    // A valid beginning, as in "ab" before the cut sequence, must not survive either: the whole
    // result becomes empty.
    const char* invalid[] = {
        "\xC3\x28",          // continuation byte missing
        "ab\xC3",            // cut at the end
        "\x80",              // stray continuation byte
        "a\xBF" "b",         // stray continuation byte inside
        "\xC0\xAF",          // overlong "/"
        "\xC1\xBF",          // overlong
        "\xE0\x80\xAF",      // overlong "/" in three bytes
        "\xF0\x80\x80\xAF",  // overlong "/" in four bytes
        "\xF8\x88\x80\x80\x80",  // five-byte form
        "\xFC\x84\x80\x80\x80\x80",  // six-byte form
        "\xED\xA0\x80",      // encoded surrogate U+D800
        "\xED\xBF\xBF",      // encoded surrogate U+DFFF
        "\xF4\x90\x80\x80",  // U+110000
        "\xFF",
    };
    for (const char* text : invalid) {
        // Starts out non-empty, so the check of units[0] proves that a terminator was written.
        char16_t units[16] = {u'x', u'x'};
        EXPECT_EQ(GLIB_Utf8ToUtf16(text, units, 16), 0u) << testing::PrintToString(std::string(text));
        EXPECT_EQ(units[0], 0);
    }
    // The largest and smallest values of each length are fine.
    char16_t units[16];
    // Five characters of one unit each and U+10FFFF with two units make 7.
    EXPECT_EQ(GLIB_Utf8ToUtf16("\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF", units, 16), 7u);
}

TEST(GLIB_CodePage, NarrowIsUtf8AndBuffersKeepWholeCharacters)
{
    EXPECT_EQ(GLIB_ToWide("Stra\xC3\x9F" "e \xF0\x9F\x98\x80"), L"Stra\u00DFe \U0001F600");
    EXPECT_EQ(GLIB_ToNarrow(L"Stra\u00DFe \U0001F600"), "Stra\xC3\x9F" "e \xF0\x9F\x98\x80");
    // An unpaired surrogate becomes "?" here and the rest is kept, whereas GLIB_Utf16ToUtf8
    // empties its result.
    EXPECT_EQ(GLIB_ToNarrow(std::wstring(L"a") + wchar_t(0xD800) + L"b"), "a?b");
    EXPECT_EQ(GLIB_ToWide(static_cast<const char*>(nullptr)), L"");
    EXPECT_EQ(GLIB_ToNarrow(static_cast<const wchar_t*>(nullptr)), "");
    EXPECT_EQ(GLIB_ToWide(std::string(5000, 'x')), std::wstring(5000, L'x'));

    char narrow[6];
    // Two letters, three bytes for the euro sign and the terminator fill the six bytes exactly.
    // With three letters in front, as below, seven would be needed.
    EXPECT_STREQ(GLIB_ToNarrowBuffer(narrow, L"ab\u20ACcd", 6), "ab\xE2\x82\xAC");
    EXPECT_STREQ(GLIB_ToNarrowBuffer(narrow, L"abc\u20AC", 6), "abc");  // never half a character
    wchar_t wide[4];
    EXPECT_STREQ(GLIB_ToWideBuffer(wide, "abcdef", 4), L"abc");
    EXPECT_STREQ(GLIB_ToWideBuffer(wide, nullptr, 4), L"");
    wide[0] = L'x';
    // The result reads as empty while wide[0] keeps its value, so for size 0 the returned pointer
    // is not the buffer.
    EXPECT_STREQ(GLIB_ToWideBuffer(wide, "abc", 0), L"");
    EXPECT_EQ(wide[0], L'x');
}

TEST(GLIB_CaseChange, NewStringsFollowTheGlobalLocale)
{
    EXPECT_EQ(GLIB_ToUpper(std::string("abc-Xy 1")), "ABC-XY 1");
    EXPECT_EQ(GLIB_ToLower(std::wstring(L"ABC-Xy 1 AND A LONGER TEXT")), L"abc-xy 1 and a longer text");
    // Changes the locale of the whole process. It is put back before the result is checked, so
    // later tests run with the previous one.
    std::locale previous = std::locale::global(std::locale("C.UTF-8"));
    std::wstring upper = GLIB_ToUpper(std::wstring(L"\u00E9t\u00E9 \u03C3"));
    std::locale::global(previous);
    EXPECT_EQ(upper, L"\u00C9T\u00C9 \u03A3");

    // These functions change the text in place and need a writable array, not a literal.
    char narrow[] = "MiXed 9!";
    EXPECT_STREQ(GLIB_StrUpper(narrow), "MIXED 9!");
    EXPECT_STREQ(GLIB_StrLower(narrow), "mixed 9!");
    wchar_t wide[] = L"MiXed 9!";
    EXPECT_STREQ(GLIB_WcsUpper(wide), L"MIXED 9!");
    EXPECT_STREQ(GLIB_WcsLower(wide), L"mixed 9!");
    EXPECT_EQ(GLIB_StrUpper(nullptr), nullptr);
}

TEST(GLIB_Trim, DropsWhiteSpaceAndControlCharactersAtBothEnds)
{
    EXPECT_EQ(GLIB_Trim(std::string(" \t\x01 a b \r\n\x7F")), "a b");
    EXPECT_EQ(GLIB_Trim(std::string(" \t ")), "");
    EXPECT_EQ(GLIB_Trim(std::string("")), "");
    // Bytes above 0x7F are parts of UTF-8 characters and must not be taken for control characters
    // or white space.
    EXPECT_EQ(GLIB_Trim(std::string("\xC3\xA9")), "\xC3\xA9");
    EXPECT_EQ(GLIB_Trim(std::wstring(L"\t x \u0007")), L"x");
}

TEST(GLIB_Split, KeepsEmptyPieces)
{
    using Pieces = std::vector<std::string>;
    // Text with n separators gives n + 1 pieces, so a trailing separator adds an empty one. Empty
    // text is the exception and gives no pieces at all.
    EXPECT_EQ(GLIB_Split("a,b,", ','), (Pieces{"a", "b", ""}));
    EXPECT_EQ(GLIB_Split(",a", ','), (Pieces{"", "a"}));
    EXPECT_EQ(GLIB_Split("a,,b", ','), (Pieces{"a", "", "b"}));
    EXPECT_EQ(GLIB_Split("plain", ','), (Pieces{"plain"}));
    EXPECT_EQ(GLIB_Split("", ','), Pieces{});
    EXPECT_EQ(GLIB_Split(std::wstring(L"x;\u00E9"), L';'), (std::vector<std::wstring>{L"x", L"\u00E9"}));
}

TEST(GLIB_Hex, BothWays)
{
    unsigned char bytes[4] = {};
    // With an odd number of digits the last one becomes the high half of its byte: "0aF" gives
    // 0x0A and 0xF0.
    EXPECT_EQ(GLIB_HexToBytes("0aF", bytes, 2), 2u);
    EXPECT_EQ(bytes[0], 0x0A);
    EXPECT_EQ(bytes[1], 0xF0);
    EXPECT_EQ(GLIB_HexToBytes("0G", bytes, 4), 0u);
    EXPECT_EQ(GLIB_HexToBytes("0aF1", bytes, 1), 0u);  // buffer too small
    // The null character belongs to the std::string, so it is read as a second digit and refused
    // instead of ending the text after "0".
    EXPECT_EQ(GLIB_HexToBytes(std::string("0\0", 2), bytes, 4), 0u);
    const unsigned char data[] = {0x00, 0x7F, 0xAB, 0xFF};
    EXPECT_EQ(GLIB_BytesToHex(data, 4), "007FABFF");
    EXPECT_EQ(GLIB_BytesToHex(data, 0), "");
}

TEST(GLIB_SmallTests, NonAsciiNullOrEmptyReverseAndDup)
{
    // 0x7F is the last ASCII character and does not count as non-ASCII.
    EXPECT_FALSE(GLIB_HasNonAscii(L"plain \x7F"));
    EXPECT_TRUE(GLIB_HasNonAscii(L"caf\u00E9"));
    EXPECT_TRUE(GLIB_HasNonAscii(L"\U0001F600"));
    EXPECT_TRUE(GLIB_IsNullOrEmpty(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(GLIB_IsNullOrEmpty(""));
    EXPECT_FALSE(GLIB_IsNullOrEmpty(L"x"));
    char text[] = "abcd";
    EXPECT_STREQ(GLIB_StrReverse(text), "dcba");
    char* copy = GLIB_StrDup("copy me");
    EXPECT_STREQ(copy, "copy me");
    // The copy belongs to the caller and is released with free, not delete.
    std::free(copy);
    EXPECT_EQ(GLIB_StrDup(nullptr), nullptr);
}

TEST(GLIB_snprintf, AlwaysTerminatesAndAnswersMinusOneWhenCut)
{
    char buffer[10];
    // Ten characters and the terminator need 11 places. The answer is -1, not the needed length
    // that the standard snprintf would return.
    EXPECT_EQ(GLIB_snprintf(buffer, 10, "%s", "0123456789"), -1);
    EXPECT_STREQ(buffer, "012345678");
    EXPECT_EQ(GLIB_snprintf(buffer, 10, "%d-%s", 42, "ok"), 5);
    EXPECT_STREQ(buffer, "42-ok");
    EXPECT_EQ(GLIB_snprintf(nullptr, 10, "x"), -1);
    wchar_t wide[10];
    EXPECT_EQ(GLIB_snwprintf(wide, 10, L"%ls", L"0123456789"), -1);
    EXPECT_EQ(wide[9], L'\0');
    EXPECT_EQ(GLIB_snwprintf(wide, 10, L"%d", 7), 1);
    EXPECT_STREQ(wide, L"7");
}

TEST(GLIB_BoundedCopies, CopyAndAppendWithinTheSize)
{
    char narrow[8];
    std::memset(narrow, 'x', sizeof(narrow));
    EXPECT_EQ(GLIB_StrCopy(narrow, "ab", 8), narrow);
    // Compares all eight bytes, not just the text; the memset above makes any byte left unfilled
    // visible.
    EXPECT_EQ(std::string(narrow, 8), std::string("ab\0\0\0\0\0\0", 8));  // filled as strncpy does
    EXPECT_STREQ(GLIB_StrCopy(narrow, "abcdefghij", 8), "abcdefg");
    // Size 0 yields empty text but leaves the buffer alone: the next call still finds "abcdefg" in
    // it.
    EXPECT_STREQ(GLIB_StrCopy(narrow, "abc", 0), "");
    EXPECT_STREQ(GLIB_StrAppend(narrow, "XYZ", 8), "abcdefg");  // full already
    GLIB_StrCopy(narrow, "ab", 8);
    EXPECT_STREQ(GLIB_StrAppend(narrow, "cdefghij", 8), "abcdefg");
    GLIB_StrCopy(narrow, "ab", 8);
    // "ab", two characters of two bytes and the terminator take 7 of 8 bytes. The third character
    // would need 9 in all and is left out whole.
    EXPECT_STREQ(GLIB_StrAppendWide(narrow, L"\u00E9\u00E9\u00E9", 8), "ab\xC3\xA9\xC3\xA9");

    wchar_t wide[6];
    wchar_t* end = GLIB_WcsCopy(wide, L"abcdefgh", 6);
    EXPECT_STREQ(wide, L"abcde");
    // GLIB_WcsCopy returns the terminator's position, while GLIB_StrCopy returns the start of the
    // buffer.
    EXPECT_EQ(end, wide + 5);
    EXPECT_EQ(*GLIB_WcsCopy(wide, L"xy", 0), L'\0');
    GLIB_WcsCopy(wide, L"ab", 6);
    EXPECT_STREQ(GLIB_WcsAppend(wide, L"cdefg", 6), L"abcde");
    GLIB_WcsCopy(wide, L"ab", 6);
    EXPECT_STREQ(GLIB_WcsAppendNarrow(wide, "\xC3\xA9z", 6), L"ab\u00E9z");

    wchar_t target[4] = {L'-', L'-', L'-', L'-'};
    // The size counts only characters and no terminator is added, so the two dashes behind them
    // remain.
    EXPECT_EQ(GLIB_CopyWideChars(target, L"xyz", 2), 2u);
    EXPECT_EQ(std::wstring(target, 4), L"xy--");
}

TEST(GLIB_Streams, ConvertThroughTheCodePage)
{
    using GLIB_Streams::operator<<;
    std::ostringstream narrow;
    // The wide literal must be converted as well to appear as text in a narrow stream. Lists are
    // joined with ", " and an empty string writes nothing.
    narrow << std::wstring(L"\u00E9") << L"|" << std::wstring() << std::list<std::wstring>{L"a", L"\u20AC"};
    EXPECT_EQ(narrow.str(), "\xC3\xA9|a, \xE2\x82\xAC");
    GLIB_WOStringStream wide;
    wide << std::string("\xC3\xA9") << "|" << std::list<std::wstring>{L"x"} << std::list<std::wstring>{};
    EXPECT_EQ(wide.str(), L"\u00E9|x");
}
