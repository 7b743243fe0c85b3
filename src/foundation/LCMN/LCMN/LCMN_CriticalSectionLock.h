/*
 * Enters the section on construction and leaves it on destruction, so each way out of the scope,
 * an exception included, releases it; the section must outlive the lock object.
 */
#pragma once
// Holds a critical section for its scope.
#include "LCMN/LCMN_CriticalSection.h"

class LCMN_CriticalSectionLock {
public:
    explicit LCMN_CriticalSectionLock(LCMN_CriticalSection& section) : m_section(&section) { m_section->Enter(); }
    explicit LCMN_CriticalSectionLock(LCMN_CriticalSection* section) : m_section(section) { m_section->Enter(); }
    ~LCMN_CriticalSectionLock() { m_section->Leave(); }
    LCMN_CriticalSectionLock(const LCMN_CriticalSectionLock&) = delete;
    LCMN_CriticalSectionLock& operator=(const LCMN_CriticalSectionLock&) = delete;

private:
    LCMN_CriticalSection* m_section;
};
