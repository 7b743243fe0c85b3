/*
 * Stores a date and time in five bytes and converts it to and from FILETIME for a given time zone.
 * Zones count quarter hours from UTC, positive to the east, and zone 0 is UTC. Going in, a UTC
 * time is moved to the machine's local time, then by the zone difference, and packed; ToFileTimeAt
 * undoes these steps in reverse. The zone is not part of the packed bytes, so the caller must keep
 * it beside them. Conversion failures are logged as warnings and the work goes on.
 */
#include "CMTF/CMTF_DateTime.h"

#include <cstdio>

#include "private/iCMTF_Log.h"
#include "win32/Win32Error.h"

namespace {

const wchar_t kFile[] = L"CMTF_DateTime";
// FILETIME counts units of 100 nanoseconds, which makes 600 million a minute.
const int64_t kTicksPerMinute = 600000000LL;

// The range is twelve hours either way in quarter hours. An offset of 780 minutes gives 52 and so
// counts as unknown.
bool KnownZone(int zone) { return zone >= -48 && zone <= 48; }

// Does no range check, unlike ShiftWithin.
FILETIME Shift(const FILETIME& time, int64_t minutes)
{
    return PlatformFileTimeFromValue(
        static_cast<ULONGLONG>(static_cast<int64_t>(PlatformFileTimeValue(time)) + minutes * kTicksPerMinute));
}

// The time moved by an offset as FileTimeToLocalFileTime moves it: false
// for a time before 1601 or beyond the range.
bool ShiftWithin(const FILETIME& time, int64_t minutes, FILETIME& shifted)
{
    const int64_t ticks = static_cast<int64_t>(PlatformFileTimeValue(time));
    const int64_t shift = minutes * kTicksPerMinute;
    // The limits are compared before adding, so the signed sum cannot overflow or turn negative.
    if (ticks < 0 || (shift < 0 && ticks < -shift) || (shift > 0 && ticks > INT64_MAX - shift)) {
        return false;
    }
    shifted = PlatformFileTimeFromValue(static_cast<ULONGLONG>(ticks + shift));
    return true;
}

void Warn(const wchar_t* what, DWORD code)
{
    iCMTF_Log('W', kFile, __LINE__, std::wstring(what) + std::to_wstring(code));
}

// The zone of an offset from UTC in minutes.
int ZoneOf(LONG offsetMinutes)
{
    // An offset of 330 minutes gives zone 22 and -300 gives -20. An offset that is not a multiple
    // of 15 is cut toward zero.
    const int zone = static_cast<int>(offsetMinutes) / 15;
    return KnownZone(zone) ? zone : CMTF_DateTime::kUnknownZone;
}

}  // namespace

int CMTF_DateTime::CurrentZone() { return ZoneOf(PlatformCurrentZoneOffsetMinutes()); }

void CMTF_DateTime::Clear()
{
    for (uint8_t& b : m_bytes) {
        b = 0;
    }
}

// Fits the fields into 40 bits, high byte first: 14 for the year, 4 month, 5 day, 5 hour, 6
// minute, 6 second. 2024/03/15 13:45:30 becomes 1F A0 DE DB 5E. Milliseconds are lost.
void CMTF_DateTime::Pack(const SYSTEMTIME& t)
{
    uint64_t bits = static_cast<uint64_t>(t.wYear & 0x3FFF) << 26 | static_cast<uint64_t>(t.wMonth & 0xF) << 22 |
                    static_cast<uint64_t>(t.wDay & 0x1F) << 17 | static_cast<uint64_t>(t.wHour & 0x1F) << 12 |
                    static_cast<uint64_t>(t.wMinute & 0x3F) << 6 | static_cast<uint64_t>(t.wSecond & 0x3F);
    for (int i = 0; i < 5; ++i) {
        m_bytes[i] = static_cast<uint8_t>(bits >> (8 * (4 - i)));
    }
}

SYSTEMTIME CMTF_DateTime::Unpack() const
{
    SYSTEMTIME t = {};
    t.wYear = static_cast<WORD>(Year());
    t.wMonth = static_cast<WORD>(Month());
    t.wDay = static_cast<WORD>(Day());
    t.wHour = static_cast<WORD>(Hour());
    t.wMinute = static_cast<WORD>(Minute());
    t.wSecond = static_cast<WORD>(Second());
    return t;
}

namespace {

// Reverses the byte order of Pack, so that each getter needs only the shift and mask its field was
// packed with.
uint64_t Bits(const uint8_t* bytes)
{
    uint64_t bits = 0;
    for (int i = 0; i < 5; ++i) {
        bits = bits << 8 | bytes[i];
    }
    return bits;
}

}  // namespace

// The getters return the raw bits without checking them; a month can come out as 0 or 15 if the
// bytes hold that.
int CMTF_DateTime::Year() const { return static_cast<int>(Bits(m_bytes) >> 26 & 0x3FFF); }
int CMTF_DateTime::Month() const { return static_cast<int>(Bits(m_bytes) >> 22 & 0xF); }
int CMTF_DateTime::Day() const { return static_cast<int>(Bits(m_bytes) >> 17 & 0x1F); }
int CMTF_DateTime::Hour() const { return static_cast<int>(Bits(m_bytes) >> 12 & 0x1F); }
int CMTF_DateTime::Minute() const { return static_cast<int>(Bits(m_bytes) >> 6 & 0x3F); }
int CMTF_DateTime::Second() const { return static_cast<int>(Bits(m_bytes) & 0x3F); }

