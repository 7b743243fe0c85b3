#pragma once
// The diagnostic control of the archive-daemon client: module "ARCD",
// switches "ARCD_diagDebug", "ARCD_diagTraceEnter" and "ARCD_diagTraceLeave".
#include "diag/DIAG_DiagnosticControl.h"

DIAG_DiagnosticControl& ARCD_DiagnosticControl();
