/*
 * Checks the conversions between FILETIME and RWTime and the millisecond arithmetic on _timeb
 * stamps. A FILETIME counts ticks of 100 nanoseconds from 1601, an RWTime whole seconds from 1901,
 * so a conversion shifts the epoch and drops the fraction. The tables place values on both sides
 * of each limit: the start of 1901, the last 32-bit second in 2037, the edges of one second and
 * the ends of int32_t.
 */
#include <gtest/gtest.h>

#include <limits>

#include "LTIM/LTIM_FTime.h"
#include "LTIM/LTIM_FiletimeToRwtime.h"
#include "testsupport/TestSupport.h"

namespace {

FILETIME Ft(ULONGLONG ticks) { return PlatformFileTimeFromValue(ticks); }

struct _timeb Stamp(time_t seconds, unsigned short milliseconds)
{
    struct _timeb stamp = {};
    stamp.time = seconds;
    stamp.millitm = milliseconds;
    return stamp;
}

// Instants with their FILETIME ticks and RWTime seconds, computed with
// Python's datetime (seconds since 1601-01-01 and since 1901-01-01, UTC).
struct Instant {
    int fields[6];
    ULONGLONG ticks;
    unsigned long seconds;
};
// A second is 10000000 ticks and the epochs lie 9467020800 seconds apart. For 1970 that gives
// 11644473600 - 9467020800 = 2177452800 seconds.
const Instant kInstants[] = {
    {{1901, 1, 1, 0, 0, 1}, 94670208010000000ULL, 1UL},
    {{1901, 12, 31, 23, 59, 59}, 94985567990000000ULL, 31535999UL},
    {{1904, 2, 29, 12, 0, 0}, 95667696000000000ULL, 99748800UL},
    {{1918, 11, 11, 11, 0, 0}, 100306476000000000ULL, 563626800UL},
    {{1969, 12, 31, 23, 59, 59}, 116444735990000000ULL, 2177452799UL},
    {{1970, 1, 1, 0, 0, 0}, 116444736000000000ULL, 2177452800UL},
    {{1999, 12, 31, 23, 59, 59}, 125911583990000000ULL, 3124137599UL},
    {{2000, 2, 29, 0, 0, 0}, 125962560000000000ULL, 3129235200UL},
    {{2024, 7, 14, 8, 30, 15}, 133654194150000000ULL, 3898398615UL},
    {{2037, 2, 6, 6, 28, 15}, 137619880950000000ULL, 4294967295UL},
};

}  // namespace

TEST(LTIM_FiletimeToRwtime, AgreesWithTheCalendarFrom1901To2037)
{
    for (const Instant& instant : kInstants) {
        // Starts as true, so a successful conversion has to clear it.
        bool failed = true;
        RWTime time = LTIM_FiletimeToRwtime(Ft(instant.ticks), &failed);
        EXPECT_EQ(time.seconds(), instant.seconds) << instant.fields[0];
        EXPECT_FALSE(failed);
        // Less than a second more is the same second.
        EXPECT_EQ(LTIM_FiletimeToRwtime(Ft(instant.ticks + 9999999)).seconds(), instant.seconds);
        // The way back is exact only because the ticks in the table are whole seconds.
        EXPECT_EQ(LTIM_RwtimeToFiletime(time), instant.ticks);
        struct tm fields;
        time.extractGMT(&fields);
        // struct tm counts years from 1900 and months from 0, while the table holds them as
        // written in a date.
        EXPECT_EQ(fields.tm_year + 1900, instant.fields[0]);
        EXPECT_EQ(fields.tm_mon + 1, instant.fields[1]);
        EXPECT_EQ(fields.tm_mday, instant.fields[2]);
        EXPECT_EQ(fields.tm_hour, instant.fields[3]);
        EXPECT_EQ(fields.tm_min, instant.fields[4]);
        EXPECT_EQ(fields.tm_sec, instant.fields[5]);
    }
}

