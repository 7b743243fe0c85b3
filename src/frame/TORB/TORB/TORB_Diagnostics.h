#pragma once
// The diagnostic control of the object-reference module: module "TORB",
// switches "TORB_diagDebug", "TORB_diagTraceEnter" and
// "TORB_diagTraceLeave", all off unless set.
#include "diag/DIAG_DiagnosticControl.h"

DIAG_DiagnosticControl& TORB_DiagnosticControl();
