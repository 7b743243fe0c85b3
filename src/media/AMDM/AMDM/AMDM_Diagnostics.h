#pragma once
// The diagnostic control of media management: module "AMDM", switches
// "AMDM_diagDebug", "AMDM_diagTraceEnter" and "AMDM_diagTraceLeave".
#include "diag/DIAG_DiagnosticControl.h"

DIAG_DiagnosticControl& AMDM_DiagnosticControl();
