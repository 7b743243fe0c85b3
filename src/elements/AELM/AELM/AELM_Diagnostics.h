#pragma once
// The diagnostic control of the archive elements: module "AELM", switches
// "AELM_diagDebug", "AELM_diagTraceEnter" and "AELM_diagTraceLeave".
#include "diag/DIAG_DiagnosticControl.h"

DIAG_DiagnosticControl& AELM_DiagnosticControl();
