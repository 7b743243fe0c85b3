/*
 * Tests the error injector, whose entries hold delay points and counters that make chosen
 * operations fail on purpose. A counter counts down from a drawn number and fires when it runs
 * out, up to a set maximum. The tests use private entries or bare counters, so no shared table is
 * needed. They also fix the field offsets of the entries and feed in field values that normal use
 * would not set.
 */
#include "ARCH/ARCH_ErrorInjector.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>

#include "testsupport/TestSupport.h"

TEST(ARCHErrorInjector, TheLayoutIsTheSharedTables)
{
    // Fixed offsets, because a shared table is only readable if its users agree on the layout;
    // adding or moving a field fails here.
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
    // Index 14 is the fifteenth and last character kept; the sixteenth place holds the terminator.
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
    // The exact count holds despite random countdowns: with frequency 10 a countdown is at most
    // 2001, so five firings need no more than about 10005 of the 100000 calls.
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

TEST(ARCHErrorInjector, CounterFieldsOfADamagedTableNeitherTrapNorWrap)
{
    // The frequency is stored less one, so -1 stands for 0 and 9 for 10.
    struct Case {
        int32_t frequencyLess1;
        int32_t countdown;
        bool fires;
    };
    // Frequency fields of 0 (division by zero before) and past 65536
    // (overflow before); a countdown at the lowest value.
    const Case cases[] = {{-1, 5, false}, {INT32_MAX, 5, false}, {-5, 1, true}, {9, INT32_MIN, true}};
    for (const Case& c : cases) {
        ARCH_ErrorCounter counter{1, 0, 10, c.frequencyLess1, c.countdown};
        EXPECT_EQ(counter.ShouldFail(), c.fires) << c.frequencyLess1 << " " << c.countdown;
        int32_t next = counter.DrawCountdown();
        EXPECT_GE(next, 1);
        // 20001 is the bound for frequency 1, from 20000 / 1 + 1.
        EXPECT_LE(next, 20001);
    }
}

TEST(ARCHErrorInjector, APrivateEntryWhoseStateWasChangedIsReportedAndStillDeleted)
{
    testsupport::DiagFailureRecorder recorder;
    ARCH_ErrorInjector* entry = ARCH_ErrorInjector::Attach(L"DISK", false);
    // Breaks the state that Detach expects of a private entry. The entry must not be used after
    // Detach, which deletes it despite the report.
    entry->m_state = ARCH_EntryAttached;
    ARCH_ErrorInjector::Detach(entry);
    ASSERT_EQ(recorder.Reports().size(), 1u);
    EXPECT_EQ(recorder.Reports()[0].expression, L"m_state == Private");
}
