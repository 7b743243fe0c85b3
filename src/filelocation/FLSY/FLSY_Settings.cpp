#include "FLSY/FLSY_Settings.h"

#include "CNFG/CNFG_RegNamedValue.h"

// Each read once, at its first use (not while the program's statics are
// initialised, so that a program that only prints its usage leaves the
// registry alone); readers and writers on many threads read the copies.
DWORD FLSY_MaxRetries()
{
    static const DWORD value =
        CNFG_RegNamedValue<DWORD>(L"FLSY", L"FLSY_MaxRetries", 10,
                                  L"Maximum number of times to retry an operation if it fails, default = 10", false)
            .Value();
    return value;
}

DWORD FLSY_RetrySleep()
{
    static const DWORD value =
        CNFG_RegNamedValue<DWORD>(
            L"FLSY", L"FLSY_RetrySleep", 20,
            L"The time in milliseconds to wait before retrying certain operation (e.g. open, read) default = 20 ms)",
            false)
            .Value();
    return value;
}

DWORD FLSY_WaitBeforeReadingHeliosResourceFork()
{
    static const DWORD value = CNFG_RegNamedValue<DWORD>(L"FLSY", L"FLSY_WaitBeforeReadingHeliosResourceFork", 250,
                                                         L"The time in milliseconds to wait before trying to read "
                                                         L"helios resource fork for a file, default = 250 ms",
                                                         false)
                                   .Value();
    return value;
}

DIAG_DiagnosticControl& FLSY_DiagnosticControl()
{
    // Never destroyed: readers may close from static destructors.
    static DIAG_DiagnosticControl* control =
        new DIAG_DiagnosticControl("FLSY", "FLSY_diagDebug", "FLSY_diagTraceEnter", "FLSY_diagTraceLeave", 0, 0, 0);
    return *control;
}
