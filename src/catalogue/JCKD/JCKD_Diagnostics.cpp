#include "JCKD/JCKD_Diagnostics.h"

DIAG_DiagnosticControl& JCKD_DiagnosticControl()
{
    // Never destroyed: folders may be made from static destructors.
    static DIAG_DiagnosticControl* control =
        new DIAG_DiagnosticControl("JCKD", "JCKD_diagDebug", "JCKD_diagTraceEnter", "JCKD_diagTraceLeave", 0, 0, 0);
    return *control;
}
