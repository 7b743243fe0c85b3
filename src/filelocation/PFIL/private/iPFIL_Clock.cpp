#include "private/iPFIL_Clock.h"

#include <atomic>
#include <chrono>

namespace {

long long MonotonicSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<iPFIL_Clock> g_clock{nullptr};

}  // namespace

long long iPFIL_Now()
{
    iPFIL_Clock clock = g_clock.load();
    return clock != nullptr ? clock() : MonotonicSeconds();
}

iPFIL_Clock iPFIL_SetClock(iPFIL_Clock clock) { return g_clock.exchange(clock); }
