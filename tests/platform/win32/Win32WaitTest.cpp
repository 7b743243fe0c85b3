/*
 * Checks events, semaphores, waitable timers and the waits on them, for a Win32 layer that runs on
 * Linux system calls. A wait with timeout 0 serves as the probe of an object's state, but on
 * auto-reset objects and semaphores it also takes the signal, so the order of the expectations in
 * a test matters. Tests that wake another thread with an event first make sure that thread sleeps
 * in its wait. Handles are closed at scope end by a small owner, except where the moment of
 * closing is itself under test.
 */
#include <gtest/gtest.h>

#include <sys/syscall.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/Await.h"
#include "testsupport/TestSupport.h"
#include "win32/Windows.h"

namespace {

// Held as DWORD, the type the waits return, so that EXPECT_EQ compares like with like. For a wait
// on several handles, kObject0 + i means the handle at index i.
const DWORD kObject0 = WAIT_OBJECT_0;
const DWORD kTimeout = WAIT_TIMEOUT;

// Waits until the thread has told its id and sleeps in poll(), so that a
// test can change an object while the thread is known to be waiting for it.
void AwaitSleepingInPoll(const std::atomic<DWORD>& threadId)
{
    // The id is 0 until the thread stores its own, and the next step needs a real id to look at,
    // so this comes first.
    ASSERT_TRUE(testsupport::AwaitCondition([&] { return threadId != 0; }));
    // Either system call counts, since poll() in a C library may enter the kernel through one or
    // the other.
    ASSERT_TRUE(testsupport::AwaitThreadSleepingIn(threadId, {SYS_poll, SYS_ppoll})) << threadId;
}

// Owns the handles added to it and closes them in the order of adding, also when a failed ASSERT
// leaves the test early. Do not copy one: both copies would close the same handles.
struct Handles {
    std::vector<HANDLE> handles;
    ~Handles()
    {
        for (HANDLE h : handles) {
            CloseHandle(h);
        }
    }
    HANDLE Add(HANDLE h)
    {
        handles.push_back(h);
        return h;
    }
};

// A negative due time is relative to now and counts in units of 100 ns, 10000 to the millisecond:
// Relative(20) gives -200000.
LARGE_INTEGER Relative(LONGLONG milliseconds)
{
    LARGE_INTEGER due;
    due.QuadPart = -10000 * milliseconds;
    return due;
}

}  // namespace

TEST(Win32Event, AutoResetReleasesOneWaitManualResetStays)
{
    Handles h;
    // The third argument is the initial state, the second the manual-reset flag: this event starts
    // set and resets itself, the next starts unset and stays as it is put.
    HANDLE autoEvent = h.Add(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    HANDLE manualEvent = h.Add(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_NE(autoEvent, nullptr);
    ASSERT_NE(manualEvent, nullptr);
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), kObject0);
    // The wait above took the only signal, so the same call now times out.
    EXPECT_EQ(WaitForSingleObject(autoEvent, 0), kTimeout);
    EXPECT_EQ(WaitForSingleObject(manualEvent, 10), kTimeout);
    EXPECT_TRUE(SetEvent(manualEvent));
    // Setting a set event adds nothing: signals are not counted, and the single ResetEvent below
    // clears both.
    EXPECT_TRUE(SetEvent(manualEvent));
    EXPECT_EQ(WaitForSingleObject(manualEvent, 0), kObject0);
    // The third argument makes the wait alertable; with nothing queued for the thread the result
    // is that of a plain wait.
    EXPECT_EQ(WaitForSingleObjectEx(manualEvent, 0, TRUE), kObject0);
    EXPECT_TRUE(ResetEvent(manualEvent));
    EXPECT_EQ(WaitForSingleObject(manualEvent, 0), kTimeout);
    HANDLE semaphore = h.Add(CreateSemaphoreW(nullptr, 0, 1, nullptr));
    // The handle is valid but of the wrong kind, which is reported like a bad handle.
    EXPECT_FALSE(SetEvent(semaphore));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Win32Event, SetWakesAThreadWaitingInAnotherThread)
{
    Handles h;
    HANDLE event = h.Add(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    std::atomic<DWORD> waiter{0};
    // WAIT_FAILED stands for "not finished yet": the join below waits for this value to change.
    std::atomic<DWORD> result{WAIT_FAILED};
    std::thread thread([&] {
        waiter = GetCurrentThreadId();
        result = WaitForSingleObject(event, INFINITE);
    });
    // Without this the event could be set before the thread waits, and the test would pass without
    // any thread being woken.
    AwaitSleepingInPoll(waiter);
    SetEvent(event);
    ASSERT_TRUE(testsupport::JoinOnceDone(thread, [&] { return result != WAIT_FAILED; })) << "the waiter never woke";
    EXPECT_EQ(result, kObject0);
    EXPECT_EQ(WaitForSingleObject(event, 0), kTimeout);  // the waiter took it
}

// A manual-reset event set and reset at once still releases every thread
// that was waiting at that moment, as on Windows.
TEST(Win32Event, SetAndResetReleasesThoseWaiting)
{
    Handles h;
    HANDLE event = h.Add(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::atomic<DWORD> ids[2] = {0, 0};
    // Plain values are enough here: each thread writes only its own element, and the test reads
    // them after the joins.
    DWORD results[2] = {WAIT_FAILED, WAIT_FAILED};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] {
            ids[i] = GetCurrentThreadId();
            // The limit of ten seconds lets the joins below end even if a thread missed the set;
            // its result is then a timeout and the test fails.
            results[i] = WaitForSingleObject(event, 10000);
        });
    }
    // Both threads must be asleep before the set. One that began to wait after the reset would
    // find the event unset and time out.
    for (auto& id : ids) {
        AwaitSleepingInPoll(id);
    }
    SetEvent(event);
    ResetEvent(event);
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(results[0], kObject0);
    EXPECT_EQ(results[1], kObject0);
}

