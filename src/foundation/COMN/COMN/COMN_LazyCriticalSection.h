#pragma once
#include <mutex>

// A critical section made on its first Enter, safely when several threads
// arrive together; usable from static initialisation on.
class COMN_LazyCriticalSection {
public:
    COMN_LazyCriticalSection() = default;
    ~COMN_LazyCriticalSection();
    COMN_LazyCriticalSection(const COMN_LazyCriticalSection&) = delete;
    COMN_LazyCriticalSection& operator=(const COMN_LazyCriticalSection&) = delete;

    void Enter();
    void Leave();
    bool IsInitialised() const { return m_section != nullptr; }

private:
    std::once_flag m_once;
    std::recursive_mutex* m_section = nullptr;
};
