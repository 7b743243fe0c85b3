#pragma once
// The 5-byte MTF date: year 14 bits, month 4, day 5, hour 5, minute 6,
// second 6, most significant bit first. It holds the local time of the
// zone recorded with the save set (signed 15-minute units east of UTC; 127
// unknown). Conversions use the zone's offset now, never the offset it had
// at the instant, so a date read back in the zone it was written in gives
// the instant written, to the second.
#include <cstddef>
#include <cstdint>
#include <string>

#include "win32/Win32Time.h"

class CMTF_DateTime {
public:
    static constexpr int kUnknownZone = 127;

    void Clear();
    // Packs the local time now; returns the zone.
    int8_t SetNow();
    void FromFileTime(const FILETIME& time, int zone);
    // Packs several times at once, each as FromFileTime would, all read in
    // one current zone (which is asked for twice, not twice per time); the
    // zone written is that current zone when local is set, else 0. Returns
    // the zone written.
    static int FromFileTimes(const FILETIME* const* times, CMTF_DateTime* packed, size_t count, bool local);
    FILETIME ToFileTime(int zone) const;
    // Unpacks several dates at once, each as ToFileTime would, all in one
    // reading of the current zone; the zone of the dates is that current
    // zone when local is set, else 0.
    static void ToFileTimes(const CMTF_DateTime* packed, FILETIME* times, size_t count, bool local);
    // "%04d/%02d/%02d.%02d:%02d:%02d"
    std::wstring ToText() const;

    int Year() const;
    int Month() const;
    int Day() const;
    int Hour() const;
    int Minute() const;
    int Second() const;

    void Pack(const SYSTEMTIME& time);
    SYSTEMTIME Unpack() const;
    const uint8_t* Bytes() const { return m_bytes; }
    uint8_t* Bytes() { return m_bytes; }

    // The current zone in 15-minute units east of UTC (127 when outside
    // -48..48).
    static int CurrentZone();

private:
    // Packs a time FileTimeToLocalFileTime gave in the zone current, moved
    // to zone when both are known and differ.
    void FromLocalFileTime(FILETIME local, int zone, int current);
    // ToFileTime with the current zone's offset from UTC in minutes.
    FILETIME ToFileTimeAt(int zone, LONG offsetMinutes) const;

    uint8_t m_bytes[5] = {};
};
