// The medium factory on fake factories and a SQLite catalogue: building
// media from catalogue rows, choosing and allocating media, and whether
// the drives allow another task.
#include <gtest/gtest.h>

#include <vector>

#include "AMDM/AMDM_MediumFactoryBase.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Exception.h"
#include "DBAR/DBAR_MediumCatalogue.h"
#include "DBAR/DBAR_QueryMedium.h"
#include "private/iAMDM_FactorySettings.h"
#include "testsupport/MediaTest.h"
#include "testsupport/RegistryTestStore.h"
#include "win32/Win32Wait.h"

using amdmtest::Id;
using amdmtest::kGB;
using amdmtest::kMiB;
using testsupport::FakeLibrary;
using testsupport::FakeNewMedium;

namespace {

// The registry section under which the tests store the drive scaling factor and the number of
// initialization retries.
const wchar_t kSection[] = L"Software\\Vesk\\Velmo\\Settings\\Default\\AMDM";

// RecordSleep is a free function with no object to write to, so the list is global and SetUp
// empties it for each test.
std::vector<uint32_t> s_sleeps;
void RecordSleep(uint32_t milliseconds) { s_sleeps.push_back(milliseconds); }

// Answers the code of the COMN_Exception that the body throws, or 0 if it ends normally. Other
// exceptions pass through and fail the test.
int32_t CodeOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const COMN_Exception& exception) {
        return exception.GetCode();
    }
    return 0;
}

// The factory under test is reached through static calls, so its state outlasts a test body. The
// base class supplies the fake disk and removable factories, the catalogue database and the log;
// this class adds the settings and the sleep hook.
class MediumFactory : public amdmtest::MediaTest {
protected:
    // Forgetting the configuration makes the next Initialize see the settings of the current test,
    // and the sleep hook lets retries be counted without waiting.
    void SetUp() override
    {
        MediaTest::SetUp();
        iAMDM_ForgetConfiguration();
        s_sleeps.clear();
        iAMDM_SetSleep(RecordSleep);
    }
    void TearDown() override
    {
        // Runs while RecordSleep is still installed, so a sleep during the clean-up is recorded
        // and not waited for.
        MediaTest::TearDown();
        iAMDM_SetSleep(nullptr);
        iAMDM_ForgetConfiguration();
    }

    // Static, so that the lambdas without captures given to CodeOf can call it. The request is for
    // 10 files in POOL with a minimum percentage of 1; the result holds its medium until it is
    // destroyed.
    static AMDM_MediumPtr Choose(int32_t mediumClass, uint64_t bytes, const AMDM_MediumIdSet& preferred = {},
                                 const AMDM_MediumIdSet& excluded = {})
    {
        return AMDM_MediumFactoryBase::AllocateForArchive(mediumClass, ARCH_TapeItem, bytes, 10, 2, L"POOL", 1.0,
                                                          preferred, excluded);
    }

    const COMN_Guid library = Id(0x70);
};

TEST_F(MediumFactory, AMediumAloneWithADriveIsChosenAtOnceAndAnExcludedOneIsPassedOver)
{
    Catalogue(*disk, Id(1), 5 * kGB, L"A");
    Catalogue(*disk, Id(2), 6 * kGB, L"B");
    Catalogue(*disk, Id(3), 9 * kGB, L"C")->pool = L"OTHER";
    AMDM_MediumFactoryBase::Initialize(true);

    {
        AMDM_MediumPtr chosen = Choose(AMDM_DiskMediumClass, kGB);
        EXPECT_EQ(chosen->GetMediumId(), Id(1)) << "least free first, rank 6 ends the search";
        // The dot asks this holder for its own reservation; the arrow would ask the medium, which
        // counts the reservations of its holders together.
        EXPECT_EQ(chosen.GetReservedBytes(), kGB);
        EXPECT_EQ(AMDM_MediumFactoryBase::GetActiveMediaCount(), 1u) << "B was never looked at";

        // Starts at 0, so that the 6 expected below must have been written by the search.
        int32_t score = 0;
        DBAR_QueryMedium all(DBIF_DatabaseFactory::GetDatabase());
        AMDM_MediumPtr found = AMDM_MediumFactoryBase::FindMediumInPool(&all, AMDM_DiskMediumClass, ARCH_TapeItem, kGB,
                                                                        10, 2, L"POOL", 1.0, {}, &score);
        EXPECT_EQ(found->GetMediumId(), Id(2)) << "most free first; C is in another pool";
        EXPECT_EQ(score, 6);
    }
    // The block above has ended, so neither A nor B is held any more and the exclusion alone keeps
    // A from being chosen again.
    AMDM_MediumPtr retried = Choose(AMDM_DiskMediumClass, kGB, {}, {Id(1)});
    EXPECT_EQ(retried->GetMediumId(), Id(2));
    // A medium passed over as excluded must not keep a holder behind.
    EXPECT_EQ(AMDM_MediumFactoryBase::GetHolderCount(Id(1)), 0u);
}

