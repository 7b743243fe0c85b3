/*
 * Converts between calendar fields, file times and the Linux clocks. File times are counts of
 * 100-nanosecond ticks since 1601, so the conversions go through whole days plus a rest within the
 * day, and Unix times are moved by the days between 1601 and 1970. Local and UTC file times differ
 * by the zone offset valid now, added one way and subtracted the other.
 */
#include "win32/Win32Time.h"

#include <time.h>

#include "private/iWin32Civil.h"
#include "win32/Win32Error.h"
#include "win32/Win32LocalZone.h"

namespace {

constexpr ULONGLONG kTicksPerSecond = 10000000ULL;
constexpr ULONGLONG kTicksPerDay = kTicksPerSecond * 86400ULL;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochDays = 134774;

bool IsLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int64_t year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12, as it indexes the table.
    return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

}  // namespace

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft)
{
    // The order matters: the month is tested before DaysInMonth uses it. The day of the week is
    // not looked at.
    if (st == nullptr || ft == nullptr || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 ||
        st->wMonth > 12 || st->wDay < 1 || st->wDay > DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 ||
        st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t days = iWin32DaysFromCivil(st->wYear, st->wMonth, st->wDay) + kUnixEpochDays;
    // 1970-01-01 00:00 is day 134774, which gives 116444736000000000 ticks.
    ULONGLONG ticks = static_cast<ULONGLONG>(days) * kTicksPerDay +
                      ((st->wHour * 60ULL + st->wMinute) * 60ULL + st->wSecond) * kTicksPerSecond +
                      st->wMilliseconds * 10000ULL;
    *ft = PlatformFileTimeFromValue(ticks);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st)
{
    // With the top bit set the count would be negative as a signed value, so it is refused.
    if (ft == nullptr || st == nullptr || (ft->dwHighDateTime & 0x80000000u) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ULONGLONG ticks = PlatformFileTimeValue(*ft);
    int64_t days = static_cast<int64_t>(ticks / kTicksPerDay);
    ULONGLONG rest = ticks % kTicksPerDay;
    int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    iWin32CivilFromDays(days - kUnixEpochDays, year, month, day);
    st->wYear = static_cast<WORD>(year);
    st->wMonth = static_cast<WORD>(month);
    st->wDay = static_cast<WORD>(day);
    st->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
    st->wHour = static_cast<WORD>(rest / (3600 * kTicksPerSecond));
    // Whole minutes of the day, of which the modulo drops the full hours: 01:05 is 65, so 5.
    st->wMinute = static_cast<WORD>(rest / (60 * kTicksPerSecond) % 60);
    st->wSecond = static_cast<WORD>(rest / kTicksPerSecond % 60);
    st->wMilliseconds = static_cast<WORD>(rest / 10000 % 1000);
    return TRUE;
}

void GetSystemTimeAsFileTime(LPFILETIME ft)
{
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    ULONGLONG ticks = static_cast<ULONGLONG>(now.tv_sec + kUnixEpochDays * 86400LL) * kTicksPerSecond +
                      static_cast<ULONGLONG>(now.tv_nsec) / 100;
    *ft = PlatformFileTimeFromValue(ticks);
}

DWORD GetTickCount()
{
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The cast wraps to 0 after 2^32 milliseconds, about 49.7 days; unsigned subtraction still
    // gives right differences across one wrap. The monotonic clock ignores changes of the wall
    // clock.
    return static_cast<DWORD>(static_cast<ULONGLONG>(now.tv_sec) * 1000 +
                              static_cast<ULONGLONG>(now.tv_nsec) / 1000000);
}

LONG PlatformCurrentZoneOffsetMinutes()
{
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    long offset = 0;
    PlatformLocalOffsetAt(now.tv_sec, &offset);
    return static_cast<LONG>(offset / 60);
}

namespace {

BOOL ShiftFileTime(const FILETIME* from, LPFILETIME to, LONGLONG minutes)
{
    if (from == nullptr || to == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    LONGLONG ticks = static_cast<LONGLONG>(PlatformFileTimeValue(*from));
    LONGLONG shift = minutes * 60 * static_cast<LONGLONG>(kTicksPerSecond);
    // Tested before adding, as signed overflow is undefined; the result stays between 0 and
    // INT64_MAX. A shift of -120 minutes is -72000000000 ticks, so a smaller time than that fails.
    if (ticks < 0 || (shift < 0 && ticks < -shift) || (shift > 0 && ticks > INT64_MAX - shift)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *to = PlatformFileTimeFromValue(static_cast<ULONGLONG>(ticks + shift));
    return TRUE;
}

}  // namespace

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime)
{
    // The offset is today's, not the one at the given time: a winter time converted in summer gets
    // the summer offset.
    return ShiftFileTime(fileTime, localFileTime, PlatformCurrentZoneOffsetMinutes());
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime)
{
    return ShiftFileTime(localFileTime, fileTime, -static_cast<LONGLONG>(PlatformCurrentZoneOffsetMinutes()));
}
