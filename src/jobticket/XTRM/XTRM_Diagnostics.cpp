#include "XTRM/XTRM_Diagnostics.h"

DIAG_DiagnosticControl& XTRM_DiagnosticControl()
{
    // Never destroyed: reports may come from other objects' destructors at
    // exit.
    static DIAG_DiagnosticControl* control =
        new DIAG_DiagnosticControl("XTRM", "XTRM_diagDebug", "XTRM_diagTraceEnter", "XTRM_diagTraceLeave", 0, 0, 0);
    return *control;
}
