#include "APPL/APPL_Diagnostics.h"

DIAG_DiagnosticControl& APPL_DiagnosticControl()
{
    // Never destroyed: reports may come from static destructors.
    static DIAG_DiagnosticControl* control =
        new DIAG_DiagnosticControl("APPL", "APPL_diagDebug", "APPL_diagTraceEnter", "APPL_diagTraceLeave", 0, 0, 0);
    return *control;
}
