#pragma once
// Kernel objects of the "Global\" namespace, which every process of one
// product root shares: each is a file "<root>/run/<name>" (the name's bytes
// escaped as for instance guards). Such a file is made owner-only, and one
// that another user owns, that others may write or that is not a regular
// file is refused (ERROR_ACCESS_DENIED): no other local user can plant or
// change an object a program trusts. Within a process one state serves
// every handle of a name.
#include <string>

#include "win32/Win32Handle.h"

// True for a "Global\" name, with the file that holds the object; false with
// ERROR_NOT_SUPPORTED for other names, ERROR_INVALID_NAME for "Global\" alone.
bool iWin32GlobalObjectPath(LPCWSTR name, std::string& path);

// Mutexes: a lock (flock) on the file, taken for the owning thread and
// re-entrant for it. The file's first byte is '1' while a holder has it,
// so that the next holder learns that the last one ended without releasing
// (WAIT_ABANDONED).
HANDLE iWin32OpenGlobalMutex(const std::string& path, bool create, bool initialOwner);
// -1 when the handle is no such mutex, else the result of ReleaseMutex.
int iWin32ReleaseGlobalMutex(HANDLE handle);

// Events: four 32-bit words of the file mapped shared (signalled, a change
// sequence the waiters sleep on with a futex, a pulse count, auto reset).
HANDLE iWin32OpenGlobalEvent(const std::string& path, bool create, bool manualReset, bool initialState);
enum class iWin32EventChange { Set, Reset, Pulse };
// -1 when the handle is no such event, else TRUE.
int iWin32ChangeGlobalEvent(HANDLE handle, iWin32EventChange change);

// The lock file name of a kernel object's name: letters, digits, '-', '_'
// and '.' stay, every other byte of its UTF-8 form becomes %XX.
std::string iWin32ObjectFileName(const std::wstring& name);

// Whether a thread of this process still runs.
bool iWin32ThreadAlive(DWORD threadId);
