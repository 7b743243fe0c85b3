#pragma once
// The system's log goes nowhere and is not echoed to standard error, where
// libFuzzer's own reports go.
#include "FuzzInput.h"
#include "diag/DIAG_LogMessage.h"

namespace fuzzinput {

inline void NoLog()
{
    QuietLog();
    DIAG_SetStandardErrorEcho(false);
}

}  // namespace fuzzinput
