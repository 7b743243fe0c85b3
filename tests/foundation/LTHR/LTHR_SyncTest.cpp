/*
 * Exercises events, semaphores, thread-local slots, timers, the message queue and the collection
 * that waits for one of several objects. Many checks wait with a timeout of 0, which reads an
 * object's state without blocking. A wait on an auto-reset event, a semaphore or a timer also
 * takes the signal, so the order of the waits within a test matters. Failures that end the process
 * are provoked in a probe program, whose exit code and output are compared.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LTHR/LTHR_Error.h"
#include "LTHR/LTHR_EventCollection.h"
#include "LTHR/LTHR_Functions.h"
#include "LTHR/LTHR_ManualResetEventSemaphore.h"
#include "LTHR/LTHR_MessageQueue.h"
#include "LTHR/LTHR_PeriodicTimer.h"
#include "LTHR/LTHR_Semaphore.h"
#include "LTHR/LTHR_TlsImpl.h"
#include "testsupport/Await.h"
#include "testsupport/TestSupport.h"
#include "win32/Windows.h"

namespace {

// The wait results as DWORD, the type WaitForSingleObject returns, so that both sides of a
// comparison have the same signedness.
const DWORD kObject0 = WAIT_OBJECT_0;
const DWORD kTimeout = WAIT_TIMEOUT;

// Whether a timer of the process has expired since a wait last took it: the
// kernel counts such expiries in the timer's descriptor until they are read.
bool ATimerHasExpired()
{
    // Each open descriptor has an entry here, and that of a timer holds a line such as "ticks: 1".
    // Looking at it leaves the count in place, while a wait would take the signal. It answers for
    // any timer of the process, not for a particular one.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fdinfo")) {
        std::ifstream info(entry.path());
        for (std::string line; std::getline(info, line);) {
            if (line.rfind("ticks:", 0) == 0 && std::stoull(line.substr(6)) > 0) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

TEST(LTHR_Functions, HandleValidity)
{
    int object = 0;
    EXPECT_FALSE(LTHR_IsValidHandle(nullptr));
    EXPECT_FALSE(LTHR_IsValidHandle(INVALID_HANDLE_VALUE));
    // The address of a plain int passes: the check rules out null and INVALID_HANDLE_VALUE but
    // does not ask whether there is a kernel object behind the handle.
    EXPECT_TRUE(LTHR_IsValidHandle(&object));
    EXPECT_EQ(LTHR_GetCurrentThreadId(), GetCurrentThreadId());
}

TEST(LTHR_Event, SetResetAndWait)
{
    LTHR_ManualResetEventSemaphore manual;
    ASSERT_TRUE(manual.IsValid());
    EXPECT_FALSE(manual.IsSignalled());
    EXPECT_EQ(manual.Wait(10), kTimeout);
    EXPECT_TRUE(manual.Set());
    EXPECT_TRUE(manual.IsSignalled());
    EXPECT_EQ(manual.Wait(0), kObject0);  // manual reset: stays
    EXPECT_TRUE(manual.Reset());
    EXPECT_FALSE(manual.IsSignalled());
    LTHR_ManualResetEventSemaphore initially(true);
    EXPECT_TRUE(initially.IsSignalled());

    // Auto reset and signalled from the start: the first wait succeeds and uses the signal up, so
    // the second times out.
    LTHR_EventSemaphoreBase autoReset(false, true, RWCString());
    EXPECT_EQ(autoReset.Wait(0), kObject0);
    EXPECT_EQ(autoReset.Wait(0), kTimeout);
}

TEST(LTHR_Event, ObjectsGivenOneNameShareOneEvent)
{
    LTHR_ManualResetEventSemaphore first(false, "LTHR test event");
    LTHR_ManualResetEventSemaphore second(false, "LTHR test event");
    LTHR_ManualResetEventSemaphore other(false, "LTHR test other");
    LTHR_ManualResetEventSemaphore unnamed1;
    LTHR_ManualResetEventSemaphore unnamed2;
    EXPECT_EQ(first.GetName(), RWCString("LTHR test event"));
    // Each object has a handle of its own although both lead to one event, so a Set through one
    // and a Reset through the other are seen by both.
    EXPECT_NE(first.GetHandle(), second.GetHandle());
    first.Set();
    // Events without a name must stay apart; a missing name does not count as a shared one.
    unnamed1.Set();
    EXPECT_TRUE(second.IsSignalled());
    EXPECT_FALSE(other.IsSignalled());
    EXPECT_FALSE(unnamed2.IsSignalled());
    second.Reset();
    EXPECT_FALSE(first.IsSignalled());
}

TEST(LTHR_Semaphore, CountsAndCloses)
{
    LTHR_Semaphore semaphore;
    EXPECT_FALSE(semaphore.IsValid());
    // Starts with one count out of at most two: the first wait takes it, the second times out, and
    // releasing 2 brings the count from 0 up to the maximum.
    ASSERT_TRUE(semaphore.Create(1, 2));
    EXPECT_EQ(semaphore.Wait(0), kObject0);
    EXPECT_EQ(semaphore.Wait(10), kTimeout);
    EXPECT_TRUE(semaphore.Release(2));
    EXPECT_EQ(semaphore.Wait(0), kObject0);
    EXPECT_EQ(semaphore.Wait(0, true), kObject0);
    // A count may come from a thread that never took one. The join comes before the infinite wait,
    // so the release is over by then.
    std::thread([&] { EXPECT_TRUE(semaphore.Release()); }).join();
    EXPECT_EQ(semaphore.Wait(INFINITE), kObject0);
    semaphore.Close();
    EXPECT_FALSE(semaphore.IsValid());
    semaphore.Close();  // nothing to do
    // Refused, because the initial count is above the maximum.
    EXPECT_FALSE(semaphore.Create(2, 1));
}

TEST(LTHR_Tls, ValuesArePerThreadAndFreeInvalidates)
{
    // Held by pointer so that the destructor can be run at a chosen moment, after Free.
    auto slot = std::make_unique<LTHR_TlsImpl>();
    ASSERT_TRUE(slot->IsValid());
    EXPECT_EQ(slot->GetValue(), nullptr);  // never set: no report
    int mine = 1;
    int theirs = 2;
    slot->SetValue(&mine);
    // The new thread starts with null although this one has set the slot, and what it stores must
    // not disturb &mine.
    std::thread([&] {
        EXPECT_EQ(slot->GetValue(), nullptr);
        slot->SetValue(&theirs);
        EXPECT_EQ(slot->GetValue(), &theirs);
        slot->SetValue(nullptr);
        EXPECT_EQ(slot->GetValue(), nullptr);
    }).join();
    EXPECT_EQ(slot->GetValue(), &mine);
    EXPECT_EQ(slot->Free(), 1);
    EXPECT_FALSE(slot->IsValid());
    slot.reset();  // freed already: the destructor does nothing
    // The system may hand out the freed index again; even then the new slot must start at null and
    // not show the old &mine.
    LTHR_TlsImpl next;
    EXPECT_EQ(next.GetValue(), nullptr);
}

// Failures of the library's calls are failed assertions, which end a
// console program with the report on its terminal and exit code 1.
TEST(LTHR_Assertions, ReportTheFailedCallAndEndTheProgram)
{
    // The first field selects the probe's action. The expression, file and line are compared
    // literally with the report, so a change to any of them in the library shows up here.
    struct Case {
        const char* what;
        const char* expression;
        const char* file;
        int line;
    };
    const Case cases[] = {
        {"release-past-maximum", "bReleased", "LTHR_Semaphore", 98},
        {"tls-free-twice", "dwTlsFreeError == 0L; dwTlsFreeError = (87), 0L = (0)", "LTHR_TlsImpl", 62},
        {"tls-get-after-free", "dwTlsGetValueError == 0L; dwTlsGetValueError = (87), 0L = (0)", "LTHR_TlsImpl", 97},
        {"tls-set-after-free", "dwTlsSetValueError == 0L; dwTlsSetValueError = (87), 0L = (0)", "LTHR_TlsImpl", 122},
    };
    for (const Case& c : cases) {
        auto result = testsupport::RunChild({LTHR_PROBE, c.what}, {}, true);
        EXPECT_EQ(result.exitCode, 1) << c.what;
        std::string report = std::string("Expression: ") + c.expression + "\r\n\r\nFile: " + c.file +
                             "\r\nLine: " + std::to_string(c.line) + "\r\n";
        EXPECT_NE(result.output.find(report), std::string::npos) << c.what << ": " << result.output;
        // The probe prints "returned" once the failing call has come back, so its absence shows
        // that the assertion did not let it.
        EXPECT_EQ(result.output.find("returned"), std::string::npos) << c.what;
    }
}

TEST(LTHR_EventCollection, HoldsAtMost64AndGrowsBy16)
{
    LTHR_EventCollection small(4);
    EXPECT_EQ(small.Capacity(), 4u);
    // A request for 100 is cut to 64, the most objects a single Win32 wait accepts.
    EXPECT_EQ(LTHR_EventCollection(100).Capacity(), 64u);
    std::vector<std::unique_ptr<LTHR_ManualResetEventSemaphore>> events;
    // One event more than the collection can hold. It is given bare pointers, so the vector has to
    // keep the events alive.
    for (int i = 0; i < 65; ++i) {
        events.push_back(std::make_unique<LTHR_ManualResetEventSemaphore>());
    }
    // The fifth Add finds all 4 places taken and grows the collection by 16, to 20.
    for (int i = 0; i < 5; ++i) {
        small.Add(events[i].get());
    }
    EXPECT_EQ(small.Capacity(), 20u);
    for (int i = 5; i < 64; ++i) {
        small.Add(events[i].get());
    }
    EXPECT_EQ(small.Count(), 64u);
    EXPECT_EQ(small.Capacity(), 64u);  // 20, 36, 52, then no further than 64
    try {
        small.Add(events[64].get());
        FAIL() << "a 65th object was taken";
    } catch (const LTHR_Error& e) {
        EXPECT_EQ(e.GetNumber(), 5u);
        EXPECT_STREQ(e.What(), L"error 5");
        LTHR_Error copy(e);
        EXPECT_STREQ(copy.What(), L"error 5");
    }
    // The refused Add must leave the content as it was.
    EXPECT_EQ(small.Count(), 64u);

    // With all 64 in, the last one can still be the one signalled.
    events[63]->Set();
    LTHR_SynchObject* signalled = nullptr;
    // The result is WAIT_OBJECT_0 although the event sits at index 63: which object it was comes
    // back through the reference, not through the number.
    EXPECT_EQ(small.waitForOne(signalled, 0, false, false), kObject0);
    EXPECT_EQ(signalled, events[63].get());
    small.Clear();
    EXPECT_EQ(small.Count(), 0u);
    // Clear drops the entries but keeps the room they had.
    EXPECT_EQ(small.Capacity(), 64u);
}

TEST(LTHR_EventCollection, TheFirstAddedOfTheSignalledWins)
{
    LTHR_MessageQueue queue;
    LTHR_PeriodicTimer timer;
    ASSERT_TRUE(timer.Create());
    // Due at once, with no period. The wait below takes this expiry, so the timer has to be set
    // again for the real check.
    ASSERT_TRUE(timer.Set(0, 0));
    ASSERT_EQ(WaitForSingleObject(timer.GetHandle(), 10000), kObject0);
    ASSERT_TRUE(timer.Set(0, 0));  // expires at once and stays signalled until a wait takes it
    int payload = 0;
    queue.Post(1, &payload);
    // The expiry arrives on its own time, and waiting on the handle would take it. Both objects
    // have to be signalled before the loop starts.
    ASSERT_TRUE(testsupport::AwaitCondition(ATimerHasExpired));
    // The first pass adds the queue first and must report it without taking the timer's signal, or
    // the second pass would find only the queue. The second pass reports the timer and takes its
    // signal, which leaves the queue alone signalled for the checks after the loop.
    for (bool mailboxFirst : {true, false}) {
        LTHR_EventCollection set(2);
        set.Add(mailboxFirst ? static_cast<LTHR_SynchObject*>(&queue) : &timer);
        set.Add(mailboxFirst ? static_cast<LTHR_SynchObject*>(&timer) : &queue);
        LTHR_SynchObject* signalled = nullptr;
        EXPECT_EQ(set.waitForOne(signalled, 0, false, false), kObject0);
        EXPECT_EQ(signalled, mailboxFirst ? static_cast<LTHR_SynchObject*>(&queue) : &timer);
    }
    LTHR_EventCollection both(2);
    both.Add(&queue);
    both.Add(&timer);
    LTHR_SynchObject* signalled = &queue;
    EXPECT_EQ(both.waitForOne(signalled, 10, false, false), kObject0);  // the mailbox again: it is manual
    EXPECT_EQ(signalled, &queue);
    int32_t type = 0;
    void* out = nullptr;
    // Taking the only entry resets the queue's event. The timer's signal is gone since the second
    // pass, so the next wait times out and clears the pointer.
    queue.Get(type, out);
    EXPECT_EQ(both.waitForOne(signalled, 10, false, false), kTimeout);
    EXPECT_EQ(signalled, nullptr);
    // With nothing to wait for the call fails, and the pointer set just before must be cleared
    // then too.
    LTHR_EventCollection empty(0);
    signalled = &queue;
    EXPECT_EQ(empty.waitForOne(signalled, 0, false, false), WAIT_FAILED);
    EXPECT_EQ(signalled, nullptr);
}

TEST(LTHR_Timer, OnceAndPeriodicUntilCancelled)
{
    LTHR_PeriodicTimer timer;
    EXPECT_FALSE(timer.IsValid());
    EXPECT_FALSE(timer.Set(10, 0));  // not created yet
    ASSERT_TRUE(timer.Create());
    // Due in 20 ms with period 0: the first wait sees the expiry, and the 100 ms after it must
    // bring no other.
    ASSERT_TRUE(timer.Set(20, 0));
    EXPECT_EQ(WaitForSingleObject(timer.GetHandle(), 5000), kObject0);
    EXPECT_EQ(WaitForSingleObject(timer.GetHandle(), 100), kTimeout);  // once

    HANDLE handle = timer.GetHandle();
    ASSERT_TRUE(timer.SetPeriodic(10));
    // A timer that expired only once would satisfy the first round but not the second.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(WaitForSingleObject(timer.GetHandle(), 5000), kObject0) << i;
    }
    // Cancelling stops the expiries but keeps the timer, so it can be armed again under the same
    // handle.
    ASSERT_TRUE(timer.Cancel());
    EXPECT_TRUE(timer.IsValid());
    WaitForSingleObject(timer.GetHandle(), 0);  // one from before the cancel may be there
    EXPECT_EQ(WaitForSingleObject(timer.GetHandle(), 100), kTimeout);
    ASSERT_TRUE(timer.SetPeriodic(10));  // the same timer, armed again
    EXPECT_EQ(timer.GetHandle(), handle);
    EXPECT_EQ(WaitForSingleObject(timer.GetHandle(), 5000), kObject0);
}

TEST(LTHR_MessageQueue, EntriesLeaveInOrderAndTheEventFollowsTheContent)
{
    LTHR_MessageQueue queue;
    ASSERT_TRUE(queue.IsValid());
    // Starting values other than 0 and null, to show that a Get from an empty queue clears both
    // outputs besides returning false.
    int32_t type = 7;
    void* payload = &type;
    EXPECT_FALSE(queue.Get(type, payload));
    EXPECT_EQ(type, 0);
    EXPECT_EQ(payload, nullptr);
    // Unlike the Wait of the events, this one answers with a truth value: false when nothing is
    // there.
    EXPECT_FALSE(queue.Wait(0));

    int a = 0;
    int b = 0;
    int c = 0;
    queue.Post(1, &a);
    queue.Post(2, &b);
    queue.Post(1, &c);
    EXPECT_TRUE(queue.Contains(2));
    EXPECT_TRUE(queue.Contains(1));
    EXPECT_FALSE(queue.Contains(3));
    std::vector<std::pair<int32_t, void*>> out;
    // What each type's look-up answers after each take.
    const std::vector<std::pair<bool, bool>> waitingAfter = {{true, true}, {true, false}, {false, false}};
    // After the first take a 1 is still waiting behind the 2, so both types are found; after the
    // second only the last 1 is left; after the third there is nothing. While entries remain the
    // event must stay set.
    while (queue.Get(type, payload)) {
        out.emplace_back(type, payload);
        if (out.size() < 3) {
            EXPECT_TRUE(queue.Wait(0)) << out.size();
        }
        const auto [one, two] = waitingAfter[out.size() - 1];
        EXPECT_EQ(queue.Contains(1), one) << out.size();
        EXPECT_EQ(queue.Contains(2), two) << out.size();
    }
    EXPECT_EQ(out, (std::vector<std::pair<int32_t, void*>>{{1, &a}, {2, &b}, {1, &c}}));
    // The emptied queue is used again: it must find the new 2 but not one of the 1s taken earlier.
    queue.Post(2, &b);
    EXPECT_TRUE(queue.Contains(2));
    EXPECT_FALSE(queue.Contains(1));
    EXPECT_TRUE(queue.Get(type, payload));
    EXPECT_FALSE(queue.Wait(0));
    EXPECT_FALSE(queue.Contains(1));
}

TEST(LTHR_MessageQueue, ManyPostersOneTaker)
{
    LTHR_MessageQueue queue;
    const int kPosters = 4;
    const intptr_t kEach = 5000;
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        // Each poster uses its own number as the type and counts its payloads from 1 to 5000, so
        // the taker can check the order of each poster by itself. Posts of different threads may
        // mix freely.
        posters.emplace_back([&, p] {
            for (intptr_t i = 1; i <= kEach; ++i) {
                queue.Post(p, reinterpret_cast<void*>(i));
            }
        });
    }
    std::map<int32_t, intptr_t> last;
    int taken = 0;
    while (taken < kPosters * kEach) {
        ASSERT_TRUE(queue.Wait(10000));
        int32_t type = 0;
        void* payload = nullptr;
        while (queue.Get(type, payload)) {
            intptr_t value = reinterpret_cast<intptr_t>(payload);
            // A poster not seen yet has 0 in the map, so its first payload must be 1; a lost,
            // doubled or overtaken entry breaks the sequence.
            ASSERT_EQ(value, last[type] + 1) << "poster " << type;
            last[type] = value;
            ++taken;
        }
    }
    for (auto& poster : posters) {
        poster.join();
    }
    // All 4 * 5000 = 20000 entries are out, so the event must be reset again.
    EXPECT_FALSE(queue.Wait(0));
}
