/*
 * Checks threads, suspend counts, thread-local slots and priorities as seen through the Win32
 * calls. Most thread tests start a routine through Start, pass it a Shared record and then wait on
 * the thread handle before they read the results. Two events in that record fix the order: the
 * thread sets one to tell that it runs, and the test sets the other to let it go on. Faults are
 * tried in child processes, since they end the whole process.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <thread>
#include <vector>

#include "testsupport/Await.h"
#include "testsupport/TestSupport.h"
#include "win32/Windows.h"

namespace {

const DWORD kObject0 = WAIT_OBJECT_0;
const DWORD kTimeout = WAIT_TIMEOUT;

// The thread gets a bare pointer to this record, so it must outlive the thread. The atomic fields
// may be read while the thread runs; suspendResult is plain and may be read only after a wait has
// seen the thread end. The handles must be set before the thread starts.
struct Shared {
    std::atomic<DWORD> seenId{0};
    std::atomic<bool> ran{false};
    HANDLE ready = nullptr;
    HANDLE go = nullptr;
    DWORD suspendResult = 0;
};

HANDLE Start(_beginthreadex_proc_type routine, void* argument, unsigned flags, unsigned* id = nullptr)
{
    // _beginthreadex returns an integer that is 0 on failure, so a failed start becomes the null
    // handle that callers test for.
    return reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, routine, argument, flags, id));
}

unsigned Recording(void* argument)
{
    auto* shared = static_cast<Shared*>(argument);
    // The id is stored before the flag, so whoever sees ran as true also sees the id.
    shared->seenId = GetCurrentThreadId();
    shared->ran = true;
    return 42;
}

DWORD ExitCode(HANDLE thread)
{
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    return code;
}

// A thread held with a suspend count of 2 runs after the second resume only.
void ReleaseHeldTwice(HANDLE thread, const Shared& shared)
{
    // ResumeThread returns the count from before the call: 2 here, leaving 1, so the wait below
    // must time out. The second call returns 1, leaves 0 and lets the thread run.
    EXPECT_EQ(ResumeThread(thread), 2u);
    EXPECT_EQ(WaitForSingleObject(thread, 50), kTimeout);
    EXPECT_FALSE(shared.ran);
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, 10000), kObject0);
    EXPECT_TRUE(shared.ran);
}

}  // namespace

TEST(Win32Thread, RunsTheRoutineAndSignalsItsEnd)
{
    Shared shared;
    unsigned id = 0;
    HANDLE thread = Start(Recording, &shared, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 10000), kObject0);
    EXPECT_TRUE(shared.ran);
    EXPECT_EQ(shared.seenId, id);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_EQ(ExitCode(thread), 42u);
    EXPECT_EQ(WaitForSingleObject(thread, 0), kObject0);  // stays signalled
    EXPECT_TRUE(CloseHandle(thread));
}

TEST(Win32Thread, ACreatedSuspendedThreadWaitsForEachResume)
{
    Shared shared;
    HANDLE thread = Start(Recording, &shared, CREATE_SUSPENDED);
    ASSERT_NE(thread, nullptr);
    // A thread that has not yet begun its routine already counts as active.
    EXPECT_EQ(ExitCode(thread), static_cast<DWORD>(STILL_ACTIVE));
    // CREATE_SUSPENDED gives a count of 1, which is returned here while the count goes to 2, as
    // ReleaseHeldTwice requires.
    EXPECT_EQ(SuspendThread(thread), 1u);  // held: another thread may add to the count
    ReleaseHeldTwice(thread, shared);
    CloseHandle(thread);
}

namespace {

unsigned SuspendingItself(void* argument)
{
    auto* shared = static_cast<Shared*>(argument);
    SetEvent(shared->ready);
    WaitForSingleObject(shared->go, INFINITE);
    // The call returns only once the thread may go on, and gives the count from before it. As ran
    // is set afterwards, it stays false for as long as the thread is held.
    shared->suspendResult = SuspendThread(GetCurrentThread());
    shared->ran = true;
    return 0;
}

// A thread that tells when it runs, waits for "go" and then suspends itself.
struct SelfSuspender {
    explicit SelfSuspender(bool goAtOnce)
    {
        // Both events must exist before the thread starts, as it uses them at once. They are
        // manual-reset, so they stay signalled once set, and a true goAtOnce lets the thread pass
        // its wait without a SetEvent.
        shared.ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        shared.go = CreateEventW(nullptr, TRUE, goAtOnce, nullptr);
        thread = Start(SuspendingItself, &shared, 0);
    }
    ~SelfSuspender()
    {
        // Closing the handles doesn't wait for the thread, which still uses the events and shared.
        // A test must therefore see the thread end before the suspender goes out of scope.
        for (HANDLE handle : {thread, shared.ready, shared.go}) {
            CloseHandle(handle);
        }
    }
    Shared shared;
    HANDLE thread;
};

}  // namespace

// The resume that comes before the thread suspends itself is kept.
TEST(Win32Thread, AResumeBeforeTheSelfSuspensionIsNotLost)
{
    SelfSuspender suspender(false);
    Shared& shared = suspender.shared;
    HANDLE thread = suspender.thread;
    ASSERT_EQ(WaitForSingleObject(shared.ready, 10000), kObject0);
    // The thread is still waiting for "go", so this resume surely comes before the suspension. The
    // later SuspendThread uses it up and returns 0 at once; if it were lost, the wait below would
    // time out.
    EXPECT_EQ(ResumeThread(thread), 0u);  // running: nothing to undo yet
    SetEvent(shared.go);
    EXPECT_EQ(WaitForSingleObject(thread, 10000), kObject0);
    EXPECT_EQ(shared.suspendResult, 0u);
}

TEST(Win32Thread, ASelfSuspendedThreadWaitsUntilResumed)
{
    SelfSuspender suspender(true);
    Shared& shared = suspender.shared;
    HANDLE thread = suspender.thread;
    // Another thread can add to the count once the thread holds itself.
    DWORD count = static_cast<DWORD>(-1);
    // The thread may not have reached its own suspension yet, and until then the call fails with
    // ERROR_NOT_SUPPORTED, so it is repeated. The first success returns 1, the thread's own hold,
    // and leaves the count at 2 for ReleaseHeldTwice.
    ASSERT_TRUE(testsupport::AwaitCondition([&] {
        count = SuspendThread(thread);
        EXPECT_TRUE(count != static_cast<DWORD>(-1) || GetLastError() == static_cast<DWORD>(ERROR_NOT_SUPPORTED));
        return count != static_cast<DWORD>(-1);
    }));
    EXPECT_EQ(count, 1u);
    ReleaseHeldTwice(thread, shared);
}

TEST(Win32Thread, RunningThreadsAndForeignThreadsCannotBeSuspended)
{
    SelfSuspender suspender(false);
    Shared& shared = suspender.shared;
    HANDLE thread = suspender.thread;
    ASSERT_EQ(WaitForSingleObject(shared.ready, 10000), kObject0);
    // The thread is blocked on an event, which still counts as running: only a thread that is
    // already held accepts a suspension from outside.
    EXPECT_EQ(SuspendThread(thread), static_cast<DWORD>(-1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_EQ(SuspendThread(GetCurrentThread()), static_cast<DWORD>(-1));  // not started here
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    ResumeThread(thread);  // for the suspension to come
    SetEvent(shared.go);
    EXPECT_EQ(WaitForSingleObject(thread, 10000), kObject0);
    // This is an open handle, but of an event and not of a thread.
    HANDLE event = shared.ready;
    EXPECT_EQ(ResumeThread(event), static_cast<DWORD>(-1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Win32Thread, FaultsInAThreadReachTheFilter)
{
    struct Case {
        const char* what;
        const char* record;
        int signal;
    };
    const Case cases[] = {
        {"thread-overflow", "code=C00000FD\n", SIGSEGV},
        {"thread-throw", "code=E06D7363\n", SIGABRT},
    };
    for (const Case& c : cases) {
        // The probe runs as a child because the fault kills its process; both the printed record
        // and the final signal must match.
        auto result = testsupport::RunChild({WIN32_THREAD_PROBE, c.what});
        EXPECT_EQ(result.output, c.record) << c.what;
        EXPECT_EQ(result.signal, c.signal) << c.what;
    }
}

TEST(Win32Tls, SlotsArePerThreadAndStartEmpty)
{
    DWORD slot = TlsAlloc();
    ASSERT_NE(slot, static_cast<DWORD>(TLS_OUT_OF_INDEXES));
    // Null is a valid slot value, so only the last error tells an empty slot from a bad index. The
    // stale error set here shows that a successful read clears it.
    SetLastError(ERROR_GEN_FAILURE);
    EXPECT_EQ(TlsGetValue(slot), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    int mine = 1;
    int theirs = 2;
    EXPECT_TRUE(TlsSetValue(slot, &mine));
    std::thread([&] {
        EXPECT_EQ(TlsGetValue(slot), nullptr);
        EXPECT_TRUE(TlsSetValue(slot, &theirs));
        EXPECT_EQ(TlsGetValue(slot), &theirs);
    }).join();
    EXPECT_EQ(TlsGetValue(slot), &mine);

    // Freed, the index fails; allocated anew, it starts empty again.
    EXPECT_TRUE(TlsFree(slot));
    EXPECT_EQ(TlsGetValue(slot), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(TlsSetValue(slot, &mine));
    EXPECT_FALSE(TlsFree(slot));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    DWORD again = TlsAlloc();
    EXPECT_EQ(again, slot);  // the lowest free index
    // The slot held &mine when it was freed, so null shows that the old value doesn't come back
    // with the index.
    EXPECT_EQ(TlsGetValue(again), nullptr);
    TlsFree(again);
    EXPECT_EQ(TlsGetValue(TLS_OUT_OF_INDEXES), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Win32Tls, RunsOutOfIndexesAndRecovers)
{
    std::vector<DWORD> slots;
    for (DWORD slot; (slot = TlsAlloc()) != TLS_OUT_OF_INDEXES;) {
        slots.push_back(slot);
    }
    EXPECT_GE(slots.size(), static_cast<size_t>(TLS_MINIMUM_AVAILABLE));
    // With every index taken, the one freed here is the only one that TlsAlloc can return.
    EXPECT_TRUE(TlsFree(slots.back()));
    EXPECT_EQ(TlsAlloc(), slots.back());
    for (DWORD slot : slots) {
        EXPECT_TRUE(TlsFree(slot));
    }
}

namespace {

// Waits on the event in shared.go, then reads its own priority level.
unsigned WaitThenReadPriority(void* argument)
{
    auto* shared = static_cast<Shared*>(argument);
    WaitForSingleObject(shared->go, INFINITE);
    // A negative level passes through the unsigned exit code and is restored by the cast to int in
    // the test: -2 becomes 4294967294 and then -2 again.
    return static_cast<unsigned>(GetThreadPriority(GetCurrentThread()));
}

}  // namespace

TEST(Win32Thread, PriorityLevelsAreTheThreadsNiceValues)
{
    Shared shared;
    shared.go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    unsigned id = 0;
    HANDLE thread = Start(WaitThenReadPriority, &shared, 0, &id);
    ASSERT_NE(thread, nullptr);
    // Only this thread's nice value changes, lowering it is always allowed.
    ASSERT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_LOWEST));
    // Linux keeps nice values per thread and getpriority accepts a thread id, so this reads the
    // new thread's value and not that of the whole process.
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(id)), 10);
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_LOWEST);
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
    // These lie just outside the accepted levels, which are -2 to 2 and the two extremes -15 and
    // 15.
    for (int level : {3, -3, 16, -16}) {
        SetLastError(0);
        EXPECT_FALSE(SetThreadPriority(thread, level)) << level;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // Raising it needs the right to.
    SetLastError(0);
    // Either outcome is accepted, as it depends on the rights of the user running the test; a
    // refusal must leave the old level in place.
    if (SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST)) {
        EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_HIGHEST);
    } else {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_LOWEST);
    }
    // Read before "go" is set, while the thread is certainly alive, to compare with what the
    // thread reads for itself.
    int expected = GetThreadPriority(thread);
    SetEvent(shared.go);
    EXPECT_EQ(WaitForSingleObject(thread, 10000), kObject0);
    EXPECT_EQ(static_cast<int>(ExitCode(thread)), expected);
    EXPECT_TRUE(CloseHandle(thread));
    CloseHandle(shared.go);
}
