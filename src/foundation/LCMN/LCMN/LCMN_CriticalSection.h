#pragma once
// The foundation's lock: a critical section, re-entrant for its owner.
#include "win32/Win32Sync.h"

class LCMN_CriticalSection {
public:
    LCMN_CriticalSection();
    ~LCMN_CriticalSection();
    LCMN_CriticalSection(const LCMN_CriticalSection&) = delete;
    LCMN_CriticalSection& operator=(const LCMN_CriticalSection&) = delete;

    void Enter();
    void Leave();
    // How many enters of the calling thread are not yet matched by leaves
    // (0 when another thread or none owns it).
    LONG GetRecursionCount() const;

private:
    CRITICAL_SECTION m_section;
    bool m_initialised;
};
