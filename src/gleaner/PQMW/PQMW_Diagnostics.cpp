#include "PQMW/PQMW_Diagnostics.h"

DIAG_DiagnosticControl& PQMW_DiagnosticControl()
{
    // Never destroyed: other threads may log during exit.
    static DIAG_DiagnosticControl* control =
        new DIAG_DiagnosticControl("PQMW", "PQMW_diagDebug", "PQMW_diagTraceEnter", "PQMW_diagTraceLeave", 0, 0, 0);
    return *control;
}
