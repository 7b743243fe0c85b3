#pragma once
// Time zones of the tools library: the process's local zone (the TZ rules
// of the C library) and UTC.
#include <ctime>

class RWZone {
public:
    static const RWZone& local();
    static const RWZone& utc();

    bool isUtc() const { return m_utc; }
    // Calendar fields of a Unix time in this zone, and back; false when the
    // C library cannot represent it.
    bool breakDown(time_t unixTime, struct tm* fields) const;
    bool combine(const struct tm* fields, time_t* unixTime) const;

private:
    explicit RWZone(bool utc) : m_utc(utc) {}
    bool m_utc;
};
