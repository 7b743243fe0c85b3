/*
 * Ties one Enter and its matching Leave to an object's lifetime, so early returns and exceptions
 * release the section too; only a pointer is kept, so the section must live longer.
 */
#pragma once
// Holds a small critical section for its scope.
#include "LCMN/LCMN_SmallCriticalSection.h"

class LCMN_SmallCriticalSectionLock {
public:
    explicit LCMN_SmallCriticalSectionLock(LCMN_SmallCriticalSection& section) : m_section(&section)
    {
        m_section->Enter();
    }
    ~LCMN_SmallCriticalSectionLock() { m_section->Leave(); }
    LCMN_SmallCriticalSectionLock(const LCMN_SmallCriticalSectionLock&) = delete;
    LCMN_SmallCriticalSectionLock& operator=(const LCMN_SmallCriticalSectionLock&) = delete;

private:
    LCMN_SmallCriticalSection* m_section;
};
