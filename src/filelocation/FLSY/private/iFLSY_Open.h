#pragma once
// Opening an object for a backup reader or writer, and the flags of its
// volume: one way for both.
#include "LFIL/LFIL_NameAt.h"
#include "win32/Win32Types.h"

// LFIL_CreateFileAt without its own retry, up to FLSY_MaxRetries attempts
// FLSY_RetrySleep apart while the object is busy (a sharing violation,
// said once with an 'i' line); any other error ends the attempts (a 'd'
// line when the debug switch is verbose). INVALID_HANDLE_VALUE with error
// set on failure.
HANDLE iFLSY_OpenWithRetries(const LFIL_NameAt& target, DWORD access, DWORD shareMode, DWORD disposition, DWORD flags,
                             DWORD& error);
// The same for a whole path, opened as it is given (no copy of it).
HANDLE iFLSY_OpenWithRetries(const wchar_t* path, DWORD access, DWORD shareMode, DWORD disposition, DWORD flags,
                             DWORD& error);
// PlatformOpenFileOnlyAt (reading, sharing reading) with the same retries:
// a name that holds no regular file is never opened; found tells what lies
// there.
struct PlatformFoundEntry;
HANDLE iFLSY_OpenFileOnlyWithRetries(const LFIL_NameAt& target, PlatformFoundEntry& found, DWORD& error);
// The file-system flags of the object's volume; 0, with an 'E' line, when
// they cannot be had. The answer for a share or drive stands for five
// seconds (one volume's flags do not change while a task reads it).
DWORD iFLSY_FileSystemFlags(const wchar_t* path);
