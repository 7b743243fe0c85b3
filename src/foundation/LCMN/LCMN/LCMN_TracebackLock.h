#pragma once
// The process-wide lock of tracebacks: a mutex and the id of the thread
// that holds it, so that a thread that faults while writing a traceback
// can tell.
#include "win32/Win32Types.h"

class LCMN_TracebackLock {
public:
    LCMN_TracebackLock();
    ~LCMN_TracebackLock();
    LCMN_TracebackLock(const LCMN_TracebackLock&) = delete;
    LCMN_TracebackLock& operator=(const LCMN_TracebackLock&) = delete;

    // The process's one lock, made during static initialisation and kept
    // until the process ends.
    static LCMN_TracebackLock& Instance();

    // WAIT_OBJECT_0 or WAIT_ABANDONED when taken, else WAIT_TIMEOUT or WAIT_FAILED.
    DWORD Wait(DWORD milliseconds);
    bool Release();
    // The holder's thread id, 0 when free.
    DWORD Owner() const;

private:
    HANDLE m_hMutex;
    DWORD volatile m_owner;
};
