#include "win32/Win32LocalZone.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <time.h>

#include "private/iWin32Civil.h"
#include "win32/Win32Environment.h"

namespace {

constexpr int64_t kDay = 86400;
// Every offset lies within this distance of UTC (POSIX allows 24:59:59 plus
// an hour of daylight saving time).
constexpr int64_t kWidestOffset = 26 * 3600;
constexpr unsigned kDays = 256;
constexpr unsigned kLocalDays = 64;

struct Reading {
    long offset = 0;
    int daylight = 0;
    const char* name = nullptr;
};

bool SameReading(const Reading& a, const Reading& b)
{
    if (a.offset != b.offset || a.daylight != b.daylight) {
        return false;
    }
    return a.name == b.name || (a.name != nullptr && b.name != nullptr && std::strcmp(a.name, b.name) == 0);
}

// The local fields of a Unix time read in a given offset, by the calendar;
// false when the year does not fit the fields.
bool FieldsOf(int64_t unixTime, const Reading& reading, struct tm* fields)
{
    const int64_t local = unixTime + reading.offset;
    const int64_t days = iWin32FloorDiv(local, kDay);
    const int64_t second = local - days * kDay;
    int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    iWin32CivilFromDays(days, year, month, day);
    if (year - 1900 < INT_MIN || year - 1900 > INT_MAX) {
        return false;
    }
    std::memset(fields, 0, sizeof(*fields));
    fields->tm_year = static_cast<int>(year - 1900);
    fields->tm_mon = static_cast<int>(month) - 1;
    fields->tm_mday = static_cast<int>(day);
    fields->tm_hour = static_cast<int>(second / 3600);
    fields->tm_min = static_cast<int>(second / 60 % 60);
    fields->tm_sec = static_cast<int>(second % 60);
    fields->tm_wday = static_cast<int>((days % 7 + 11) % 7);  // 1970-01-01 was a Thursday
    fields->tm_yday = static_cast<int>(days - iWin32DaysFromCivil(year, 1, 1));
    fields->tm_isdst = reading.daylight;
    fields->tm_gmtoff = reading.offset;
    fields->tm_zone = reading.name;
    return true;
}

bool SameFields(const struct tm& a, const struct tm& b)
{
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
           a.tm_min == b.tm_min && a.tm_sec == b.tm_sec && a.tm_wday == b.tm_wday && a.tm_yday == b.tm_yday;
}

struct Day {
    int64_t number = INT64_MIN;
    int64_t change = 0;  // the first second read as `after`
    Reading before;
    Reading after;
};

// A local day whose every time reads in one offset (no change of the zone
// within reach of it), or none.
struct LocalDay {
    int64_t number = INT64_MIN;
    long offset = 0;
};

class ThreadZone {
public:
    // The zone's reading at a Unix time; false where localtime_r has none,
    // or where the zone's fields do not follow the calendar from its offset
    // (a zone that counts leap seconds): then the caller asks the C library.
    bool ReadingAt(int64_t unixTime, Reading* reading)
    {
        const Day* day = DayOf(iWin32FloorDiv(unixTime, kDay));
        if (day == nullptr) {
            return false;
        }
        *reading = unixTime < day->change ? day->before : day->after;
        return true;
    }

    const Day* DayOf(int64_t number)
    {
        Day& day = m_days[static_cast<uint64_t>(number) % kDays];
        if (day.number != number && !Fill(number, day)) {
            return nullptr;
        }
        return &day;
    }

    LocalDay& LocalDayOf(int64_t number) { return m_localDays[static_cast<uint64_t>(number) % kLocalDays]; }

