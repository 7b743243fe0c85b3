/*
 * Checks critical sections and interlocked calls of the Win32 layer, with real threads where
 * ownership matters. Threads are joined before their section is deleted, so the locals they
 * capture outlive them. A section's recursion count is read from both sides to show who holds it.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "win32/Windows.h"

TEST(Win32CriticalSection, OwnerRecursesAndOthersWait)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    EXPECT_EQ(PlatformCriticalSectionRecursionCount(&section), 3);
    // A second thread is needed, since the owner's own try succeeds by recursion. The count is
    // that of the calling thread: 0 here while the owner still reads 3.
    std::thread([&] {
        EXPECT_EQ(PlatformCriticalSectionRecursionCount(&section), 0);
        EXPECT_FALSE(TryEnterCriticalSection(&section));
        LeaveCriticalSection(&section);  // not the owner: changes nothing
    }).join();
    EXPECT_EQ(PlatformCriticalSectionRecursionCount(&section), 3);
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    EXPECT_EQ(PlatformCriticalSectionRecursionCount(&section), 1);
    LeaveCriticalSection(&section);
    EXPECT_EQ(PlatformCriticalSectionRecursionCount(&section), 0);
    std::thread([&] {
        ASSERT_TRUE(TryEnterCriticalSection(&section));
        LeaveCriticalSection(&section);
    }).join();
    DeleteCriticalSection(&section);
}

TEST(Win32CriticalSection, ExcludesOtherThreads)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                EnterCriticalSection(&section);
                // Not atomic by itself: two threads inside at once could lose an increment, and 4
                // x 20000 would fall short of 80000.
                counter = counter + 1;
                LeaveCriticalSection(&section);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(counter, 80000);
    DeleteCriticalSection(&section);
}

TEST(Win32Interlocked, AnswersAsWindows)
{
    LONG value = 5;
    // Increment and decrement answer the new value, the exchanges the old one: adding 2 to 9
    // answers 9 and leaves 11.
    EXPECT_EQ(InterlockedIncrement(&value), 6);
    EXPECT_EQ(InterlockedDecrement(&value), 5);
    EXPECT_EQ(InterlockedExchange(&value, 9), 5);
    EXPECT_EQ(InterlockedExchangeAdd(&value, 2), 9);
    EXPECT_EQ(value, 11);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 10), 11);  // no match: unchanged
    EXPECT_EQ(value, 11);
    EXPECT_EQ(InterlockedCompareExchange(&value, 1, 11), 11);
    EXPECT_EQ(value, 1);
    int a = 0, b = 0;
    PVOID slot = nullptr;
    EXPECT_EQ(InterlockedCompareExchangePointer(&slot, &a, nullptr), nullptr);
    // The slot already holds &a, so the comparison with null fails and &b is not stored.
    EXPECT_EQ(InterlockedCompareExchangePointer(&slot, &b, nullptr), &a);
    EXPECT_EQ(InterlockedExchangePointer(&slot, &b), &a);
    EXPECT_EQ(slot, &b);
}
