/*
 * Makes the module's one diagnostic control at first use and never deletes it, so code that runs
 * at process exit can still use it.
 */
#include "ARCD/ARCD_Diagnostics.h"

DIAG_DiagnosticControl& ARCD_DiagnosticControl()
{
    static DIAG_DiagnosticControl* control =
        new DIAG_DiagnosticControl("ARCD", "ARCD_diagDebug", "ARCD_diagTraceEnter", "ARCD_diagTraceLeave", 0, 0, 0);
    return *control;
}
