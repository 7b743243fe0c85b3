/*
 * A recursive lock made of one atomic word, with the owner's thread id and a depth beside it.
 * Enter first tries to turn the word from free to held, and sleeps on it only when that fails.
 * Leave frees the word at the outermost level and wakes one sleeper if the word was marked
 * awaited; from a thread that is not the owner it does nothing.
 */
#include "LCMN/LCMN_SmallCriticalSection.h"

#include "win32/Win32Process.h"

namespace {

enum : uint32_t { kFree = 0, kHeld = 1, kHeldAndAwaited = 2 };

}  // namespace

void LCMN_SmallCriticalSection::Enter()
{
    const uint32_t self = GetCurrentThreadId();
    // Only this thread ever stores its own id, so a relaxed read cannot match by mistake.
    if (m_owner.load(std::memory_order_relaxed) == self) {
        ++m_depth;
        return;
    }
    uint32_t seen = kFree;
    if (!m_word.compare_exchange_strong(seen, kHeld, std::memory_order_acquire, std::memory_order_relaxed)) {
        // Marked awaited before sleeping, so that the holder's leave wakes
        // a sleeper; whoever takes it this way leaves it marked (at worst
        // one wake too many).
        if (seen != kHeldAndAwaited) {
            seen = m_word.exchange(kHeldAndAwaited, std::memory_order_acquire);
        }
        while (seen != kFree) {
            m_word.wait(kHeldAndAwaited, std::memory_order_relaxed);
            seen = m_word.exchange(kHeldAndAwaited, std::memory_order_acquire);
        }
    }
    m_owner.store(self, std::memory_order_relaxed);
    m_depth = 1;
}

void LCMN_SmallCriticalSection::Leave()
{
    if (m_owner.load(std::memory_order_relaxed) != GetCurrentThreadId()) {
        return;
    }
    if (--m_depth > 0) {
        return;
    }
    // Cleared before the word is freed, since afterwards the next holder may already have stored
    // its id here.
    m_owner.store(0, std::memory_order_relaxed);
    if (m_word.exchange(kFree, std::memory_order_release) == kHeldAndAwaited) {
        m_word.notify_one();
    }
}

int32_t LCMN_SmallCriticalSection::GetRecursionCount() const
{
    return m_owner.load(std::memory_order_relaxed) == GetCurrentThreadId() ? m_depth : 0;
}
