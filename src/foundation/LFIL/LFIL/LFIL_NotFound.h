#pragma once
// Whether a look-up, open or deletion failed because the name, or a folder
// on its way, is not there.
#include "win32/Win32Error.h"
#include "win32/Win32Types.h"

inline bool LFIL_IsNotFound(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }
