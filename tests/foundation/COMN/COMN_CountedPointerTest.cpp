#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "COMN/COMN_CountedPointer.h"
#include "win32/Windows.h"

namespace {

std::atomic<int> g_alive{0};
std::atomic<int> g_deleted{0};

struct Life {
    Life() { ++g_alive; }
    Life(const Life&) { ++g_alive; }
    Life& operator=(const Life&) = default;
    ~Life()
    {
        --g_alive;
        ++g_deleted;
    }
};

// Copied and assigned as the compiler makes it, count and all.
class Counted {
public:
    explicit Counted(int v) : value(v) {}
    int value;
    Life life;

private:
    COMN_ReferenceCount m_references;
    friend class COMN_CountedPointer<Counted>;
};

using CountedPtr = COMN_CountedPointer<Counted>;

struct Counters : testing::Test {
    void SetUp() override
    {
        g_alive = 0;
        g_deleted = 0;
    }
};

}  // namespace

using COMN_CountedPointerTest = Counters;

// The count belongs to the object, not to its value: a copy of a shared
// object has no owner yet, and assigning objects moves no owners.
TEST_F(COMN_CountedPointerTest, CopiesAndAssignmentsOfObjectsKeepTheirOwnCounts)
{
    CountedPtr shared(new Counted(1));
    CountedPtr second(shared);
    CountedPtr copy(new Counted(*shared));
    EXPECT_TRUE(copy.IsSoleOwner());
    EXPECT_FALSE(shared.IsSoleOwner());

    CountedPtr lone(new Counted(2));
    *lone = *shared;
    *second = *copy;
    EXPECT_TRUE(lone.IsSoleOwner());
    EXPECT_TRUE(copy.IsSoleOwner());
    EXPECT_FALSE(second.IsSoleOwner());

    copy = CountedPtr();
    lone = CountedPtr();
    EXPECT_EQ(g_deleted.load(), 2);
    shared = CountedPtr();
    EXPECT_EQ(g_deleted.load(), 2);
    second = CountedPtr();
    EXPECT_EQ(g_alive.load(), 0);
}

namespace {

struct Race {
    CountedPtr original;
    std::atomic<int> ready{0};
    std::atomic<int> mismatches{0};
};

unsigned CopyAndDrop(void* argument)
{
    auto* race = static_cast<Race*>(argument);
    CountedPtr mine(race->original);
    ++race->ready;
    while (race->ready.load() < 9) {
    }
    std::vector<CountedPtr> copies;
    for (int i = 0; i < 200; ++i) {
        copies.push_back(mine);
        if (i % 3 == 0) copies.erase(copies.begin());
    }
    if (mine->value != copies.back()->value) ++race->mismatches;
    return 0;
}

}  // namespace

// Eight threads copy and drop one shared object while the test drops the
// first pointer: it is deleted exactly once, after the last copy (run under
// ThreadSanitizer too).
TEST_F(COMN_CountedPointerTest, ConcurrentCopiesDeleteExactlyOnce)
{
    for (int round = 0; round < 20; ++round) {
        g_deleted = 0;
        Race race;
        race.original = new Counted(round);
        std::vector<HANDLE> threads;
        for (int t = 0; t < 8; ++t) {
            threads.push_back(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, CopyAndDrop, &race, 0, nullptr)));
            ASSERT_NE(threads.back(), nullptr);
        }
        while (race.ready.load() < 8) {
        }
        race.original = CountedPtr();
        ++race.ready;
        for (HANDLE thread : threads) {
            EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
            CloseHandle(thread);
        }
        EXPECT_EQ(race.mismatches.load(), 0);
        EXPECT_EQ(g_deleted.load(), 1) << round;
    }
    EXPECT_EQ(g_alive.load(), 0);
}
