/*
 * Checks the wide printf family, the wide setlocale and _ftime where their conventions differ from
 * standard C or depend on process-wide state. The locale and TZ are changed on the way, so the
 * tests put the locale back and call tzset once the scoped TZ values are gone.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <ctime>
#include <string>

#include "testsupport/TestSupport.h"
#include "win32/Windows.h"

namespace {

std::wstring Printed(const wchar_t* format, ...)
{
    wchar_t buffer[256];
    va_list arguments;
    va_start(arguments, format);
    // A negative result means failure or text too long for the buffer. It is turned into a marker
    // string, so that a comparison fails visibly and the value is not used as a length.
    int n = _vsnwprintf(buffer, 256, format, arguments);
    va_end(arguments);
    return n < 0 ? L"<failed>" : std::wstring(buffer, static_cast<size_t>(n));
}

}  // namespace

TEST(Win32Crt, WidePrintfFollowsTheRunTimesConventions)
{
    // In a wide format %s takes wide text and %S narrow text, whereas standard C reads %s as
    // narrow.
    EXPECT_EQ(Printed(L"<%s|%S>", L"wide", "narrow"), L"<wide|narrow>");
    EXPECT_EQ(Printed(L"<%ls|%hs|%ws>", L"w", "n", L"w2"), L"<w|n|w2>");
    EXPECT_EQ(Printed(L"<%c%C>", L'\x20AC', 'x'), L"<\x20AC" L"x>");
    EXPECT_EQ(Printed(L"%08X %08x %d%%", 0xC0000005u, 0xbeefu, -3), L"C0000005 0000beef -3%");
    EXPECT_EQ(Printed(L"%I64d %lld %llX", 1LL << 40, -5LL, 0xABCDEF012345ULL), L"1099511627776 -5 ABCDEF012345");
    // 2.25 is exact in binary, so one decimal is a tie, which goes to the even digit: 2.2.
    EXPECT_EQ(Printed(L"%-4s|%5.1f|%+d", L"ab", 2.25, 7), L"ab  |  2.2|+7");
    EXPECT_EQ(Printed(L"%hd %ld %lu", static_cast<short>(-2), 70000L, 8UL), L"-2 70000 8");
}

TEST(Win32Crt, WidePrintfAnswersMinusOneWhenTooLong)
{
    wchar_t small[8];
    // Seven characters and the NUL fill the buffer exactly. With eight the answer is -1, not the
    // needed length as from standard snprintf, and the buffer still ends in a NUL.
    EXPECT_EQ(_snwprintf(small, 8, L"%s", L"1234567"), 7);
    EXPECT_EQ(_snwprintf(small, 8, L"%s", L"12345678"), -1);
    EXPECT_EQ(small[7], L'\0');
}

TEST(Win32Crt, SetLocaleWithWideNames)
{
    // Copied into a string because a later setlocale may overwrite the text it returned.
    std::string before = std::setlocale(LC_ALL, nullptr);
    const wchar_t* set = _wsetlocale(LC_ALL, L"C");
    ASSERT_NE(set, nullptr);
    EXPECT_STREQ(set, L"C");
    EXPECT_STREQ(_wsetlocale(LC_ALL, nullptr), L"C");
    EXPECT_EQ(_wsetlocale(LC_ALL, L"no-such-locale"), nullptr);
    std::setlocale(LC_ALL, before.c_str());
}

TEST(Win32Crt, FtimeGivesTheZoneAndDaylightFlag)
{
    // The offset counts minutes west of UTC, as the number in TZ does in hours: XST5 gives 300,
    // and IST-5:30, which lies east, gives -330.
    struct Zone {
        const char* tz;
        short minutesWest;
    };
    const Zone zones[] = {{"UTC0", 0}, {"XST5", 300}, {"IST-5:30", -330}};
    for (const Zone& zone : zones) {
        testsupport::ScopedEnv tz("TZ", std::string(zone.tz));
        struct _timeb stamp = {};
        // The clock is read before and after the call, so the stamp is held to a range and a
        // second's turn cannot break the test.
        const long long before = testsupport::RealtimeSeconds();
        _ftime(&stamp);
        const long long after = testsupport::RealtimeSeconds();
        EXPECT_EQ(stamp.timezone, zone.minutesWest) << zone.tz;
        EXPECT_EQ(stamp.dstflag, 0) << zone.tz;
        EXPECT_LT(stamp.millitm, 1000);
        EXPECT_GE(stamp.time, before);
        EXPECT_LE(stamp.time, after);
    }
    {
        // A zone that keeps daylight saving time all year round.
        testsupport::ScopedEnv tz("TZ", std::string("AST4ADT,0/0,J365/25"));
        struct _timeb stamp = {};
        _ftime(&stamp);
        // The zone stays at its standard offset, 4 * 60 = 240, even while daylight saving time is
        // in force; the flag alone reports that.
        EXPECT_EQ(stamp.timezone, 240);
        EXPECT_EQ(stamp.dstflag, 1);
    }
    ::tzset();
}
