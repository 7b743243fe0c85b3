#pragma once
// Time stamps of the C run time (_ftime): taking one, the zone's bias and
// the time between two.
#include <cstdint>

#include "win32/Win32Crt.h"

void LTIM_FTime(struct _timeb& stamp);
struct _timeb& LTIM_FTimeRef(struct _timeb& stamp);

// Minutes west of UTC of the stamp's zone, less 60 while daylight saving
// time is in effect.
int LTIM_TimeZoneBiasMinutes(const struct _timeb& stamp);

// a - b in milliseconds; stamps too far apart for 32 bits (about 24.8 days)
// give the largest or smallest value instead of wrapping round.
int32_t LTIM_MillisecondsBetween(const struct _timeb& a, const struct _timeb& b);
