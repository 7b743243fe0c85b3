#pragma once
// Priority classes, working set and error modes of the own process.
#include "win32/Win32Memory.h"
#include "win32/Win32Types.h"

#define NORMAL_PRIORITY_CLASS 0x00000020
#define IDLE_PRIORITY_CLASS 0x00000040
#define HIGH_PRIORITY_CLASS 0x00000080
#define REALTIME_PRIORITY_CLASS 0x00000100
#define BELOW_NORMAL_PRIORITY_CLASS 0x00004000
#define ABOVE_NORMAL_PRIORITY_CLASS 0x00008000

// Priority classes are nice values: idle 19, below normal 10, normal 0,
// above normal -5, high -10, real time -20. Linux gives a nice value to
// each thread: the calling thread gets it, and threads it starts
// afterwards inherit it (set it on the main thread before other threads
// start). Only GetCurrentProcess() is accepted; an unknown class answers
// ERROR_INVALID_PARAMETER, a raise without the right ERROR_PRIVILEGE_NOT_HELD.
BOOL SetPriorityClass(HANDLE process, DWORD priorityClass);
// The class whose nice value is nearest the calling thread's.
DWORD GetPriorityClass(HANDLE process);
// SetProcessWorkingSetSize (trimming with -1, -1 included) is in win32/Win32Memory.h.

#define _OUT_TO_DEFAULT 0
#define _OUT_TO_STDERR 1
#define _OUT_TO_MSGBOX 2
#define _REPORT_ERRMODE 3
// The run time's error-message mode, kept for the callers: its messages go
// to standard error on Linux whatever the mode. Answers the previous mode;
// _REPORT_ERRMODE only reports it.
int _set_error_mode(int mode);
