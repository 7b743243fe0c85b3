#include "NTMS/NTMS_Diagnostics.h"

DIAG_DiagnosticControl& NTMS_DiagnosticControl()
{
    // Never destroyed: bindings may be used from static destructors.
    static DIAG_DiagnosticControl* control =
        new DIAG_DiagnosticControl("NTMS", "NTMS_diagDebug", "NTMS_diagTraceEnter", "NTMS_diagTraceLeave", 0, 0, 0);
    return *control;
}
