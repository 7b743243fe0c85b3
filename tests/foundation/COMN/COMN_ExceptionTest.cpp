/*
 * Compares the text that the exception classes, the message helpers and the number helpers produce
 * with literal expected text or with what the C library gives for the same input. Narrow and Wide
 * render one exception through its two report layouts, and the report test checks both for the
 * same object. The later exception tests look at single fields and at what survives a copy. The
 * tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <sstream>

#include "COMN/COMN_BadAllocException.h"
#include "COMN/COMN_CLibException.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_MessageText.h"
#include "COMN/COMN_NumberText.h"
#include "COMN/COMN_StreamOperators.h"
#include "COMN/COMN_UnrecoverableException.h"
#include "COMN/COMN_Win32Exception.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"

namespace {

// Goes through Print, which writes the fields on one line with "; " between them. Wide goes
// through the stream operator, which starts each field on a new line, so the two can't stand in
// for each other.
std::string Narrow(const COMN_Exception& e)
{
    std::ostringstream out;
    e.Print(out);
    return out.str();
}

std::wstring Wide(const COMN_Exception& e)
{
    std::wostringstream out;
    out << e;
    return out.str();
}

}  // namespace

TEST(COMN_Exception, ReportsTable)
{
    struct Row {
        // Held by value, so the reports are printed from copies, and a field lost in copying fails
        // here too.
        COMN_Exception e;
        const char* narrow;
        const wchar_t* wide;
    };
    // Parameter 0 is null and parameter 1 is 'x'. The localized text leaves the null one out but
    // keeps the index of the other, hence param[1] and not param[0].
    COMN_Exception withParams(1054055, {RWWString(), RWWString(L"x")}, L"too many", L"AELM_SaveSet", 77);
    Row rows[] = {
        {withParams,
         "code = 1054055; developer-speak message = 'too many'; source file = AELM_SaveSet; line number = 77; "
         "localized message = '( code = 1054055; param[1] = 'x' )'",
         L"\ncode = 1054055\ndeveloper-speak message = 'too many'\nsource file = AELM_SaveSet\nline number = 77\n"
         L"localized message = '( code = 1054055; param[1] = 'x' )'"},
        // No text, no file, line 0: only the code and the localized text.
        {COMN_Exception(5, nullptr, nullptr, 0), "code = 5; localized message = '( code = 5 )'",
         L"\ncode = 5\nlocalized message = '( code = 5 )'"},
        // An empty file name prints in the wide report only; a negative line prints nowhere.
        {COMN_Exception(7, L"t", L"", -3), "code = 7; developer-speak message = 't'; localized message = '( code = 7 )'",
         L"\ncode = 7\ndeveloper-speak message = 't'\nsource file = \nlocalized message = '( code = 7 )'"},
        // Codes print unsigned.
        {COMN_Exception(-1, L"", L"F", 1), "code = 4294967295; source file = F; line number = 1; localized message = '( code = 4294967295 )'",
         L"\ncode = 4294967295\nsource file = F\nline number = 1\nlocalized message = '( code = 4294967295 )'"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Narrow(r.e), r.narrow);
        EXPECT_EQ(Wide(r.e), r.wide);
    }
}

TEST(COMN_Exception, TextIsCutTo511Characters)
{
    // 600 characters go in and 511 come out, with no error. Setting a null text afterwards gives
    // an empty string, so GetText can still be read as a string.
    std::wstring longText(600, L'a');
    COMN_Exception e(1, longText.c_str(), L"F", 1);
    EXPECT_EQ(std::wstring(e.GetText()), std::wstring(511, L'a'));
    e.SetText(nullptr);
    EXPECT_STREQ(e.GetText(), L"");
}

TEST(COMN_Exception, ParametersGrowAndCopy)
{
    COMN_Exception e(1054001, L"t", L"F", 1);
    // Setting index 3 on an exception without parameters grows the list to four, with 0 to 2 null.
    // Reading index 7, past the end, answers a null string as well and does not throw.
    e.SetParam(3, "x");
    EXPECT_EQ(e.ParamCount(), 4u);
    EXPECT_TRUE(e.GetParam(0).isNull());
    EXPECT_TRUE(e.GetParam(7).isNull());
    EXPECT_EQ(e.LocalizedMessage(), RWWString(L"( code = 1054001; param[3] = 'x' )"));
    // A narrow parameter is kept as wide text: the one byte E9 comes back as the one character
    // U+00E9.
    e.SetParam(0, RWCString("\xE9"));
    EXPECT_EQ(e.GetParam(0), RWWString(L"\u00E9"));
    COMN_Exception copy(e);
    EXPECT_EQ(copy.GetParams(), e.GetParams());
    EXPECT_STREQ(copy.GetText(), L"t");
}

TEST(COMN_Win32Exception, TextAddsTheSystemMessageOnce)
{
    // The text is read twice, and then once from a copy made after those reads, because a text
    // that appended the system message at each read would grow to "...specified.: The system...".
    COMN_Win32Exception e(2, L"Opening job", L"LFIL_File", 10);
    std::wstring expected = L"Opening job: The system cannot find the file specified.";
    EXPECT_EQ(std::wstring(e.GetText()), expected);
    EXPECT_EQ(std::wstring(e.GetText()), expected);
    COMN_Win32Exception copy(e);
    EXPECT_EQ(std::wstring(copy.GetText()), expected);

    // Without a text of its own the system message stands alone, with no leading ": ".
    COMN_Win32Exception bare(5, nullptr, nullptr, 0);
    EXPECT_STREQ(bare.GetText(), L"Access is denied.");
    // A text that already begins with the system message is not given it again.
    COMN_Win32Exception already(5, L"Access is denied. Twice", nullptr, 0);
    EXPECT_STREQ(already.GetText(), L"Access is denied. Twice");
    // The system has no message for this code, so the given text stays as it is, without a
    // trailing ": ".
    COMN_Win32Exception unknown(0x7FFFFFF, L"odd", nullptr, 0);
    EXPECT_STREQ(unknown.GetText(), L"odd");
}

TEST(COMN_CLibException, TextFromStrerror)
{
    // The expected text is asked of strerror rather than written out, since its wording belongs to
    // the C library. A text given by the caller replaces it entirely, unlike the Win32 exception,
    // which joins the two.
    COMN_CLibException e(ENOENT, nullptr, L"F", 1);
    EXPECT_EQ(RWWString(e.GetText()).toAscii(), RWCString(std::strerror(ENOENT)));
    COMN_CLibException keep(ENOENT, L"mine", L"F", 1);
    EXPECT_STREQ(keep.GetText(), L"mine");
    COMN_UnrecoverableException u(1004001, L"no retry", L"DBIF", 3);
    EXPECT_STREQ(u.GetText(), L"no retry");
}

TEST(COMN_BadAllocException, WhatDiffersForCopies)
{
    COMN_BadAllocException e(80, "XTRM_Value", 12);
    EXPECT_STREQ(e.what(), "COMN_BadAllocException");
    // A copy keeps the size and the source file but answers what() with the general text, so a
    // handler that catches by value sees a different what() than one that catches by reference.
    COMN_BadAllocException copy(e);
    EXPECT_STREQ(copy.what(), "bad allocation");
    EXPECT_EQ(copy.GetSize(), 80u);
    EXPECT_STREQ(copy.GetSourceFile(), "XTRM_Value");
}

TEST(COMN_MessageText, SystemMessagesAndFailures)
{
    RWWString text;
    // The string forms keep the line end that the system puts after its messages; the buffer form
    // further down comes without it.
    COMN_GetSystemMessage(5, text);
    EXPECT_EQ(text, RWWString(L"Access is denied.\r\n"));
    // The string still holds the message for 5 here, so the check shows that an unknown code
    // empties it instead of leaving the old text.
    COMN_GetSystemMessage(0x7FFFFFF, text);
    EXPECT_TRUE(text.isNull());
    wchar_t buffer[64];
    COMN_FormatMessageToBuffer(nullptr, 2, buffer, 64, 0, 1);
    EXPECT_STREQ(buffer, L"The system cannot find the file specified.");
    // A module that can't be found gives an empty buffer, not the message for 2 left over from the
    // call before.
    COMN_FormatMessageToBuffer(L"nosuchmodule", 2, buffer, 64, 0, 1);
    EXPECT_STREQ(buffer, L"");
    COMN_FormatMessage(text, nullptr, 0, 1, 3);
    EXPECT_EQ(text, RWWString(L"The system cannot find the path specified.\r\n"));
}

TEST(COMN_NumberText, RadixesAndSigns)
{
    EXPECT_EQ(COMN_LongToWString(-42, 10), RWWString(L"-42"));
    // In radix 16 a negative number shows its 32-bit pattern, eight f's, and no minus sign.
    EXPECT_EQ(COMN_LongToWString(-1, 16), RWWString(L"ffffffff"));
    EXPECT_EQ(COMN_ULongToWString(4294967295u, 10), RWWString(L"4294967295"));
    // INT64_MIN has no positive counterpart in 64 bits, so a conversion that simply negates the
    // value first would overflow here.
    EXPECT_EQ(COMN_Int64ToWString(INT64_MIN, 10), RWWString(L"-9223372036854775808"));
    EXPECT_EQ(COMN_UInt64ToWString(255, 2), RWWString(L"11111111"));
    EXPECT_EQ(COMN_IntToWString(0, 10), RWWString(L"0"));
    EXPECT_EQ(COMN_DoubleToWString(2.5), RWWString(L"2.5"));
}

// Appended decimals read as the C library writes them: std::to_wstring,
// and "%.*d" for the padded form.
TEST(COMN_NumberText, AppendedDecimalsAsTheCLibraryWritesThem)
{
    // The values sit where the number of digits changes (9 and 10, 99 and 100, 999 and 1000) and
    // at both ends of the range.
    const int64_t values[] = {0, 7, -7, 9, 10, 99, 100, -100, 999, 1000, 123456789, -987654321,
                              INT64_MAX, INT64_MIN, INT64_MIN + 1};
    for (int64_t value : values) {
        SCOPED_TRACE(value);
        // Starts with a character to show that the decimal is added after the text and doesn't
        // replace it.
        std::wstring text = L"x";
        COMN_AppendDecimal(text, value);
        EXPECT_EQ(text, L"x" + std::to_wstring(value));
        text.clear();
        // Negative values wrap to large unsigned ones: -7 becomes 18446744073709551609.
        COMN_AppendDecimal(text, static_cast<uint64_t>(value));
        EXPECT_EQ(text, std::to_wstring(static_cast<uint64_t>(value)));
        // The number of digits is a minimum and leaves out the sign: with 3, 7 gives "007", -7
        // gives "-007" and 1000 stays "1000".
        for (int digits : {1, 3, 5}) {
            wchar_t expected[32];
            std::swprintf(expected, 32, L"%.*lld", digits, static_cast<long long>(value));
            text.clear();
            COMN_AppendDecimal(text, value, digits);
            EXPECT_EQ(text, expected) << digits;
        }
    }
}

// Decimals read from a piece of text as wcstoll reads them from a copy
// that ends in a NUL: plain digits up to the limits, blanks, signs, other
// characters after the digits, overflow and an embedded NUL.
TEST(COMN_NumberText, ReadDecimalsAsTheCLibraryReadsThem)
{
    // The long ones stand around the limit: any 18 digits fit in 64 bits, 9223372036854775807 is
    // the largest value, and one more makes wcstoll answer that same largest value. The last text
    // is built with its length, 3, to keep the NUL, and its literal is split so that "\0" and "2"
    // don't join into one octal escape.
    const std::wstring texts[] = {L"",
                                  L"0",
                                  L"7",
                                  L"0042",
                                  L"123456789012345678",
                                  L"999999999999999999",
                                  L"9223372036854775807",
                                  L"9223372036854775808",
                                  L"9999999999999999999",
                                  L"99999999999999999999999",
                                  L"-9223372036854775809",
                                  L"  12",
                                  L"+5",
                                  L"-7",
                                  L"12a",
                                  L"005 ",
                                  L"123456789012345678,",
                                  L"1234567890123456789 ",
                                  L"a12",
                                  L"1 2",
                                  L"\u0661\u0662",
                                  std::wstring(L"1\0" L"2", 3)};
    for (const std::wstring& text : texts) {
        // Going through c_str() cuts the copy at the first NUL, so "1", NUL, "2" is expected to
        // read as 1, although the function is given all three characters.
        const std::wstring ended(text.c_str());
        EXPECT_EQ(COMN_ReadDecimal(text.data(), text.size()), std::wcstoll(ended.c_str(), nullptr, 10))
            << PlatformWideToUtf8(ended);
    }
    // Only the characters named are read.
    const wchar_t* longer = L"12345";
    // Digits follow the third character in memory, so reading on would give 12345. A length of
    // zero reads nothing and answers 0.
    EXPECT_EQ(COMN_ReadDecimal(longer, 3), 123);
    EXPECT_EQ(COMN_ReadDecimal(longer, 0), 0);
}

TEST(COMN_StreamOperators, NarrowAndWideMix)
{
    std::wostringstream wide;
    // The byte E9 must arrive as U+00E9, and the largest 64-bit value must still print as a number
    // beside the added text operators.
    wide << "caf\xE9" << std::string("!") << RWCString("?") << uint64_t(18446744073709551615ull);
    EXPECT_EQ(wide.str(), L"caf\u00E9!?18446744073709551615");
    std::ostringstream narrow;
    // The standard library has no operator that writes wide text to a narrow stream as text.
    narrow << L"ascii";
    EXPECT_EQ(narrow.str(), "ascii");
}
