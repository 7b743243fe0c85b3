/*
 * Follows a thread from construction to exit: the start handshake, the Initialize, Run and
 * Finalize steps, the states between them, suspension and waiting for a state. One subclass
 * returns chosen results and records which steps ran, another records what the new thread saw
 * while its starter was waiting. Where the order of two threads matters, the tests wait for an
 * event, a state or a thread asleep in a given system call, not for a fixed delay. The thread
 * works on its object, so a test waits on the handle before the object goes out of scope.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "LTHR/LTHR_Functions.h"
#include "LTHR/LTHR_ManualResetEventSemaphore.h"
#include "LTHR/LTHR_Thread.h"
#include "testsupport/Await.h"
#include "testsupport/TestSupport.h"
#include "win32/Windows.h"

namespace {

// Gives STILL_ACTIVE while the thread has not ended, so the result of a step can be read only
// after Finish.
DWORD ExitCode(HANDLE thread)
{
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    return code;
}

// A thread whose steps answer what it is told and leave a trace.
class StepThread : public LTHR_Thread {
public:
    StepThread(int initialize, int run, int finalize, bool suspendAfterInitialize = false,
               bool suspendAfterRun = false)
        : LTHR_Thread(suspendAfterInitialize, suspendAfterRun),
          m_results{initialize, run, finalize}
    {
    }

    // Written by the new thread without a lock, so the tests read it only after Finish.
    std::string trace;
    // While set, Run waits for the release event first.
    LTHR_ManualResetEventSemaphore* holdRun = nullptr;

protected:
    int Initialize() override
    {
        trace += "I";
        return m_results[0];
    }
    int Run() override
    {
        trace += "R";
        if (holdRun != nullptr) {
            holdRun->Wait(INFINITE);
        }
        return m_results[1];
    }
    int Finalize() override
    {
        trace += "F";
        return m_results[2];
    }

private:
    int m_results[3];
};

// WaitForState ends at any change; wait on until the state is there.
void AwaitState(LTHR_Thread& thread, DWORD state)
{
    // Looks before it waits, so a state already reached costs no wait. A state the thread merely
    // passes through can be gone before the next look; this suits states in which the thread is
    // held.
    while (thread.GetState() != state) {
        ASSERT_EQ(thread.WaitForState(state, 10000), 0u) << "waiting for " << state;
    }
}

// The handle is signalled when the thread itself has ended, so its exit code and trace are final
// afterwards.
void Finish(LTHR_ThreadBase& thread)
{
    ASSERT_EQ(WaitForSingleObject(thread.GetHandle(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
}

}  // namespace

TEST(LTHR_Thread, StepsStopAtTheFirstNonZeroResult)
{
    struct Case {
        int initialize, run, finalize;
        const char* trace;
        DWORD exitCode;
        DWORD state;
    };
    // A non-zero result skips the later steps and becomes the exit code: {0, 3, 0} leaves the
    // trace IR, exit code 3 and kFailed. A failing Finalize has still run, so its trace is the
    // full IRF, and -1 comes back as the unsigned 4294967295.
    const Case cases[] = {
        {0, 0, 0, "IRF", 0, LTHR_Thread::kFinished},
        {7, 0, 0, "I", 7, LTHR_Thread::kFailed},
        {0, 3, 0, "IR", 3, LTHR_Thread::kFailed},
        {0, 0, 5, "IRF", 5, LTHR_Thread::kFailed},
        {0, -1, 0, "IR", static_cast<DWORD>(-1), LTHR_Thread::kFailed},
    };
    for (const Case& c : cases) {
        StepThread thread(c.initialize, c.run, c.finalize);
        // Before Start there is no thread yet, hence no valid handle and the id 0.
        EXPECT_EQ(thread.GetState(), LTHR_Thread::kConstructed);
        EXPECT_FALSE(thread.IsValid());
        EXPECT_EQ(thread.GetThreadId(), 0u);
        ASSERT_EQ(thread.Start(0), 0);
        Finish(thread);
        EXPECT_EQ(thread.trace, c.trace) << c.trace;
        EXPECT_EQ(ExitCode(thread.GetHandle()), c.exitCode) << c.trace;
        EXPECT_EQ(thread.GetState(), c.state) << c.trace;
    }
}

namespace {

// Made by the thread that starts it, which must wait in the start until
// the new thread's OnThreadStarted has ended: that ends only once the
// starter sleeps.
class HandShake : public LTHR_ThreadBase {
public:
    explicit HandShake(int mode, DWORD parameter = 0)
        : LTHR_ThreadBase(mode, parameter), m_starter(static_cast<long>(::syscall(SYS_gettid)))
    {
    }
    // Set last in OnThreadStarted: whoever reads true here also sees the two plain fields below,
    // which were written before it.
    std::atomic<bool> started{false};
    DWORD seenParameter = 0;
    DWORD seenId = 0;

protected:
    void OnThreadStarted() override
    {
        // A blocked starter may be found in any of these calls. If Start came back without
        // waiting, the starter would still read false in started.
        testsupport::AwaitThreadSleepingIn(m_starter, {SYS_futex, SYS_poll, SYS_ppoll});
        seenParameter = GetParameter();
        seenId = LTHR_GetCurrentThreadId();
        started = true;
    }
    int Run() override { return 0; }

private:
    long m_starter;
};

}  // namespace

TEST(LTHR_ThreadBase, StartReturnsAfterTheThreadHasStarted)
{
    HandShake thread(1);
    ASSERT_EQ(thread.Start(11), 0);
    EXPECT_TRUE(thread.started);
    EXPECT_TRUE(thread.IsStarted());
    EXPECT_EQ(thread.seenParameter, 11u);
    EXPECT_EQ(thread.seenId, thread.GetThreadId());
    EXPECT_NE(thread.GetThreadId(), LTHR_GetCurrentThreadId());
    Finish(thread);
    // Refused even though the first run is over.
    EXPECT_EQ(thread.Start(12), -1);  // once only
}

TEST(LTHR_ThreadBase, AThreadCreatedByTheConstructorKeepsItsParameter)
{
    // With mode 0 the constructor creates the thread, so handle and id are there at once, but
    // OnThreadStarted has not run. The thread keeps the 21 given here, and the 99 passed to Start
    // has no effect.
    HandShake thread(0, 21);
    EXPECT_TRUE(thread.IsValid());
    EXPECT_NE(thread.GetThreadId(), 0u);
    EXPECT_FALSE(thread.started);
    ASSERT_EQ(thread.Start(99), 0);
    EXPECT_EQ(thread.seenParameter, 21u);
    Finish(thread);
}

TEST(LTHR_ThreadBase, AThreadSuspendedTwiceBeforeStartIsNotStarted)
{
    HandShake thread(0);
    // SuspendThread returns the count before the call: 1 means the thread was created suspended,
    // and now the count is 2. Start takes it down to 1 only, so the thread stays put and Start
    // gives -1. The Resume further down finds that 1 and lets the thread run.
    ASSERT_EQ(SuspendThread(thread.GetHandle()), 1u);
    EXPECT_EQ(thread.Start(0), -1);
    EXPECT_FALSE(thread.started);
    EXPECT_FALSE(thread.IsStarted());
    EXPECT_EQ(ExitCode(thread.GetHandle()), static_cast<DWORD>(STILL_ACTIVE));
    // Let it go, so that it ends before the object does.
    EXPECT_EQ(thread.Resume(), 1u);
    Finish(thread);
}

TEST(LTHR_Thread, SuspensionsHoldTheThreadUntilResumed)
{
    struct Case {
        bool afterInitialize;
        bool afterRun;
        DWORD held;
        DWORD next;
    };
    // Each case pairs the state in which the thread is held with the one that would follow if it
    // were not.
    const Case cases[] = {
        {true, false, LTHR_Thread::kSuspendedAfterInitialize, LTHR_Thread::kRunning},
        {false, true, LTHR_Thread::kSuspendedAfterRun, LTHR_Thread::kFinalizing},
    };
    for (const Case& c : cases) {
        StepThread thread(0, 0, 0, c.afterInitialize, c.afterRun);
        ASSERT_EQ(thread.Start(0), 0);
        AwaitState(thread, c.held);
        // Held: the next state does not come by itself.
        EXPECT_EQ(thread.WaitForState(c.next, 100), static_cast<DWORD>(WAIT_TIMEOUT));
        thread.Resume();
        Finish(thread);
        EXPECT_EQ(thread.GetState(), LTHR_Thread::kFinished);
        EXPECT_EQ(thread.trace, "IRF");
    }
}

// The owner resumes as soon as it sees the held state, which is often
// before the thread has held itself: that resume must not be lost.
TEST(LTHR_Thread, AResumeRightAfterTheHeldStateIsNotLost)
{
    // The race shows only in some rounds, so there are 200, each passing both places where the
    // thread is held.
    for (int i = 0; i < 200; ++i) {
        StepThread thread(0, 0, 0, true, true);
        ASSERT_EQ(thread.Start(0), 0);
        AwaitState(thread, LTHR_Thread::kSuspendedAfterInitialize);
        thread.Resume();
        AwaitState(thread, LTHR_Thread::kSuspendedAfterRun);
        thread.Resume();
        Finish(thread);
        ASSERT_EQ(thread.GetState(), LTHR_Thread::kFinished) << i;
    }
}

TEST(LTHR_Thread, WaitForStateWaitsForOneChangeOnly)
{
    LTHR_ManualResetEventSemaphore release;
    StepThread thread(0, 0, 0);
    // Set before Start, so that the new thread is sure to see it; Run then stays in kRunning until
    // the release.
    thread.holdRun = &release;
    ASSERT_EQ(thread.Start(0), 0);
    AwaitState(thread, LTHR_Thread::kRunning);
    // No change within the time.
    EXPECT_EQ(thread.WaitForState(LTHR_Thread::kSuspendedAfterInitialize, 100), static_cast<DWORD>(WAIT_TIMEOUT));

    // Setting the current state again wakes nobody; the next real change
    // (to the state after Run) ends the wait with 0 although it is not the
    // state waited for.
    std::atomic<long> waiter{0};
    std::atomic<bool> secondWait{false};
    // Neither 0 nor WAIT_TIMEOUT, so a result the watcher did not write cannot pass for a real
    // one.
    DWORD sameState = 1;
    DWORD otherState = 1;
    std::thread watcher([&] {
        waiter = static_cast<long>(LTHR_GetCurrentThreadId());
        // The SetState below is meant to fall within these 200 ms; if it woke the watcher, this
        // wait would end with 0 instead of the timeout.
        sameState = thread.WaitForState(LTHR_Thread::kSuspendedAfterInitialize, 200);
        secondWait = true;
        otherState = thread.WaitForState(LTHR_Thread::kSuspendedAfterInitialize, 60000);
    });
    ASSERT_TRUE(testsupport::AwaitCondition([&] { return waiter != 0; }));
    ASSERT_TRUE(testsupport::AwaitThreadSleepingIn(waiter, {SYS_futex}));
    EXPECT_TRUE(thread.SetState(LTHR_Thread::kRunning));
    ASSERT_TRUE(testsupport::AwaitCondition([&] { return secondWait.load(); }));
    // The flag is raised just before the second wait begins, so the watcher must also be seen
    // asleep. A release before that could let the change pass unnoticed.
    ASSERT_TRUE(testsupport::AwaitThreadSleepingIn(waiter, {SYS_futex}));
    release.Set();
    watcher.join();
    EXPECT_EQ(sameState, static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(otherState, 0u);
    EXPECT_NE(thread.GetState(), LTHR_Thread::kSuspendedAfterInitialize);
    Finish(thread);
}

// Reading the state takes no wake-up from other waiters.
TEST(LTHR_Thread, ReadersAndSeveralWaitersSeeEveryChange)
{
    LTHR_ManualResetEventSemaphore release;
    StepThread thread(0, 0, 0);
    thread.holdRun = &release;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            thread.GetState();
        }
    });
    std::vector<std::thread> waiters;
    std::atomic<int> reached{0};
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            // Any change ends the wait, so each waiter goes round until the last state. One whose
            // wake-up was lost times out and is missing from the count.
            while (thread.GetState() != LTHR_Thread::kFinished) {
                if (thread.WaitForState(LTHR_Thread::kFinished, 10000) == static_cast<DWORD>(WAIT_TIMEOUT)) {
                    return;
                }
            }
            ++reached;
        });
    }
    ASSERT_EQ(thread.Start(0), 0);
    release.Set();
    for (auto& waiter : waiters) {
        waiter.join();
    }
    stop = true;
    reader.join();
    EXPECT_EQ(reached, 3);
    Finish(thread);
}

TEST(LTHR_Thread, AnExceptionLeavingAStepIsShownAndReachesTheCrashReport)
{
    // The exception ends the whole process with SIGABRT, so it is thrown in a child. The line
    // printed by OnThreadException shows that the hook ran before that.
    auto result = testsupport::RunChild({LTHR_PROBE, "thread-exception"});
    EXPECT_EQ(result.output, "OnThreadException in state 2048\n");
    EXPECT_EQ(result.signal, SIGABRT);
}
