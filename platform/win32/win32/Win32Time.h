#pragma once
// FILETIME: 100-nanosecond ticks since 1601-01-01 00:00 UTC, computed from
// the calendar directly (no time_t), over the whole SYSTEMTIME range.
#include "win32/Win32Types.h"

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
typedef FILETIME* LPFILETIME;

// Fails with ERROR_INVALID_PARAMETER for fields out of range (years 1601 to
// 30827, a day that the month does not have, and so on). The weekday is
// ignored.
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
// Fails with ERROR_INVALID_PARAMETER for values of 0x8000000000000000 and more.
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);
// UTC to local time and back by the zone's offset now (TZ rules of the C
// library), whatever offset the zone had at the instant converted: a July
// time converted in winter moves by the winter offset. Fails with
// ERROR_INVALID_PARAMETER when the result leaves the FILETIME range.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime);
// The zone's offset now in minutes east of UTC.
LONG PlatformCurrentZoneOffsetMinutes();
// The current time (clock_gettime, CLOCK_REALTIME).
void GetSystemTimeAsFileTime(LPFILETIME fileTime);
// Milliseconds of the monotonic clock, in 32 bits (it wraps after 49.7 days).
DWORD GetTickCount();

// The FILETIME as one 64-bit number, and back.
inline ULONGLONG PlatformFileTimeValue(const FILETIME& time)
{
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}
inline FILETIME PlatformFileTimeFromValue(ULONGLONG value)
{
    return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}
