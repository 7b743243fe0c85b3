#pragma once
// The tools library's time: whole seconds since 1901-01-01 00:00:00 UTC in
// 32 bits, so it spans 1901-01-01 00:00:01 (1) to 2037-02-06 06:28:15 UTC
// (0xFFFFFFFF); 0 is the invalid time. Stored records keep this range.
#include <cstdint>
#include <ctime>

#include "rwtools/RWZone.h"

class RWTime {
public:
    // Seconds from the start of 1901 to the Unix epoch.
    static constexpr int64_t kUnixEpoch = 2177452800LL;

    // The current time.
    RWTime();
    // Seconds since the start of 1901; more than 32 bits give the invalid time.
    explicit RWTime(unsigned long seconds);
    // The calendar fields (tm_year is years since 1900, tm_mon 0 to 11;
    // tm_wday and tm_yday are ignored) read in the zone; a time outside the
    // range gives the invalid time.
    explicit RWTime(const struct tm* fields, const RWZone& zone = RWZone::local());

    static RWTime now() { return RWTime(); }

    unsigned long seconds() const { return m_seconds; }
    bool isValid() const { return m_seconds != 0; }

    // The calendar fields in the zone (tm_isdst set for the local zone); the
    // invalid time gives all fields 0.
    void extract(struct tm* fields, const RWZone& zone = RWZone::local()) const;
    void extractGMT(struct tm* fields) const { extract(fields, RWZone::utc()); }

    friend bool operator==(const RWTime& a, const RWTime& b) { return a.m_seconds == b.m_seconds; }
    friend bool operator!=(const RWTime& a, const RWTime& b) { return a.m_seconds != b.m_seconds; }
    friend bool operator<(const RWTime& a, const RWTime& b) { return a.m_seconds < b.m_seconds; }
    friend bool operator>(const RWTime& a, const RWTime& b) { return a.m_seconds > b.m_seconds; }
    friend bool operator<=(const RWTime& a, const RWTime& b) { return a.m_seconds <= b.m_seconds; }
    friend bool operator>=(const RWTime& a, const RWTime& b) { return a.m_seconds >= b.m_seconds; }

private:
    static uint32_t FromUnix(int64_t unixTime);
    uint32_t m_seconds;
};
