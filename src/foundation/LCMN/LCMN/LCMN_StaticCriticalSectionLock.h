/*
 * The constructor's Enter creates a section that has not been used yet, so a lock also works
 * during static initialisation; the destructor's Leave runs on each way out of the scope.
 */
#pragma once
// Holds a static critical section for its scope.
#include "LCMN/LCMN_StaticCriticalSection.h"

class LCMN_StaticCriticalSectionLock {
public:
    explicit LCMN_StaticCriticalSectionLock(LCMN_StaticCriticalSection& section) : m_section(&section)
    {
        m_section->Enter();
    }
    ~LCMN_StaticCriticalSectionLock() { m_section->Leave(); }
    LCMN_StaticCriticalSectionLock(const LCMN_StaticCriticalSectionLock&) = delete;
    LCMN_StaticCriticalSectionLock& operator=(const LCMN_StaticCriticalSectionLock&) = delete;

private:
    LCMN_StaticCriticalSection* m_section;
};
