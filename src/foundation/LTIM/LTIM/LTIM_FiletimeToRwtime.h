#pragma once
// Conversion between FILETIME (100-ns ticks since 1601, UTC) and RWTime
// (seconds since 1901, UTC, 32 bits: up to 2037-02-06 06:28:15).
#include "rwtools/RWTime.h"
#include "win32/Win32Time.h"

// The RWTime of the file time, whole seconds (the rest is dropped). Times
// before 1901-01-01 00:00:01 give RWTime 1, times after the range
// 0xFFFFFFFF; both set the failure flag when one is given (it is cleared
// otherwise).
RWTime LTIM_FiletimeToRwtime(const FILETIME& fileTime, bool* failed = nullptr);

// The FILETIME, as a 64-bit value, of the RWTime; 0 for the invalid time.
ULONGLONG LTIM_RwtimeToFiletime(const RWTime& time);

// Whether a file's time is a recorded time at the catalogue's resolution:
// the file time, converted as the archive converts it when it records a
// file (LTIM_FiletimeToRwtime: whole seconds, clipped into range), equals
// it. A file modified at 10:25:00.476 is the one recorded at 10:25:00; one
// modified at 10:25:01 is not.
bool LTIM_IsRecordedTime(const FILETIME& fileTime, const RWTime& recorded);
