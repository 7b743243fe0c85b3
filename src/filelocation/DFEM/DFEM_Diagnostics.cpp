#include "DFEM/DFEM_Diagnostics.h"

DIAG_DiagnosticControl& DFEM_DiagnosticControl()
{
    // Never destroyed: paths may be translated from static destructors.
    static DIAG_DiagnosticControl* control =
        new DIAG_DiagnosticControl("DFEM", "DFEM_diagDebug", "DFEM_diagTraceEnter", "DFEM_diagTraceLeave", 0, 0, 0);
    return *control;
}
