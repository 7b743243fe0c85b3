#pragma once
// Console control events as Linux signals. The first registration blocks
// SIGINT, SIGQUIT, SIGHUP and SIGTERM in the calling thread (threads it
// starts afterwards inherit the block: register on the main thread before
// other threads start) and starts one signal thread that waits for them.
// SIGINT is event 0 (CTRL_C_EVENT), SIGQUIT event 1 (CTRL_BREAK_EVENT),
// SIGHUP and SIGTERM event 2 (CTRL_CLOSE_EVENT). The signal thread calls
// the routines, the last registered first, until one answers TRUE; when
// none does, the signal is raised again with its default action, so the
// process ends as it would have without routines.
#include "win32/Win32Types.h"

#define CTRL_C_EVENT 0
#define CTRL_BREAK_EVENT 1
#define CTRL_CLOSE_EVENT 2
#define CTRL_LOGOFF_EVENT 5
#define CTRL_SHUTDOWN_EVENT 6

typedef BOOL (*PHANDLER_ROUTINE)(DWORD controlType);

// Adds (a routine registered already stays registered once) or removes a
// routine. A null routine with add TRUE makes event 0 count as handled,
// with add FALSE undoes that. Removing a routine that is not registered
// answers FALSE with ERROR_INVALID_PARAMETER.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE routine, BOOL add);
