/*
 * Creates the AELM diagnostic control on the first call and shares it from then on.
 */
#include "AELM/AELM_Diagnostics.h"

DIAG_DiagnosticControl& AELM_DiagnosticControl()
{
    static DIAG_DiagnosticControl* control =
        new DIAG_DiagnosticControl("AELM", "AELM_diagDebug", "AELM_diagTraceEnter", "AELM_diagTraceLeave", 0, 0, 0);
    return *control;
}
