#pragma once
// The diagnostic control of the archive catalogue: module "DBAR", switches
// "DBAR_diagDebug", "DBAR_diagTraceEnter" and "DBAR_diagTraceLeave".
#include "diag/DIAG_DiagnosticControl.h"

DIAG_DiagnosticControl& DBAR_DiagnosticControl();
