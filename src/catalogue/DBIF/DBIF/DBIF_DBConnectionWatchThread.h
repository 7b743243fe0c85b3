#pragma once
// The process's watchdog of connection takings: each taking signals its
// start and its end. When a taking lasts longer than
// "ConnectionAcquisitionTimeOut" milliseconds the process ends with exit
// code 1 ("Hung connection detected, exiting process"); 0 means no limit.
// A taking never waits for the watchdog: its start wakes the thread only
// when the thread is idle, its end wakes nothing. The thread looks again at
// the deadline of the taking under way, or a period later when none is, and
// goes idle after a whole period without a taking.
#include "LCMN/LCMN_CriticalSection.h"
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

    // One taking: BeginTaking, the work, EndTaking.
    void BeginTaking();
    void EndTaking();

    DWORD GetTimeout() const { return m_timeout; }
    // How often the thread was woken from idle by a taking's start.
    unsigned long GetWakeCount() const;

protected:
    int Initialize() override;
    int Run() override;

    // How long the start waits for each change of the new thread's state,
    // in milliseconds.
    DWORD m_startWait;

private:
    // Watches the takings from a wake until none is under way.
    void Watch();
    // Ends the process for a taking past its deadline.
    void EndHungProcess();

    DWORD m_timeout;
    // Set by a taking's start while the thread is idle.
    LTHR_ManualResetEventSemaphore m_started;
    mutable LCMN_CriticalSection m_lock;
    // Under m_lock: the takings under way and begun in all, since when the
    // one watched runs (never before its own start), whether the thread
    // watches, how often a start woke it.
    unsigned long m_takings;
    unsigned long m_begun;
    DWORD m_since;
    bool m_watching;
    unsigned long m_wakes;
};