TEST(Win32Event, NamesAreSharedWithinTheProcessUntilTheLastHandleCloses)
{
    // These handles are closed by hand, because the test depends on when each one goes.
    HANDLE first = CreateEventA(nullptr, TRUE, FALSE, "Velmo-test-event");
    ASSERT_NE(first, nullptr);
    // A successful creation sets the last error too; it is how a caller tells a new event from an
    // existing one that was opened.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE second = CreateEventW(nullptr, FALSE, TRUE, L"Velmo-test-event");  // kind and state of the first
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_NE(first, second);
    // The second call asked for a set event, yet the wait times out: its initial state was ignored
    // because the event existed already.
    EXPECT_EQ(WaitForSingleObject(second, 0), kTimeout);
    SetEvent(first);
    EXPECT_EQ(WaitForSingleObject(second, 0), kObject0);
    EXPECT_EQ(WaitForSingleObject(second, 0), kObject0);  // still manual reset

    // Another name and no name must each give an event of their own, so both are unset while the
    // first event is set.
    HANDLE other = CreateEventA(nullptr, TRUE, FALSE, "Velmo-test-other");
    HANDLE unnamed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(other, 0), kTimeout);
    EXPECT_EQ(WaitForSingleObject(unnamed, 0), kTimeout);

    CloseHandle(first);
    EXPECT_EQ(WaitForSingleObject(second, 0), kObject0);  // the event lives on
    CloseHandle(second);
    // With both handles closed the name is free again. The event is a new one, which shows in its
    // state: the old one was set, this one is not.
    HANDLE again = CreateEventA(nullptr, TRUE, FALSE, "Velmo-test-event");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(WaitForSingleObject(again, 0), kTimeout);
    for (HANDLE handle : {again, other, unnamed}) {
        CloseHandle(handle);
    }
}

TEST(Win32Semaphore, CountsDownAndRefusesToPassItsMaximum)
{
    Handles h;
    // Starts with a count of 2 and a maximum of 3, so two waits succeed and the third times out.
    HANDLE semaphore = h.Add(CreateSemaphoreW(nullptr, 2, 3, nullptr));
    ASSERT_NE(semaphore, nullptr);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), kObject0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), kObject0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), kTimeout);
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
    EXPECT_EQ(previous, 0);
    // The count is 2 now, and 2 + 2 would pass the maximum of 3. The release is refused as a
    // whole, and previous keeps the 0 of the call before.
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 2, &previous));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The 2 reported here proves that the refused releases added nothing, not even the one that
    // would have fitted. The count is now 3, which the loop below drains.
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(previous, 2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(WaitForSingleObject(semaphore, 0), kObject0);
    }
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), kTimeout);
}

