#pragma once
// A critical section, re-entrant for its owner, in 12 bytes: for objects a
// task keeps by the hundred thousand (each file's information carries one),
// where LCMN_CriticalSection's 80 bytes would outweigh the object. A word
// that a waiting thread sleeps on (0 free, 1 held, 2 held with a thread
// waiting), the owner's thread id and its depth. Taking a free one and leaving one no
// thread waits for make no system call; neither the constructor nor the
// destructor does any work.
#include <atomic>
#include <cstdint>

class LCMN_SmallCriticalSection {
public:
    LCMN_SmallCriticalSection() = default;
    LCMN_SmallCriticalSection(const LCMN_SmallCriticalSection&) = delete;
    LCMN_SmallCriticalSection& operator=(const LCMN_SmallCriticalSection&) = delete;

    void Enter();
    // Leaving a section the caller does not own changes nothing.
    void Leave();
    // How many enters of the calling thread are not yet matched by leaves
    // (0 when another thread or none owns it).
    int32_t GetRecursionCount() const;

private:
    std::atomic<uint32_t> m_word{0};
    std::atomic<uint32_t> m_owner{0};  // the thread id, 0 when free
    int32_t m_depth = 0;               // written by the owner only
};
