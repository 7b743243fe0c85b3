#include "CORB/CORB_Diagnostics.h"

DIAG_DiagnosticControl& CORB_DiagnosticControl()
{
    // Never destroyed: the ORB may be shut down from a static destructor.
    static DIAG_DiagnosticControl* control =
        new DIAG_DiagnosticControl("CORB", "CORB_diagDebug", "CORB_diagTraceEnter", "CORB_diagTraceLeave", 0, 0, 0);
    return *control;
}
