#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "testsupport/TestSupport.h"
#include "win32/Win32LocalZone.h"

namespace {

// Zones with daylight saving time in both hemispheres, a half-hour change,
// a skipped day, changes of standard offset and a change of name alone
// (checked where installed).
struct ZoneYears {
    const char* zone;
    std::vector<int> years;
};

const ZoneYears kZones[] = {
    {"Europe/Berlin", {1980, 1996, 2024}},
    {"America/New_York", {2006, 2007, 2024}},
    {"Australia/Sydney", {2024}},
    {"Australia/Lord_Howe", {2024}},
    {"Pacific/Apia", {2011}},
    {"Europe/Moscow", {2011, 2014}},
    {"Europe/Kaliningrad", {1945}},  // daylight time to standard time of the same offset
    {"XST5XDT,M3.2.0,M11.1.0", {2024}},
};

bool ZoneInstalled(const std::string& zone)
{
    struct stat info;
    return zone.find(',') != std::string::npos || ::stat(("/usr/share/zoneinfo/" + zone).c_str(), &info) == 0;
}

struct ZoneReset {
    ~ZoneReset() { ::tzset(); }  // after TZ is back
};

std::string Text(const struct tm& f)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday,
                  f.tm_hour, f.tm_min, f.tm_sec);
    return text;
}

bool ReadsAs(time_t t, const struct tm& fields)
{
    struct tm local;
    return ::localtime_r(&t, &local) != nullptr && Text(local) == Text(fields);
}

}  // namespace

// Every half hour of whole years, in zones of every kind: the fields of
// an instant are localtime_r's, and local fields give mktime's instant, at
// the changes too. A local time that happens twice is its earlier instant
// (mktime's pick there follows its previous call); one that is skipped is
// read in the offset before the jump, as mktime reads it.
TEST(Win32LocalZone, ReadsEveryTimeAsTheCLibraryDoes)
{
    ZoneReset reset;
    int checkedZones = 0;
    for (const ZoneYears& zone : kZones) {
        if (!ZoneInstalled(zone.zone)) {
            continue;
        }
        ++checkedZones;
        testsupport::ScopedEnv tz("TZ", std::string(zone.zone));
        ::tzset();
        int twice = 0;
        int skipped = 0;
        for (int year : zone.years) {
            struct tm start = {};
            start.tm_year = year - 1900;
            start.tm_mday = 1;
            start.tm_isdst = -1;
            const time_t first = ::timegm(&start) - 86400;
            for (time_t t = first; t < first + 368 * 86400; t += 1800) {
                SCOPED_TRACE(std::string(zone.zone) + " at " + std::to_string(t));
                struct tm expected;
                struct tm ours;
                ASSERT_NE(::localtime_r(&t, &expected), nullptr);
                ASSERT_TRUE(PlatformLocalTime(t, &ours));
                EXPECT_EQ(Text(ours), Text(expected));
                EXPECT_EQ(ours.tm_wday, expected.tm_wday);
                EXPECT_EQ(ours.tm_yday, expected.tm_yday);
                EXPECT_EQ(ours.tm_isdst, expected.tm_isdst);
                EXPECT_EQ(ours.tm_gmtoff, expected.tm_gmtoff);
                EXPECT_STREQ(ours.tm_zone, expected.tm_zone);
                long offset = 0;
                ASSERT_TRUE(PlatformLocalOffsetAt(t, &offset));
                EXPECT_EQ(offset, expected.tm_gmtoff);

                // The same text read back as local fields (UTC read as local
                // gives every local time of the year, skipped ones included).
                struct tm fields;
                ASSERT_NE(::gmtime_r(&t, &fields), nullptr);
                fields.tm_isdst = -1;
                struct tm copy = fields;
                const time_t libc = ::mktime(&copy);
                time_t back = 0;
                ASSERT_TRUE(PlatformLocalTimeToUnix(&fields, &back)) << Text(fields);
                if (!ReadsAs(back, fields)) {
                    ++skipped;
                    EXPECT_EQ(back, libc) << "skipped " << Text(fields);
                    continue;
                }
                for (time_t earlier = back - 3 * 3600; earlier < back; earlier += 1800) {
                    EXPECT_FALSE(ReadsAs(earlier, fields)) << Text(fields) << " happens earlier too";
                }
                if (back != libc) {
                    ++twice;
                    EXPECT_TRUE(ReadsAs(libc, fields)) << Text(fields);
                }
            }
        }
        EXPECT_GT(twice + skipped, 0) << zone.zone << " changed nowhere";
    }
    EXPECT_GT(checkedZones, 0);
}

// Fields out of their ranges carry over as mktime carries them, and a new
// TZ counts from the next call.
TEST(Win32LocalZone, CarriesFieldsOverAndFollowsTz)
{
    ZoneReset reset;
    struct Case {
        int year, month, day, hour, minute, second;
    };
    const Case cases[] = {
        {2024, 0, 32, 12, 0, 0}, {2024, -1, 1, 0, 0, 0},  {2024, 13, 1, 0, 0, 0},     {2024, 2, 30, 25, -5, 70},
        {2023, 1, 0, 0, 0, 0},   {2024, 6, 1, -30, 0, 0}, {1969, 12, 31, 23, 59, 59}, {1901, 12, 14, 0, 0, 0},
        {2037, 2, 6, 6, 28, 15}, {2024, 3, 31, 2, 30, 0},
    };
    for (const char* zone : {"XST5", "Europe/Berlin", "UTC0"}) {
        if (!ZoneInstalled(zone) && std::strchr(zone, '/') != nullptr) {
            continue;
        }
        testsupport::ScopedEnv tz("TZ", std::string(zone));
        ::tzset();
        for (const Case& c : cases) {
            struct tm fields = {};
            fields.tm_year = c.year - 1900;
            fields.tm_mon = c.month - 1;
            fields.tm_mday = c.day;
            fields.tm_hour = c.hour;
            fields.tm_min = c.minute;
            fields.tm_sec = c.second;
            fields.tm_isdst = -1;
            struct tm copy = fields;
            const time_t libc = ::mktime(&copy);
            time_t ours = 0;
            ASSERT_TRUE(PlatformLocalTimeToUnix(&fields, &ours));
            EXPECT_EQ(ours, libc) << zone << " " << Text(fields);
            copy = fields;
            EXPECT_EQ(PlatformUtcTimeToUnix(&fields), ::timegm(&copy)) << Text(fields);
            struct tm utc;
            struct tm expected;
            ASSERT_TRUE(PlatformUtcTime(libc, &utc));
            ASSERT_NE(::gmtime_r(&libc, &expected), nullptr);
            EXPECT_EQ(Text(utc), Text(expected));
            EXPECT_EQ(utc.tm_wday, expected.tm_wday);
            EXPECT_EQ(utc.tm_yday, expected.tm_yday);
            EXPECT_STREQ(utc.tm_zone, expected.tm_zone);
        }
    }
}

namespace {

// The offset our zone reads now, and the C library's once told to read TZ
// again.
long OurOffset()
{
    long offset = 0;
    EXPECT_TRUE(PlatformLocalOffsetAt(::time(nullptr), &offset));
    return offset;
}

long LibraryOffset()
{
    ::tzset();
    const time_t now = ::time(nullptr);
    struct tm fields;
    EXPECT_NE(::localtime_r(&now, &fields), nullptr);
    return fields.tm_gmtoff;
}

char g_putTz[] = "TZ=PST7";  // given to putenv: the environment holds this text itself

}  // namespace

// Every way the environment changes TZ counts from the next call: setenv
// of a new or a longer value, unsetenv, a TZ set after other variables
// came, one put with putenv and its text changed in place, and variables
// set and taken out around it.
TEST(Win32LocalZone, SeesEveryChangeOfTzAtTheNextCall)
{
    ZoneReset reset;
    testsupport::ScopedEnv tz("TZ", std::nullopt);
    testsupport::ScopedEnv first("VELMO_ZONE_TEST_A", std::nullopt);
    testsupport::ScopedEnv second("VELMO_ZONE_TEST_B", std::nullopt);
    const long system = LibraryOffset();
    struct Step {
        const char* what;
        std::function<void()> change;
        long offset;  // LONG_MIN: the system's zone
    };
    const Step steps[] = {
        {"unset", [] {}, LONG_MIN},
        {"setenv", [] { ::setenv("TZ", "XST5", 1); }, -5 * 3600},
        {"setenv of another value", [] { ::setenv("TZ", "XST-11", 1); }, 11 * 3600},
        {"setenv of the same length", [] { ::setenv("TZ", "XST-10", 1); }, 10 * 3600},
        {"unsetenv", [] { ::unsetenv("TZ"); }, LONG_MIN},
        {"other variables set",
         [] {
             ::setenv("VELMO_ZONE_TEST_A", "1", 1);
             ::setenv("VELMO_ZONE_TEST_B", "2", 1);
         },
         LONG_MIN},
        {"set after the others", [] { ::setenv("TZ", "XST3", 1); }, -3 * 3600},
        {"a variable before it taken out", [] { ::unsetenv("VELMO_ZONE_TEST_A"); }, -3 * 3600},
        {"taken out, another taken out and set again",
         [] {
             ::unsetenv("TZ");
             ::unsetenv("VELMO_ZONE_TEST_B");
             ::setenv("VELMO_ZONE_TEST_B", "2", 1);
         },
         LONG_MIN},
        {"another set", [] { ::setenv("VELMO_ZONE_TEST_A", "1", 1); }, LONG_MIN},
        {"set where another was taken out (the array keeps its place)",
         [] {
             ::unsetenv("VELMO_ZONE_TEST_A");
             ::setenv("TZ", "XST2", 1);
         },
         -2 * 3600},
        {"unsetenv again", [] { ::unsetenv("TZ"); }, LONG_MIN},
        {"putenv",
         [] {
             g_putTz[6] = '7';
             ::putenv(g_putTz);
         },
         -7 * 3600},
        {"put text changed in place", [] { g_putTz[6] = '8'; }, -8 * 3600},
        {"setenv over a put text", [] { ::setenv("TZ", "XST-1", 1); }, 3600},
        {"unsetenv at last", [] { ::unsetenv("TZ"); }, LONG_MIN},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(OurOffset(), step.offset == LONG_MIN ? system : step.offset) << step.what;
        EXPECT_EQ(OurOffset(), step.offset == LONG_MIN ? system : step.offset) << step.what << ", asked again";
    }
}
