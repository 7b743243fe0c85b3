#pragma once
// The diagnostic control of the archive program's threads: module "AQMW",
// switches "AQMW_diagDebug", "AQMW_diagTraceEnter" and "AQMW_diagTraceLeave".
#include "diag/DIAG_DiagnosticControl.h"

DIAG_DiagnosticControl& AQMW_DiagnosticControl();