TEST_F(MediumFactory, ABusyMediumLetsALibraryWithIdleDrivesTakeANewMedium)
{
    removable->libraries = {FakeLibrary{library, 2}};
    Catalogue(*removable, Id(1), 5 * kGB, L"A")->library = library;
    // The new medium lies in the same library as A, the one whose second drive is still idle.
    FakeNewMedium added{Id(9), L"T0009", 20 * kGB};
    added.script->library = library;
    removable->newMedia.push_back(added);
    AMDM_MediumFactoryBase::Initialize(true);
    // Occupies A for the rest of the test. Without this holder A, which has 5 GB free, could serve
    // the request and no new medium would be needed.
    AMDM_MediumPtr otherTask = AMDM_MediumFactoryBase::GetMedium(Id(1), AMDM_RemovableMediumClass, ARCH_TapeItem);

    AMDM_MediumPtr chosen = Choose(AMDM_RemovableMediumClass, kGB);
    EXPECT_EQ(chosen->GetMediumId(), Id(9));
    // One entry means that the new medium was requested once, and from this library.
    EXPECT_EQ(removable->allocationsAsked, std::vector<COMN_Guid>{library});
    EXPECT_NE(Log().find("Allocated new medium = T0009 in library with idle drives."), std::string::npos);
    // The new medium must also have its catalogue row, found by the id in its Ascii85 form.
    EXPECT_EQ(db->ClientQuery("SELECT archivemedmname FROM dbcs_archmedm WHERE archivemedmid = '" +
                              Id(9).ToAscii85String() + "'"),
              "T0009");
}

TEST_F(MediumFactory, NothingUsableEndsWithTheWarningAnd1054029)
{
    // The medium has space enough, so being unwritable is the reason it is refused.
    Catalogue(*removable, Id(1), 5 * kGB)->writable = false;
    AMDM_MediumFactoryBase::Initialize(true);
    EXPECT_EQ(CodeOf([] { Choose(AMDM_RemovableMediumClass, kGB); }),
              static_cast<int32_t>(ARCH_MSG_NO_WRITABLE_MEDIUM));
    // The summary repeats the request made by Choose, where 1073741824 is 1 GB in bytes; the
    // reason for the single medium is logged separately.
    EXPECT_NE(Log().find("No usable medium found. Requested space = 1073741824 Number of files = 10 Min Percentage = 1"
                         " Media Pool = POOL"),
              std::string::npos);
    EXPECT_NE(Log().find("Medium is not writable."), std::string::npos);
}

TEST_F(MediumFactory, AllocatingMediaAsksForTheArchivesOverheadAndRecordsWhatNoMediumTook)
{
    // Half the size of the request, so this medium can be filled completely and still leave a
    // remainder.
    auto small = Catalogue(*disk, Id(1), 50 * kMiB, L"A");
    AMDM_MediumFactoryBase::Initialize(true);
    AMDM_MediumAllocation allocation;
    const uint64_t reserved = AMDM_MediumFactoryBase::AllocateMedia(AMDM_DiskMediumClass, ARCH_DiskMedium, 100 * kMiB,
                                                                    3, L"POOL", allocation);
    // Guards the front() call, which needs an element. For the counts expected there, each of the
    // 3 archives stands for 1024 files and 128 directories: 3 x 1024 + 1 = 3073 files and 3 x 128
    // = 384 directories.
    ASSERT_FALSE(small->estimates.empty());
    // 100 MiB and 2 MiB for each archive and one more; the archive's own
    // entry is one file more.
    EXPECT_EQ(small->estimates.front(), std::make_tuple(108 * kMiB, 3073u, 384u));
    EXPECT_EQ(reserved, 50 * kMiB);
    ASSERT_EQ(allocation.size(), 1u);
    EXPECT_EQ(allocation.at(0).GetReservedBytes(), 50 * kMiB);
    // The remainder is taken from the enlarged request: 108 - 50 = 58 MiB, which is the 60817408
    // bytes in the log.
    EXPECT_EQ(allocation.GetRemainingBytes(), 58 * kMiB);
    EXPECT_NE(Log().find("Failed to find media with enough space. remaining space = 60817408"), std::string::npos);
}

