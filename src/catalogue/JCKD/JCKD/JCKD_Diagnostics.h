#pragma once
// The diagnostic control of the jacket module: module "JCKD", switches
// "JCKD_diagDebug", "JCKD_diagTraceEnter" and "JCKD_diagTraceLeave".
#include "diag/DIAG_DiagnosticControl.h"

DIAG_DiagnosticControl& JCKD_DiagnosticControl();
