#pragma once
#include "diag/DIAG_DiagnosticControl.h"

// The module's switches: "CMTF_diagDebug" and its kin.
DIAG_DiagnosticControl& CMTF_DiagnosticControl();
