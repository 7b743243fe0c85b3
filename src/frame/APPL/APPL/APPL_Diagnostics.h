#pragma once
// The diagnostic control of the application base: module "APPL", switches
// "APPL_diagDebug", "APPL_diagTraceEnter" and "APPL_diagTraceLeave".
#include "diag/DIAG_DiagnosticControl.h"

DIAG_DiagnosticControl& APPL_DiagnosticControl();
