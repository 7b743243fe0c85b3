#pragma once
// The purge program's diagnostic control: module "PQMW", switches
// "PQMW_diagDebug", "PQMW_diagTraceEnter" and "PQMW_diagTraceLeave".
#include "diag/DIAG_DiagnosticControl.h"

DIAG_DiagnosticControl& PQMW_DiagnosticControl();
