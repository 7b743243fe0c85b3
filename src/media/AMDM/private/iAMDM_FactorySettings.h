#pragma once
// The medium factory's settings (section "AMDM") are read once per
// process; a test that changes them asks for them to be read again. The
// wait between attempts to initialise the removable factory goes through
// a sleep that tests replace (null: the real one).
#include <cstdint>

void iAMDM_ForgetConfiguration();

using iAMDM_SleepFunction = void (*)(uint32_t milliseconds);
void iAMDM_SetSleep(iAMDM_SleepFunction sleep);
