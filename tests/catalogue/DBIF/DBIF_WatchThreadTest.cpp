#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "DBIF/DBIF_DBConnectionWatchThread.h"
#include "private/iDBIF_Settings.h"
#include "testsupport/RegistryTestStore.h"

namespace {

// The start's wait for a change of state of the new thread; far longer
// than any start takes.
constexpr DWORD kLongStartWait = 60000;

// A watchdog whose starter runs last: when the new thread has started it
// gives the starter the idle scheduling class, so on their one shared
// processor the thread goes through Initialize into its loop before the
// starter wakes from the start's hand-shake.
class LateStarterWatchThread : public DBIF_DBConnectionWatchThread {
public:
    explicit LateStarterWatchThread(pid_t starter) : m_starter(starter) { m_startWait = kLongStartWait; }

protected:
    void OnThreadStarted() override
    {
        sched_param none{};
        sched_setscheduler(m_starter, SCHED_IDLE, &none);
        DBIF_DBConnectionWatchThread::OnThreadStarted();
    }

private:
    pid_t m_starter;
};

TEST(DBIF_WatchThread, StartReturnsOnceTheLoopRuns)
{
    RegistryTestStore store;
    // Initialize reads the timeout; read once here, it is there with its
    // comment, so that Initialize only reads and never waits for a disk.
    EXPECT_EQ(iDBIF_Settings::ConnectionAcquisitionTimeOut(), 60000u);
    bool started = false;
    DWORD state = 0;
    DWORD timeout = 0;
    std::chrono::steady_clock::duration took{};
    // A thread of the test's own starts it: it keeps the idle class.
    std::thread starter([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        pthread_setaffinity_np(pthread_self(), sizeof(one), &one);
        // Like the process's watchdog, its thread runs to the end of the
        // process, so the object is never destroyed.
        auto* watchdog = new LateStarterWatchThread(static_cast<pid_t>(syscall(SYS_gettid)));
        auto begin = std::chrono::steady_clock::now();
        started = watchdog->EnsureStarted();
        took = std::chrono::steady_clock::now() - begin;
        state = watchdog->GetState();
        timeout = watchdog->GetTimeout();
        // A quick taking goes through.
        watchdog->BeginTaking();
        watchdog->EndTaking();
    });
    starter.join();
    ASSERT_TRUE(started);
    EXPECT_EQ(state, LTHR_Thread::kRunning);
    EXPECT_EQ(timeout, 60000u);
    // The thread never holds after Initialize: a start that waited for that
    // state (or for any change once the thread is in its loop) sits out its
    // whole wait, at every process's first connection.
    EXPECT_LT(took, std::chrono::milliseconds(kLongStartWait));
}

// Takings one after the other, as a task's catalogue work makes them
// (hundreds to thousands a task), neither wait for the watchdog nor wake
// it each: the first one's start wakes it, the rest find it watching.
TEST(DBIF_WatchThread, TakingsWakeTheThreadOnlyFromIdle)
{
    RegistryTestStore store;
    auto* watchdog = new DBIF_DBConnectionWatchThread;  // runs to the end of the process
    ASSERT_TRUE(watchdog->EnsureStarted());
    ASSERT_EQ(watchdog->GetTimeout(), 60000u);
    for (int taking = 0; taking < 1000; ++taking) {
        watchdog->BeginTaking();
        watchdog->EndTaking();
    }
    EXPECT_EQ(watchdog->GetWakeCount(), 1u);
}

}  // namespace
