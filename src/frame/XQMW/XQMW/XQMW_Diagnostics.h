#pragma once
// The frame's diagnostic control: module "XQMW", switches "XQMW_diagDebug",
// "XQMW_diagTraceEnter" and "XQMW_diagTraceLeave".
#include "diag/DIAG_DiagnosticControl.h"

DIAG_DiagnosticControl& XQMW_DiagnosticControl();
