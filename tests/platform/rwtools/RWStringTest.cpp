#include <gtest/gtest.h>

#include <locale.h>
#include <wctype.h>

#include <sstream>

#include "rwtools/RWCString.h"
#include "rwtools/RWTokenizer.h"
#include "rwtools/RWWString.h"
#include "rwtools/RWvstream.h"
#include "testsupport/TestSupport.h"

TEST(RWString, SearchAndCompareWithAndWithoutCase)
{
    RWWString s(L"Archive\\Job\\FILE.txt");
    EXPECT_EQ(s.index(L"job"), RW_NPOS);
    EXPECT_EQ(s.index(L"job", 0, RWWString::ignoreCase), 8u);
    EXPECT_TRUE(s.contains(L"file", RWWString::ignoreCase));
    EXPECT_EQ(s.compareTo(L"ARCHIVE\\JOB\\file.TXT", RWWString::ignoreCase), 0);
    EXPECT_LT(RWWString(L"a").compareTo(L"b"), 0);
    EXPECT_EQ(s.last(L'\\'), 11u);
    EXPECT_EQ(s(12, 100), RWWString(L"FILE.txt"));
    EXPECT_TRUE(L"x" == RWWString(L"x"));
}

TEST(RWString, WideningAndNarrowing)
{
    RWWString ascii("\xE9t\xE9", RWWString::ascii);
    EXPECT_EQ(ascii.std(), std::wstring(L"\x00E9t\x00E9"));
    RWWString utf8("\xC3\xA9t\xC3\xA9", RWWString::multiByte);
    EXPECT_EQ(utf8, ascii);
    EXPECT_EQ(utf8.toMultiByte(), RWCString("\xC3\xA9t\xC3\xA9"));
    EXPECT_EQ(RWWString(L"ab\x0141").toAscii(), RWCString("ab\x41"));
    RWWString lower(L"\u00C9COLE");
    lower.toLower();
    EXPECT_EQ(lower, RWWString(L"\u00E9cole"));
}

// The folding answers as C.UTF-8's tables for every character, the ASCII
// ones it folds without them included.
TEST(RWString, FoldingAnswersAsTheUnicodeTables)
{
    locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    ASSERT_NE(unicode, static_cast<locale_t>(0));
    for (wchar_t c = 0; c < 0x600; ++c) {
        EXPECT_EQ(rwtools::RWFoldCase(c), static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), unicode)))
            << static_cast<long>(c);
    }
    for (wchar_t c : {static_cast<wchar_t>(-1), static_cast<wchar_t>(0x110000), static_cast<wchar_t>(0x212A),
                      static_cast<wchar_t>(0xFF21), static_cast<wchar_t>(0x10400)}) {
        EXPECT_EQ(rwtools::RWFoldCase(c), static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), unicode)))
            << static_cast<long>(c);
    }
    freelocale(unicode);
}

TEST(RWString, StripAndEdit)
{
    RWCString s("  padded  ");
    EXPECT_EQ(s.strip(RWCString::both), RWCString("padded"));
    EXPECT_EQ(s.strip(RWCString::leading), RWCString("padded  "));
    RWCString e("abcdef");
    e.remove(2, 2).insert(0, "X").append('!', 2);
    EXPECT_EQ(e, RWCString("Xabef!!"));
}

TEST(RWTokenizer, SkipsSeparatorRunsAndLeavesTheRestForEmptySeparators)
{
    RWCTokenizer next(RWCString("  a b\tc  "));
    EXPECT_EQ(next(" \t"), RWCString("a"));
    EXPECT_EQ(next(""), RWCString(" b\tc  "));
    EXPECT_TRUE(next(" ").isNull());
}

TEST(RWPortableStream, ValuesAndStringsRoundTrip)
{
    std::stringstream buffer;
    RWpostream out(buffer);
    out << ':';
    const RWCString binary("with\nline feed\0nul", 18);
    binary.saveOn(out);
    out << -17 << 42u << 2.5;
    RWCString("").saveOn(out);

    RWpistream in(buffer);
    char marker = 0;
    in >> marker;
    RWCString text, empty("x");
    text.restoreFrom(in);
    int i = 0;
    unsigned u = 0;
    double d = 0;
    in >> i >> u >> d;
    empty.restoreFrom(in);
    EXPECT_EQ(marker, ':');
    EXPECT_EQ(text, binary);
    EXPECT_EQ(i, -17);
    EXPECT_EQ(u, 42u);
    EXPECT_EQ(d, 2.5);
    EXPECT_TRUE(empty.isNull());
    EXPECT_TRUE(in.good());
}

TEST(RWPortableStream, ReadsCompactFormAndFailsOnTruncatedString)
{
    std::istringstream compact(":20\nabcdefghijklmnopqrst 5 7");
    RWpistream in(compact);
    char marker;
    RWCString id;
    int a = 0, b = 0;
    in >> marker;
    id.restoreFrom(in);
    in >> a >> b;
    EXPECT_EQ(id.length(), 20u);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 7);

    std::istringstream truncated("10\nabc");
    RWpistream in2(truncated);
    RWCString kept("kept");
    kept.restoreFrom(in2);
    EXPECT_EQ(kept, RWCString("kept"));
    EXPECT_TRUE(in2.fail());
}