TEST(Win32Semaphore, RefusesImpossibleCountsAndNames)
{
    struct Case {
        LONG initial;
        LONG maximum;
        LPCWSTR name;
        DWORD error;
    };
    // The first three rows break the rule 0 <= initial <= maximum with maximum above 0. The last
    // has good counts and is refused for its name alone.
    const Case cases[] = {
        {0, 0, nullptr, ERROR_INVALID_PARAMETER},
        {-1, 1, nullptr, ERROR_INVALID_PARAMETER},
        {2, 1, nullptr, ERROR_INVALID_PARAMETER},
        {0, 1, L"named", ERROR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CreateSemaphoreW(nullptr, c.initial, c.maximum, c.name), nullptr) << c.initial << "/" << c.maximum;
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST(Win32Wait, TheLowestReadyIndexWinsAndOnlyItIsTaken)
{
    Handles h;
    HANDLE a = h.Add(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    HANDLE b = h.Add(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    HANDLE c = h.Add(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    HANDLE set[] = {a, b, c};
    // Index 0 is unset while 1 and 2 are set, so 1 wins and only that event is reset. The next
    // call therefore finds 2, and the one after it finds nothing.
    EXPECT_EQ(WaitForMultipleObjects(3, set, FALSE, 0), kObject0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, set, FALSE, 0), kObject0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, set, FALSE, 10), kTimeout);
    // The higher index is set first, so that the result 0 shows that position decides and not the
    // order of setting.
    SetEvent(c);
    SetEvent(a);
    EXPECT_EQ(WaitForMultipleObjectsEx(3, set, FALSE, INFINITE, FALSE), kObject0);
    EXPECT_EQ(WaitForSingleObject(c, 0), kObject0);
}

TEST(Win32Wait, AWaitForAllTakesEveryObjectAtOnceOrNone)
{
    Handles h;
    HANDLE event = h.Add(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    HANDLE semaphore = h.Add(CreateSemaphoreW(nullptr, 0, 5, nullptr));
    HANDLE set[] = {event, semaphore};
    // The event is ready but the semaphore's count is 0, so the wait for both must time out and
    // leave the event set.
    EXPECT_EQ(WaitForMultipleObjects(2, set, TRUE, 20), kTimeout);
    EXPECT_EQ(WaitForSingleObject(event, 0), kObject0);  // not taken by the failed wait
    SetEvent(event);
    DWORD result = WAIT_FAILED;
    // The thread need not be asleep before the release: a count released early stays until the
    // wait comes, so either order ends the same way.
    std::thread waiter([&] { result = WaitForMultipleObjects(2, set, TRUE, 10000); });
    ReleaseSemaphore(semaphore, 2, nullptr);
    waiter.join();
    EXPECT_EQ(result, kObject0);
    EXPECT_EQ(WaitForSingleObject(event, 0), kTimeout);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), kObject0);  // one of two taken
    // The same handle twice is refused in a wait for all, before the state of the event matters.
    HANDLE twice[] = {event, event};
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Win32Wait, RefusesBadHandleSets)
{
    Handles h;
    std::vector<HANDLE> many;
    for (int i = 0; i < MAXIMUM_WAIT_OBJECTS + 1; ++i) {
        // Makes 65 events, of which only index 63 is set. The wait below on the first 64 must
        // therefore reach the last allowed place to succeed.
        many.push_back(h.Add(CreateEventW(nullptr, TRUE, i == MAXIMUM_WAIT_OBJECTS - 1, nullptr)));
    }
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many.data(), FALSE, 0), kObject0 + MAXIMUM_WAIT_OBJECTS - 1);
    HANDLE mutex = h.Add(CreateMutexW(nullptr, FALSE, nullptr));
    // The address of a local variable is a pointer that no create call returned.
    int stranger = 0;
    struct Case {
        const char* what;
        DWORD count;
        std::vector<HANDLE> handles;
        DWORD error;
    };
    // In the pairs the first handle is valid and unset, so the failure can only come from the
    // second. The row with count 0 still passes a valid array, so only its count is wrong.
    const Case cases[] = {
        {"65 handles", MAXIMUM_WAIT_OBJECTS + 1, many, ERROR_INVALID_PARAMETER},
        {"none", 0, {many[0]}, ERROR_INVALID_PARAMETER},
        {"not a handle", 2, {many[0], &stranger}, ERROR_INVALID_HANDLE},
        {"a mutex", 2, {many[0], mutex}, ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles.data(), FALSE, 0), WAIT_FAILED) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // The wait makes this thread the owner of the mutex, so the same thread releases it before the
    // handle is closed.
    EXPECT_EQ(WaitForSingleObjectEx(mutex, 0, FALSE), kObject0);  // alone, any kind
    ReleaseMutex(mutex);
}

