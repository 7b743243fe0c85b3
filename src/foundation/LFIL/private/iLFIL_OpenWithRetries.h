#pragma once
// The open of LFIL_CreateFile, for a path (folder null) or for a name in an
// open folder (PlatformCreateFileAt): with retry, a busy file is tried again
// as the section "LFIL" says.
#include "win32/Win32Security.h"
#include "win32/Win32Types.h"

HANDLE iLFIL_OpenWithRetries(HANDLE folder, const wchar_t* name, DWORD desiredAccess, DWORD shareMode,
                             LPSECURITY_ATTRIBUTES security, DWORD creationDisposition, DWORD flagsAndAttributes,
                             bool retry);