    // Drops what is known when TZ changed or the readings are older than a
    // second; answers whether the readings may be used at all.
    bool Refresh()
    {
        bool tzChanged = false;
        if (!m_environment.AsRead()) {
            m_environment.Read();
            const char* tz = m_environment.Value(0);
            tzChanged = (tz != nullptr) != m_tzSet || (tz != nullptr && m_tz != tz);
            m_tzSet = tz != nullptr;
            m_tz = tz != nullptr ? tz : "";
        }
        struct timespec now;
        ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
        if (tzChanged || now.tv_sec >= m_nextCheck) {
            m_nextCheck = now.tv_sec + 1;
            ::tzset();
            for (Day& day : m_days) {
                day.number = INT64_MIN;
            }
            for (LocalDay& day : m_localDays) {
                day.number = INT64_MIN;
            }
            m_plain = true;
        }
        return m_plain;
    }

private:
    bool Probe(int64_t unixTime, Reading* reading)
    {
        const time_t when = static_cast<time_t>(unixTime);
        struct tm fields;
        if (::localtime_r(&when, &fields) == nullptr) {
            return false;
        }
        reading->offset = fields.tm_gmtoff;
        reading->daylight = fields.tm_isdst;
        reading->name = fields.tm_zone;
        struct tm computed;
        if (!FieldsOf(unixTime, *reading, &computed) || !SameFields(fields, computed)) {
            m_plain = false;
            return false;
        }
        return true;
    }

    bool Fill(int64_t number, Day& day)
    {
        day.number = INT64_MIN;
        const int64_t first = number * kDay;
        const int64_t last = first + kDay - 1;
        if (!Probe(first, &day.before) || !Probe(last, &day.after)) {
            return false;
        }
        int64_t low = first;
        int64_t high = last;
        if (SameReading(day.before, day.after)) {
            high = first;
        }
        while (high - low > 1) {
            const int64_t middle = low + (high - low) / 2;
            Reading reading;
            if (!Probe(middle, &reading)) {
                return false;
            }
            (SameReading(reading, day.before) ? low : high) = middle;
        }
        day.change = high;
        day.number = number;
        return true;
    }

    Day m_days[kDays];
    LocalDay m_localDays[kLocalDays];
    // Whether TZ changed is told by the environment's array, not by a getenv
    // at every call.
    PlatformEnvironmentWatch m_environment{"TZ"};
    std::string m_tz;
    bool m_tzSet = false;
    bool m_plain = true;
    time_t m_nextCheck = 0;
};

// Held on the heap, so that threads that never ask keep a small TLS block.
ThreadZone& Zone()
{
    thread_local std::unique_ptr<ThreadZone> zone;
    if (zone == nullptr) {
        zone = std::make_unique<ThreadZone>();
    }
    return *zone;
}

// Seconds since the epoch of local fields read as UTC, out-of-range fields
// carried over as mktime carries them.
int64_t LocalSeconds(const struct tm& fields)
{
    const int64_t months = static_cast<int64_t>(fields.tm_year) * 12 + fields.tm_mon;
    const int64_t year = iWin32FloorDiv(months, 12) + 1900;
    const unsigned month = static_cast<unsigned>(months - iWin32FloorDiv(months, 12) * 12) + 1;
    const int64_t days = iWin32DaysFromCivil(year, month, 1) + fields.tm_mday - 1;
    return days * kDay + static_cast<int64_t>(fields.tm_hour) * 3600 + static_cast<int64_t>(fields.tm_min) * 60 +
           fields.tm_sec;
}

// The offsets the zone has from kWidestOffset before a local day to as far
// after it: the only offsets its times can be read in. False when a day
// cannot be read.
bool OffsetsNear(ThreadZone& zone, int64_t localDay, long* offsets, unsigned* count)
{
    const int64_t firstDay = iWin32FloorDiv(localDay * kDay - kWidestOffset, kDay);
    const int64_t lastDay = iWin32FloorDiv(localDay * kDay + kDay - 1 + kWidestOffset, kDay);
    *count = 0;
    for (int64_t number = firstDay; number <= lastDay; ++number) {
        const Day* day = zone.DayOf(number);
        if (day == nullptr) {
            return false;
        }
        for (long offset : {day->before.offset, day->after.offset}) {
            if (std::find(offsets, offsets + *count, offset) == offsets + *count) {
                offsets[(*count)++] = offset;
            }
        }
    }
    return true;
}

// The local time's instant: the earliest t with t + offset(t) == local, or
// in a span the clocks jumped over, the local time read in the offset
// before the jump.
bool Combine(ThreadZone& zone, int64_t local, int64_t* unixTime)
{
    const int64_t localDay = iWin32FloorDiv(local, kDay);
    LocalDay& known = zone.LocalDayOf(localDay);
    if (known.number == localDay) {
        *unixTime = local - known.offset;
        return true;
    }
    long offsets[16];
    unsigned count = 0;
    if (!OffsetsNear(zone, localDay, offsets, &count)) {
        return false;
    }
    if (count == 1) {
        known.number = localDay;
        known.offset = offsets[0];
        *unixTime = local - offsets[0];
        return true;
    }
    bool found = false;
    int64_t earliest = 0;
    bool skipped = false;
    long before = 0;
    for (unsigned i = 0; i < count; ++i) {
        const int64_t candidate = local - offsets[i];
        Reading reading;
        if (!zone.ReadingAt(candidate, &reading)) {
            return false;
        }
        if (reading.offset == offsets[i]) {
            earliest = found ? std::min(earliest, candidate) : candidate;
            found = true;
            continue;
        }
        // Read in a larger offset the instant falls before a change to it,
        // and read in the offset found there it falls after the change: the
        // clocks jumped over the local time.
        Reading back;
        if (!zone.ReadingAt(local - reading.offset, &back)) {
            return false;
        }
        if (back.offset == offsets[i] && reading.offset < offsets[i]) {
            skipped = true;
            before = reading.offset;
        }
    }
    if (found) {
        *unixTime = earliest;
        return true;
    }
    if (skipped) {
        *unixTime = local - before;
    }
    return skipped;
}

}  // namespace

