/*
 * Owns a waitable timer handle that is absent until Create, which must therefore come before Set,
 * SetPeriodic or Cancel. No completion routine is used: an expiry shows only as the handle
 * becoming signalled.
 */
#include "LTHR/LTHR_TimerBase.h"

#include "LTHR/LTHR_Functions.h"
#include "win32/Win32Wait.h"

LTHR_TimerBase::LTHR_TimerBase(bool manualReset) : m_handle(INVALID_HANDLE_VALUE), m_manualReset(manualReset) {}

LTHR_TimerBase::~LTHR_TimerBase()
{
    if (IsValid()) {
        CloseHandle(m_handle);
    }
}

bool LTHR_TimerBase::IsValid() const { return LTHR_IsValidHandle(m_handle); }

bool LTHR_TimerBase::Create()
{
    if (IsValid()) {
        CloseHandle(m_handle);
    }
    HANDLE handle = CreateWaitableTimerW(nullptr, m_manualReset, nullptr);
    m_handle = handle != nullptr ? handle : INVALID_HANDLE_VALUE;
    return IsValid();
}

bool LTHR_TimerBase::Set(DWORD dueMilliseconds, LONG periodMilliseconds)
{
    LARGE_INTEGER due;
    // Widened before the multiplication, which could overflow 32 bits. 1500 ms becomes -15000000;
    // a positive value would mean an absolute time.
    due.QuadPart = static_cast<LONGLONG>(dueMilliseconds) * -10000;  // relative, in 100 ns units
    return SetWaitableTimer(m_handle, &due, periodMilliseconds, nullptr, nullptr, FALSE) != FALSE;
}

// The period is also the first delay.
bool LTHR_TimerBase::SetPeriodic(LONG milliseconds) { return Set(static_cast<DWORD>(milliseconds), milliseconds); }

bool LTHR_TimerBase::Cancel() { return CancelWaitableTimer(m_handle) != FALSE; }
