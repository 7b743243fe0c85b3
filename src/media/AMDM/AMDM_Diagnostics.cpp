#include "AMDM/AMDM_Diagnostics.h"

DIAG_DiagnosticControl& AMDM_DiagnosticControl()
{
    static DIAG_DiagnosticControl* control =
        new DIAG_DiagnosticControl("AMDM", "AMDM_diagDebug", "AMDM_diagTraceEnter", "AMDM_diagTraceLeave", 0, 0, 0);
    return *control;
}
