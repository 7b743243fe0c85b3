#pragma once
// The diagnostic control of the file-location module: module "PFIL",
// switches "PFIL_diagDebug", "PFIL_diagTraceEnter" and
// "PFIL_diagTraceLeave", all off unless set.
#include "diag/DIAG_DiagnosticControl.h"

DIAG_DiagnosticControl& PFIL_DiagnosticControl();
