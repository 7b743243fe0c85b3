/*
 * Wraps a Win32 critical section for the life of the object: the constructor creates it, the
 * destructor deletes it, and the other methods pass straight through to it.
 */
#include "LCMN/LCMN_CriticalSection.h"

LCMN_CriticalSection::LCMN_CriticalSection() : m_initialised(true) { InitializeCriticalSection(&m_section); }

LCMN_CriticalSection::~LCMN_CriticalSection()
{
    DeleteCriticalSection(&m_section);
    m_initialised = false;
}

void LCMN_CriticalSection::Enter() { EnterCriticalSection(&m_section); }

void LCMN_CriticalSection::Leave() { LeaveCriticalSection(&m_section); }

LONG LCMN_CriticalSection::GetRecursionCount() const { return PlatformCriticalSectionRecursionCount(&m_section); }
