#include <gtest/gtest.h>

#include <ctime>

#include "rwtools/RWTime.h"
#include "testsupport/TestSupport.h"

namespace {

struct Fields {
    int year, month, day, hour, minute, second;
};

Fields Utc(const RWTime& t)
{
    struct tm tm;
    t.extractGMT(&tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

bool operator==(const Fields& a, const Fields& b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second;
}

}  // namespace

TEST(RWTime, SecondsSince1901InUtc)
{
    // Expected fields computed with Python's datetime.
    struct Case {
        unsigned long seconds;
        Fields fields;
    };
    const Case cases[] = {
        {1, {1901, 1, 1, 0, 0, 1}},
        {2177452800UL, {1970, 1, 1, 0, 0, 0}},
        {3000000000UL, {1996, 1, 25, 5, 20, 0}},
        {3886660800UL, {2024, 2, 29, 12, 0, 0}},
        {0xFFFFFFFFUL, {2037, 2, 6, 6, 28, 15}},
    };
    for (const Case& c : cases) {
        RWTime t(c.seconds);
        EXPECT_TRUE(t.isValid());
        EXPECT_TRUE(Utc(t) == c.fields) << c.seconds;
        struct tm tm;
        t.extractGMT(&tm);
        EXPECT_EQ(RWTime(&tm, RWZone::utc()).seconds(), c.seconds);
    }
}

TEST(RWTime, OutsideTheRangeIsInvalid)
{
    EXPECT_FALSE(RWTime(0UL).isValid());
    EXPECT_FALSE(RWTime(0x100000000UL).isValid());
    struct tm tm;
    RWTime(0UL).extractGMT(&tm);
    EXPECT_EQ(tm.tm_mday, 0);
    EXPECT_EQ(tm.tm_year, 0);
    struct tm late = {};
    late.tm_year = 2037 - 1900;
    late.tm_mon = 1;
    late.tm_mday = 6;
    late.tm_hour = 6;
    late.tm_min = 28;
    late.tm_sec = 16;
    EXPECT_FALSE(RWTime(&late, RWZone::utc()).isValid());
    late.tm_sec = 15;
    EXPECT_EQ(RWTime(&late, RWZone::utc()).seconds(), 0xFFFFFFFFUL);
    struct tm early = {};
    early.tm_year = 0;  // 1900
    early.tm_mday = 1;
    EXPECT_FALSE(RWTime(&early, RWZone::utc()).isValid());
}

TEST(RWTime, LocalZoneFollowsTz)
{
    struct ZoneReset {
        ~ZoneReset() { ::tzset(); }  // after TZ is back
    } reset;
    testsupport::ScopedEnv tz("TZ", std::string("XST5"));
    ::tzset();
    RWTime t(2177452800UL);  // 1970-01-01 00:00 UTC
    struct tm tm;
    t.extract(&tm, RWZone::local());
    EXPECT_EQ(tm.tm_year, 69);
    EXPECT_EQ(tm.tm_mday, 31);
    EXPECT_EQ(tm.tm_hour, 19);
    EXPECT_EQ(RWTime(&tm, RWZone::local()).seconds(), 2177452800UL);
}

TEST(RWTime, NowIsTheCurrentSecond)
{
    RWTime now;
    long long expected = static_cast<long long>(std::time(nullptr)) + RWTime::kUnixEpoch;
    EXPECT_NEAR(static_cast<double>(now.seconds()), static_cast<double>(expected), 5.0);
    EXPECT_LT(RWTime(5UL), RWTime(6UL));
    EXPECT_EQ(RWTime(5UL), RWTime(5UL));
}
