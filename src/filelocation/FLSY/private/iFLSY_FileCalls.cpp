#include "private/iFLSY_FileCalls.h"

#include "win32/Win32Error.h"
#include "win32/Win32File.h"

bool iFLSY_MoveFilePointer(HANDLE file, int64_t distance, DWORD method)
{
    LONG high = static_cast<LONG>(distance >> 32);
    ::SetLastError(0);
    const DWORD low = ::SetFilePointer(file, static_cast<LONG>(distance & 0xFFFFFFFF), &high, method);
    return low != INVALID_SET_FILE_POINTER || ::GetLastError() == 0;
}

bool iFLSY_FileSize(HANDLE file, uint64_t& size)
{
    DWORD high = 0;
    ::SetLastError(0);
    const DWORD low = ::GetFileSize(file, &high);
    if (low == INVALID_FILE_SIZE && ::GetLastError() != 0) {
        return false;
    }
    size = (static_cast<uint64_t>(high) << 32) | low;
    return true;
}
