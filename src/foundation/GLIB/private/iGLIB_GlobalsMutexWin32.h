#pragma once
// The globals' lock as a critical section: re-entrant, because a change is
// announced under the lock and an observer may read the settings again.
#include <mutex>

#include "private/iGLIB_GlobalsMutex.h"

class iGLIB_GlobalsMutexWin32 : public iGLIB_GlobalsMutex {
public:
    void Lock() override { m_section.lock(); }
    void Unlock() override { m_section.unlock(); }

private:
    std::recursive_mutex m_section;
};
