// A medium's free and reserved bytes, the catalogue's free space around a
// write, the pointers that carry reservations and the medium lock.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "AELM/AELM_SaveSet.h"
#include "AMDM/AMDM_MediumFactoryBase.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Exception.h"
#include "testsupport/MediaTest.h"

using amdmtest::Id;
using amdmtest::kGB;
using amdmtest::kMiB;
using testsupport::FakeMedium;
using testsupport::FakeMediumScript;

namespace {

// Puts a medium's byte accounting, the reservations carried by copied pointers, the allocation
// record and the medium lock through their limits. The tests built on Medium and MediumLock drive
// a FakeMedium whose device answers come from a shared script, so a test can change what the
// device reports after the medium exists. The pointer tests go through the medium factory instead,
// with a catalogued medium, and compare the pointer's reservation with the medium's own total and
// the factory's holder count. Lock tests use a second thread, because ownership belongs to a
// thread.
class Medium : public amdmtest::MediaTest {
protected:
    // A medium with these free and reserved bytes (reservations above the
    // free space come from a device that reported less later).
    std::unique_ptr<FakeMedium> Make(uint64_t freeBytes, uint64_t reserved, uint64_t margin = 0)
    {
        auto medium = std::make_unique<FakeMedium>(AMDM_DiskMediumClass, Id(1), L"T0001", script);
        // Starting from the larger figure lets the whole reservation be granted. For 100 free and
        // 120 reserved the medium starts at 120, reserves 120, and only then drops to 100 through
        // the device's figure.
        medium->Initialize(std::max(freeBytes, reserved));
        EXPECT_EQ(medium->ReserveBytes(reserved), reserved);
        script->deviceFree = freeBytes;
        medium->UpdateFreeSpace(0);
        // Set after the reservation, so the margin plays no part in it.
        script->completionMargin = margin;
        return medium;
    }

