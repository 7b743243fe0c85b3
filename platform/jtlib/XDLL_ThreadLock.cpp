/*
 * A lock that its owning thread may enter repeatedly, built from a mutex, the owner's token and a
 * depth. Only the owner changes the depth, and each Enter needs its own Leave.
 */
#include "jtlib/XDLL_ThreadLock.h"

constinit XDLL_ThreadLock XDLL_PDFLibraryThreadLock;

uintptr_t XDLL_ThreadLock::CurrentThreadToken()
{
    // The address of a thread-local object is unique among live threads and
    // never zero.
    static thread_local char token;
    return reinterpret_cast<uintptr_t>(&token);
}

void XDLL_ThreadLock::Enter()
{
    const uintptr_t self = CurrentThreadToken();
    // Only this thread ever stores its own token, so a match cannot be out of date.
    if (m_owner.load(std::memory_order_acquire) == self) {
        ++m_depth;
        return;
    }
    m_mutex.lock();
    m_owner.store(self, std::memory_order_release);
    m_depth = 1;
}

bool XDLL_ThreadLock::Leave()
{
    if (m_owner.load(std::memory_order_acquire) != CurrentThreadToken()) {
        return false;
    }
    if (--m_depth == 0) {
        // The owner is cleared before unlocking; afterwards it could wipe out the next owner's
        // token.
        m_owner.store(0, std::memory_order_release);
        m_mutex.unlock();
    }
    return true;
}

int32_t XDLL_ThreadLock::GetRecursionCount() const
{
    return m_owner.load(std::memory_order_acquire) == CurrentThreadToken() ? m_depth : 0;
}
