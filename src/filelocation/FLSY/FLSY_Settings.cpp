#include "FLSY/FLSY_Settings.h"

#include "CNFG/CNFG_RegNamedValue.h"

namespace {

CNFG_RegNamedValue<DWORD> s_maxRetries(L"FLSY", L"FLSY_MaxRetries", 10,
                                       L"Maximum number of times to retry an operation if it fails, default = 10",
                                       false);
CNFG_RegNamedValue<DWORD> s_retrySleep(
    L"FLSY", L"FLSY_RetrySleep", 20,
    L"The time in milliseconds to wait before retrying certain operation (e.g. open, read) default = 20 ms)", false);
CNFG_RegNamedValue<DWORD> s_heliosWait(
    L"FLSY", L"FLSY_WaitBeforeReadingHeliosResourceFork", 250,
    L"The time in milliseconds to wait before trying to read helios resource fork for a file, default = 250 ms", false);

// Copied once: readers and writers on many threads read them.
const DWORD s_maxRetriesValue = s_maxRetries.Value();
const DWORD s_retrySleepValue = s_retrySleep.Value();
const DWORD s_heliosWaitValue = s_heliosWait.Value();

}  // namespace

DWORD FLSY_MaxRetries() { return s_maxRetriesValue; }
DWORD FLSY_RetrySleep() { return s_retrySleepValue; }
DWORD FLSY_WaitBeforeReadingHeliosResourceFork() { return s_heliosWaitValue; }

DIAG_DiagnosticControl& FLSY_DiagnosticControl()
{
    // Never destroyed: readers may close from static destructors.
    static DIAG_DiagnosticControl* control =
        new DIAG_DiagnosticControl("FLSY", "FLSY_diagDebug", "FLSY_diagTraceEnter", "FLSY_diagTraceLeave", 0, 0, 0);
    return *control;
}
