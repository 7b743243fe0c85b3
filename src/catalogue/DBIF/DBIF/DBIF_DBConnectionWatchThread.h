#pragma once
// The process's watchdog of connection takings: each taking signals the
// start, the connection and, after the watchdog's answer, goes on. When a
// taking lasts longer than "ConnectionAcquisitionTimeOut" milliseconds the
// process ends with exit code 1 ("Hung connection detected, exiting
// process"); 0 means no limit.
#include "LTHR/LTHR_ManualResetEventSemaphore.h"
#include "LTHR/LTHR_Thread.h"

class DBIF_DBConnectionWatchThread : public LTHR_Thread {
public:
    DBIF_DBConnectionWatchThread();
    ~DBIF_DBConnectionWatchThread() override;

    // The process's watchdog (never destroyed: its thread runs to the end).
    static DBIF_DBConnectionWatchThread& Instance();

    // Starts the thread when it does not run yet; false when it did not
    // reach its loop within the waits.
    bool EnsureStarted();

    // One taking: BeginCycle, the work, EndTaking, then WaitCycleDone.
    void BeginCycle();
    void EndTaking();
    void WaitCycleDone();

    DWORD GetTimeout() const { return m_timeout; }

protected:
    int Initialize() override;
    int Run() override;

    // How long the start waits for each change of the new thread's state,
    // in milliseconds.
    DWORD m_startWait;

private:
    DWORD m_timeout;
    LTHR_ManualResetEventSemaphore m_started;
    LTHR_ManualResetEventSemaphore m_acquired;
    LTHR_ManualResetEventSemaphore m_cycleDone;
};
