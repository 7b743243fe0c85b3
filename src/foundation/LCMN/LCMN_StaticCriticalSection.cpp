/*
 * Wraps a critical section that is created by the first Enter and deleted by an exit callback. A
 * spin word holding the thread id serialises creation and deletion, and a flag tells later calls
 * of Enter that they can skip the spin word.
 */
#include "LCMN/LCMN_StaticCriticalSection.h"

#include "LCMN/LCMN_ExitCallbackRegistry.h"
#include "win32/Win32Process.h"

void LCMN_StaticCriticalSection::Enter()
{
    if (InterlockedCompareExchange(&m_initialised, 0, 0) == 0) {
        LONG self = static_cast<LONG>(GetCurrentThreadId());
        while (InterlockedCompareExchange(&m_spin, self, 0) != 0) {
            Sleep(0);
        }
        // Checked again, because another thread may have created the section while this one was
        // spinning.
        if (InterlockedCompareExchange(&m_initialised, 0, 0) == 0) {
            InitializeCriticalSection(&m_section);
            LCMN_RegisterExitCallback(&LCMN_StaticCriticalSection::DeleteAtExit, this);
            // Set last, so that a thread that sees the flag without taking the spin word finds the
            // section ready.
            InterlockedExchange(&m_initialised, 1);
        }
        InterlockedExchange(&m_spin, 0);
    }
    EnterCriticalSection(&m_section);
}

void LCMN_StaticCriticalSection::Leave() { LeaveCriticalSection(&m_section); }

LONG LCMN_StaticCriticalSection::GetRecursionCount() const
{
    return PlatformCriticalSectionRecursionCount(&m_section);
}

void LCMN_StaticCriticalSection::DeleteAtExit(void* self)
{
    auto* section = static_cast<LCMN_StaticCriticalSection*>(self);
    LONG me = static_cast<LONG>(GetCurrentThreadId());
    while (InterlockedCompareExchange(&section->m_spin, me, 0) != 0) {
        Sleep(0);
    }
    if (InterlockedCompareExchange(&section->m_initialised, 0, 0) != 0) {
        DeleteCriticalSection(&section->m_section);
        // With the flag back at zero, a later Enter creates the section anew.
        InterlockedExchange(&section->m_initialised, 0);
    }
    InterlockedExchange(&section->m_spin, 0);
}
