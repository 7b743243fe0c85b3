#pragma once
// The diagnostic control of the registered-file module: module "DBPS",
// switches "DBPS_diagDebug", "DBPS_diagTraceEnter" and "DBPS_diagTraceLeave".
#include "diag/DIAG_DiagnosticControl.h"

DIAG_DiagnosticControl& DBPS_DiagnosticControl();
