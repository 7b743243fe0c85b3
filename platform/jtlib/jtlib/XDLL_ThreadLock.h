#pragma once
// The job-ticket library's own lock: every library call holds it while it
// works on the library's documents and tables. It is re-entrant for its
// owner and usable from static initialisation on (constant-initialised).
#include <atomic>
#include <cstdint>
#include <mutex>

class XDLL_ThreadLock {
public:
    constexpr XDLL_ThreadLock() = default;
    XDLL_ThreadLock(const XDLL_ThreadLock&) = delete;
    XDLL_ThreadLock& operator=(const XDLL_ThreadLock&) = delete;

    void Enter();
    // Leaves one enter of the calling thread; answers false, changing
    // nothing, when the calling thread does not hold the lock.
    bool Leave();
    // How many enters of the calling thread are not yet matched by leaves
    // (0 while another thread holds it).
    int32_t GetRecursionCount() const;

private:
    static uintptr_t CurrentThreadToken();

    std::mutex m_mutex;
    std::atomic<uintptr_t> m_owner{0};
    int32_t m_depth = 0;  // written only by the owner
};

class XDLL_ThreadLockGuard {
public:
    explicit XDLL_ThreadLockGuard(XDLL_ThreadLock& lock) : m_lock(lock) { m_lock.Enter(); }
    ~XDLL_ThreadLockGuard() { m_lock.Leave(); }
    XDLL_ThreadLockGuard(const XDLL_ThreadLockGuard&) = delete;
    XDLL_ThreadLockGuard& operator=(const XDLL_ThreadLockGuard&) = delete;

private:
    XDLL_ThreadLock& m_lock;
};

extern XDLL_ThreadLock XDLL_PDFLibraryThreadLock;
