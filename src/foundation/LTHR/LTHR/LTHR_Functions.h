#pragma once
#include "win32/Win32Types.h"

// A handle is valid when it is neither INVALID_HANDLE_VALUE nor null.
bool LTHR_IsValidHandle(HANDLE handle);

// The calling thread's id, as messages carry it for their sender.
DWORD LTHR_GetCurrentThreadId();
