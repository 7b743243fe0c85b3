#include "HPRP/HPRP_Diagnostics.h"

DIAG_DiagnosticControl& HPRP_DiagnosticControl()
{
    static DIAG_DiagnosticControl* control =
        new DIAG_DiagnosticControl("HPRP", "HPRP_diagDebug", "HPRP_diagTraceEnter", "HPRP_diagTraceLeave", 0, 0, 0);
    return *control;
}
