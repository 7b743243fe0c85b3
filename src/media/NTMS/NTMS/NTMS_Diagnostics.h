#pragma once
// The module's diagnostic control "NTMS" (switch NTMS_diagDebug).
#include "diag/DIAG_DiagnosticControl.h"

DIAG_DiagnosticControl& NTMS_DiagnosticControl();
