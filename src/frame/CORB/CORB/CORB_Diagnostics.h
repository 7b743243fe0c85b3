#pragma once
// The diagnostic control of the CORBA support: module "CORB", switches
// "CORB_diagDebug", "CORB_diagTraceEnter" and "CORB_diagTraceLeave", all
// off unless set.
#include "diag/DIAG_DiagnosticControl.h"

DIAG_DiagnosticControl& CORB_DiagnosticControl();
