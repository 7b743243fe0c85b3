/*
 * Builds critical sections on recursive pthread mutexes kept inside the CRITICAL_SECTION itself,
 * and Sleep on nanosleep. The mutex does the locking; owner, recursion count and lock count are
 * bookkeeping beside it, updated in Taken once the mutex is won and taken back in
 * LeaveCriticalSection before it is released. A section must be initialized before use and deleted
 * only when nobody holds it.
 */
#include "win32/Win32Sync.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "win32/Win32Process.h"

namespace {

static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::Mutex), "mutex storage too small");

pthread_mutex_t* MutexOf(LPCRITICAL_SECTION section) { return reinterpret_cast<pthread_mutex_t*>(section->Mutex); }

HANDLE ThreadTag(DWORD id) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(id)); }

// Owner and count are read by other threads (to learn whether they own the
// section), so they change through atomic stores.
HANDLE Owner(const CRITICAL_SECTION* section) { return __atomic_load_n(&section->OwningThread, __ATOMIC_ACQUIRE); }

// Runs with the mutex held, so one thread at a time changes owner and count; entering again stores
// the same owner and raises the count.
void Taken(LPCRITICAL_SECTION section)
{
    __atomic_store_n(&section->OwningThread, ThreadTag(GetCurrentThreadId()), __ATOMIC_RELEASE);
    __atomic_add_fetch(&section->RecursionCount, 1, __ATOMIC_RELAXED);
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section)
{
    section->LockCount = -1;
    section->RecursionCount = 0;
    section->OwningThread = nullptr;
    section->SpinCount = 0;
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(MutexOf(section), &attributes);
    pthread_mutexattr_destroy(&attributes);
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount)
{
    InitializeCriticalSection(section);
    section->SpinCount = spinCount;
    return TRUE;
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_destroy(MutexOf(section)); }

void EnterCriticalSection(LPCRITICAL_SECTION section)
{
    // Counted before the wait, so waiters show up too: starting from -1 when free, one owner and
    // two waiters make 2.
    __atomic_add_fetch(&section->LockCount, 1, __ATOMIC_RELAXED);
    pthread_mutex_lock(MutexOf(section));
    Taken(section);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section)
{
    if (pthread_mutex_trylock(MutexOf(section)) != 0) {
        return FALSE;
    }
    // Counted only once the mutex is won; a failed try leaves no trace.
    __atomic_add_fetch(&section->LockCount, 1, __ATOMIC_RELAXED);
    Taken(section);
    return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section)
{
    if (Owner(section) != ThreadTag(GetCurrentThreadId())) {
        return;
    }
    if (__atomic_sub_fetch(&section->RecursionCount, 1, __ATOMIC_RELAXED) == 0) {
        // The owner is cleared before the unlock; done later, it could wipe out the tag of the
        // thread that entered next.
        __atomic_store_n(&section->OwningThread, nullptr, __ATOMIC_RELEASE);
    }
    __atomic_sub_fetch(&section->LockCount, 1, __ATOMIC_RELAXED);
    pthread_mutex_unlock(MutexOf(section));
}

LONG PlatformCriticalSectionRecursionCount(const CRITICAL_SECTION* section)
{
    if (Owner(section) != ThreadTag(GetCurrentThreadId())) {
        return 0;
    }
    return __atomic_load_n(&section->RecursionCount, __ATOMIC_RELAXED);
}

void Sleep(DWORD milliseconds)
{
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    if (milliseconds == INFINITE) {
        for (;;) {
            pause();
        }
    }
    struct timespec remaining = {static_cast<time_t>(milliseconds / 1000),
                                 static_cast<long>(milliseconds % 1000) * 1000000L};
    // An interrupted nanosleep writes the time left into remaining, so the loop sleeps just the
    // rest.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}
