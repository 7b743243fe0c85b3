/*
 * Converts between Unix time, calendar fields and the 32-bit count of seconds kept here, which is
 * offset by kUnixEpoch. Times that do not fit, or fields that cannot be combined, become 0.
 */
#include "rwtools/RWTime.h"

#include <cstring>

uint32_t RWTime::FromUnix(int64_t unixTime)
{
    int64_t seconds = unixTime + kUnixEpoch;
    // The range is tested in 64 bits before narrowing; a sum of 0x100000000 gives 0 instead of
    // wrapping.
    return seconds >= 1 && seconds <= 0xFFFFFFFFLL ? static_cast<uint32_t>(seconds) : 0;
}

RWTime::RWTime() : m_seconds(FromUnix(static_cast<int64_t>(::time(nullptr)))) {}

RWTime::RWTime(unsigned long seconds) : m_seconds(seconds <= 0xFFFFFFFFUL ? static_cast<uint32_t>(seconds) : 0) {}

RWTime::RWTime(const struct tm* fields, const RWZone& zone) : m_seconds(0)
{
    time_t unixTime = 0;
    if (fields != nullptr && zone.combine(fields, &unixTime)) {
        m_seconds = FromUnix(static_cast<int64_t>(unixTime));
    }
}

void RWTime::extract(struct tm* fields, const RWZone& zone) const
{
    // Cleared first, so an invalid time yields all-zero fields.
    std::memset(fields, 0, sizeof(*fields));
    if (isValid()) {
        zone.breakDown(static_cast<time_t>(static_cast<int64_t>(m_seconds) - kUnixEpoch), fields);
    }
}
