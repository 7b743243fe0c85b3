/*
 * Checks case folding from the bottom up: first the shape of the table, then single lookups, then
 * whole strings, and last the comparisons that ignore case. The general comparison has to agree
 * with comparing the folded texts as UTF-16 units and answers -1, 0 or 1. The ASCII comparison
 * folds only A to Z and answers the difference of the first characters that differ. Null pointers
 * count as empty texts in both.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GLIB/GLIB_CaseFold.h"
#include "private/iGLIB_CaseFolder.h"

namespace {

// Takes the length from the row and not from the closing zero, which the table test checks
// separately.
std::u16string Replacement(const iGLIB_CaseFolder::Row& row)
{
    return std::u16string(row.replacement, row.length);
}

}  // namespace

TEST(iGLIB_CaseFolder, TableIsUnicode4FullFoldingOfThePlane)
{
    ASSERT_EQ(iGLIB_CaseFolder::kTableSize, 802u);
    const iGLIB_CaseFolder::Row& first = iGLIB_CaseFolder::kTable[0];
    const iGLIB_CaseFolder::Row& last = iGLIB_CaseFolder::kTable[iGLIB_CaseFolder::kTableSize - 1];
    EXPECT_EQ(first.source, 0x0041);
    EXPECT_EQ(Replacement(first), u"\u0061");
    EXPECT_EQ(last.source, 0xFF3A);
    EXPECT_EQ(Replacement(last), u"\uFF5A");
    for (size_t i = 0; i < iGLIB_CaseFolder::kTableSize; ++i) {
        const iGLIB_CaseFolder::Row& row = iGLIB_CaseFolder::kTable[i];
        // Checked before the next line uses the length as an index. The zero after the last unit
        // means that a replacement of three units takes up four.
        ASSERT_TRUE(row.length >= 1 && row.length <= 3) << i;
        ASSERT_EQ(row.replacement[row.length], 0) << i;
        if (i > 0) {
            // Strictly rising, so no character has two rows.
            ASSERT_LT(iGLIB_CaseFolder::kTable[i - 1].source, row.source) << i;
        }
    }
}

// A null folded text means that the character must have no row. That holds for the newer
// characters, for U+0061, which is lower case already, and for a lone surrogate. The others cover
// replacements of one, two and three units, such as U+0390, which becomes three.
TEST(iGLIB_CaseFolder, TellingRows)
{
    struct Case {
        wchar_t source;
        const char16_t* folded;
    } cases[] = {
        {0x0041, u"a"},
        {0x005A, u"z"},
        {0x00B5, u"\u03BC"},
        {0x00DF, u"ss"},
        {0x0130, u"i\u0307"},
        {0x0149, u"\u02BCn"},
        {0x0390, u"\u03B9\u0308\u0301"},
        {0x1F88, u"\u1F00\u03B9"},
        {0xFB03, u"ffi"},
        {0xFF21, u"\uFF41"},
        {0x01C5, u"\u01C6"},
        // Rows newer than Unicode 4.0 are not there.
        {0x10A0, nullptr},  // Georgian capital: lower case came with 4.1
        {0x1E9E, nullptr},  // capital sharp s: 5.1
        {0x04C0, nullptr},  // palochka: lower case came with 5.0
        {0x0061, nullptr},
        {0xD800, nullptr},
    };
    for (const Case& c : cases) {
        const iGLIB_CaseFolder::Row* row = iGLIB_CaseFolder::Find(c.source);
        if (c.folded == nullptr) {
            EXPECT_EQ(row, nullptr) << std::hex << static_cast<unsigned>(c.source);
        } else {
            // Ends the test on a missing row, before the next line dereferences it.
            ASSERT_NE(row, nullptr) << std::hex << static_cast<unsigned>(c.source);
            EXPECT_EQ(Replacement(*row), c.folded) << std::hex << static_cast<unsigned>(c.source);
        }
    }
}

TEST(GLIB_CaseFold, FoldsRowsAndKeepsEverythingElse)
{
    // The sharp s grows to "ss", so the result is longer than the input. U+10400 lies beyond the
    // plane and U+10A0 has no row, so both stay.
    EXPECT_EQ(GLIB_CaseFold(L"Hello W\u00D6rld \u00DF \U00010400 \u10A0"), L"hello w\u00F6rld ss \U00010400 \u10A0");
    EXPECT_EQ(GLIB_CaseFold(L""), L"");
    // Far past the first buffer, every character growing to three.
    std::wstring ligatures(5000, L'\uFB03');
    std::wstring folded = GLIB_CaseFold(ligatures);
    ASSERT_EQ(folded.size(), 15000u);
    // The last six of 15000 characters are two whole replacements, so the end wasn't cut. The next
    // check finds no character other than f and i anywhere.
    EXPECT_EQ(folded.substr(14994), L"ffiffi");
    EXPECT_EQ(folded.find_first_not_of(L"fi"), std::wstring::npos);
}

// Texts match when their folded forms do, even if neither is the other's plain upper or lower
// case: U+00B5 and U+039C both fold to U+03BC, and U+1F88 and U+1F80 both become U+1F00 U+03B9.
// When one text is the start of the other, the shorter comes first. U+1F600 begins with the unit
// D83D, so it sorts after U+D7FF but before U+FF41, the folded form of U+FF21.
TEST(GLIB_CompareNoCase, IgnoresCaseInAnyScript)
{
    struct Case {
        const wchar_t* first;
        const wchar_t* second;
        int expected;
    } cases[] = {
        {L"STRASSE", L"stra\u00DFe", 0},
        {L"\u01C4", L"\u01C6", 0},
        {L"\u01C5", L"\u01C4", 0},
        {L"\u00E9", L"\u00C9", 0},
        {L"\uFB03", L"FFI", 0},
        {L"\u0130", L"i\u0307", 0},
        {L"\u0390", L"\u03B9\u0308\u0301", 0},
        {L"\u1F88", L"\u1F80", 0},
        {L"\u00B5", L"\u039C", 0},
        {L"\u212A", L"k", 0},
        {L"\u03A3", L"\u03C2", 0},
        {L"abc", L"ABCD", -1},
        {L"ABCD", L"abc", 1},
        {L"a", L"B", -1},
        {L"", L"", 0},
        {L"", L"a", -1},
        {L"\U00010400", L"\U00010428", -1},  // beyond the plane: not folded
        {L"\u10A0", L"\u2D00", -1},          // newer than the table
        // Ordered as UTF-16 units: a surrogate pair comes before U+FF41.
        {L"\uFF21", L"\U0001F600", 1},
        {L"\uD7FF", L"\U0001F600", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GLIB_CompareNoCase(std::wstring(c.first), std::wstring(c.second)), c.expected)
            << testing::PrintToString(std::wstring(c.first));
    }
    // The casts choose the overload that takes pointers.
    EXPECT_EQ(GLIB_CompareNoCase(static_cast<const wchar_t*>(nullptr), L""), 0);
    EXPECT_EQ(GLIB_CompareNoCase(L"x", static_cast<const wchar_t*>(nullptr)), 1);
}

// Texts in ASCII are compared without folding copies: every pair of these
// answers as their folded texts compare (none here reaches past U+D7FF).
TEST(GLIB_CompareNoCase, AnswersForAsciiTextsAsForTheirFoldedTexts)
{
    // Several texts hold characters that lie between or beside the letters, where the direction of
    // folding shows: "A[" comes before "AB" because 'b' (98) is above '[' (91), while folding to
    // upper case would put 'B' (66) below it. Others begin in ASCII and end outside it, such as
    // "ab" with U+212A, which has to equal "abk".
    const std::vector<std::wstring> texts = {
        L"",         L"a",   L"A",          L"ab",         L"AB",          L"a_",     L"A[",   L"a@",     L"Z",
        L"z",        L"{",   L"Report.PDF", L"report.pdf", L"report.pdfx", L"abss",   L"ABSS", L"ab",     L"ab\u00DF",
        L"ab\u212A", L"abk", L"ABK",        L"k",          L"\u212A",      L"\u00E9", L"E",    L"e\u00E9"};
    // compare() promises only the sign of its answer, while GLIB_CompareNoCase answers exactly -1,
    // 0 or 1.
    auto sign = [](int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; };
    for (const std::wstring& first : texts) {
        for (const std::wstring& second : texts) {
            const std::wstring a = GLIB_CaseFold(first);
            const std::wstring b = GLIB_CaseFold(second);
            EXPECT_EQ(GLIB_CompareNoCase(first, second), sign(a.compare(b)))
                << testing::PrintToString(first) << " " << testing::PrintToString(second);
        }
    }
}

// The end of a text counts as 0, so "abc" against "ab" gives 'c', 99, and the reverse gives -99.
// Letters fold to lower case: '[' against "A" is 91 - 97 = -6. The bytes C3 89 and C3 A9 are one
// letter in two cases in UTF-8, but bytes outside ASCII aren't folded, so they differ by -119 -
// (-87) = -32.
TEST(GLIB_CompareAsciiNoCase, FoldsOnlyAsciiLettersAndAnswersTheDifference)
{
    struct Case {
        const char* first;
        const char* second;
        int expected;
    } cases[] = {
        {"abc", "ABC", 0},
        {"a", "B", 'a' - 'b'},
        {"abc", "ab", 'c'},
        {"ab", "abc", -'c'},
        {"[", "A", '[' - 'a'},
        {"\xC3\x89", "\xC3\xA9", static_cast<signed char>(0x89) - static_cast<signed char>(0xA9)},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GLIB_CompareAsciiNoCase(c.first, c.second), c.expected) << c.first << " " << c.second;
        EXPECT_EQ(GLIB_CompareAsciiNoCase(std::string(c.first), std::string(c.second)), c.expected);
    }
    // A null pointer compares as an empty text, so "a" against null gives 'a' - 0.
    EXPECT_EQ(GLIB_CompareAsciiNoCase(nullptr, ""), 0);
    EXPECT_EQ(GLIB_CompareAsciiNoCase("a", nullptr), 'a');
}