bool PlatformLocalTime(time_t unixTime, struct tm* fields)
{
    ThreadZone& zone = Zone();
    Reading reading;
    if (zone.Refresh() && zone.ReadingAt(static_cast<int64_t>(unixTime), &reading) &&
        FieldsOf(static_cast<int64_t>(unixTime), reading, fields)) {
        return true;
    }
    return ::localtime_r(&unixTime, fields) != nullptr;
}

bool PlatformLocalTimeToUnix(const struct tm* fields, time_t* unixTime)
{
    ThreadZone& zone = Zone();
    int64_t result = 0;
    if (zone.Refresh() && Combine(zone, LocalSeconds(*fields), &result)) {
        *unixTime = static_cast<time_t>(result);
        return true;
    }
    struct tm copy = *fields;
    copy.tm_isdst = -1;
    errno = 0;
    const time_t answer = ::mktime(&copy);
    if (answer == static_cast<time_t>(-1) && errno != 0) {
        return false;
    }
    *unixTime = answer;
    return true;
}

bool PlatformLocalOffsetAt(time_t unixTime, long* offsetSeconds)
{
    // The zone's reading alone, without the fields, where the year surely
    // fits them (the current zone is asked for at every file of a task).
    constexpr int64_t kFieldsSurelyFit = int64_t{1} << 55;
    const auto when = static_cast<int64_t>(unixTime);
    ThreadZone& zone = Zone();
    Reading reading;
    if (when > -kFieldsSurelyFit && when < kFieldsSurelyFit && zone.Refresh() && zone.ReadingAt(when, &reading)) {
        *offsetSeconds = reading.offset;
        return true;
    }
    struct tm fields;
    if (!PlatformLocalTime(unixTime, &fields)) {
        return false;
    }
    *offsetSeconds = fields.tm_gmtoff;
    return true;
}

bool PlatformUtcTime(time_t unixTime, struct tm* fields)
{
    static const char kName[] = "GMT";
    Reading utc;
    utc.name = kName;
    return FieldsOf(static_cast<int64_t>(unixTime), utc, fields);
}

time_t PlatformUtcTimeToUnix(const struct tm* fields) { return static_cast<time_t>(LocalSeconds(*fields)); }
