#pragma once
// The module's clock for refresh timeouts: whole seconds of a monotonic
// clock. Tests replace it to step time without waiting.
using iPFIL_Clock = long long (*)();

long long iPFIL_Now();
// Installs a clock (null: the monotonic clock) and answers the previous one.
iPFIL_Clock iPFIL_SetClock(iPFIL_Clock clock);