// A copy's reservation says what the copy stores; the new medium's line says
// what was asked of it. Before, a copy of 52 bytes announced a new medium
// "to store 4194356 bytes of 1024 files across 128 directories".
TEST_F(MediumFactory, AllocatingMediaForACopySaysWhatTheCopyStores)
{
    // Nothing is catalogued, so this new medium is the only one that can take the request.
    disk->newMedia.push_back(FakeNewMedium{Id(9), L"D0009", 20 * kGB});
    AMDM_MediumFactoryBase::Initialize(true);
    AMDM_MediumAllocation allocation;
    // One archive of 52 bytes asks for 2 MiB for itself and 2 MiB more: 2 x 2097152 + 52 =
    // 4194356.
    AMDM_MediumFactoryBase::AllocateMedia(AMDM_DiskMediumClass, ARCH_DiskMedium, 52, 1, L"POOL", allocation);
    ASSERT_EQ(allocation.size(), 1u);
    const std::string log = Log();
    EXPECT_NE(log.find("Reserving space in media pool POOL to store 1 archives of 52 bytes: 4194356 bytes with room "
                       "for the archives' own blocks, as for up to 1024 files across 128 directories."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Allocated new medium = D0009 OMID = " + Id(9).ToUuidString() +
                       " for a request of 4194356 bytes, 1024 files and 128 directories."),
              std::string::npos)
        << log;
    // The enlarged number may appear as the space reserved, but not directly after the words that
    // tell what is stored.
    EXPECT_EQ(log.find("to store 4194356"), std::string::npos) << log;
}

TEST_F(MediumFactory, AMediumThatReservesNothingEndsTheAllocationWithTheRemainder)
{
    // With 10 GB free, a lack of space cannot be what ends the allocation.
    Catalogue(*disk, Id(1), 10 * kGB, L"A");
    AMDM_MediumFactoryBase::Initialize(true);
    AMDM_MediumAllocation allocation;
    testsupport::DiagFailureRecorder reports;  // no files: FindMediumInPool's precondition
    const uint64_t reserved = AMDM_MediumFactoryBase::AllocateMedia(AMDM_DiskMediumClass, ARCH_DiskMedium, 100 * kMiB,
                                                                    0, L"POOL", allocation);
    EXPECT_EQ(reserved, 0u);
    EXPECT_EQ(allocation.size(), 0u);
    // Even for 0 archives the one extra share of 2 MiB is added, giving 102 MiB, and all of it
    // remains.
    EXPECT_EQ(allocation.GetRemainingBytes(), 102 * kMiB);
    EXPECT_NE(Log().find("Failed to find media with enough space. "), std::string::npos);
}

TEST_F(MediumFactory, TakingAnArchiveOutOfAnAllocationLeavesTheRestReserved)
{
    // The first case leaves 10 - 1 = 9 GB in the allocation. The second leaves exactly 1 MiB, the
    // largest remainder that is given up, so the allocation loses its only entry.
    struct Case {
        uint64_t held, archive;
        size_t left;
    } cases[] = {{10 * kGB, kGB, 1}, {kGB + kMiB, kGB, 0}};
    for (const Case& c : cases) {
        Catalogue(*removable, Id(1), c.held, L"A");
        AMDM_MediumFactoryBase::Initialize(true);
        {
            AMDM_MediumAllocation allocation;
            allocation.Add(AMDM_MediumFactoryBase::GetMedium(Id(1), AMDM_RemovableMediumClass, ARCH_TapeItem));
            // Takes all the free space of the medium, so the archive's share can come only out of
            // this reservation.
            ASSERT_EQ(allocation.at(0).ReserveAvailable(), c.held);

            AMDM_MediumPtr chosen = AMDM_MediumFactoryBase::ReserveSpaceOnMedia(
                AMDM_RemovableMediumClass, ARCH_TapeItem, c.archive, 10, 2, L"POOL", 1.0, {}, allocation);
            EXPECT_EQ(chosen->GetMediumId(), Id(1));
            EXPECT_EQ(chosen.GetReservedBytes(), c.archive);
            ASSERT_EQ(allocation.size(), c.left) << "1 MiB or less is given up";
            if (c.left == 1) {
                EXPECT_EQ(allocation.at(0).GetReservedBytes(), c.held - c.archive);
            }
            // Asked of the medium, the total shows that space was moved and not reserved twice: it
            // stays at 10 GB when the rest is kept, and falls to 1 GB when the last 1 MiB is given
            // up.
            EXPECT_EQ(chosen->GetReservedBytes(), c.left == 1 ? c.held : c.archive);
        }
        // Needs the allocation and the chosen medium to be gone, hence the inner block. The next
        // round starts the factory anew.
        ASSERT_EQ(AMDM_MediumFactoryBase::Shutdown(), 0u);
        // The next round catalogues the same id again with another size, so the old row has to go.
        db->Execute("DELETE FROM dbcs_archmedm");
    }
}

