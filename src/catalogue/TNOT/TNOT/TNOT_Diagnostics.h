#pragma once
// The diagnostic control of the notification module: module "TNOT",
// switches "TNOT_diagDebug", "TNOT_diagTraceEnter" and
// "TNOT_diagTraceLeave", all off unless set.
#include "diag/DIAG_DiagnosticControl.h"

DIAG_DiagnosticControl& TNOT_DiagnosticControl();
