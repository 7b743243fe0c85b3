#include "CMTF/CMTF_Diagnostics.h"

DIAG_DiagnosticControl& CMTF_DiagnosticControl()
{
    // Never destroyed: blocks may be written from static destructors.
    static DIAG_DiagnosticControl* control =
        new DIAG_DiagnosticControl("CMTF", "CMTF_diagDebug", "CMTF_diagTraceEnter", "CMTF_diagTraceLeave", 0, 0, 0);
    return *control;
}
