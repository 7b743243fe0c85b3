/*
 * Owns one Win32 event handle, which Create replaces and the other calls act on. A failed creation
 * gives null, which is stored as INVALID_HANDLE_VALUE so that one value marks the absence of an
 * event.
 */
#include "LTHR/LTHR_EventSemaphoreBase.h"

#include "LCMN/LCMN_Assert.h"
#include "LTHR/LTHR_Functions.h"
#include "win32/Win32Wait.h"

LTHR_EventSemaphoreBase::LTHR_EventSemaphoreBase(bool manualReset, bool initiallySignalled, const RWCString& name)
    : m_handle(INVALID_HANDLE_VALUE)
{
    // Create begins by closing what m_handle holds, so the initialiser above has to run first.
    Create(manualReset, initiallySignalled, name);
    if (!IsValid()) {
        LCMN_AssertionFailed(L"this->IsValid()", L"LTHR_EventSemaphoreBase", 164);
    }
}

LTHR_EventSemaphoreBase::~LTHR_EventSemaphoreBase() { Close(); }

bool LTHR_EventSemaphoreBase::IsValid() const { return LTHR_IsValidHandle(m_handle); }

bool LTHR_EventSemaphoreBase::Create(bool manualReset, bool initiallySignalled, const RWCString& name)
{
    Close();
    m_name = name;
    // When an event of that name exists already, Win32 opens it and ignores both flags.
    HANDLE handle = name.isNull() ? CreateEventW(nullptr, manualReset, initiallySignalled, nullptr)
                                  : CreateEventA(nullptr, manualReset, initiallySignalled, name.data());
    m_handle = handle != nullptr ? handle : INVALID_HANDLE_VALUE;
    return IsValid();
}

bool LTHR_EventSemaphoreBase::Set() { return SetEvent(m_handle) != FALSE; }

bool LTHR_EventSemaphoreBase::Reset() { return ResetEvent(m_handle) != FALSE; }

DWORD LTHR_EventSemaphoreBase::Wait(DWORD milliseconds, bool alertable)
{
    return WaitForSingleObjectEx(m_handle, milliseconds, alertable);
}

// A zero timeout returns at once, but this is still a real wait: on an auto-reset event, a true
// answer uses up the signal.
bool LTHR_EventSemaphoreBase::IsSignalled() { return Wait(0) == WAIT_OBJECT_0; }

void LTHR_EventSemaphoreBase::Close()
{
    if (IsValid()) {
        CloseHandle(m_handle);
    }
    m_handle = INVALID_HANDLE_VALUE;
}
