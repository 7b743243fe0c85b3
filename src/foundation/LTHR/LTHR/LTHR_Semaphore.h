#pragma once
// A counting Win32 semaphore, unnamed. A release past the maximum or a
// close that fails is reported as a failed assertion.
#include "win32/Win32Types.h"

class LTHR_Semaphore {
public:
    LTHR_Semaphore();
    ~LTHR_Semaphore();
    LTHR_Semaphore(const LTHR_Semaphore&) = delete;
    LTHR_Semaphore& operator=(const LTHR_Semaphore&) = delete;

    // Creates the semaphore (closing one held before); answers IsValid().
    bool Create(LONG initialCount, LONG maximumCount);
    bool IsValid() const;
    bool Release(LONG count = 1);
    // The wait's result: WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
    DWORD Wait(DWORD milliseconds, bool alertable = false);
    void Close();
    HANDLE GetHandle() const { return m_handle; }

private:
    HANDLE m_handle;
};
