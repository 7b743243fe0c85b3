#pragma once
// A critical section for objects of static storage duration: it needs no
// constructor to have run (zero bytes are a valid, unused state), is
// created at its first Enter, safely when several threads arrive together,
// and is deleted by the exit callbacks. A later Enter, from a static
// destructor say, creates it again.
#include "win32/Win32Sync.h"

class LCMN_StaticCriticalSection {
public:
    constexpr LCMN_StaticCriticalSection() : m_initialised(0), m_spin(0), m_section{} {}
    LCMN_StaticCriticalSection(const LCMN_StaticCriticalSection&) = delete;
    LCMN_StaticCriticalSection& operator=(const LCMN_StaticCriticalSection&) = delete;

    void Enter();
    void Leave();
    // How many enters of the calling thread are not yet matched by leaves.
    LONG GetRecursionCount() const;

private:
    static void DeleteAtExit(void* self);

    LONG volatile m_initialised;
    LONG volatile m_spin;  // 0 when free, else the id of the thread that holds it
    CRITICAL_SECTION m_section;
};
