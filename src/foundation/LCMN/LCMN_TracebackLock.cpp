/*
 * Pairs one process-wide unnamed mutex with the id of the thread holding it. Wait stores the id
 * after acquiring, Release clears it before freeing, and Owner reads it atomically without taking
 * the mutex.
 */
#include "LCMN/LCMN_TracebackLock.h"

#include "LCMN/LCMN_Assert.h"
#include "win32/Windows.h"

LCMN_TracebackLock::LCMN_TracebackLock() : m_hMutex(CreateMutexW(nullptr, FALSE, nullptr)), m_owner(0)
{
    if (m_hMutex == nullptr) {
        LCMN_AssertionFailed(L"m_hMutex != 0", L"LCMN_StructuredException", 95);
    }
}

LCMN_TracebackLock::~LCMN_TracebackLock()
{
    if (m_hMutex != nullptr) {
        CloseHandle(m_hMutex);
    }
}

LCMN_TracebackLock& LCMN_TracebackLock::Instance()
{
    // Allocated and not deleted, so the lock stays usable while other statics are destroyed at
    // exit.
    static LCMN_TracebackLock* lock = new LCMN_TracebackLock();
    return *lock;
}

namespace {
[[maybe_unused]] LCMN_TracebackLock& g_tracebackLock = LCMN_TracebackLock::Instance();
}  // namespace

DWORD LCMN_TracebackLock::Wait(DWORD milliseconds)
{
    DWORD result = WaitForSingleObject(m_hMutex, milliseconds);
    // WAIT_ABANDONED also grants ownership: the previous holder ended without releasing, and this
    // caller must still call Release.
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
        __atomic_store_n(&m_owner, GetCurrentThreadId(), __ATOMIC_RELEASE);
    }
    return result;
}

bool LCMN_TracebackLock::Release()
{
    // The owner is cleared first: once the mutex is free another thread may
    // take it and set itself.
    DWORD owner = Owner();
    __atomic_store_n(&m_owner, 0, __ATOMIC_RELEASE);
    if (!ReleaseMutex(m_hMutex)) {
        __atomic_store_n(&m_owner, owner, __ATOMIC_RELEASE);
        return false;
    }
    return true;
}

DWORD LCMN_TracebackLock::Owner() const { return __atomic_load_n(&m_owner, __ATOMIC_ACQUIRE); }
