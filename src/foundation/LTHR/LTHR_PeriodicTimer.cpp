/*
 * Only chooses the reset mode; no Win32 timer exists until Create is called.
 */
#include "LTHR/LTHR_PeriodicTimer.h"

LTHR_PeriodicTimer::LTHR_PeriodicTimer() : LTHR_TimerBase(false) {}
