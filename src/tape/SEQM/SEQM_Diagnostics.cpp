#include "SEQM/SEQM_Diagnostics.h"

#include "CNFG/CNFG_RegNamedValue.h"

DIAG_DiagnosticControl& SEQM_DiagnosticControl()
{
    // Never destroyed: devices may be closed from static destructors.
    static DIAG_DiagnosticControl* control =
        new DIAG_DiagnosticControl("SEQM", "SEQM_diagDebug", "SEQM_diagTraceEnter", "SEQM_diagTraceLeave", 0, 0, 0);
    return *control;
}

uint32_t SEQM_MLLDebugLevel()
{
    static const uint32_t level = [] {
        CNFG_RegNamedValue<DWORD> value(L"Archiver", L"MLLDebug", 0, L"event log debug level (0/1/2)", false);
        return static_cast<uint32_t>(value.Value());
    }();
    return level;
}
