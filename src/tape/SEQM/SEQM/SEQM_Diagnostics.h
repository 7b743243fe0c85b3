#pragma once
#include "diag/DIAG_DiagnosticControl.h"

// The module's switches: "SEQM_diagDebug" and its kin.
DIAG_DiagnosticControl& SEQM_DiagnosticControl();
