/*
 * Runs two kinds of counted pointer through copying, resetting and release, and checks when the
 * object they share is deleted. The test objects report their births and deaths to two global
 * counters, which the fixture clears before each test. The typed tests run once for each kind of
 * pointer. The tests after them race eight threads over one object, and check that a count kept
 * inside an object isn't carried along when the object is copied or assigned.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "COMN/COMN_CountedPointer.h"
#include "COMN/COMN_ReferenceCountPointer.h"
#include "win32/Windows.h"

namespace {

// Atomic because the last owner, and with it the destructor, can be on any of the threads.
std::atomic<int> g_alive{0};
std::atomic<int> g_deleted{0};

// Raises g_alive only when built from an int. A copied Shared would lower it without having raised
// it, so the tests share these objects and don't copy them.
struct Shared {
    explicit Shared(int v) : value(v) { ++g_alive; }
    ~Shared()
    {
        --g_alive;
        ++g_deleted;
    }
    int value;

private:
    // For the pointer that counts in the object; the other ignores it.
    COMN_ReferenceCount m_references;
    friend class COMN_CountedPointer<Shared>;
};

using SharedPtr = COMN_ReferenceCountPointer<Shared>;

// Counts for the class that holds it as a member. Assignment leaves the counters alone, since no
// object comes or goes.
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
    // Does the counting here so that Counted needs no copy constructor of its own and the implicit
    // one, which also copies m_references, is what gets tested.
    Life life;

private:
    COMN_ReferenceCount m_references;
    friend class COMN_CountedPointer<Counted>;
};

using CountedPtr = COMN_CountedPointer<Counted>;

struct Counters : testing::Test {
    // The counters are globals that outlive a test, so each test has to start from zero.
    void SetUp() override
    {
        g_alive = 0;
        g_deleted = 0;
    }
};

}  // namespace

// What both kinds of counted pointer do alike.
template <typename Pointer>
struct EitherPointer : Counters {
};
using PointerKinds = testing::Types<COMN_ReferenceCountPointer<Shared>, COMN_CountedPointer<Shared>>;
TYPED_TEST_SUITE(EitherPointer, PointerKinds);

TYPED_TEST(EitherPointer, AnEmptyPointerHoldsNothing)
{
    TypeParam empty;
    TypeParam fromNull(nullptr);
    EXPECT_EQ(empty.Get(), nullptr);
    EXPECT_EQ(fromNull.Get(), nullptr);
    EXPECT_FALSE(empty.IsSoleOwner());
    TypeParam copy(empty);
    copy = fromNull;
    // On an empty pointer both calls do nothing; there is no count to change.
    copy.AddReference();
    copy.Release();
    EXPECT_EQ(copy.Get(), nullptr);
    EXPECT_EQ(g_deleted.load(), 0);
}

// The pointers live on the heap so that each order can destroy them as it likes. The first holds
// the new object, the second is copy-constructed and the third is assigned, so both ways of
// sharing are covered. With {2, 1, 0} the third and second go without a deletion, the first is
// then the sole owner, and its end deletes the object.
TYPED_TEST(EitherPointer, TheLastOfThreeCopiesDeletesWhateverTheOrder)
{
    const int orders[][3] = {{0, 1, 2}, {2, 1, 0}, {1, 0, 2}, {1, 2, 0}};
    for (const auto& order : orders) {
        g_deleted = 0;
        std::vector<TypeParam*> copies;
        copies.push_back(new TypeParam(new Shared(5)));
        EXPECT_TRUE(copies[0]->IsSoleOwner());
        copies.push_back(new TypeParam(*copies[0]));
        copies.push_back(new TypeParam());
        *copies[2] = *copies[1];
        EXPECT_FALSE(copies[0]->IsSoleOwner());
        EXPECT_EQ(copies[2]->Get(), copies[0]->Get());
        EXPECT_EQ((*copies[2])->value, 5);
        delete copies[order[0]];
        delete copies[order[1]];
        EXPECT_EQ(g_deleted.load(), 0);
        EXPECT_TRUE(copies[order[2]]->IsSoleOwner());
        delete copies[order[2]];
        EXPECT_EQ(g_deleted.load(), 1);
    }
    EXPECT_EQ(g_alive.load(), 0);
}

TYPED_TEST(EitherPointer, SelfAssignmentChangesNothing)
{
    TypeParam pointer(new Shared(1));
    Shared* object = pointer.Get();
    // An assignment that released the old object before taking the new one would bring the count
    // from 1 to 0 and delete what it is about to hold.
    pointer = pointer;  // as the only owner
    EXPECT_EQ(pointer.Get(), object);
    EXPECT_TRUE(pointer.IsSoleOwner());
    TypeParam copy(pointer);
    pointer = pointer;
    pointer = copy;
    copy = pointer;
    EXPECT_EQ(pointer.Get(), object);
    EXPECT_EQ(g_deleted.load(), 0);
    // A raw pointer to the held object must neither start a second count nor lose the one that
    // copy shares.
    pointer = object;  // reset with the object it already holds
    EXPECT_EQ(pointer.Get(), object);
    EXPECT_EQ(g_deleted.load(), 0);
    copy = TypeParam();
    EXPECT_EQ(g_deleted.load(), 0);
    // With copy gone exactly one owner is left, so this deletes at once. An extra reference left
    // by one of the assignments above would keep the count at 0 deletions here.
    pointer.Release();
    EXPECT_EQ(g_deleted.load(), 1);
}

TYPED_TEST(EitherPointer, ResettingDropsTheOldObjectWhenLast)
{
    // Object 1 has two owners and survives the first reset. It goes when keeper moves to object 3,
    // object 2 goes when pointer is set to null, and object 3 is the one still alive at the end.
    TypeParam pointer(new Shared(1));
    TypeParam keeper(pointer);
    pointer = new Shared(2);
    EXPECT_EQ(g_deleted.load(), 0);  // keeper still holds the first
    EXPECT_EQ(pointer->value, 2);
    keeper = new Shared(3);
    EXPECT_EQ(g_deleted.load(), 1);
    pointer = static_cast<Shared*>(nullptr);
    EXPECT_EQ(pointer.Get(), nullptr);
    EXPECT_EQ(g_deleted.load(), 2);
    EXPECT_EQ(g_alive.load(), 1);
}

using COMN_ReferenceCountPointerTest = Counters;

// Eight threads copy and drop one shared object at once: it is deleted
// exactly once, after the last copy (run under ThreadSanitizer too).
TEST_F(COMN_ReferenceCountPointerTest, ConcurrentCopiesDeleteExactlyOnce)
{
    for (int round = 0; round < 20; ++round) {
        g_deleted = 0;
        // On the heap so that it can be destroyed while the threads are still running.
        auto* original = new SharedPtr(new Shared(round));
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            // Copied on this thread before the new one starts, so each thread already owns a
            // reference when the original is deleted below.
            SharedPtr mine(*original);
            threads.emplace_back([mine, &ready]() mutable {
                ++ready;
                // Holds every thread until all eight are running, so that their copying overlaps.
                while (ready.load() < 8) {
                }
                std::vector<SharedPtr> copies;
                // Pushes 200 copies and drops the oldest at i = 0, 3, ... 198, which is 67 times,
                // so 133 remain. The last round, 199, drops nothing, so back() has an element.
                for (int i = 0; i < 200; ++i) {
                    copies.push_back(mine);
                    if (i % 3 == 0) copies.erase(copies.begin());
                }
                EXPECT_EQ(mine->value, copies.back()->value);
                mine = SharedPtr();
            });
        }
        delete original;
        // All threads must end before the count is checked; they also use ready, which lives in
        // this round only.
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(g_deleted.load(), 1) << round;
    }
    EXPECT_EQ(g_alive.load(), 0);
}

using COMN_CountedPointerTest = Counters;

// The count belongs to the object, not to its value: a copy of a shared
// object has no owner yet, and assigning objects moves no owners.
TEST_F(COMN_CountedPointerTest, CopiesAndAssignmentsOfObjectsKeepTheirOwnCounts)
{
    // The first object has two owners, shared and second. The copied object has only copy,
    // although it was made from an object whose count was 2.
    CountedPtr shared(new Counted(1));
    CountedPtr second(shared);
    CountedPtr copy(new Counted(*shared));
    EXPECT_TRUE(copy.IsSoleOwner());
    EXPECT_FALSE(shared.IsSoleOwner());

    CountedPtr lone(new Counted(2));
    *lone = *shared;
    *second = *copy;
    // Had the assignments moved the counts, lone would have two owners on record and never be
    // deleted, and second would wrongly look like a sole owner.
    EXPECT_TRUE(lone.IsSoleOwner());
    EXPECT_TRUE(copy.IsSoleOwner());
    EXPECT_FALSE(second.IsSoleOwner());

    copy = CountedPtr();
    lone = CountedPtr();
    EXPECT_EQ(g_deleted.load(), 2);
    // Deletes nothing, since second still holds this object; only the next reset ends it.
    shared = CountedPtr();
    EXPECT_EQ(g_deleted.load(), 2);
    second = CountedPtr();
    EXPECT_EQ(g_alive.load(), 0);
}

namespace {

// One for each round, reached by all threads through a plain pointer, so it has to outlive them.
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
    // Nine are the eight threads and the test itself, which adds its one after dropping the
    // original. By then each thread has its own copy, and none reads race->original any more.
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
        // Every thread must have taken its copy first; otherwise the reset below would write the
        // pointer while a thread reads it.
        while (race.ready.load() < 8) {
        }
        race.original = CountedPtr();
        ++race.ready;
        for (HANDLE thread : threads) {
            // Waiting for each thread keeps race alive long enough and makes the counts below
            // final.
            EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
            CloseHandle(thread);
        }
        EXPECT_EQ(race.mismatches.load(), 0);
        EXPECT_EQ(g_deleted.load(), 1) << round;
    }
    EXPECT_EQ(g_alive.load(), 0);
}
