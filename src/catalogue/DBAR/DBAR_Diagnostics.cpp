#include "DBAR/DBAR_Diagnostics.h"

DIAG_DiagnosticControl& DBAR_DiagnosticControl()
{
    // Never destroyed: catalogue work may run from static destructors.
    static DIAG_DiagnosticControl* control =
        new DIAG_DiagnosticControl("DBAR", "DBAR_diagDebug", "DBAR_diagTraceEnter", "DBAR_diagTraceLeave", 0, 0, 0);
    return *control;
}
