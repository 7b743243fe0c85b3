#pragma once
// The timer of every message thread: a synchronization timer, so that each
// expiry releases one wait and the timer then reads non-signalled again.
#include "LTHR/LTHR_TimerBase.h"

class LTHR_PeriodicTimer : public LTHR_TimerBase {
public:
    LTHR_PeriodicTimer();
};
