#pragma once
// The configuration values of the open retries (section "LFIL").
#include "win32/Win32Types.h"

enum iLFIL_AccessSetting { iLFIL_MaxAccessRetries, iLFIL_AccessRetrySleep };

// The current value, read anew at every call.
DWORD iLFIL_ReadAccessSetting(iLFIL_AccessSetting which);