    // Media made in the same test share this script, so a later Make or a direct change also
    // alters what the device tells the earlier ones.
    std::shared_ptr<FakeMediumScript> script = std::make_shared<FakeMediumScript>();
};

TEST_F(Medium, AvailableBytesHoldBackTheReservationsAndTreatTheMarginAsAThreshold)
{
    struct Case {
        uint64_t free, reserved, margin, available;
    } cases[] = {
        {100, 60, 50, 0},   // 40 left, below the margin
        {100, 60, 40, 40},  // at the margin: all of it, nothing subtracted
        {100, 120, 0, 0},   // more reserved than free
        {100, 0, 0, 100},
    };
    for (const Case& c : cases) {
        auto medium = Make(c.free, c.reserved, c.margin);
        EXPECT_EQ(medium->GetAvailableBytes(), c.available) << c.free << "/" << c.reserved << "/" << c.margin;
    }

    auto overbooked = Make(100, 120);
    // The sizes are unsigned: 100 - 120 must count as nothing available, not wrap round to a huge
    // figure.
    EXPECT_EQ(overbooked->ReserveBytes(10), 0u);
    auto medium = Make(100, 60);
    EXPECT_EQ(medium->ReserveBytes(50), 40u) << "only what is unreserved";
    // The partial grant of 40 brought the total to 100, so returning 30 leaves 70. Returning 80
    // after that is more than is held, and the total stops at 0 with a log line.
    medium->UnreserveBytes(30);
    EXPECT_EQ(medium->GetReservedBytes(), 70u);
    medium->UnreserveBytes(80);
    EXPECT_EQ(medium->GetReservedBytes(), 0u);
    EXPECT_NE(Log().find(", attempting to unreserve 80 bytes, but only 70 bytes reserved, setting reserved to 0"),
              std::string::npos);
}

TEST_F(Medium, TheCatalogueHoldsTheEstimateDuringAWriteAndTheDevicesFigureAfterIt)
{
    // The stored figure during the write is 1000 - 300 = 700 MiB. A finished write replaces it
    // with the device's 650, a location in use puts the original 1000 back, and a tape error
    // leaves the estimate standing.
    struct Case {
        const char* what;
        ARCH_ErrorCode status;
        std::string after;
    } cases[] = {
        {"written", ARCH_ErrorCode(), std::to_string(650 * kMiB)},
        {"location in use", ARCH_ErrorCode(ARCH_MSG_LOCATION_IN_USE, ARCH_KindLogic), std::to_string(1000 * kMiB)},
        {"tape error", ARCH_ErrorCode(ARCH_MSG_VERIFY_READ_ERROR, ARCH_KindTape), std::to_string(700 * kMiB)},
    };
    for (const Case& c : cases) {
        Catalogue(*disk, Id(1), 1000 * kMiB);
        auto medium = Make(1000 * kMiB, 0);
        // Differs from the estimate of 700 on purpose, so the check after the write can tell which
        // of the two figures was stored.
        script->deviceFree = 650 * kMiB;
        script->createStatus = c.status;
        script->blockSize = 65536;
        std::string during;
        // Runs inside the fake's archive creation, the moment at which the estimate is stored and
        // the outcome is still unknown.
        script->duringCreate = [&] { during = StoredFreeSpace(Id(1)); };
        AELM_SaveSet saveSet(COMN_Guid(COMN_Guid::kCreate), COMN_Guid(), COMN_Guid(), L"J");

        const ARCH_ErrorCode status = medium->CreateArchiveMedium(300 * kMiB, AMDM_MediumLocation::Ptr(), saveSet);
        EXPECT_EQ(status.GetCode(), c.status.GetCode()) << c.what;
        EXPECT_EQ(during, std::to_string(700 * kMiB)) << c.what;
        EXPECT_EQ(StoredFreeSpace(Id(1)), c.after) << c.what;
        EXPECT_EQ(db->ClientQuery("SELECT archivemedmblocksize FROM dbcs_archmedm"), "65536") << c.what;
        // The block size query has no condition, so each case needs a table without the previous
        // case's row.
        db->Execute("DELETE FROM dbcs_archmedm");
    }
}

TEST_F(Medium, ASuspectDeviceFigureLowersTheFreeSpaceByWhatWasUsedAndOtherFailuresKeepIt)
{
    auto medium = Make(1000, 0);
    script->freeSpaceError = ARCH_MSG_SUSPECT_SPACE_REMAINING;
    // 1000 - 300 leaves 700. The next update reports 900 used, more than is left, and must end at
    // 0 rather than wrap.
    medium->UpdateFreeSpace(300);
    EXPECT_EQ(medium->GetFreeBytes(), 700u);
    medium->UpdateFreeSpace(900);
    EXPECT_EQ(medium->GetFreeBytes(), 0u) << "not below 0";
    EXPECT_NE(
        Log().find("The free space returned by medium T0001 is suspect. Will decrement by usedReservedBytes = 300"),
        std::string::npos);

    auto other = Make(1000, 0);
    script->freeSpaceError = ARCH_MSG_TOO_MANY_IO_ERRORS;
    other->UpdateFreeSpace(300);
    EXPECT_EQ(other->GetFreeBytes(), 1000u);
    EXPECT_NE(Log().find("Error reading medium free space. Private member not updated - "), std::string::npos);

    // The error is cleared so that readiness alone explains the result: had the device been asked,
    // the figure would have become 5.
    script->freeSpaceError = 0;
    script->readyForIO = false;
    script->deviceFree = 5;
    other->UpdateFreeSpace(0);
    EXPECT_EQ(other->GetFreeBytes(), 1000u) << "a device that is not ready is not asked";
}

class MediumPointers : public amdmtest::MediaTest {
protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        // The entry has to exist before a test asks the factory for the medium. Its 10 GB are what
        // ReserveAvailable grants.
        Catalogue(*disk, Id(1), 10 * kGB);
        AMDM_MediumFactoryBase::Initialize(true);
    }
};

