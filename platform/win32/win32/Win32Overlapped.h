#pragma once
// Overlapped transfers. On a handle opened with FILE_FLAG_OVERLAPPED (files,
// devices and tape drives), ReadFile and WriteFile given an OVERLAPPED
// record do the transfer when they are called and answer FALSE with
// ERROR_IO_PENDING, as a transfer the system queued would: the record then
// holds the result (Internal: the Win32 error, 0 for success; InternalHigh:
// the bytes moved) and its event is set. GetOverlappedResult reads the
// record; a transfer is never still in progress, so CancelIo has nothing to
// cancel. See docs/design.md, "Overlapped transfers and virtual memory".
#include "win32/Win32File.h"

#define STATUS_PENDING 0x00000103L

// The bytes moved and TRUE, or FALSE with the transfer's error as the last
// error (ERROR_IO_INCOMPLETE while Internal is STATUS_PENDING).
BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytes, BOOL wait);
BOOL CancelIo(HANDLE file);
