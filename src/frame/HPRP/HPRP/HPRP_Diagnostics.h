#pragma once
// The catalogue's diagnostic control: module "HPRP", switches
// "HPRP_diagDebug", "HPRP_diagTraceEnter" and "HPRP_diagTraceLeave".
#include "diag/DIAG_DiagnosticControl.h"

DIAG_DiagnosticControl& HPRP_DiagnosticControl();
