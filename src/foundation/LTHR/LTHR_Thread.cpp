/*
 * Runs a thread's steps and publishes each one as a run state. RunThread executes in the new
 * thread and reports through SetState, while other threads read the state or block in
 * WaitForState; m_stateLock guards both the state and its change counter. A non-zero result skips
 * the remaining steps and ends in kFailed, an exception in kException.
 */
#include "LTHR/LTHR_Thread.h"

#include <chrono>

#include "LCMN/LCMN_CriticalSectionLock.h"
#include "win32/Win32Thread.h"
#include "win32/Win32Wait.h"

namespace {

// The state lock in the shape the condition variable takes.
class SectionLockable {
public:
    explicit SectionLockable(LCMN_CriticalSection& section) : m_section(section) {}
    void lock() { m_section.Enter(); }
    void unlock() { m_section.Leave(); }

private:
    LCMN_CriticalSection& m_section;
};

}  // namespace

LTHR_Thread::LTHR_Thread(bool suspendAfterInitialize, bool suspendAfterRun)
    : LTHR_ThreadBase(1, 0),
      m_state(kConstructed),
      m_changes(0),
      m_suspendAfterInitialize(suspendAfterInitialize),
      m_suspendAfterRun(suspendAfterRun)
{
}

LTHR_Thread::~LTHR_Thread() = default;

bool LTHR_Thread::SetState(DWORD state)
{
    LCMN_CriticalSectionLock lock(m_stateLock);
    if (state == m_state) {
        return true;
    }
    m_state = state;
    ++m_changes;
    m_stateChanged.notify_all();
    return true;
}

DWORD LTHR_Thread::GetState()
{
    LCMN_CriticalSectionLock lock(m_stateLock);
    return m_state;
}

DWORD LTHR_Thread::WaitForState(DWORD state, DWORD milliseconds)
{
    SectionLockable section(m_stateLock);
    std::unique_lock<SectionLockable> lock(section);
    if (m_state == state) {
        return 0;
    }
    // The counter is compared, not the state, so a state that changes and changes back still
    // counts. A caller asking for kFinalizing during kInitializing is released by the change to
    // kRunning. The predicate also filters out spurious wake-ups.
    unsigned long seen = m_changes;
    auto changed = [&] { return m_changes != seen; };
    bool came = true;
    // INFINITE is the largest DWORD; taken as a number of milliseconds it would end after about
    // 49.7 days.
    if (milliseconds == INFINITE) {
        m_stateChanged.wait(lock, changed);
    } else {
        came = m_stateChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), changed);
    }
    if (!came) {
        return WAIT_TIMEOUT;
    }
    return m_state == state ? 0 : WAIT_OBJECT_0;
}

DWORD LTHR_Thread::Suspend() { return SuspendThread(GetHandle()); }

int LTHR_Thread::HoldThenStep(bool hold, DWORD heldState, DWORD stepState, int (LTHR_ThreadBase::*step)())
{
    if (hold) {
        SetState(heldState);
        Suspend();
    }
    SetState(stepState);
    // The call through the member pointer is still virtual, so the most derived override runs.
    return (this->*step)();
}

int LTHR_Thread::RunThread()
{
    try {
        SetState(kInitializing);
        int result = Initialize();
        if (result == 0) {
            result = HoldThenStep(m_suspendAfterInitialize, kSuspendedAfterInitialize, kRunning, &LTHR_Thread::Run);
        }
        if (result == 0) {
            result = HoldThenStep(m_suspendAfterRun, kSuspendedAfterRun, kFinalizing, &LTHR_Thread::Finalize);
        }
        // Published before the thread has ended: a waiter that needs the thread gone must wait on
        // its handle.
        SetState(result == 0 ? kFinished : kFailed);
        return result;
    } catch (...) {
        SetState(kException);
        // Passed on so that LTHR_ThreadProc can call OnThreadException.
        throw;
    }
}
