/*
 * Converts between FILETIME ticks and RWTime seconds. Towards RWTime it subtracts the epoch, the
 * tick value of RWTime 0, then divides and clips; the other way goes through calendar fields and
 * SystemTimeToFileTime. The epoch is computed on first use and shared through g_epoch.
 */
#include "LTIM/LTIM_FiletimeToRwtime.h"

#include "COMN/COMN_new.h"
#include "LCMN/LCMN_AtomicPointer.h"
#include "LCMN/LCMN_OutputDebugPrintf.h"
#include "win32/Win32Error.h"

namespace {

constexpr ULONGLONG kTicksPerSecond = 10000000ULL;

LCMN_AtomicPointer<ULONGLONG> g_epoch;

bool FileTimeOf(const RWTime& time, ULONGLONG& value)
{
    struct tm fields;
    time.extractGMT(&fields);
    SYSTEMTIME st = {};
    // struct tm counts years from 1900 and months from 0, SYSTEMTIME uses the full year and months
    // from 1: March 2001 arrives as 101 and 2 and becomes 2001 and 3.
    st.wYear = static_cast<WORD>(fields.tm_year + 1900);
    st.wMonth = static_cast<WORD>(fields.tm_mon + 1);
    st.wDayOfWeek = static_cast<WORD>(fields.tm_wday);
    st.wDay = static_cast<WORD>(fields.tm_mday);
    st.wHour = static_cast<WORD>(fields.tm_hour);
    st.wMinute = static_cast<WORD>(fields.tm_min);
    st.wSecond = static_cast<WORD>(fields.tm_sec);
    FILETIME ft = {};
    if (!SystemTimeToFileTime(&st, &ft)) {
        OutputDebugPrintf(128, "SystemTimeToFileTime failed, error = %u", static_cast<unsigned>(GetLastError()));
        return false;
    }
    value = PlatformFileTimeValue(ft);
    return true;
}

// The FILETIME of RWTime 0 (the start of 1901), worked out once.
ULONGLONG Epoch()
{
    if (ULONGLONG* known = g_epoch.Get()) {
        return *known;
    }
    ULONGLONG first = 0;
    // RWTime 0 is the invalid time and cannot be converted itself, so second 1 is converted and
    // one second taken off.
    FileTimeOf(RWTime(1UL), first);
    ULONGLONG* computed = new ("LTIM_FiletimeToRwtime", 93) ULONGLONG(first - kTicksPerSecond);
    // Two threads may compute the epoch at once; the one that comes second deletes its copy and
    // uses the published one.
    if (!g_epoch.CompareAndSet(computed)) {
        delete computed;
    }
    return *g_epoch.Get();
}

}  // namespace

RWTime LTIM_FiletimeToRwtime(const FILETIME& fileTime, bool* failed)
{
    if (failed != nullptr) {
        *failed = false;
    }
    ULONGLONG ticks = PlatformFileTimeValue(fileTime);
    ULONGLONG epoch = Epoch();
    // Ticks before the epoch would wrap round in the unsigned subtraction, so they become 0 and
    // are clipped to 1 below.
    ULONGLONG seconds = ticks >= epoch ? (ticks - epoch) / kTicksPerSecond : 0;
    if (seconds > 0xFFFFFFFFULL) {
        if (failed != nullptr) {
            *failed = true;
        }
        return RWTime(0xFFFFFFFFUL);
    }
    // The first second of 1901 would be RWTime 0, the invalid time: it is
    // out of range like the times before it.
    if (seconds == 0) {
        if (failed != nullptr) {
            *failed = true;
        }
        return RWTime(1UL);
    }
    return RWTime(static_cast<unsigned long>(seconds));
}

ULONGLONG LTIM_RwtimeToFiletime(const RWTime& time)
{
    ULONGLONG value = 0;
    // An invalid time and a failed conversion both give 0.
    return time.isValid() && FileTimeOf(time, value) ? value : 0;
}

bool LTIM_IsRecordedTime(const FILETIME& fileTime, const RWTime& recorded)
{
    // Clipping applies here too: a file time before 1901 equals a recorded RWTime 1.
    return LTIM_FiletimeToRwtime(fileTime) == recorded;
}
