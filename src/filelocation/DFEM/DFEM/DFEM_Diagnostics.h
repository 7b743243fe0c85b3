#pragma once
// The diagnostic control of the front-end path mapping: module "DFEM",
// switches "DFEM_diagDebug", "DFEM_diagTraceEnter" and
// "DFEM_diagTraceLeave", all off unless set.
#include "diag/DIAG_DiagnosticControl.h"

DIAG_DiagnosticControl& DFEM_DiagnosticControl();