// Packs the current local time and returns the zone it belongs to.
int8_t CMTF_DateTime::SetNow()
{
    for (;;) {
        int zone = CurrentZone();
        FILETIME now = {};
        GetSystemTimeAsFileTime(&now);
        FILETIME local = {};
        SYSTEMTIME first = {};
        FileTimeToLocalFileTime(&now, &local);
        FileTimeToSystemTime(&local, &first);
        // If the zone changed while the clock was being read, for instance at a daylight saving
        // switch, time and zone might not match, so both are taken again.
        if (CurrentZone() != zone) {
            continue;
        }
        Pack(first);
        return static_cast<int8_t>(zone);
    }
}

void CMTF_DateTime::FromFileTime(const FILETIME& time, int zone)
{
    FILETIME local = {};
    int current = 0;
    do {
        current = CurrentZone();
        if (!FileTimeToLocalFileTime(&time, &local)) {
            Warn(L"FileTimeToLocalFileTime error: ", GetLastError());
        }
    } while (current != CurrentZone());
    FromLocalFileTime(local, zone, current);
}

// Converts a batch with one offset, so that all times share the zone that is returned. If the zone
// changes meanwhile, the whole batch is redone.
int CMTF_DateTime::FromFileTimes(const FILETIME* const* times, CMTF_DateTime* packed, size_t count, bool local)
{
    int current = 0;
    int zone = 0;
    do {
        const LONG offset = PlatformCurrentZoneOffsetMinutes();
        current = ZoneOf(offset);
        zone = local ? current : 0;
        for (size_t i = 0; i < count; ++i) {
            FILETIME shifted = {};
            if (!ShiftWithin(*times[i], offset, shifted)) {
                // ShiftWithin sets no last error, so the code is given here. The zero time then
                // stands in for the refused one and the batch continues.
                Warn(L"FileTimeToLocalFileTime error: ", ERROR_INVALID_PARAMETER);
            }
            packed[i].FromLocalFileTime(shifted, zone, current);
        }
    } while (current != CurrentZone());
    return zone;
}

void CMTF_DateTime::FromLocalFileTime(FILETIME local, int zone, int current)
{
    // Moves the time from the current zone to the requested one. From zone 22 to zone 0 that is
    // -330 minutes, which leads back to UTC. If either zone is unknown, the local time is packed
    // unchanged.
    if (KnownZone(zone) && KnownZone(current) && zone != current) {
        local = Shift(local, static_cast<int64_t>(zone - current) * 15);
    }
    SYSTEMTIME packed = {};
    if (!FileTimeToSystemTime(&local, &packed)) {
        Warn(L"FileTimeToSystemTime error: ", GetLastError());
    }
    Pack(packed);
}

FILETIME CMTF_DateTime::ToFileTime(int zone) const { return ToFileTimeAt(zone, PlatformCurrentZoneOffsetMinutes()); }

void CMTF_DateTime::ToFileTimes(const CMTF_DateTime* packed, FILETIME* times, size_t count, bool local)
{
    // Read once for the batch, so zone and offset agree for every time in it.
    const LONG offset = PlatformCurrentZoneOffsetMinutes();
    const int zone = local ? ZoneOf(offset) : 0;
    for (size_t i = 0; i < count; ++i) {
        times[i] = packed[i].ToFileTimeAt(zone, offset);
    }
}

FILETIME CMTF_DateTime::ToFileTimeAt(int zone, LONG offsetMinutes) const
{
    SYSTEMTIME unpacked = Unpack();
    FILETIME local = {};
    // Refuses impossible fields, such as the month 0 of a cleared value; local then keeps its zero
    // value.
    if (!SystemTimeToFileTime(&unpacked, &local)) {
        Warn(L"SystemTimeToFileTime error: ", GetLastError());
    }
    const int current = ZoneOf(offsetMinutes);
    // Takes the time from its own zone to the machine's local time before the offset is removed.
    // 18:30 in zone 22 on a machine at -300 minutes moves by -630 to 08:00, and removing the
    // offset gives 13:00 UTC.
    if (KnownZone(zone) && KnownZone(current) && zone != current) {
        local = Shift(local, -static_cast<int64_t>(zone - current) * 15);
    }
    // As LocalFileTimeToFileTime in that zone: a time before 1601 or
    // beyond the range is refused.
    FILETIME time = {};
    if (!ShiftWithin(local, -static_cast<int64_t>(offsetMinutes), time)) {
        Warn(L"LocalFileTimeToFileTime error: ", ERROR_INVALID_PARAMETER);
    }
    return time;
}

std::wstring CMTF_DateTime::ToText() const
{
    // Large enough for whatever the bits can hold: a year of 16383 needs 20 characters and the
    // terminator.
    wchar_t text[32];
    std::swprintf(text, 32, L"%04d/%02d/%02d.%02d:%02d:%02d", Year(), Month(), Day(), Hour(), Minute(), Second());
    return text;
}
