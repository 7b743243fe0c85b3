/*
 * Handle and thread-id helpers; Win32 creation calls differ in which of the two invalid values
 * they return.
 */
#include "LTHR/LTHR_Functions.h"

#include "win32/Win32Process.h"

bool LTHR_IsValidHandle(HANDLE handle) { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }

DWORD LTHR_GetCurrentThreadId() { return GetCurrentThreadId(); }