TEST(Win32Timer, OneShotAndPeriodicExpiries)
{
    Handles h;
    HANDLE timer = h.Add(CreateWaitableTimerW(nullptr, FALSE, nullptr));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(WaitForSingleObject(timer, 0), kTimeout);  // never set
    LARGE_INTEGER due = Relative(20);
    ASSERT_TRUE(SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(WaitForSingleObject(timer, 5000), kObject0);
    // With a period of 0 the timer expires once, and the wait above took that expiry.
    EXPECT_EQ(WaitForSingleObject(timer, 100), kTimeout);  // once only

    due = Relative(10);
    // Due after 10 ms and then every 10 ms. The timer resets itself when a wait takes it, so three
    // successful waits need three expiries.
    ASSERT_TRUE(SetWaitableTimer(timer, &due, 10, nullptr, nullptr, FALSE));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(WaitForSingleObject(timer, 5000), kObject0) << i;
    }
    ASSERT_TRUE(CancelWaitableTimer(timer));
    WaitForSingleObject(timer, 0);  // an expiry from before the cancel may be there
    // 100 ms is ten periods, long enough for a timer that still ran to show itself.
    EXPECT_EQ(WaitForSingleObject(timer, 100), kTimeout);

    // Set again after the cancel, with the due time 0: at once.
    due.QuadPart = 0;
    ASSERT_TRUE(SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(WaitForSingleObject(timer, 5000), kObject0);
}

TEST(Win32Timer, ManualResetStaysSignalledUntilSetAgain)
{
    Handles h;
    HANDLE timer = h.Add(CreateWaitableTimerW(nullptr, TRUE, nullptr));
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    LARGE_INTEGER past;
    // A positive due time is absolute, in the 100 ns units of a FILETIME: 10000000 of them put it
    // one second before now.
    past.QuadPart = static_cast<LONGLONG>(PlatformFileTimeValue(now)) - 10000000;
    ASSERT_TRUE(SetWaitableTimer(timer, &past, 0, nullptr, nullptr, FALSE));  // absolute, in the past: at once
    EXPECT_EQ(WaitForSingleObject(timer, 5000), kObject0);
    EXPECT_EQ(WaitForSingleObject(timer, 0), kObject0);
    LARGE_INTEGER later = Relative(60000);
    // Setting the timer again clears its signalled state at once. The new due time is a minute
    // away, so it cannot expire before the check.
    ASSERT_TRUE(SetWaitableTimer(timer, &later, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(WaitForSingleObject(timer, 0), kTimeout);
}

TEST(Win32Timer, RefusesWhatItCannotDo)
{
    Handles h;
    EXPECT_EQ(CreateWaitableTimerW(nullptr, FALSE, L"named"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    HANDLE timer = h.Add(CreateWaitableTimerW(nullptr, FALSE, nullptr));
    LARGE_INTEGER due = Relative(10);
    // A lambda without captures converts to the plain function pointer needed here. It is never to
    // run: the call that passes it must fail.
    PTIMERAPCROUTINE routine = [](LPVOID, DWORD, DWORD) {};
    EXPECT_FALSE(SetWaitableTimer(timer, &due, 0, routine, nullptr, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    // A negative period is invalid, even with a good due time.
    EXPECT_FALSE(SetWaitableTimer(timer, &due, -1, nullptr, nullptr, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    HANDLE event = h.Add(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    // An event handle is valid but not a timer, so both timer calls refuse it.
    EXPECT_FALSE(SetWaitableTimer(event, &due, 0, nullptr, nullptr, FALSE));
    EXPECT_FALSE(CancelWaitableTimer(event));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}
