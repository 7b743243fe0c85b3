#include "PFIL/PFIL_Diagnostics.h"

DIAG_DiagnosticControl& PFIL_DiagnosticControl()
{
    // Never destroyed: locations may be converted from static destructors.
    static DIAG_DiagnosticControl* control =
        new DIAG_DiagnosticControl("PFIL", "PFIL_diagDebug", "PFIL_diagTraceEnter", "PFIL_diagTraceLeave", 0, 0, 0);
    return *control;
}
