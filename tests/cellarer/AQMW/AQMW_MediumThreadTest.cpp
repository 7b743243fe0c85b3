/*
 * Runs medium threads over scripted disk and tape media and checks the messages they send, the
 * states of the archives' files and the mounts made. A test queues mount, archive and finish
 * requests, which the thread handles in that order, and then reads the parent's mailbox up to an
 * expected message, so the order of events is checked too. The scripts are shared with the running
 * thread, so a test that changes a mount's outcome meanwhile does so under the script's lock.
 * Further tests put such threads into a service and read what reaches its manager.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AELM/AELM_ArchiveFileInstance.h"
#include "AELM/AELM_Messages.h"
#include "AELM/AELM_PhysicalArchives.h"
#include "AMDM/AMDM_MediumFactoryBase.h"
#include "AQMW/AQMW_MediumThread.h"
#include "AQMW/AQMW_Messages.h"
#include "AQMW_TestMailbox.h"
#include "AQMW_TestThreads.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Exception.h"
#include "MSGQ/MSGQ_AbortConfirmation.h"
#include "MSGQ/MSGQ_MediumFinished.h"
#include "MSGQ/MSGQ_MediumMessage.h"
#include "MSGQ/MSGQ_MediumMounted.h"
#include "MSGQ/MSGQ_MediumProgressInfo.h"
#include "MSGQ/MSGQ_MediumStarted.h"
#include "MSGQ/MSGQ_ProcessArchive.h"
#include "MSGQ/MSGQ_ServiceFinished.h"
#include "MSGQ/MSGQ_ServiceResourcesAllocated.h"
#include "MSGQ/MSGQ_WaitingForMedium.h"
#include "locations/SEQM_IOStatistics.h"
#include "testsupport/Await.h"
#include "testsupport/MediaTest.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Windows.h"

namespace {

using amdmtest::Id;
using amdmtest::kGB;

// Messages as text, one entry each, for example "Waiting for Medium 1054511 [T0002]". Comparing
// whole lists checks the order and also that nothing else was sent.
typedef std::vector<std::string> Lines;

constexpr const wchar_t* kArchiverSection = L"Software\\Vesk\\Velmo\\Settings\\Default\\Archiver";

// Makes an archive of the files f1 to fn, of which the first `done` are already finished.
// Archive(3, 1), for example, has f1 marked as skipped and f2 and f3 still to be processed.
AELM_ArchiveBase::Ptr Archive(int files, int done = 0)
{
    AELM_ArchiveBase::Ptr archive(new AELM_ArchiveBase(COMN_Guid(COMN_Guid::kCreate), COMN_Guid(COMN_Guid::kCreate),
                                                       RWTime(), Id(1), COMN_Guid(), 1, L"Jacket"));
    // Counts from 1 because n is also the file's path id, from which a later check works out the
    // expected owner.
    for (int n = 1; n <= files; ++n) {
        std::wstring path = L"\\\\FILER\\jobs\\J\\f" + std::to_wstring(n);
        AELM_ArchiveFileInstance file(path, true, n, COMN_Guid(COMN_Guid::kCreate), AELM_ArchiveFileInstance::kOnline,
                                      path);
        // Every other file as one of an owned folder's, which carries what
        // few files do where a failure's error goes too.
        if (n % 2 == 0) file.SetOwnerPathId(1000 + n);
        // A file marked here reads as state 3 in States(), which is how the tests tell files
        // finished earlier from those the thread gave up.
        if (n <= done) {
            file.setSkipped();
        }
        archive->AddFile(file);
    }
    return archive;
}

// The states of the archive's files, in order.
std::vector<int32_t> States(const AELM_ArchiveBase::Ptr& archive)
{
    std::vector<int32_t> states;
    AELM_ArchiveFileInstance* file = nullptr;
    // The walk uses the archive's own iterator, so this function moves it. Call it only when no
    // other walk over the archive is under way, and not while a thread is still working on it.
    archive->ResetIterator();
    while (archive->NextFile(file)) {
        states.push_back(file->GetState());
    }
    return states;
}

// Holds one disk medium, D0001, and one tape, T0002, each steered by its own script. The mailbox
// `parent` takes the place of the service that would own the thread.
class MediumThread : public amdmtest::MediaTest {
protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        // Keeps each waiting attempt at 20 ms, so that the tests in which the thread has to try
        // several times end quickly. It is set before a thread is started.
        RegistryTestStore::SetNumber(kArchiverSection, L"RetryTimeout", 20);
        diskScript = Catalogue(*disk, Id(1), 10 * kGB, L"D0001");
        diskScript->refreshesOnInit = true;
        tapeScript = Catalogue(*removable, Id(2), 10 * kGB, L"T0002");
    }

    void TearDown() override
    {
        // A test may not have started this thread at all. If it did, the thread is stopped first,
        // since it uses the medium and the base fixture's parts that are given up next.
        if (thread) {
            thread->Stop();
            thread.reset();
        }
        medium = AMDM_MediumPtr();
        MediaTest::TearDown();
    }

    // The thread over the disk medium (D0001) or the tape (T0002), started;
    // its start message read.
    void StartThread(bool disk)
    {
        // The media are already catalogued by SetUp() at this point, and the factory is
        // initialized before a medium is asked of it.
        AMDM_MediumFactoryBase::Initialize(true);
        medium = disk ? AMDM_MediumFactoryBase::GetMedium(Id(1), AMDM_DiskMediumClass, ARCH_DiskMedium)
                      : AMDM_MediumFactoryBase::GetMedium(Id(2), AMDM_RemovableMediumClass, ARCH_TapeBlock);
        ASSERT_FALSE(medium.isNull());
        thread = std::make_unique<WorkingMediumThread>(parent, medium);
        EXPECT_NE(thread->id(), 0u) << "known before the start";
        ASSERT_TRUE(thread->Start());
        // Taking the start message out here lets the tests' expected lists begin with the mount.
        auto started = parent.Expect<MSGQ_MediumStarted>();
        ASSERT_TRUE(started);
        EXPECT_EQ(started->GetSenderThreadId(), thread->id());
    }

    std::shared_ptr<testsupport::FakeMediumScript> diskScript;
    std::shared_ptr<testsupport::FakeMediumScript> tapeScript;
    AMDM_MediumPtr medium;
    TestMailbox parent;
    // Declared last and so destroyed first, before the mailbox and the medium it was given.
    std::unique_ptr<WorkingMediumThread> thread;
};

// A disk medium is mounted and dismounted like a tape, but none of it is reported: apart from the
// start message, only the archive and the finish message reach the parent.
TEST_F(MediumThread, ADiskMediumIsMountedUsedAndFinishedWithoutReports)
{
    StartThread(true);
    AELM_ArchiveBase::Ptr archive = Archive(2);
    thread->RequestMountMedium();
    thread->RequestProcessArchive(medium, archive, false, true);
    thread->RequestFinishMedium();
    auto back = parent.Expect<MSGQ_ProcessArchive>();
    ASSERT_TRUE(back);
    // The very same archive object comes back, not a copy, so its file states can be read through
    // the test's own pointer.
    EXPECT_EQ(back->GetArchive().Get(), archive.Get());
    EXPECT_EQ(back->GetSenderThreadId(), thread->id());
    auto finished = parent.Expect<MSGQ_MediumFinished>();
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->GetMediumId(), Id(1));
    EXPECT_EQ(thread->archivesProcessed, 1);
    EXPECT_EQ(States(archive), (std::vector<int32_t>{3, 3}));
    EXPECT_EQ(diskScript->mounts, 1);
    EXPECT_EQ(diskScript->dismounts, 1);
    // Both expected messages were taken out above, so any mount or progress report would still be
    // waiting here.
    EXPECT_EQ(parent.ReadWaiting(), Lines{});
    // The lock is free again.
    medium->Lock(0).ReleaseNow();
}

// A tape's mount is announced by three messages, the wait, its end and the drive in use, and its
// unmount by one more before the finish message.
TEST_F(MediumThread, ATapeReportsItsMountAndUnmount)
{
    StartThread(false);
    thread->RequestMountMedium();
    thread->RequestFinishMedium();
    // Reads up to and including the finish message, which is why that line closes the expected
    // list.
    EXPECT_EQ(parent.ReadThrough(MSGQ_MediumFinished::kTypeId),
              (Lines{"Waiting for Medium 1054511 [T0002]", "Medium Mounted 1054510",
                     "Medium Progress Info 1054580 [T0002, FAKE0]", "Medium Progress Info 1054552 [T0002]",
                     "Medium Thread Finished"}));
    EXPECT_EQ(tapeScript->mounts, 1);
    EXPECT_FALSE(tapeScript->mounted);
}

// A service that stops its threads asks one to finish that was asked
// before: the medium is finished once, and the service hears of it once.
TEST_F(MediumThread, AThreadAskedToFinishTwiceFinishesOnce)
{
    StartThread(false);
    thread->RequestMountMedium();
    thread->RequestFinishMedium();
    thread->RequestFinishMedium();
    // After the stop the thread sends nothing more, so reading what waits would show a second
    // finish message if there were one.
    thread->Stop();
    EXPECT_EQ(parent.ReadWaiting(),
              (Lines{"Waiting for Medium 1054511 [T0002]", "Medium Mounted 1054510",
                     "Medium Progress Info 1054580 [T0002, FAKE0]", "Medium Progress Info 1054552 [T0002]",
                     "Medium Thread Finished"}));
    EXPECT_EQ(tapeScript->dismounts, 1);
}

// The thread tries for the medium's lock again and again but reports the wait only at its start.
// Any repeated report would stand before "Medium Mounted 1054513" in the second list.
TEST_F(MediumThread, AMediumHeldByAnotherThreadIsAwaitedOnce)
{
    AMDM_MediumFactoryBase::Initialize(true);
    AMDM_MediumPtr held = AMDM_MediumFactoryBase::GetMedium(Id(2), AMDM_RemovableMediumClass, ARCH_TapeBlock);
    // `held` and the thread's medium come from separate GetMedium() calls for the same id, yet the
    // lock taken here keeps the thread out.
    AMDM_MediumAutoLock lock = held->Lock(0);
    StartThread(false);
    thread->RequestMountMedium();
    EXPECT_EQ(parent.ReadThrough(MSGQ_WaitingForMedium::kTypeId), (Lines{"Waiting for Medium 1054514 [T0002]"}));
    // Several lock attempts of 20 ms time out meanwhile: each is a wait of the thread.
    const long waits = testsupport::VoluntarySwitches(thread->id());
    // Three more waits of the thread prove that it has retried, without relying on a fixed sleep.
    // Releasing the lock earlier could let the test pass with no repeated attempt at all.
    ASSERT_TRUE(testsupport::AwaitCondition([&] { return testsupport::VoluntarySwitches(thread->id()) >= waits + 3; }));
    lock.ReleaseNow();
    // Message 1054513 ends the wait for the lock; only then does the ordinary mount start, with
    // its own wait and end.
    EXPECT_EQ(parent.ReadThrough(MSGQ_MediumProgressInfo::kTypeId),
              (Lines{"Medium Mounted 1054513", "Waiting for Medium 1054511 [T0002]", "Medium Mounted 1054510",
                     "Medium Progress Info 1054580 [T0002, FAKE0]"}));
    thread->RequestFinishMedium();
    parent.ReadThrough(MSGQ_MediumFinished::kTypeId);
}

// The request for cleaning is answered with one more mount. When that fails too, the archive comes
// back with all its files failed, and the thread still handles the finish request.
TEST_F(MediumThread, ADriveThatAsksForCleaningTwiceFailsTheMountAndTheArchive)
{
    // Set before the thread starts, so the script's lock is not needed here.
    tapeScript->mountStatus = ARCH_ErrorCode(ERROR_DEVICE_REQUIRES_CLEANING, ARCH_KindRsm);
    StartThread(false);
    AELM_ArchiveBase::Ptr archive = Archive(3, 1);
    thread->RequestMountMedium();
    thread->RequestProcessArchive(medium, archive, false, true);
    thread->RequestFinishMedium();
    EXPECT_EQ(parent.ReadThrough(MSGQ_MediumFinished::kTypeId),
              (Lines{"Waiting for Medium 1054511 [T0002]", "Medium Message 1054577 [T0002]",
                     "Medium Message 1054644 [T0002]", "Process Archive", "Medium Thread Finished"}));
    // The first mount and its single retry.
    EXPECT_EQ(tapeScript->mounts, 2);
    EXPECT_EQ(thread->archivesProcessed, 0);
    // Every file fails, the one done before too.
    AELM_ArchiveFileInstance* file = nullptr;
    archive->ResetIterator();
    while (archive->NextFile(file)) {
        EXPECT_EQ(file->GetState(), AELM_ArchiveFileInstance::kFailed);
        // The code says that the mount failed, while the kind is still that of the mount's own
        // error.
        EXPECT_EQ(file->GetStatus().GetCode(), static_cast<uint32_t>(ARCH_MSG_MOUNT_FAILED));
        EXPECT_EQ(file->GetStatus().GetKind(), ARCH_KindRsm);
        const uint64_t n = file->GetPathId();
        // Archive() gave an owner to even ids only: f2 has 1000 + 2 = 1002, f1 and f3 have 0.
        EXPECT_EQ(file->GetOwnerPathId(), n % 2 == 0 ? 1000 + n : 0u) << "the owner stays with the error";
        // Queued again here, as a retry is: the error goes, the owner stays.
        file->setPending();
        EXPECT_FALSE(file->GetStatus().IsError());
        EXPECT_EQ(file->GetOwnerPathId(), n % 2 == 0 ? 1000 + n : 0u);
    }
    std::string log = Log();
    const std::string retrying = "because device indicated it needed cleaning. Retrying mount request.";
    size_t retry = log.find(retrying);
    EXPECT_NE(retry, std::string::npos);
    // Searches on from behind the first hit, so a second retry line would be found here.
    EXPECT_EQ(log.find(retrying, retry + retrying.size()), std::string::npos) << "retried once";
    medium->Lock(0).ReleaseNow();  // not left locked
}

// The mount error makes the thread disable the medium and wait. Once the medium is enabled, the
// mount begins anew and is reported from its start.
TEST_F(MediumThread, AWriteProtectedMediumIsDisabledAndAwaitedUntilEnabled)
{
    tapeScript->mountStatus = ARCH_ErrorCode(ERROR_WRITE_PROTECT, ARCH_KindRsm);
    StartThread(false);
    thread->RequestMountMedium();
    // This is the wait every tape mount begins with. Reading it separately lets the next call stop
    // at the second wait, the one for the medium to be enabled.
    EXPECT_EQ(parent.ReadThrough(MSGQ_WaitingForMedium::kTypeId), (Lines{"Waiting for Medium 1054511 [T0002]"}));
    EXPECT_EQ(parent.ReadThrough(MSGQ_WaitingForMedium::kTypeId),
              (Lines{"Medium Message 1054566 [T0002]", "Waiting for Medium 1054564 [T0002]"}));
    EXPECT_FALSE(tapeScript->enabled);
    // The operator takes the protection off and enables the medium again
    // (under the script's lock: the thread polls both).
    {
        std::lock_guard<std::mutex> guard(tapeScript->lock);
        // Both values change under one lock. If the thread could see the medium enabled while the
        // old status still stood, its next mount would fail as write-protected again.
        tapeScript->mountStatus = ARCH_ErrorCode();
        tapeScript->enabled = true;
    }
    EXPECT_EQ(parent.ReadThrough(MSGQ_MediumProgressInfo::kTypeId),
              (Lines{"Medium Mounted 1054565", "Waiting for Medium 1054511 [T0002]", "Medium Mounted 1054510",
                     "Medium Progress Info 1054580 [T0002, FAKE0]"}));
    thread->RequestFinishMedium();
    parent.ReadThrough(MSGQ_MediumFinished::kTypeId);
}

// The abort ends the waiting mount, but the thread goes on with its queue: an archive requested
// afterwards is still returned, and the finish request is still answered.
TEST_F(MediumThread, AnAbortWhileTheMountWaitsIsConfirmedOnceAndFailsPendingFiles)
{
    tapeScript->mountStatus = ARCH_ErrorCode(ERROR_MEDIA_OFFLINE, ARCH_KindRsm);
    StartThread(false);
    AELM_ArchiveBase::Ptr archive = Archive(3, 1);
    thread->RequestMountMedium();
    EXPECT_EQ(parent.ReadThrough(MSGQ_WaitingForMedium::kTypeId), (Lines{"Waiting for Medium 1054511 [T0002]"}));
    // The second wait message shows that the mount has found the medium offline. Only after it is
    // the abort sent, so that it meets a thread that is waiting and not one still starting.
    EXPECT_EQ(parent.ReadThrough(MSGQ_WaitingForMedium::kTypeId), (Lines{"Waiting for Medium 1054512 [T0002]"}));
    thread->SendAbortRequest(XGEN_TaskMessageData());
    thread->RequestProcessArchive(medium, archive, false, true);
    thread->RequestFinishMedium();
    // No medium message about a failed mount and no unmount report stand here: the abort counts as
    // neither, and the tape was never mounted.
    EXPECT_EQ(parent.ReadThrough(MSGQ_MediumFinished::kTypeId),
              (Lines{"Abort Confirmation", "Process Archive", "Medium Thread Finished"}));
    EXPECT_TRUE(thread->IsAbortConfirmed());
    // The pending files are not processed; the one done before stays done.
    EXPECT_EQ(States(archive), (std::vector<int32_t>{3, 5, 5}));
    AELM_ArchiveFileInstance* file = nullptr;
    archive->ResetIterator();
    // Stops at the first file in that state, which is f2, as f1 was done before.
    archive->NextFileInState(AELM_ArchiveFileInstance::kSaveSetFailed, file);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetStatus().GetCode(), static_cast<uint32_t>(ARCH_MSG_ABORTED_BEFORE_START));
    EXPECT_EQ(file->GetStatus().GetKind(), ARCH_KindLogic);
    EXPECT_NE(Log().find("Unable to mount medium: 'T0002' -- task aborted"), std::string::npos);
}

// Once mounted, the thread has nothing to wait for and confirms the abort without any further
// request. A second abort is not confirmed again.
TEST_F(MediumThread, AnAbortOfAMountedMediumIsConfirmedAtOnce)
{
    StartThread(false);
    thread->RequestMountMedium();
    // The drive report is the last message of a mount, so the abort below reaches a medium that is
    // mounted.
    parent.ReadThrough(MSGQ_MediumProgressInfo::kTypeId);
    thread->SendAbortRequest(XGEN_TaskMessageData());
    EXPECT_TRUE(parent.Expect<MSGQ_AbortConfirmation>());
    thread->SendAbortRequest(XGEN_TaskMessageData());
    thread->RequestFinishMedium();
    // A second confirmation would appear at the head of this list.
    EXPECT_EQ(parent.ReadThrough(MSGQ_MediumFinished::kTypeId),
              (Lines{"Medium Progress Info 1054552 [T0002]", "Medium Thread Finished"}));
}

// Checks the rate of corrected errors against a threshold per gigabyte. A rate above it gives a
// warning, result 1, or an error, result 2, and one message; otherwise the result is 0 and no
// message is sent.
TEST_F(MediumThread, SoftErrorsAreJudgedPerHalfGigabyteAtLeastAndRecorded)
{
    StartThread(false);
    // The rate in all rows is 60 / 0.5 = 120 per GB. Threshold 100 is exceeded a little and gives
    // 1, threshold 1 is exceeded by far and gives 2, and threshold 120 is only reached, which
    // gives 0. The operation decides the message's code, as the rows with thresholds 100 and 1
    // show.
    struct Case {
        int32_t operation;
        uint32_t threshold;
        int32_t result;
        const char* message;
        char category;
    } cases[] = {
        // 100 MB with 60 corrected errors count as half a gigabyte: 120 per GB.
        {0, 100, 1, "Medium Message 1054656 [60, T0002, DRIVE0 IBM]", 'W'},
        {1, 100, 1, "Medium Message 1054655 [60, T0002, DRIVE0 IBM]", 'W'},
        {0, 1, 2, "Medium Message 1054654 [60, T0002, DRIVE0 IBM]", 'E'},
        {1, 1, 2, "Medium Message 1054654 [60, T0002, DRIVE0 IBM]", 'E'},
        {2, 1, 2, "Medium Message 1054655 [60, T0002, DRIVE0 IBM]", 'E'},
        {0, 0xFFFFFFFFu, 0, nullptr, 'i'},  // no threshold given: the product wraps, still no message
        {0, 120, 0, nullptr, 'i'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        SCOPED_TRACE(c.threshold);
        SEQM_IOStatistics statistics(1, c.operation, "DRIVE0", 0, 0, 60, 7, 100ull << 20, 2000);
        // Appended to the drive's name as it is, so the leading space is needed to get "DRIVE0
        // IBM".
        statistics.SetSecondDriveText(" IBM");
        statistics.SetOperationText(L"Write");
        statistics.SetMediumId(Id(2));
        statistics.SetThreshold(c.threshold);
        // Called directly on the test's own thread, so a message it sends is already in the
        // mailbox when it returns.
        EXPECT_EQ(thread->ReportStatistics(statistics), c.result);
        Lines sent = parent.ReadWaiting();
        EXPECT_EQ(sent, c.message ? Lines{c.message} : Lines{});
    }
    std::string log = Log();
    EXPECT_NE(log.find(" W ["), std::string::npos);
    // The rate comes from 104857600 bytes / 2000 ms = 52428.8 bytes per ms, and divided by 1024
    // this is 51.2.
    EXPECT_NE(log.find("Write on medium T0002 drive DRIVE0 IBM statistics: 100.0 MB at 51.2 MB/sec, 60 corrected "
                       "errors, 7 error retries."),
              std::string::npos)
        << log;
    // One row for each of the seven cases, including the two that sent no message.
    EXPECT_EQ(std::stoi(db->ClientQuery("SELECT count(*) FROM dbcs_archioerr")), 7);
    // An error kind outside 0 to 3 is refused.
    SEQM_IOStatistics wrong(4, 0, "DRIVE0", 0, 0, 0, 0, 0, 0);
    EXPECT_THROW(thread->ReportStatistics(wrong), COMN_Exception);
    thread->RequestFinishMedium();
    parent.ReadThrough(MSGQ_MediumFinished::kTypeId);
}

// A pass too short for the clock's whole milliseconds to give its rate
// says how long it took; a slow pass's rate keeps two significant digits
// instead of reading 0.0.
TEST_F(MediumThread, ThePassFiguresOfAShortOrSlowPassSayWhatWasMeasured)
{
    StartThread(false);
    // From 10 ms on a rate is given: 100000 / 10 / 1024 = 9.76, shown as 9.7. At 9 ms the duration
    // is given instead, and 0 ms reads as less than 1 ms. Over 5000 ms the rate is 100000 / 5000 /
    // 1024 = 0.0195, shown as 0.019, so digits are cut off and not rounded.
    struct Case {
        uint64_t bytes;
        uint32_t elapsedMs;
        const char* figures;
    } cases[] = {
        {100ull << 20, 2000, "100.0 MB at 51.2 MB/sec,"},
        {100000, 10, "0.1 MB at 9.7 MB/sec,"},
        {100000, 9, "0.1 MB in 9 ms,"},
        {100000, 0, "0.1 MB in less than 1 ms,"},
        {100000, 5000, "0.1 MB at 0.019 MB/sec,"},
    };
    for (const Case& c : cases) {
        SEQM_IOStatistics statistics(3, 2, "DRIVE0", 0, 0, 0, 0, c.bytes, c.elapsedMs);
        statistics.SetOperationText(L"Medium verify");
        statistics.SetMediumId(Id(2));
        EXPECT_EQ(thread->ReportStatistics(statistics), 0);
        // The log grows from case to case, but the figures differ in each, so a line of an earlier
        // case cannot satisfy a later one.
        EXPECT_NE(Log().find("Medium verify on medium T0002 drive DRIVE0 statistics: " + std::string(c.figures) +
                             " 0 corrected errors, 0 error retries."),
                  std::string::npos)
            << c.figures << "\n"
            << Log();
    }
    // Passes without corrected errors are only logged; the parent hears nothing of them.
    EXPECT_EQ(parent.ReadWaiting(), Lines{});
    thread->RequestFinishMedium();
    parent.ReadThrough(MSGQ_MediumFinished::kTypeId);
}

TEST_F(MediumThread, AnExceptionWhileProcessingReturnsTheArchivesAndStillFinishesTheMedium)
{
    StartThread(false);
    // Set before any archive is requested, so the first one processed is the one that throws.
    thread->throwInArchive = true;
    AELM_ArchiveBase::Ptr atHand = Archive(3, 1);
    AELM_ArchiveBase::Ptr queued = Archive(2);
    thread->RequestMountMedium();
    thread->RequestProcessArchive(medium, atHand, false, true);
    thread->RequestProcessArchive(medium, queued, false, true);
    thread->RequestFinishMedium();
    // Released only after every request is queued, so that the exception finds the second archive
    // and the finish request still waiting.
    thread->throwReleased.count_down();
    // The medium is unmounted and released, and the service hears of the end
    // once; both archives come back, so that it counts the files the thread
    // never finished as not processed instead of not at all.
    EXPECT_EQ(parent.ReadThrough(MSGQ_MediumFinished::kTypeId),
              (Lines{"Waiting for Medium 1054511 [T0002]", "Medium Mounted 1054510",
                     "Medium Progress Info 1054580 [T0002, FAKE0]", "Process Archive", "Process Archive",
                     "Medium Progress Info 1054552 [T0002]", "Medium Thread Finished"}));
    // The thread must end by itself; it has not been told to stop. The limit of 10 seconds only
    // keeps a hanging thread from blocking the test.
    EXPECT_EQ(WaitForSingleObject(thread->GetHandle(), 10000), WAIT_OBJECT_0);
    EXPECT_EQ(parent.ReadWaiting(), Lines{});
    // The archive that threw is counted, the queued one was never begun.
    EXPECT_EQ(thread->archivesProcessed, 1);
    const int32_t unprocessed = AELM_ArchiveFileInstance::kSaveSetFailed;
    // A file finished before the exception keeps its state; only those still open are marked as
    // unprocessed.
    EXPECT_EQ(States(atHand), (std::vector<int32_t>{AELM_ArchiveFileInstance::kSkipped, unprocessed, unprocessed}));
    EXPECT_EQ(States(queued), (std::vector<int32_t>{unprocessed, unprocessed}));
    EXPECT_FALSE(tapeScript->mounted);
    medium->Lock(0).ReleaseNow();
    EXPECT_NE(Log().find("Cleaning up thread after unhandled exception."), std::string::npos);
}

// The task's line of a message with the code and parameters.
std::string Sent(int32_t code, const std::string& parameters = "")
{
    // Without parameters the brackets are left out as well, so the text can be compared directly
    // with a described message.
    return "Send Task Message " + std::to_string(code) + (parameters.empty() ? "" : " [" + parameters + "]");
}

// Medium threads of a service of the test's own, whose manager hears what
// the task manager passes on to the coordinator; the tape T0003 is
// catalogued too.
class MediumWaits : public MediumThread {
protected:
    void SetUp() override
    {
        // The base set-up catalogues D0001 and T0002; the factory is initialized only after T0003
        // has been added to them.
        MediumThread::SetUp();
        Catalogue(*removable, Id(3), 10 * kGB, L"T0003");
        AMDM_MediumFactoryBase::Initialize(true);
    }

    void TearDown() override
    {
        // A case that runs to its end has emptied the list. Threads are left here when a failed
        // assertion leaves the test early, and they have to stop before the base fixture takes
        // down their media.
        for (AQMW_ServiceThread::MediumThreadPtr& running : threads) {
            running->Stop();
        }
        threads.clear();
        MediumThread::TearDown();
    }

    std::vector<AQMW_ServiceThread::MediumThreadPtr> threads;
};

// The medium that waits and then fails, alone in its task or beside the
// tape T0003, which is asked for once the failed medium's archive is back
// and is mounted while the failed medium's thread is still listed (a
// retrieve finishes its media threads at the end of its pass).
TEST_F(MediumWaits, AMediumWhoseMountFailedAfterAWaitIsNotShownWaitingAgain)
{
    // The first three members choose the failing medium and whether T0003 takes part; the two
    // lists together are the complete sequence of lines the manager must receive after the
    // service's start.
    struct Case {
        const char* medium;
        bool disk;
        bool withOther;
        // Its last line must be the failed mount, because the test reads until that line appears.
        // Beside T0003 the failed medium's wait is not expected as a line of its own.
        Lines untilFailed;  // the task's lines through the failed mount
        Lines rest;         // from there to the task's end
    };
    const Lines summary{Sent(AELM_MSG_FILES_PROCESSED, "0"), Sent(AQMW_MSG_NO_FILES_PROCESSED),
                        Sent(AELM_MSG_FILES_FAILED, "1"), "Service Thread Finished"};
    // T0003's own mount and unmount come before the summary. A renewed wait line for the failed
    // medium, at either place, would make the comparison fail.
    Lines besideT0003{Sent(AQMW_MSG_MEDIUM_IN_DRIVE, "T0003, FAKE0"), Sent(AQMW_MSG_MEDIUM_UNMOUNTED, "T0003")};
    besideT0003.insert(besideT0003.end(), summary.begin(), summary.end());
    const Case cases[] = {
        {"T0002", false, false,
         {Sent(AQMW_MSG_WAITING_FOR_MOUNT, "T0002"), Sent(AQMW_MSG_WAITING_MEDIUM_OFFLINE, "T0002"),
          Sent(AQMW_MSG_MOUNT_FAILED, "T0002")},
         summary},
        {"D0001", true, false, {Sent(AQMW_MSG_WAITING_MEDIUM_OFFLINE, "D0001"), Sent(AQMW_MSG_MOUNT_FAILED, "D0001")},
         summary},
        {"T0002", false, true, {Sent(AQMW_MSG_MOUNT_FAILED, "T0002")}, besideT0003},
        {"D0001", true, true, {Sent(AQMW_MSG_MOUNT_FAILED, "D0001")}, besideT0003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.medium) + (c.withOther ? " beside T0003" : " alone"));
        const std::shared_ptr<testsupport::FakeMediumScript> script = c.disk ? diskScript : tapeScript;
        const COMN_Guid id = c.disk ? Id(1) : Id(2);
        AMDM_MediumPtr waited =
            c.disk ? AMDM_MediumFactoryBase::GetMedium(id, AMDM_DiskMediumClass, ARCH_DiskMedium)
                   : AMDM_MediumFactoryBase::GetMedium(id, AMDM_RemovableMediumClass, ARCH_TapeBlock);
        AMDM_MediumPtr other = AMDM_MediumFactoryBase::GetMedium(Id(3), AMDM_RemovableMediumClass, ARCH_TapeBlock);
        ASSERT_FALSE(waited.isNull());
        ASSERT_FALSE(other.isNull());
        // Code 0 stands for a mount that succeeds. The lock is needed because the medium's thread
        // reads the status while it retries.
        auto setMount = [&script](uint32_t code) {
            std::lock_guard<std::mutex> guard(script->lock);
            script->mountStatus = code == 0 ? ARCH_ErrorCode() : ARCH_ErrorCode(code, ARCH_KindRsm);
        };
        auto mounts = [&script] {
            std::lock_guard<std::mutex> guard(script->lock);
            return script->mounts;
        };
        setMount(c.disk ? ARCH_MSG_MEDIUM_OFFLINE : ERROR_MEDIA_OFFLINE);
        // Two cases share each script and its count goes on from one to the next, so only the
        // difference to this value tells about the present case.
        const int mountsBefore = mounts();
        TestMailbox manager;
        TestService service(manager);
        // The thread reports to the service's mailbox, not to the test; the test sees only what
        // the service passes on to `manager`.
        AQMW_ServiceThread::MediumThreadPtr failing(new WorkingMediumThread(service.GetMailbox(), waited));
        AQMW_ServiceThread::MediumThreadPtr second(new WorkingMediumThread(service.GetMailbox(), other));
        threads = {failing, second};
        // Runs within the service and uses this case's local variables by reference, so the
        // service has to be stopped before the case ends. Each thread is added to the service
        // before it is started.
        service.run = [&](TestService& self) {
            self.AddMediumThread(failing);
            failing->Start();
            if (c.withOther) {
                self.AddMediumThread(second);
                second->Start();
            }
            failing->RequestMountMedium();
            failing->RequestProcessArchive(waited, Archive(1), false, true);
            return true;
        };
        ASSERT_TRUE(service.Start());
        // Drops the lines of the service's start, so that the expected lists begin with the
        // medium.
        manager.ReadThrough(MSGQ_ServiceResourcesAllocated::kTypeId);
        // A mount after the one that found the medium away: the wait was reported.
        ASSERT_TRUE(testsupport::AwaitCondition([&] { return mounts() >= mountsBefore + 2; }));
        // Turns the wait into a failure: the next attempt gets an error that is not waited for,
        // and the mount is given up.
        setMount(ERROR_GEN_FAILURE);
        // The manager's lines up to and with the line.
        auto readThrough = [&manager](const std::string& last) {
            Lines lines;
            // Also ends when the mailbox yields nothing more; the list is then too short and the
            // caller's comparison shows what is absent.
            while (std::unique_ptr<MTHR_MessageBase> message = manager.Next()) {
                lines.push_back(TestMailbox::Describe(*message));
                if (lines.back() == last) break;
            }
            return lines;
        };
        EXPECT_EQ(readThrough(c.untilFailed.back()), c.untilFailed);
        Lines rest;
        if (c.withOther) {
            // Requested only now, after the failure was read, while the failing thread is still in
            // the service's list. This is the moment at which an old wait could be shown again.
            second->RequestMountMedium();
            rest = readThrough(besideT0003.front());
            second->RequestFinishMedium();
        }
        // The failed medium's thread finishes last. The service's summary and its finish message
        // follow once its threads are through.
        failing->RequestFinishMedium();
        const Lines end = manager.ReadThrough(MSGQ_ServiceFinished::kTypeId);
        rest.insert(rest.end(), end.begin(), end.end());
        EXPECT_EQ(rest, c.rest);
        setMount(0);
        // The service goes first and its medium threads after it; then the list is emptied so that
        // TearDown() finds nothing of this case.
        service.Stop();
        for (AQMW_ServiceThread::MediumThreadPtr& running : threads) {
            running->Stop();
        }
        threads.clear();
    }
}

// Levels are limited to -2 to 2, so 5 becomes 2 and -3 becomes -2. The exceptions are -15 and 15,
// the idle and time-critical levels of Windows, which lie outside that range and pass unchanged.
TEST(AQMWMediumThreadPriority, LevelsOutsideTheRangeAreClipped)
{
    struct Case {
        int level;
        int used;
    } cases[] = {{5, 2}, {3, 2}, {2, 2}, {0, 0}, {-2, -2}, {-3, -2}, {-15, -15}, {15, 15}};
    for (const Case& c : cases) {
        EXPECT_EQ(AQMW_MediumThread::ClipPriorityLevel(c.level), c.used) << c.level;
    }
}

}  // namespace
