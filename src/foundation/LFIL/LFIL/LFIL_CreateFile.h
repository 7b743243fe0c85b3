#pragma once
// Every open of a file goes through LFIL_CreateFile: a UNC path naming a
// share of this computer is opened through its local path, and with retry
// an open that fails because the file is busy is tried again.
#include "LFIL/LFIL_NameAt.h"
#include "win32/Win32Security.h"
#include "win32/Win32Types.h"

// Section "LFIL", "MaxAccessRetries" (default 5) and "AccessRetrySleep"
// (default 1000 ms), read anew at every call.
DWORD LFIL_GetMaxAccessRetries();
DWORD LFIL_GetAccessRetrySleep();

// CreateFileW's arguments and result. With retry, ERROR_ACCESS_DENIED,
// ERROR_SHARING_VIOLATION and ERROR_LOCK_VIOLATION are tried again up to
// LFIL_GetMaxAccessRetries() times after a pause of
// LFIL_GetAccessRetrySleep() milliseconds; the last error is the last
// attempt's.
HANDLE LFIL_CreateFile(const wchar_t* path, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                       DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile, bool retry);
// The same open of a name in an open folder (PlatformCreateFileAt), or of
// a path (LFIL_CreateFile) when the name has no folder.
HANDLE LFIL_CreateFileAt(const LFIL_NameAt& name, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                         DWORD creationDisposition, DWORD flagsAndAttributes, bool retry);
