/*
 * Makes the module's diagnostic control at first use and never deletes it, so code running at exit
 * can still use it.
 */
#include "TNOT/TNOT_Diagnostics.h"

DIAG_DiagnosticControl& TNOT_DiagnosticControl()
{
    static DIAG_DiagnosticControl* control =
        new DIAG_DiagnosticControl("TNOT", "TNOT_diagDebug", "TNOT_diagTraceEnter", "TNOT_diagTraceLeave", 0, 0, 0);
    return *control;
}
