/*
 * Creates the AQMW diagnostic control on first use and never frees it.
 */
#include "AQMW/AQMW_Diagnostics.h"

DIAG_DiagnosticControl& AQMW_DiagnosticControl()
{
    static DIAG_DiagnosticControl* control =
        new DIAG_DiagnosticControl("AQMW", "AQMW_diagDebug", "AQMW_diagTraceEnter", "AQMW_diagTraceLeave", 0, 0, 0);
    return *control;
}
