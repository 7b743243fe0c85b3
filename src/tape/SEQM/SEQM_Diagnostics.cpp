#include "SEQM/SEQM_Diagnostics.h"

DIAG_DiagnosticControl& SEQM_DiagnosticControl()
{
    // Never destroyed: devices may be closed from static destructors.
    static DIAG_DiagnosticControl* control =
        new DIAG_DiagnosticControl("SEQM", "SEQM_diagDebug", "SEQM_diagTraceEnter", "SEQM_diagTraceLeave", 0, 0, 0);
    return *control;
}
