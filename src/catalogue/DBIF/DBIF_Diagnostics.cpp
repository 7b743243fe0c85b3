#include "DBIF/DBIF_Diagnostics.h"

DIAG_DiagnosticControl& DBIF_DiagnosticControl()
{
    // Never destroyed: connections are given back from static destructors.
    static DIAG_DiagnosticControl* control =
        new DIAG_DiagnosticControl("DBIF", "DBIF_diagDebug", "DBIF_diagTraceEnter", "DBIF_diagTraceLeave", 0, 0, 0);
    return *control;
}
