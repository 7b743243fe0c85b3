#pragma once
// Threads and thread-local storage.
//
// A thread is a detached POSIX thread with an alternate signal stack (so
// that its stack overflow reaches the crash report); its handle is
// signalled when its routine has returned. An exception that leaves the
// routine ends the process through the crash report, as on Windows.
//
// Suspension: Linux cannot stop a running thread from outside, so a thread
// is held only at points of its own: before its routine while it was
// created suspended, and where it suspends itself. The suspend count works
// as a counting semaphore: a ResumeThread that comes before the thread has
// suspended itself is kept, and the suspension then returns at once. Another
// thread may raise the count only while the thread is held (ERROR_NOT_SUPPORTED
// otherwise); a thread not started here cannot suspend itself.
// See docs/design.md, "Waits, threads and timers".
#include <cstdint>

#include "win32/Win32Types.h"

#define CREATE_SUSPENDED 0x00000004
#define STILL_ACTIVE 259

typedef unsigned (*_beginthreadex_proc_type)(void* argument);
// Starts the routine on a new thread (held when initFlag has
// CREATE_SUSPENDED) and answers its handle (close it with CloseHandle) and
// id, or 0 with errno and the last error set. A stack size of 0 takes the
// system's default. The security argument must be null.
uintptr_t _beginthreadex(void* security, unsigned stackSize, _beginthreadex_proc_type startAddress, void* argument,
                         unsigned initFlag, unsigned* threadId);

// The previous suspend count (0: the thread was running), or (DWORD)-1.
DWORD ResumeThread(HANDLE thread);
DWORD SuspendThread(HANDLE thread);
// STILL_ACTIVE until the routine has returned, then its result.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

// Priority levels of a thread. A level is the thread's nice value: idle 19,
// lowest 10, below normal 5, normal 0, above normal -5, highest -10, time
// critical -20. Raising a thread above normal needs the right to (root or
// CAP_SYS_NICE): ERROR_ACCESS_DENIED otherwise. Any other level is
// ERROR_INVALID_PARAMETER.
#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF
BOOL SetThreadPriority(HANDLE thread, int level);
// The level whose nice value is nearest the thread's, or
// THREAD_PRIORITY_ERROR_RETURN.
int GetThreadPriority(HANDLE thread);

#define TLS_OUT_OF_INDEXES 0xFFFFFFFF
#define TLS_MINIMUM_AVAILABLE 64
// Slots answer null in every thread until set; TlsGetValue sets the last
// error to ERROR_SUCCESS when it succeeds, so that a stored null can be told
// from a failure (ERROR_INVALID_PARAMETER for an index not allocated).
DWORD TlsAlloc();
BOOL TlsFree(DWORD index);
LPVOID TlsGetValue(DWORD index);
BOOL TlsSetValue(DWORD index, LPVOID value);
