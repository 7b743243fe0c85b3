#pragma once
// Critical sections, interlocked operations and Sleep.
//
// A CRITICAL_SECTION wraps a recursive pthread mutex kept inside the
// structure and records its owner and recursion count as Windows does, so
// that code may read how often the owner has entered it. A zero-filled
// CRITICAL_SECTION is not usable until InitializeCriticalSection has run.
#include "win32/Win32Types.h"

struct CRITICAL_SECTION {
    LONG LockCount;       // threads inside or waiting, less one (-1 when free)
    LONG RecursionCount;  // enters of the owner not yet matched by leaves
    HANDLE OwningThread;  // the owner's thread id, 0 when free
    ULONG_PTR SpinCount;
    alignas(8) unsigned char Mutex[48];  // the pthread mutex
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
// Leaving a section the caller does not own changes nothing.
void LeaveCriticalSection(LPCRITICAL_SECTION section);

// The recursion count as the calling thread sees it: the owner's count when
// the caller owns the section, else 0.
LONG PlatformCriticalSectionRecursionCount(const CRITICAL_SECTION* section);

// Interlocked operations are sequentially consistent and answer as Windows:
// Increment/Decrement the new value, Exchange/CompareExchange the old one.
inline LONG InterlockedIncrement(LONG volatile* target) { return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(LONG volatile* target) { return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(LONG volatile* target, LONG value)
{
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchangeAdd(LONG volatile* target, LONG value)
{
    return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand)
{
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value)
{
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange, PVOID comparand)
{
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

// Sleep(0) gives the rest of the time slice to another ready thread.
void Sleep(DWORD milliseconds);
#define INFINITE 0xFFFFFFFF
