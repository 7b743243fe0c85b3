#pragma once
// The diagnostic control of the database layer: module "DBIF", switches
// "DBIF_diagDebug", "DBIF_diagTraceEnter" and "DBIF_diagTraceLeave".
#include "diag/DIAG_DiagnosticControl.h"

DIAG_DiagnosticControl& DBIF_DiagnosticControl();
