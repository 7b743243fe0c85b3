/*
 * Checks the locks and the set-once pointer, both as one thread sees them and under contention.
 * RunTogether holds its threads in a spin until all have arrived, then lets them go at once. The
 * bodies raise a plain long under the lock, so a total of threads times rounds shows that no
 * update was lost. A recursion count belongs to the calling thread: another thread reads 0 while
 * the owner reads its own depth.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "LCMN/LCMN_AtomicPointer.h"
#include "LCMN/LCMN_CriticalSectionLock.h"
#include "LCMN/LCMN_SmallCriticalSectionLock.h"
#include "LCMN/LCMN_StaticCriticalSectionLock.h"

namespace {

// Zero bytes in static storage, never constructed before the tests use them.
LCMN_StaticCriticalSection g_raced;
// Kept apart from g_raced, whose first Enter has to come from the racing threads whatever order
// the tests run in.
LCMN_StaticCriticalSection g_counted;

// Runs the body on several threads released at one moment.
template <typename Body>
void RunTogether(int threads, Body body)
{
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        // Captures by reference, which holds because every thread is joined before this function
        // returns.
        pool.emplace_back([&] {
            ++ready;
            while (!go.load()) {
            }
            body();
        });
    }
    // Waits for the last thread to arrive; released earlier, the first ones could finish before
    // the others had started.
    while (ready.load() < threads) {
    }
    go = true;
    for (std::thread& t : pool) t.join();
}

}  // namespace

TEST(LCMN_CriticalSection, ReentrantForItsOwner)
{
    LCMN_CriticalSection section;
    {
        LCMN_CriticalSectionLock outer(section);
        // Would hang here if the section did not let its owner in again. The two locks also cover
        // construction from a reference and from a pointer.
        LCMN_CriticalSectionLock inner(&section);
        EXPECT_EQ(section.GetRecursionCount(), 2);
        std::thread([&] { EXPECT_EQ(section.GetRecursionCount(), 0); }).join();
    }
    EXPECT_EQ(section.GetRecursionCount(), 0);
    long counter = 0;
    RunTogether(4, [&] {
        for (int i = 0; i < 10000; ++i) {
            LCMN_CriticalSectionLock lock(section);
            counter = counter + 1;
        }
    });
    EXPECT_EQ(counter, 40000);
}

TEST(LCMN_SmallCriticalSection, ReentrantForItsOwnerOnlyAndWakesWhoWaits)
{
    LCMN_SmallCriticalSection section;
    section.Enter();
    section.Enter();
    EXPECT_EQ(section.GetRecursionCount(), 2);
    std::thread([&] {
        EXPECT_EQ(section.GetRecursionCount(), 0);
        section.Leave();  // not the owner: changes nothing
    }).join();
    EXPECT_EQ(section.GetRecursionCount(), 2);
    // A thread that finds it held waits until the owner's last leave.
    std::atomic<bool> entered{false};
    std::thread waiter([&] {
        LCMN_SmallCriticalSectionLock lock(section);
        entered = true;
    });
    section.Leave();
    EXPECT_EQ(section.GetRecursionCount(), 1);
    // Holds whether or not the waiter has started yet, since one Enter is still outstanding; no
    // sleep is needed.
    EXPECT_FALSE(entered.load());
    section.Leave();
    waiter.join();
    EXPECT_TRUE(entered.load());
    EXPECT_EQ(section.GetRecursionCount(), 0);
}

TEST(LCMN_SmallCriticalSection, ThreadsContendingTakeItOneAtATime)
{
    LCMN_SmallCriticalSection section;
    long counter = 0;
    RunTogether(8, [&] {
        for (int i = 0; i < 20000; ++i) {
            LCMN_SmallCriticalSectionLock outer(section);
            // Nested on purpose: the inner lock's leave must not free the section for others. 8 *
            // 20000 rounds give 160000.
            LCMN_SmallCriticalSectionLock inner(section);
            counter = counter + 1;
        }
    });
    EXPECT_EQ(counter, 160000);
    EXPECT_EQ(section.GetRecursionCount(), 0);
}

TEST(LCMN_StaticCriticalSection, ThreadsRacingToTheFirstEnterShareOneSection)
{
    long counter = 0;
    RunTogether(8, [&] {
        for (int i = 0; i < 5000; ++i) {
            // If two threads each set up a section of their own on the first Enter, they would not
            // exclude each other and the total could fall below 8 * 5000 = 40000.
            LCMN_StaticCriticalSectionLock lock(g_raced);
            counter = counter + 1;
        }
    });
    EXPECT_EQ(counter, 40000);
}

TEST(LCMN_StaticCriticalSection, CountsTheOwnersEnters)
{
    EXPECT_EQ(g_counted.GetRecursionCount(), 0);
    g_counted.Enter();
    g_counted.Enter();
    EXPECT_EQ(g_counted.GetRecursionCount(), 2);
    std::thread([] { EXPECT_EQ(g_counted.GetRecursionCount(), 0); }).join();
    g_counted.Leave();
    EXPECT_EQ(g_counted.GetRecursionCount(), 1);
    g_counted.Leave();
    EXPECT_EQ(g_counted.GetRecursionCount(), 0);
}

TEST(LCMN_AtomicPointer, OnlyTheFirstSetWins)
{
    static LCMN_AtomicPointer<int> pointer;
    EXPECT_EQ(pointer.Get(), nullptr);
    std::atomic<int> winners{0};
    RunTogether(8, [&] {
        int* candidate = new int(7);
        if (pointer.CompareAndSet(candidate)) {
            ++winners;
        } else {
            // A failed CompareAndSet takes nothing, so the loser still owns its object.
            delete candidate;
        }
    });
    EXPECT_EQ(winners.load(), 1);
    ASSERT_NE(pointer.Get(), nullptr);
    EXPECT_EQ(*pointer.Get(), 7);
    int* late = new int(8);
    EXPECT_FALSE(pointer.CompareAndSet(late));
    delete late;
}
