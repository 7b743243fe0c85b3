#pragma once
// The backup-stream module's settings (section "FLSY", each read once, at
// its first use) and its diagnostic control: module "FLSY", switches
// "FLSY_diagDebug", "FLSY_diagTraceEnter" and "FLSY_diagTraceLeave".
#include "diag/DIAG_DiagnosticControl.h"
#include "win32/Win32Types.h"

// "FLSY_MaxRetries" (10): attempts of an open or read the file is busy for.
DWORD FLSY_MaxRetries();
// "FLSY_RetrySleep" (20 ms): the pause between them.
DWORD FLSY_RetrySleep();
// "FLSY_WaitBeforeReadingHeliosResourceFork" (250 ms).
DWORD FLSY_WaitBeforeReadingHeliosResourceFork();

DIAG_DiagnosticControl& FLSY_DiagnosticControl();