TEST_F(MediumFactory, TasksAreLimitedByTheDrivesTimesTheScalingFactor)
{
    removable->libraries = {FakeLibrary{library, 2}};
    Catalogue(*removable, Id(1), 5 * kGB)->library = library;
    // The factor counts in tenths: 2 drives allow 2 x 10 / 10 = 2 holders in the first round and 2
    // x 20 / 10 = 4 in the second.
    for (DWORD factor : {10u, 20u}) {
        RegistryTestStore::SetNumber(kSection, L"TotalDriveScalingFactor", factor);
        // Makes Initialize take up the factor just stored, and not one loaded earlier.
        iAMDM_ForgetConfiguration();
        AMDM_MediumFactoryBase::Initialize(true);
        EXPECT_TRUE(AMDM_MediumFactoryBase::CanServiceAnotherTask()) << "nothing held";
        {
            AMDM_MediumPtr first = AMDM_MediumFactoryBase::GetMedium(Id(1), AMDM_RemovableMediumClass, ARCH_TapeItem);
            AMDM_MediumPtr second = AMDM_MediumFactoryBase::GetMedium(Id(1), AMDM_RemovableMediumClass, ARCH_TapeItem);
            // Two holders: at the limit of 2 drives at 10; at 20 the
            // library still has an idle drive for its one medium.
            EXPECT_EQ(AMDM_MediumFactoryBase::CanServiceAnotherTask(), factor == 20) << factor;
            // The number of holders stays the same, yet the answer at factor 20 turns to false:
            // the library's own state counts besides the limit.
            removable->libraries[0].idleMedium = false;
            EXPECT_FALSE(AMDM_MediumFactoryBase::CanServiceAnotherTask()) << factor;
            // The fake outlives the round, and the round with factor 20 expects true before the
            // flag is cleared.
            removable->libraries[0].idleMedium = true;
        }
        ASSERT_EQ(AMDM_MediumFactoryBase::Shutdown(), 0u);
    }
}

