#pragma once
// The local zone (the TZ rules of the C library) read without a system call
// or the C library's zone lock per call: each thread keeps the zone's
// readings (offset, daylight flag, name) of the days it asked about, found
// with localtime_r at each day's ends (and, where they differ, by halving to
// the second of the change). A day is taken to hold at most one change of
// the zone's reading; the time-zone database's closest two since 1901 are
// just under four days apart. The readings are dropped when TZ changes and
// at most a second after they were taken, when the C library is asked to
// read the zone again (tzset), so a new zone file counts from then on.
#include <ctime>

// The calendar fields of a Unix time in the local zone, as localtime_r
// gives them; false where it gives none.
bool PlatformLocalTime(time_t unixTime, struct tm* fields);

// The Unix time of local calendar fields, which may lie out of their ranges
// (a 32nd of January is the 1st of February), as mktime reads them with
// tm_isdst -1; the fields are not changed. A local time that the zone passes
// over (clocks going forward) is read in the offset before the change, as
// mktime does: 02:30 on a night that jumps from 02:00 to 03:00 is 03:30 of
// the new offset. A local time that happens twice (clocks going back) is the
// earlier instant (mktime's answer there depends on its previous call).
// False where the C library cannot answer.
bool PlatformLocalTimeToUnix(const struct tm* fields, time_t* unixTime);

// The local zone's offset from UTC at a Unix time, in seconds east.
bool PlatformLocalOffsetAt(time_t unixTime, long* offsetSeconds);

// The same in UTC, by the calendar alone (gmtime_r and timegm take the zone
// lock too): the fields of a Unix time, named "GMT", and the Unix time of
// fields, which may lie out of their ranges.
bool PlatformUtcTime(time_t unixTime, struct tm* fields);
time_t PlatformUtcTimeToUnix(const struct tm* fields);
