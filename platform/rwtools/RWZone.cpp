/*
 * Offers local time and UTC as two shared objects, each made at first use, and passes conversions
 * in both directions to the platform routine that m_utc selects.
 */
#include "rwtools/RWZone.h"

#include "win32/Win32LocalZone.h"

const RWZone& RWZone::local()
{
    static const RWZone zone(false);
    return zone;
}

const RWZone& RWZone::utc()
{
    static const RWZone zone(true);
    return zone;
}

bool RWZone::breakDown(time_t unixTime, struct tm* fields) const
{
    return m_utc ? PlatformUtcTime(unixTime, fields) : PlatformLocalTime(unixTime, fields);
}

bool RWZone::combine(const struct tm* fields, time_t* unixTime) const
{
    // Only the local conversion can report failure here.
    if (m_utc) {
        *unixTime = PlatformUtcTimeToUnix(fields);
        return true;
    }
    return PlatformLocalTimeToUnix(fields, unixTime);
}
