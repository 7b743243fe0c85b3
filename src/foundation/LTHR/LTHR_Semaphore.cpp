/*
 * Owns one Win32 semaphore handle, which is absent until Create succeeds. Create and the
 * destructor both release the old handle through Close.
 */
#include "LTHR/LTHR_Semaphore.h"

#include "LCMN/LCMN_Assert.h"
#include "LTHR/LTHR_Functions.h"
#include "win32/Win32Wait.h"

LTHR_Semaphore::LTHR_Semaphore() : m_handle(INVALID_HANDLE_VALUE) {}

LTHR_Semaphore::~LTHR_Semaphore() { Close(); }

bool LTHR_Semaphore::Create(LONG initialCount, LONG maximumCount)
{
    Close();
    HANDLE handle = CreateSemaphoreW(nullptr, initialCount, maximumCount, nullptr);
    m_handle = handle != nullptr ? handle : INVALID_HANDLE_VALUE;
    return IsValid();
}

bool LTHR_Semaphore::IsValid() const { return LTHR_IsValidHandle(m_handle); }

bool LTHR_Semaphore::Release(LONG count)
{
    // A release that would pass the maximum adds nothing at all: with a count of 2 and a maximum
    // of 3, Release(2) fails and the count stays 2.
    bool bReleased = ReleaseSemaphore(m_handle, count, nullptr) != FALSE;
    if (!bReleased) {
        LCMN_AssertionFailed(L"bReleased", L"LTHR_Semaphore", 98);
    }
    return bReleased;
}

DWORD LTHR_Semaphore::Wait(DWORD milliseconds, bool alertable)
{
    return WaitForSingleObjectEx(m_handle, milliseconds, alertable);
}

void LTHR_Semaphore::Close()
{
    if (!IsValid()) {
        return;
    }
    bool bHandleClosedOk = CloseHandle(m_handle) != FALSE;
    if (!bHandleClosedOk) {
        LCMN_AssertionFailed(L"bHandleClosedOk", L"LTHR_Semaphore", 85);
    }
    // Dropped even when closing failed, so that a later Close does not try the same handle again.
    m_handle = INVALID_HANDLE_VALUE;
}
