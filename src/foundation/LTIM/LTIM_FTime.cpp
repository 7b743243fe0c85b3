/*
 * Takes _ftime stamps and does arithmetic on them, keeping no state of its own.
 */
#include "LTIM/LTIM_FTime.h"

#include <algorithm>
#include <limits>

void LTIM_FTime(struct _timeb& stamp) { _ftime(&stamp); }

struct _timeb& LTIM_FTimeRef(struct _timeb& stamp)
{
    _ftime(&stamp);
    return stamp;
}

// A zone of 300 minutes gives 240 during daylight saving time.
int LTIM_TimeZoneBiasMinutes(const struct _timeb& stamp) { return stamp.timezone - (stamp.dstflag ? 60 : 0); }

int32_t LTIM_MillisecondsBetween(const struct _timeb& a, const struct _timeb& b)
{
    // Worked out in 64 bits: stamps 30 days apart differ by 2592000000 ms, which is then clamped
    // to 2147483647.
    int64_t difference = (static_cast<int64_t>(a.time) - static_cast<int64_t>(b.time)) * 1000 +
                         (static_cast<int64_t>(a.millitm) - static_cast<int64_t>(b.millitm));
    return static_cast<int32_t>(std::clamp<int64_t>(difference, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}
