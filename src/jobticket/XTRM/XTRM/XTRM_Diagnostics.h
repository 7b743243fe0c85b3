#pragma once
// The diagnostic control of the job-ticket model: module "XTRM", switches
// "XTRM_diagDebug", "XTRM_diagTraceEnter" and "XTRM_diagTraceLeave", all
// off unless set. Every part of the model logs through it.
#include "diag/DIAG_DiagnosticControl.h"

DIAG_DiagnosticControl& XTRM_DiagnosticControl();
