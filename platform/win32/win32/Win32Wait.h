#pragma once
// Events, semaphores, waitable timers and waits for several objects.
//
// Events may be named; a name is known within this process only (two
// CreateEvent calls with one name give two handles of one event, the second
// with ERROR_ALREADY_EXISTS), except names of the "Global\" namespace: such
// an event is shared by every process of the product root (the file
// "<root>/run/<name>", waited for with a futex), keeps its state while its
// file exists and is waited for alone (WaitForSingleObject), never in a
// wait for several. Cross-process guards are lock files
// (Win32InstanceGuard.h). Semaphores and timers are unnamed: a name answers
// null with ERROR_NOT_SUPPORTED. There are no asynchronous procedure calls,
// so alertable waits never answer WAIT_IO_COMPLETION and timers take no
// completion routine. See docs/design.md, "Waits, threads and timers".
#include "win32/Win32Handle.h"
#include "win32/Win32Sync.h"
#include "win32/Win32Types.h"

struct SECURITY_ATTRIBUTES;

#define MAXIMUM_WAIT_OBJECTS 64
#define WAIT_ABANDONED_0 WAIT_ABANDONED
#define WAIT_IO_COMPLETION 0x000000C0L

HANDLE CreateEventW(SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
// The name is UTF-8 (the ANSI code page).
HANDLE CreateEventA(SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
#define EVENT_MODIFY_STATE 0x0002
#define EVENT_ALL_ACCESS 0x001F0003
// Opens a "Global\" event (null with ERROR_FILE_NOT_FOUND when none exists;
// other names answer ERROR_NOT_SUPPORTED).
HANDLE OpenEventW(DWORD access, BOOL inheritHandle, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// Releases every thread waiting for the event now and leaves it not signalled.
BOOL PulseEvent(HANDLE event);

// Fails with ERROR_INVALID_PARAMETER unless 0 <= initial <= maximum and
// maximum > 0.
HANDLE CreateSemaphoreW(SECURITY_ATTRIBUTES* attributes, LONG initialCount, LONG maximumCount, LPCWSTR name);
// Fails with ERROR_TOO_MANY_POSTS when the count would pass the maximum
// (the count is then unchanged), ERROR_INVALID_PARAMETER for a count below 1.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);

// A manual-reset timer stays signalled until it is set again; a
// synchronization timer releases one wait per expiry. Expiries that come
// while it is signalled are not counted.
HANDLE CreateWaitableTimerW(SECURITY_ATTRIBUTES* attributes, BOOL manualReset, LPCWSTR name);
typedef void (*PTIMERAPCROUTINE)(LPVOID argument, DWORD timerLowValue, DWORD timerHighValue);
// A negative due time is relative, in 100-nanosecond units; a positive one
// is an absolute FILETIME (UTC), turned into a delay from now when set. The
// period is in milliseconds, 0 for one expiry. Setting resets the signal. A
// completion routine is refused with ERROR_NOT_SUPPORTED; resume (waking
// the system) is ignored.
BOOL SetWaitableTimer(HANDLE timer, const LARGE_INTEGER* dueTime, LONG period, PTIMERAPCROUTINE completionRoutine,
                      LPVOID argument, BOOL resume);
// Stops further expiries; a signal already there stays.
BOOL CancelWaitableTimer(HANDLE timer);

// Waits for events, semaphores, timers and threads together (in a wait for
// several, mutexes, processes and other kinds answer WAIT_FAILED with
// ERROR_INVALID_HANDLE; WaitForSingleObjectEx takes any kind). At most
// MAXIMUM_WAIT_OBJECTS handles; with several ready the lowest index wins.
// A wait for all refuses one object given twice (ERROR_INVALID_PARAMETER).
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                               BOOL alertable);
DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL alertable);
