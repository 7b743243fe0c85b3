#pragma once
// Single-instance guards across processes. Windows programs use a named
// kernel object for this; here a guard is an exclusive lock (flock) on the
// file "<product root>/run/<name>.lock". The lock belongs to the open
// handle: closing it, or the end of the holding process in any way,
// releases it. See docs/design.md, "Waits, threads and timers".
#include "win32/Win32Types.h"

// The guard's handle (close it with CloseHandle), or null: with
// ERROR_ALREADY_EXISTS while another handle, of this or another process,
// holds the guard of that name; with ERROR_INVALID_NAME for an empty name;
// else the error of the lock file.
HANDLE PlatformCreateInstanceGuard(LPCWSTR name);
