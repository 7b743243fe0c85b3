#include "XQMW/XQMW_Diagnostics.h"

DIAG_DiagnosticControl& XQMW_DiagnosticControl()
{
    // Never destroyed: the coordinator's threads may log during exit.
    static DIAG_DiagnosticControl* control =
        new DIAG_DiagnosticControl("XQMW", "XQMW_diagDebug", "XQMW_diagTraceEnter", "XQMW_diagTraceLeave", 0, 0, 0);
    return *control;
}