// A holder that lets a medium go sets the factory's event once, so that the
// program's main loop, waiting for the drives to allow another task, asks
// again at once instead of at its next poll 5 s on.
TEST_F(MediumFactory, AReleasedMediumWakesTheWaitForAnotherTask)
{
    removable->libraries = {FakeLibrary{library, 1}};
    Catalogue(*removable, Id(1), 5 * kGB)->library = library;
    AMDM_MediumFactoryBase::Initialize(true);
    const HANDLE released = AMDM_MediumFactoryBase::GetMediumReleasedEvent();
    ASSERT_NE(released, nullptr);
    // The result does not matter: a signal left over is consumed, and with none there the wait of
    // 0 ms returns at once.
    static_cast<void>(WaitForSingleObject(released, 0));  // a release of an earlier test
    {
        AMDM_MediumPtr held = AMDM_MediumFactoryBase::GetMedium(Id(1), AMDM_RemovableMediumClass, ARCH_TapeItem);
        // A second pointer to the same medium, so that the release at the end of the block
        // involves two pointers but one medium.
        const AMDM_MediumPtr copy = held;
        EXPECT_FALSE(AMDM_MediumFactoryBase::CanServiceAnotherTask()) << "the one drive is taken";
        EXPECT_EQ(WaitForSingleObject(released, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "still held";
    }
    // A successful wait also resets the event, which is why the next one must time out.
    EXPECT_EQ(WaitForSingleObject(released, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(released, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "once per release";
    EXPECT_TRUE(AMDM_MediumFactoryBase::CanServiceAnotherTask());
    // The handle stays the same across a release, so a waiting loop may fetch it once and keep it.
    EXPECT_EQ(AMDM_MediumFactoryBase::GetMediumReleasedEvent(), released);
    ASSERT_EQ(AMDM_MediumFactoryBase::Shutdown(), 0u);
}

TEST_F(MediumFactory, ADiskOnlySetUpTakesTasks)
{
    // Puts an empty factory in place of the fake one. It has to happen before Initialize, which
    // sets up the registered factories.
    AMDM_MediumFactoryBase::RegisterFactory(AMDM_RemovableMediumClass, {});
    disk->libraries = {FakeLibrary{library, 2}};  // two archive paths
    Catalogue(*disk, Id(1), 5 * kGB)->library = library;
    AMDM_MediumFactoryBase::Initialize(true);
    // One of the two archive paths is in use while the question is asked.
    AMDM_MediumPtr held = AMDM_MediumFactoryBase::GetMedium(Id(1), AMDM_DiskMediumClass, ARCH_DiskMedium);
    EXPECT_TRUE(AMDM_MediumFactoryBase::CanServiceAnotherTask());
    // An id that is not catalogued is taken to be of the removable class, so the next question
    // goes to the empty factory.
    EXPECT_EQ(AMDM_MediumFactoryBase::GetMediumClass(Id(7)), AMDM_RemovableMediumClass);
    EXPECT_FALSE(AMDM_MediumFactoryBase::IsMediumOnline(Id(7))) << "the empty factory knows no medium";
    std::vector<std::wstring> pools;
    // Set after Initialize, so the names have to come from the factory at the time of the call.
    disk->poolNames = {L"\\\\FILER\\archive"};
    uint32_t wait = 0;
    EXPECT_TRUE(AMDM_MediumFactoryBase::GetMediaPoolNames(&wait, pools));
    EXPECT_EQ(pools, disk->poolNames);
}

TEST_F(MediumFactory, AnUnreachableLibrarySystemIsRetriedAsConfiguredAndThenFails)
{
    RegistryTestStore::SetNumber(kSection, L"MaximumInitializationRetries", 3);
    // The fake goes on giving its last answer, so this single one serves all three tries.
    removable->initializeAnswers = {ARCH_MSG_RSM_UNREACHABLE};
    EXPECT_EQ(CodeOf([] { AMDM_MediumFactoryBase::Initialize(true); }), static_cast<int32_t>(ARCH_MSG_UNRECOVERABLE));
    EXPECT_EQ(removable->initializeCalls, 3);
    // A pause follows the last failed try as well: three pauses of 5000 ms make the 15 seconds in
    // the log.
    EXPECT_EQ(s_sleeps, (std::vector<uint32_t>{5000, 5000, 5000}));
    EXPECT_NE(Log().find("Could not access NTMS, failed after trying for 15 seconds."), std::string::npos);
    EXPECT_NE(Log().find("Failed to initialize NTMS medium factory. Status = 1054044"), std::string::npos);
    EXPECT_FALSE(AMDM_MediumFactoryBase::IsWritable());

    // The second answer, 0, means success. The call counter is reset so that it covers this round
    // alone, and no Shutdown is needed after the failed start.
    removable->initializeAnswers = {ARCH_MSG_RSM_UNREACHABLE, 0};
    removable->initializeCalls = 0;
    AMDM_MediumFactoryBase::Initialize(true);
    EXPECT_EQ(removable->initializeCalls, 2) << "a later answer ends the retries";
}

TEST_F(MediumFactory, AnActiveMediumOfTheOtherClassIsRefused)
{
    Catalogue(*removable, Id(1), 5 * kGB);
    AMDM_MediumFactoryBase::Initialize(true);
    // The medium has to stay held, as the class is compared with that of the active medium.
    AMDM_MediumPtr held = AMDM_MediumFactoryBase::GetMedium(Id(1), AMDM_RemovableMediumClass, ARCH_TapeItem);
    // Written out instead of using CodeOf because the text is needed too: a medium that is not
    // catalogued gives the same code.
    try {
        AMDM_MediumFactoryBase::GetMedium(Id(1), AMDM_DiskMediumClass, ARCH_DiskMedium);
        ADD_FAILURE() << "no exception";
    } catch (const COMN_Exception& exception) {
        EXPECT_EQ(exception.GetCode(), static_cast<int32_t>(ARCH_MSG_UNKNOWN_MEDIUM));
        EXPECT_NE(std::wstring(exception.GetText()).find(L" is wrong class."), std::wstring::npos);
    }
    EXPECT_EQ(CodeOf([] { AMDM_MediumFactoryBase::GetMedium(Id(5), 0, ARCH_TapeItem); }),
              static_cast<int32_t>(ARCH_MSG_UNKNOWN_MEDIUM))
        << "not catalogued";
}

TEST_F(MediumFactory, NamesFollowTheSystemAndABlankSystemNameTakesTheCataloguesName)
{
    auto blank = Catalogue(*removable, Id(1), 5 * kGB, L"T0001");
    blank->useSystemName = true;
    // Not empty, but made only of white space, which must count as blank as well.
    blank->systemName = L" \t";
    auto renamed = Catalogue(*removable, Id(2), 5 * kGB, L"OLD");
    renamed->useSystemName = true;
    renamed->systemName = L"NEW";
    AMDM_MediumFactoryBase::Initialize(true);
    // The pointer returned is dropped at once; fetching the medium is enough to bring the names
    // into line.
    AMDM_MediumFactoryBase::GetMedium(Id(1), AMDM_RemovableMediumClass, ARCH_TapeItem);
    AMDM_MediumFactoryBase::GetMedium(Id(2), AMDM_RemovableMediumClass, ARCH_TapeItem);
    EXPECT_EQ(blank->namesSet, std::vector<std::wstring>{L"T0001"});
    EXPECT_NE(Log().find("Unexpected blank name detected for medium - "), std::string::npos);
    EXPECT_NE(Log().find("Setting it to the name known by system. New Name = T0001"), std::string::npos);
    // Sorted by name, so the result does not depend on the order of the rows: NEW comes before
    // T0001.
    EXPECT_EQ(db->ClientQuery("SELECT archivemedmname FROM dbcs_archmedm ORDER BY archivemedmname"), "NEW\nT0001")
        << "the system's name is written, the blank one is not";
}

// A catalogued medium takes the block size its row records; a row that
// records none yet (0: no archive to the medium has ended, though its label
// may be written) leaves the medium the block size its media I/O was made
// with, as a new medium has it.
TEST_F(MediumFactory, AMediumTakesTheCataloguesBlockSizeUnlessTheCatalogueKnowsNoneYet)
{
    struct Case {
        uint32_t catalogued;
        uint32_t expected;
    } cases[] = {{65536, 65536}, {0, 32768}};
    unsigned char id = 1;
    for (const Case& c : cases) {
        // 32768 stands for the block size of the media I/O; the next line sets the row's own
        // value, so the two can be told apart.
        Catalogue(*removable, Id(id), 5 * kGB)->blockSize = 32768;
        DBAR_SetMediumBlocksize(Id(id++), c.catalogued);
    }
    AMDM_MediumFactoryBase::Initialize(true);
    // Starts again at 1, so that the ids meet the cases in the same order as when they were
    // catalogued.
    id = 1;
    for (const Case& c : cases) {
        AMDM_MediumPtr medium = AMDM_MediumFactoryBase::GetMedium(Id(id++), AMDM_RemovableMediumClass, ARCH_TapeItem);
        EXPECT_EQ(medium->GetBlockSize(), c.expected) << "catalogued " << c.catalogued;
    }
}

TEST_F(MediumFactory, ShutdownWithAMediumStillHeldKeepsEverything)
{
    Catalogue(*disk, Id(1), 5 * kGB);
    AMDM_MediumFactoryBase::Initialize(true);
    {
        AMDM_MediumPtr held = AMDM_MediumFactoryBase::GetMedium(Id(1), AMDM_DiskMediumClass, ARCH_DiskMedium);
        // The result is the number of media still active. Anything but 0 means that nothing was
        // shut down, so the call has to be repeated after the release.
        EXPECT_EQ(AMDM_MediumFactoryBase::Shutdown(), 1u);
        EXPECT_TRUE(AMDM_MediumFactoryBase::IsWritable());
        EXPECT_NE(Log().find("MediumFactory shutdown while some medium is still active, list size = 1"),
                  std::string::npos);
    }
    EXPECT_EQ(AMDM_MediumFactoryBase::Shutdown(), 0u);
    // Exactly one deletion shows that the refused call before it had not deleted the factory.
    EXPECT_EQ(disk->factoriesDeleted, 1);
}

}  // namespace
