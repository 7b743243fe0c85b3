#include "rwtools/RWZone.h"

#include <cerrno>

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
    return (m_utc ? ::gmtime_r(&unixTime, fields) : ::localtime_r(&unixTime, fields)) != nullptr;
}

bool RWZone::combine(const struct tm* fields, time_t* unixTime) const
{
    struct tm copy = *fields;
    if (m_utc) {
        *unixTime = ::timegm(&copy);
        return true;
    }
    copy.tm_isdst = -1;
    errno = 0;
    time_t result = ::mktime(&copy);
    if (result == static_cast<time_t>(-1) && errno != 0) {
        return false;
    }
    *unixTime = result;
    return true;
}
