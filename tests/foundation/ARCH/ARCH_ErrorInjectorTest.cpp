#include "ARCH/ARCH_ErrorInjector.h"

#include <gtest/gtest.h>

#include <cstddef>

TEST(ARCHErrorInjector, TheLayoutIsTheSharedTables)
{
    EXPECT_EQ(offsetof(ARCH_ErrorInjector, m_delay), 32u);
    EXPECT_EQ(offsetof(ARCH_ErrorInjector, m_counter), 192u);
    EXPECT_EQ(offsetof(ARCH_ErrorInjector, m_state), 272u);
    EXPECT_EQ(offsetof(ARCH_DelayPoint, m_suffix), 24u);
    EXPECT_EQ(offsetof(ARCH_ErrorCounter, m_countdown), 16u);
}

TEST(ARCHErrorInjector, APrivateEntryKeepsFifteenCharactersAndNeverFails)
{
    ARCH_ErrorInjector* entry = ARCH_ErrorInjector::Attach(L"Tape0123456789ABCDEF", false);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->m_state, ARCH_EntryPrivate);
    EXPECT_EQ(entry->m_name[14], u'A');
    EXPECT_EQ(entry->m_name[15], u'\0');
    for (int i = 0; i < 100000; ++i)
        ASSERT_FALSE(entry->Counter(ARCH_CounterDiskRead).ShouldFail());
    entry->Delay(ARCH_DelayArchive).Wait();
    ARCH_ErrorInjector::Detach(entry);
}

TEST(ARCHErrorInjector, ACounterFiresNoMoreThanItsMaximumAndFrequencyZeroNever)
{
    ARCH_ErrorInjector entry;
    entry.InitPrivate(nullptr);
    ARCH_ErrorCounter& counter = entry.Counter(ARCH_CounterMediumWrite);
    counter.Set(true, 10, 5);
    int fired = 0;
    for (int i = 0; i < 100000; ++i)
        fired += counter.ShouldFail() ? 1 : 0;
    EXPECT_EQ(fired, 5);

    counter.Set(true, 0, 5);
    for (int i = 0; i < 100000; ++i)
        ASSERT_FALSE(counter.ShouldFail());

    // A countdown is between 1 and 20000 / frequency + 1.
    counter.Set(true, 10, 1000);
    for (int i = 0; i < 1000; ++i) {
        int32_t c = counter.DrawCountdown();
        ASSERT_GE(c, 1);
        ASSERT_LE(c, 2001);
    }
    // A test arms the next call directly.
    counter.m_countdown = 1;
    EXPECT_TRUE(counter.ShouldFail());
}
