// Overlapped transfers complete when they are posted; see Win32Overlapped.h.
#include "win32/Win32Overlapped.h"

#include "private/iWin32Tape.h"
#include "win32/Win32Wait.h"

// Both results are stored before the event is set, because a waiter may read them as soon as it
// wakes. Even a finished transfer reports ERROR_IO_PENDING, which sends the caller to
// GetOverlappedResult.
BOOL iWin32CompleteOverlapped(LPOVERLAPPED overlapped, DWORD status, DWORD bytes)
{
    overlapped->Internal = status;
    overlapped->InternalHigh = bytes;
    if (overlapped->hEvent != nullptr && overlapped->hEvent != INVALID_HANDLE_VALUE) {
        SetEvent(overlapped->hEvent);
    }
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytes, BOOL)
{
    if (!PlatformReferenceHandle(file)) {
        return FALSE;
    }
    if (overlapped == nullptr || bytes == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (overlapped->Internal == STATUS_PENDING) {
        SetLastError(ERROR_IO_INCOMPLETE);
        return FALSE;
    }
    *bytes = static_cast<DWORD>(overlapped->InternalHigh);
    // Internal holds the Win32 error stored at completion, so it serves directly as the last
    // error.
    DWORD status = static_cast<DWORD>(overlapped->Internal);
    SetLastError(status);
    return status == ERROR_SUCCESS ? TRUE : FALSE;
}

// Only the handle is checked, since a posted transfer has already completed.
BOOL CancelIo(HANDLE file)
{
    if (!PlatformReferenceHandle(file)) {
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
