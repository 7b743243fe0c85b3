#pragma once
#include "diag/DIAG_DiagnosticControl.h"

#include <cstdint>

// The module's switches: "SEQM_diagDebug" and its kin.
DIAG_DiagnosticControl& SEQM_DiagnosticControl();

// "Archiver" "MLLDebug": the event log debug level (0, 1 or 2) of the
// media label code, read once, at the first call.
uint32_t SEQM_MLLDebugLevel();
