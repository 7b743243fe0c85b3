/*
 * Checks the conversions between calendar fields, FILETIME ticks and local time. A FILETIME counts
 * steps of 100 ns from the start of 1601, and the expected ticks come from a table computed
 * independently of the code under test. The current time is compared with the Unix clock, and
 * local time is checked with TZ set to a zone that has summer time.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "testsupport/TestSupport.h"
#include "win32/Windows.h"

namespace {

struct Instant {
    SYSTEMTIME time;  // year, month, weekday, day, hour, minute, second, ms
    ULONGLONG ticks;  // computed with Python's datetime
};

// The rows cover the zero point, dates before and after 1970, a leap day, the day after February
// in 2100, which has no leap day, and the last year accepted. The 1 ms in the 2100 row shows as
// 10000 ticks.
const Instant kInstants[] = {
    {{1601, 1, 1, 1, 0, 0, 0, 0}, 0ULL},
    {{1901, 1, 2, 1, 0, 0, 0, 0}, 94670208000000000ULL},
    {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ULL},
    {{2000, 2, 2, 29, 12, 34, 56, 789}, 125963012967890000ULL},
    {{2037, 2, 6, 7, 6, 28, 15, 0}, 137620744950000000ULL},
    {{2100, 3, 1, 1, 0, 0, 0, 1}, 157520160000010000ULL},
    {{30827, 12, 5, 31, 23, 59, 59, 999}, 9223149887999990000ULL},
};

}  // namespace

TEST(Win32Time, SystemTimeToFileTimeAndBack)
{
    for (const Instant& instant : kInstants) {
        FILETIME ft = {};
        ASSERT_TRUE(SystemTimeToFileTime(&instant.time, &ft)) << instant.time.wYear;
        EXPECT_EQ(PlatformFileTimeValue(ft), instant.ticks) << instant.time.wYear;
        SYSTEMTIME back = {};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        EXPECT_EQ(back.wYear, instant.time.wYear);
        EXPECT_EQ(back.wMonth, instant.time.wMonth);
        EXPECT_EQ(back.wDay, instant.time.wDay);
        // The way back sees only the ticks, so the weekday must be computed from them, with 0 for
        // Sunday.
        EXPECT_EQ(back.wDayOfWeek, instant.time.wDayOfWeek) << instant.time.wYear;
        EXPECT_EQ(back.wHour, instant.time.wHour);
        EXPECT_EQ(back.wMinute, instant.time.wMinute);
        EXPECT_EQ(back.wSecond, instant.time.wSecond);
        EXPECT_EQ(back.wMilliseconds, instant.time.wMilliseconds);
    }
}

TEST(Win32Time, FieldsOutOfRangeAreRefused)
{
    // Each row breaks one rule: a year on either side of 1601 to 30827, 29 February in 2001 and in
    // 1900 (a century not divisible by 400), or a single field just past its limit.
    const SYSTEMTIME bad[] = {
        {1600, 12, 0, 31, 0, 0, 0, 0}, {30828, 1, 0, 1, 0, 0, 0, 0}, {2001, 2, 0, 29, 0, 0, 0, 0},
        {1900, 2, 0, 29, 0, 0, 0, 0},  {2000, 13, 0, 1, 0, 0, 0, 0}, {2000, 4, 0, 31, 0, 0, 0, 0},
        {2000, 1, 0, 0, 0, 0, 0, 0},   {2000, 1, 0, 1, 24, 0, 0, 0}, {2000, 1, 0, 1, 0, 60, 0, 0},
        {2000, 1, 0, 1, 0, 0, 60, 0},  {2000, 1, 0, 1, 0, 0, 0, 1000},
    };
    for (const SYSTEMTIME& st : bad) {
        FILETIME ft = {};
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // The second field is the high half, so this value has its top bit set, which is beyond the
    // range that converts.
    FILETIME tooLarge = {0, 0x80000000u};
    SYSTEMTIME st = {};
    EXPECT_FALSE(FileTimeToSystemTime(&tooLarge, &st));
}

TEST(Win32Time, SystemTimeAsFileTimeIsNow)
{
    FILETIME ft = {};
    const long long before = testsupport::RealtimeSeconds();
    GetSystemTimeAsFileTime(&ft);
    const long long after = testsupport::RealtimeSeconds();
    // Ten million ticks make a second, and 11644473600 seconds lie between 1601 and 1970, which
    // matches the 1970 row above. The division drops the fraction, so the result can be compared
    // with whole seconds taken before and after the call.
    long long unixSeconds = static_cast<long long>(PlatformFileTimeValue(ft) / 10000000ULL) - 11644473600LL;
    EXPECT_GE(unixSeconds, before);
    EXPECT_LE(unixSeconds, after);
}

// Local FILETIMEs move by the zone's offset now, not by the offset the zone
// had at the instant: January and July differ by the same amount.
TEST(Win32Time, LocalFileTimeUsesTheZonesCurrentOffset)
{
    testsupport::ScopedEnv tz("TZ", std::string("Europe/Berlin"));
    LONG offset = PlatformCurrentZoneOffsetMinutes();
    // Berlin is 60 minutes ahead of UTC in winter and 120 in summer, so the value depends on the
    // day the test runs.
    EXPECT_TRUE(offset == 60 || offset == 120) << offset;
    for (ULONGLONG utc : {133485408000000000ULL /* 2024-01-01 */, 133642656000000000ULL /* 2024-07-01 */}) {
        FILETIME in = PlatformFileTimeFromValue(utc);
        FILETIME local = {};
        FILETIME back = {};
        ASSERT_TRUE(FileTimeToLocalFileTime(&in, &local));
        // A minute is 600000000 ticks, so an offset of 60 moves both dates by 36000000000.
        EXPECT_EQ(PlatformFileTimeValue(local) - utc, static_cast<ULONGLONG>(offset) * 600000000ULL);
        ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
        EXPECT_EQ(PlatformFileTimeValue(back), utc);
    }
    // Taking a positive offset from 0 would give a time before 1601, which a FILETIME can't hold.
    FILETIME tooEarly = PlatformFileTimeFromValue(0);
    FILETIME out = {};
    EXPECT_FALSE(LocalFileTimeToFileTime(&tooEarly, &out));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}
