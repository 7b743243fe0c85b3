#pragma once
// A thread whose progress through its steps is published as a run state
// that other threads can wait for. It may hold itself after Initialize or
// after Run until another thread resumes it; a resume that comes before it
// has held itself is kept, so none is lost.
#include <condition_variable>

#include "LCMN/LCMN_CriticalSection.h"
#include "LTHR/LTHR_ThreadBase.h"

class LTHR_Thread : public LTHR_ThreadBase {
public:
    // Run states, one at a time.
    static constexpr DWORD kConstructed = 0;
    static constexpr DWORD kInitializing = 2;
    static constexpr DWORD kSuspendedAfterInitialize = 4;
    static constexpr DWORD kRunning = 8;
    static constexpr DWORD kSuspendedAfterRun = 16;
    static constexpr DWORD kFinalizing = 32;
    static constexpr DWORD kFinished = 256;
    static constexpr DWORD kFailed = 512;
    static constexpr DWORD kException = 2048;

    LTHR_Thread(bool suspendAfterInitialize, bool suspendAfterRun);
    ~LTHR_Thread() override;

    // Stores the state and wakes the threads waiting for a change; a state
    // equal to the current one changes nothing.
    bool SetState(DWORD state);
    DWORD GetState();
    // 0 when the state is there now, or when a change came within the time
    // (the state asked for or another one: read GetState); WAIT_TIMEOUT when
    // none came. It waits for one change at most.
    DWORD WaitForState(DWORD state, DWORD milliseconds);
    // Holds the calling thread, which must be this one, until resumed.
    DWORD Suspend();

protected:
    int RunThread() override;

private:
    // Holds the thread first when asked to, then runs the step.
    int HoldThenStep(bool hold, DWORD heldState, DWORD stepState, int (LTHR_ThreadBase::*step)());

    LCMN_CriticalSection m_stateLock;
    DWORD m_state;
    // Counts the changes, so that a waiter knows whether one came since it
    // looked; reading the state takes nothing from other waiters.
    unsigned long m_changes;
    std::condition_variable_any m_stateChanged;
    bool m_suspendAfterInitialize;
    bool m_suspendAfterRun;
};