TEST(LTIM_FiletimeToRwtime, OutOfRangeSaturatesWithTheFailureFlag)
{
    const ULONGLONG start1901 = 94670208000000000ULL;
    struct Case {
        ULONGLONG ticks;
        unsigned long seconds;
        bool failed;
    };
    // A clipped time and the real 00:00:01 both give 1 second, so only the flag tells them apart;
    // at the upper end 4294967295 is likewise both the last good value and the clipped one.
    const Case cases[] = {
        {0, 1, true},                                   // 1601-01-01
        {start1901 - 1, 1, true},                       // just before 1901
        {start1901, 1, true},                           // the first second of 1901 would be the invalid time
        {start1901 + 9999999, 1, true},
        {start1901 + 10000000, 1, false},               // 1901-01-01 00:00:01
        {start1901 + 19999999, 1, false},               // one tick before 00:00:02
        {137619880960000000ULL, 0xFFFFFFFFUL, true},    // 2037-02-06 06:28:16
        {0x7FFFFFFFFFFFFFFFULL, 0xFFFFFFFFUL, true},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so the flag must be written in both
        // outcomes.
        bool failed = !c.failed;
        EXPECT_EQ(LTIM_FiletimeToRwtime(Ft(c.ticks), &failed).seconds(), c.seconds) << c.ticks;
        EXPECT_EQ(failed, c.failed) << c.ticks;
        EXPECT_EQ(LTIM_FiletimeToRwtime(Ft(c.ticks)).seconds(), c.seconds);  // no flag wanted
    }
    // The invalid time becomes 0 ticks, not the start of 1901.
    EXPECT_EQ(LTIM_RwtimeToFiletime(RWTime(0UL)), 0u);
}

TEST(LTIM_IsRecordedTime, ComparesAtTheCataloguesWholeSeconds)
{
    // 2024-07-14 08:30:15 UTC, as the catalogue records it.
    const ULONGLONG recorded = 133654194150000000ULL;
    const RWTime second(3898398615UL);
    struct Case {
        ULONGLONG ticks;
        bool same;
    };
    // The fraction is dropped before comparing: 9999999 ticks more is still 08:30:15, while a
    // single tick less already belongs to 08:30:14.
    const Case cases[] = {
        {recorded, true},
        {recorded + 4760750, true},    // .476075: the same second
        {recorded + 9999999, true},    // the last tick of that second
        {recorded + 10000000, false},  // one second later
        {recorded - 1, false},         // the tick before
        {recorded + 10004760, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LTIM_IsRecordedTime(Ft(c.ticks), second), c.same) << c.ticks;
    }
    // Past the range the archive records the clipped time, and so compares.
    EXPECT_TRUE(LTIM_IsRecordedTime(Ft(0x7FFFFFFFFFFFFFFFULL), RWTime(0xFFFFFFFFUL)));
}

TEST(LTIM_FTime, StampsAndTheirBias)
{
    // A zone five hours west of UTC without daylight saving, hence the 5 * 60 = 300 minutes
    // expected below.
    testsupport::ScopedEnv tz("TZ", std::string("XST5"));
    struct _timeb stamp = {};
    struct _timeb& same = LTIM_FTimeRef(stamp);
    EXPECT_EQ(&same, &stamp);
    EXPECT_EQ(stamp.timezone, 300);
    EXPECT_EQ(LTIM_TimeZoneBiasMinutes(stamp), 300);
    // Daylight saving takes an hour off the bias: 300 - 60 = 240.
    stamp.dstflag = 1;
    EXPECT_EQ(LTIM_TimeZoneBiasMinutes(stamp), 240);
    struct _timeb later = {};
    LTIM_FTime(later);
    // Zero is allowed, since both stamps may fall in the same millisecond.
    EXPECT_GE(LTIM_MillisecondsBetween(later, stamp), 0);
    ::tzset();
}

TEST(LTIM_MillisecondsBetween, SignedDifferenceWithoutOverflow)
{
    const int32_t most = std::numeric_limits<int32_t>::max();
    const int32_t least = std::numeric_limits<int32_t>::min();
    struct Case {
        struct _timeb a;
        struct _timeb b;
        int32_t expected;
    };
    // The first row is (10 - 9) * 1000 + (900 - 950) = 950. The largest int32_t, 2147483647, is
    // 2147483 s and 647 ms, so 648 ms is held there. The negative side reaches one further: 648 ms
    // is exactly the least value and 649 is held. The rows decades apart come to about 1.7 million
    // million milliseconds, far beyond 32 bits, so the sum must not wrap before it is limited.
    const Case cases[] = {
        {Stamp(10, 900), Stamp(9, 950), 950},
        {Stamp(9, 950), Stamp(10, 900), -950},
        {Stamp(10, 100), Stamp(10, 600), -500},
        {Stamp(10, 600), Stamp(10, 600), 0},
        {Stamp(2147483, 647), Stamp(0, 0), most},                    // exactly the largest
        {Stamp(2147483, 648), Stamp(0, 0), most},                    // one more: held at the largest
        {Stamp(0, 0), Stamp(2147483, 648), least},
        {Stamp(0, 0), Stamp(2147483, 649), least},
        {Stamp(1700000000, 0), Stamp(100, 0), most},                 // decades apart
        {Stamp(100, 0), Stamp(1700000000, 0), least},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LTIM_MillisecondsBetween(c.a, c.b), c.expected) << c.a.time << "." << c.a.millitm;
    }
}