TEST_F(MediumPointers, CopiesInManyThreadsShareOneReservationThatReturnsOnceAtTheLastRelease)
{
    AMDM_MediumPtr pointer = AMDM_MediumFactoryBase::GetMedium(Id(1), AMDM_DiskMediumClass, ARCH_DiskMedium);
    AMDM_Medium* medium = pointer.Get();
    ASSERT_EQ(pointer.ReserveAvailable(), 10 * kGB);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The pointer is captured by value, so each thread owns a copy, and the loop makes a
        // further copy in every pass.
        threads.emplace_back([pointer, t] {
            for (int i = 0; i < 10000; ++i) {
                AMDM_MediumPtr copy = pointer;
                // Gives back between 1 and 6001 bytes, for example 3001 for t = 0 and i = 3, and
                // then takes whatever is free.
                copy.Unreserve(static_cast<uint64_t>((i + t) % 7) * 1000 + 1);
                copy.ReserveAvailable();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // In every thread a release is followed by ReserveAvailable, so the last call of all is a
    // reservation that picks up the bytes still free. The total must therefore be back at 10 GB,
    // however the threads interleaved.
    EXPECT_EQ(medium->GetReservedBytes(), pointer.GetReservedBytes());
    EXPECT_EQ(pointer.GetReservedBytes(), 10 * kGB);
    EXPECT_EQ(AMDM_MediumFactoryBase::GetHolderCount(Id(1)), 1u);

    pointer = AMDM_MediumPtr();
    // The raw pointer may still be read here because the factory keeps a released medium until it
    // is purged.
    EXPECT_EQ(medium->GetReservedBytes(), 0u);
    EXPECT_EQ(AMDM_MediumFactoryBase::GetHolderCount(Id(1)), 0u);
    EXPECT_EQ(Log().find("attempting to unreserve"), std::string::npos) << "returned twice";
}

TEST_F(MediumPointers, OverReleaseIsCutToTheHoldersReservationAndTheLastCopyReleasesTheMedium)
{
    AMDM_MediumPtr first = AMDM_MediumFactoryBase::GetMedium(Id(1), AMDM_DiskMediumClass, ARCH_DiskMedium);
    AMDM_Medium* medium = first.Get();
    first.ReserveMore(100);
    // The holder has only 100 bytes, so 100 are returned instead of 150 and the medium's total
    // falls to 0 with it.
    first.Unreserve(150);
    EXPECT_EQ(first.GetReservedBytes(), 0u);
    EXPECT_EQ(medium->GetReservedBytes(), 0u);
    EXPECT_NE(Log().find("Cannot unreserve 150 bytes on medium: 'T0001' when only100 bytes remain reserved"),
              std::string::npos);

    first.ReserveMore(500);
    // Held through a unique_ptr so that the test chooses the moment the last copy goes.
    auto second = std::make_unique<AMDM_MediumPtr>(first);
    first = AMDM_MediumPtr();
    EXPECT_EQ(medium->GetReservedBytes(), 500u) << "a copy still holds it";
    EXPECT_EQ(AMDM_MediumFactoryBase::GetHolderCount(Id(1)), 1u);
    second.reset();
    EXPECT_EQ(medium->GetReservedBytes(), 0u);
    EXPECT_EQ(AMDM_MediumFactoryBase::GetHolderCount(Id(1)), 0u);
    EXPECT_EQ(AMDM_MediumFactoryBase::GetActiveMediaCount(), 1u) << "kept until the next purge";
    // The raw medium pointer must not be used after this call.
    AMDM_MediumFactoryBase::PurgeReleasedMedia();
    EXPECT_EQ(AMDM_MediumFactoryBase::GetActiveMediaCount(), 0u);
}

TEST(MediumAllocation, ConsumingStopsAtZeroAndIndexesAreChecked)
{
    AMDM_MediumAllocation allocation;
    allocation.SetRemainingBytes(300);
    // Consuming 500 of 300 ends at 0, and a further byte leaves it there.
    allocation.ConsumeBytes(500);
    EXPECT_EQ(allocation.GetRemainingBytes(), 0u);
    allocation.ConsumeBytes(1);
    EXPECT_EQ(allocation.GetRemainingBytes(), 0u);
    // An empty pointer is a valid entry. It makes index 0 the only valid one, so index 1 must
    // throw for reading and erasing alike.
    allocation.Add(AMDM_MediumPtr());
    EXPECT_TRUE(allocation.at(0).isNull());
    EXPECT_THROW(allocation.at(1), std::out_of_range);
    EXPECT_THROW(allocation.erase(1), std::out_of_range);
}

class MediumLock : public amdmtest::MediaTest {
protected:
    // Declared before the medium, whose initialiser takes it.
    std::shared_ptr<FakeMediumScript> script = std::make_shared<FakeMediumScript>();
    FakeMedium medium{AMDM_RemovableMediumClass, Id(2), L"T0002", script};
};

TEST_F(MediumLock, OneThreadHoldsTheLockAndOthersTimeOutOrCannotUnlockIt)
{
    AMDM_MediumAutoLock guard = medium.Lock(100);
    EXPECT_TRUE(guard.IsOwnedByCurrentThread());
    auto other = std::async(std::launch::async, [&] {
        guard.GetLock()->Unlock();  // not the holder: nothing happens
        try {
            // Had the foreign Unlock freed the lock, this call would succeed and the thread would
            // return 0 instead of the timeout code.
            medium.Lock(100);
            return 0;
        } catch (const COMN_Exception& exception) {
            EXPECT_STREQ(exception.GetText(), L"Lock attempt timed-out");
            return exception.GetCode();
        }
    });
    EXPECT_EQ(other.get(), static_cast<int32_t>(ARCH_MSG_MOUNT_TIMEOUT));
    EXPECT_TRUE(guard.IsOwnedByCurrentThread());

    guard.ReleaseNow();
    EXPECT_FALSE(guard.IsOwnedByCurrentThread());
    // The temporary guard lives to the end of the return statement, so ownership is asked while
    // the lock is held and the lock is free again afterwards.
    auto next = std::async(std::launch::async, [&] { return medium.Lock(100).IsOwnedByCurrentThread(); });
    EXPECT_TRUE(next.get());
}

TEST_F(MediumLock, ReleasingDismountsAMountedMediumAndUnlocksEvenWhenTheDismountFails)
{
    for (bool dismountFails : {false, true}) {
        script->dismountStatus =
            dismountFails ? ARCH_ErrorCode(ARCH_MSG_UNRECOVERABLE, ARCH_KindRsm) : ARCH_ErrorCode();
        {
            AMDM_MediumAutoLock guard = medium.Lock(100);
            // Two guards share one lock. The count of two dismounts over both passes shows that
            // only the last guard to go dismounts.
            AMDM_MediumAutoLock copy = guard;
            std::wstring drive;
            SEQM_StreamBuffer* buffer = nullptr;
            ASSERT_FALSE(medium.MountMedium(false, 0, 0, drive, buffer).IsError());
        }
        EXPECT_EQ(script->mounted, dismountFails);
        auto next = std::async(std::launch::async, [&] {
            AMDM_MediumAutoLock guard = medium.Lock(100);
            // Cleared before this guard releases, so that its release does not add another
            // dismount to the two counted below.
            script->mounted = false;
            return guard.IsOwnedByCurrentThread();
        });
        EXPECT_TRUE(next.get()) << "the lock was left held";
    }
    EXPECT_EQ(script->dismounts, 2);
    EXPECT_NE(Log().find("Exception thrown while unmounting medium: 'T0002' - "), std::string::npos);
    EXPECT_NE(Log().find("Unmount failed"), std::string::npos);
}

}  // namespace
