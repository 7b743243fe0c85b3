#include "DBPS/DBPS_Diagnostics.h"

DIAG_DiagnosticControl& DBPS_DiagnosticControl()
{
    // Never destroyed: catalogue work may run from static destructors.
    static DIAG_DiagnosticControl* control =
        new DIAG_DiagnosticControl("DBPS", "DBPS_diagDebug", "DBPS_diagTraceEnter", "DBPS_diagTraceLeave", 0, 0, 0);
    return *control;
}
