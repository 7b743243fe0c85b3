#include "TORB/TORB_Diagnostics.h"

DIAG_DiagnosticControl& TORB_DiagnosticControl()
{
    // Never destroyed: the cache releases its references from a static
    // destructor and logs each.
    static DIAG_DiagnosticControl* control =
        new DIAG_DiagnosticControl("TORB", "TORB_diagDebug", "TORB_diagTraceEnter", "TORB_diagTraceLeave", 0, 0, 0);
    return *control;
}
