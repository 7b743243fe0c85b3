// The sequential media I/O over a virtual tape drive in the Velmo 1.0
// format: labelling, writing save sets behind each other, quick and full
// verification, retrieval, and how each of them fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "ARCH/ARCH_ErrorInjector.h"
#include "ARCH/ARCH_Messages.h"
#include "LFIL/LFIL_FoldersBeneath.h"
#include "SEQM/SEQM_Velmo10TapeFormat.h"
#include "SEQM_MediaIOTestSupport.h"
#include "locations/AMDM_MediumLocation.h"
#include "locations/SEQM_TapeLocationWithSize.h"
#include "testsupport/RegistryTestStore.h"
#include "win32/Windows.h"

namespace {

using seqmtest::kJobs;
using seqmtest::kTape;
using seqmtest::MediaIOFixture;
using State = AELM_ArchiveFileInstance::State;

// Where FormatChoiceAndSetUp plants the one-time format override. SEQM_ChooseTapeFormat is
// expected to use the value up: it must be gone after the call, whether it held 1 or 0.
const wchar_t kOverrideKey[] = L"Software\\Vesk\\Velmo\\1.0\\Default\\SEQM";

// Each test gets its tape drive, folders, ids and event recorder from MediaIOFixture. The usual
// path is Tree or Put to make files, Velmo to label the tape, SaveSet and WriteArchive, then
// ToVerify or ReadBack to build a fresh set for the next pass from the one written.
class SequentialMediaIOTest : public ::testing::Test, public MediaIOFixture {
protected:
    // A Velmo 1.0 media I/O on the drive, its medium labelled.
    std::unique_ptr<SEQM_SequentialMediaIO> Velmo(bool label = true)
    {
        // The expectations below are EXPECT and not ASSERT because a function that returns a value
        // can't hold an ASSERT. A test therefore goes on after a failed set-up, with the failure
        // reported.
        auto io = std::make_unique<SEQM_SequentialMediaIO>(SEQM_GetVelmo10FormatName(), 16384,
                                                           SEQM_DeviceKindTape, false);
        EXPECT_EQ(io->SetDevice(kTape, true), 0u);
        if (label) {
            // The device has to be set first, since the label goes onto the medium in it. With
            // label false this step is left out, so that a second object can open a medium that
            // already holds archives.
            ARCH_ErrorCode status = io->InitializeMedium(m_medium.ToAscii85WString(), L"Shelf 1", nullptr);
            EXPECT_FALSE(status.IsError()) << status.ToString();
        }
        return io;
    }
    // Four different cases in one tree: a short text, a file of 40000 bytes that can't fit in two
    // blocks of 16384 (32768), a file with a resource fork, and an empty file.
    void Tree()
    {
        Put("J/a.txt", "alpha");
        Put("J/sub/b.bin", std::string(40000, 'b'));
        Put("J/sub/c.pdf", "%PDF-1.4 charlie", "resource fork of c");
        Put("J/empty.txt", "");
    }
    // Names are relative to the jobs folder. The event lists the tests expect hold one file event
    // for each entry, so a change here changes those lists too.
    const std::vector<std::string> kFiles = {"J/a.txt", "J/sub/b.bin", "J/sub/c.pdf", "J/empty.txt"};

    uint32_t Code(const ARCH_ErrorCode& status) { return status.GetCode(); }
    // Every path below the scratch folder.
    std::vector<std::string> Listing() const
    {
        std::vector<std::string> paths;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Path(""))) {
            paths.push_back(entry.path().string());
        }
        // A directory iterator promises no order, so two listings can only be compared with ==
        // once they are sorted.
        std::sort(paths.begin(), paths.end());
        return paths;
    }
};

// Takes one tree through its whole life: written, verified by the same object, verified by a new
// object from stored texts, and retrieved into another folder. Each pass builds on the archive the
// first one left on the tape, so the order of the parts matters.
TEST_F(SequentialMediaIOTest, WriteFullVerifyAndRetrieveGiveBackTheTreeFromTheStoredLocations)
{
    Tree();
    auto io = Velmo();
    auto set = SaveSet(kFiles);
    ARCH_ErrorCode status = io->WriteArchive(*set, AMDM_MediumLocation::Ptr());
    ASSERT_EQ(Code(status), 0u) << status.ToString();
    // A pass reports one number at its start, one for each file and one at its end. A write uses
    // 0, 1 and 2, a verify 3, 4 and 5, a retrieve 6, 7 and 8; with four files a write gives 0, 1,
    // 1, 1, 1, 2.
    EXPECT_EQ(recorder.Numbers(), (std::vector<int32_t>{0, 1, 1, 1, 1, 2}));
    EXPECT_EQ(set->CountFilesInState2(), kFiles.size());
    EXPECT_GT(set->GetTotalBytes(), 0u);
    EXPECT_EQ(recorder.events.back().value, set->GetTotalBytes());
    // Only the three files without a resource fork are compared. The checksum the write left in
    // the catalogue entry must equal one worked out separately from the file on disk.
    for (const std::string name : {"J/a.txt", "J/sub/b.bin", "J/empty.txt"}) {
        // NextFile goes on from where the last walk stopped, so each name needs the iterator set
        // back to the start.
        set->ResetIterator();
        AELM_ArchiveFileInstance* file = nullptr;
        while (set->NextFile(file)) {
            if (file->pathName().std() == std::wstring(kJobs) + L"\\" + Wide(name)) {
                EXPECT_EQ(file->crcWhenArchived(), PythonCrc(Path("jobs/" + std::string(name)))) << name;
            }
        }
    }

    // Verify right after writing, through the same object.
    recorder.Clear();
    status = io->VerifyArchive(*set, true, true);
    EXPECT_EQ(Code(status), 0u) << status.ToString();
    EXPECT_EQ(recorder.Numbers(), (std::vector<int32_t>{3, 4, 4, 4, 4, 5}));
    // A verified file moves on from state 2, where the write left it, to state 3. A retrieve in
    // turn ends in state 2, as the count further down expects.
    EXPECT_EQ(set->CountFilesInState3(), kFiles.size());

    // A later task: a new object, the catalogue's stored texts.
    io.reset();
    // No new label here: the archive written above has to be found on the medium as it stands.
    auto verifier = Velmo(false);
    auto stored = ToVerify(*set);
    recorder.Clear();
    status = verifier->VerifyArchive(*stored, true, false);
    EXPECT_EQ(Code(status), 0u) << status.ToString();
    // The pass leaves the set sorted by location, so code that walks it afterwards can't count on
    // the order in which the files were added.
    EXPECT_EQ(stored->GetSortOrder(), AELM_SaveSet::kByLocation);
    EXPECT_EQ(stored->CountFilesInState3(), kFiles.size());

    auto retrieve = ReadBack(*set, L"\\\\FILER\\back");
    recorder.Clear();
    status = verifier->RetrieveArchive(*retrieve, true, false);
    EXPECT_EQ(Code(status), 0u) << status.ToString();
    EXPECT_EQ(recorder.Numbers(), (std::vector<int32_t>{6, 7, 7, 7, 7, 8}));
    EXPECT_EQ(retrieve->CountFilesInState2(), kFiles.size());
    // diff -r exits with 0 only if both trees hold the same names with the same contents. It looks
    // at neither modification times nor resource forks, which is why both are compared separately
    // below.
    const auto diff = testsupport::RunChild({"/usr/bin/diff", "-r", Path("jobs"), Path("back")});
    EXPECT_EQ(diff.exitCode, 0) << diff.output;
    for (const std::string& name : kFiles) {
        // Dividing nanoseconds by 1000000000 leaves whole seconds, so a fraction of a second lost
        // on the way through the archive is no failure.
        EXPECT_EQ(ModifiedNanoseconds(Path("jobs/" + name)) / 1000000000,
                  ModifiedNanoseconds(Path("back/" + name)) / 1000000000)
            << name;
    }
    EXPECT_EQ(Stream(Path("back/J/sub/c.pdf")), Stream(Path("jobs/J/sub/c.pdf")));
    // Without this check the comparison above would also pass if the resource fork were missing on
    // both sides.
    EXPECT_FALSE(Stream(Path("back/J/sub/c.pdf")).empty());
}

// Each pass's statistics record says how it went and which pass it was, in
// the numbers the catalogue stores: error kinds 0 and 1 a write with and
// without an uncorrected error, 2 and 3 a read; operations 0 archive, 1 full
// verify, 2 quick verify, 3 retrieve.
TEST_F(SequentialMediaIOTest, EachPassReportsItsErrorKindAndOperationInTheStoredNumbers)
{
    Tree();
    auto io = Velmo();
    // An uncorrected error counted at the pass's first file, when asked.
    bool troubled = false;
    // The hook runs inside a pass. Events 1, 4 and 7 are the file events of a write, a verify and
    // a retrieve; at the first of them it adds one uncorrected error, to the write counters for
    // event 1 and to the read counters otherwise. Clearing the flag keeps it to a single error for
    // the pass.
    recorder.onEvent = [&](int32_t event) {
        if (troubled && (event == 1 || event == 4 || event == 7)) {
            PlatformTapeAddErrorCounts(L"Tape3", event == 1, 0, 1);
            troubled = false;
        }
    };
    auto set = SaveSet(kFiles);
    ASSERT_EQ(Code(io->WriteArchive(*set, AMDM_MediumLocation::Ptr())), 0u);
    auto second = SaveSet({"J/a.txt"}, L"Job 8");
    // A second archive on the same medium needs an id of its own, or the two could not be told
    // apart.
    second->SetPhysicalArchiveId(COMN_Guid(COMN_Guid::kCreate));
    troubled = true;
    ASSERT_EQ(Code(io->WriteArchive(*second, set->GetLocation())), 0u);
    // Both passes run with the flag down, so they give the records for a read without trouble:
    // kind 3 with operation 1 for the full verify, then kind 3 with operation 2 for the quick one.
    for (bool full : {true, false}) {
        auto stored = ToVerify(*set);
        EXPECT_EQ(Code(io->VerifyArchive(*stored, full, true)), 0u) << full;
    }
    troubled = true;
    auto stored = ToVerify(*set);
    // The uncorrected error shows in the statistics kind only. The files were read correctly, so
    // the pass itself still ends with 0.
    EXPECT_EQ(Code(io->VerifyArchive(*stored, true, true)), 0u);
    for (bool withError : {false, true}) {
        troubled = withError;
        auto back = ReadBack(*set, L"\\\\FILER\\back");
        EXPECT_EQ(Code(io->RetrieveArchive(*back, true, false)), 0u) << withError;
    }
    // The hook refers to a local variable of this test, while the recorder belongs to the fixture
    // and lives longer.
    recorder.onEvent = nullptr;
    // Read both lists column by column, in the order of the passes: clean write (1, 0), write with
    // an error (0, 0), full verify (3, 1), quick verify (3, 2), full verify with an error (2, 1),
    // retrieve (3, 3), retrieve with an error (2, 3).
    EXPECT_EQ(recorder.statisticsKinds, (std::vector<int32_t>{1, 0, 3, 3, 2, 3, 2}));
    EXPECT_EQ(recorder.statisticsOperations, (std::vector<int32_t>{0, 0, 1, 2, 1, 3, 3}));
}

// The second write is given the location of the first as the last archive on the medium and must
// land behind it. Verifying the first set afterwards shows that the second write left it whole.
TEST_F(SequentialMediaIOTest, SetsFollowEachOtherAndEachVerifiesFromItsOwnLocation)
{
    Tree();
    auto io = Velmo();
    auto first = SaveSet(kFiles);
    ASSERT_EQ(Code(io->WriteArchive(*first, AMDM_MediumLocation::Ptr())), 0u);
    auto second = SaveSet({"J/a.txt"}, L"Job 8");
    second->SetPhysicalArchiveId(COMN_Guid(COMN_Guid::kCreate));
    ASSERT_EQ(Code(io->WriteArchive(*second, first->GetLocation())), 0u);
    EXPECT_TRUE(first->GetLocation()->isBefore(*second->GetLocation()));

    EXPECT_TRUE(VerifiesAgain(*io, *first));
    EXPECT_TRUE(VerifiesAgain(*io, *second));
    // A location that names the other archive is no success.
    auto wrong = ToVerify(*second);
    // The set keeps the ids of the second archive but points at the first. The location takes the
    // same way as in a later task, out to its stored form and back. What is found there has
    // another archive id, so the verify must not succeed.
    wrong->SetLocation(AMDM_MediumLocation::Create(first->GetLocation()->ToStoredForm()));
    EXPECT_NE(Code(io->VerifyArchive(*wrong, true, true)), 0u);
}

// One fixture, one row per way a write ends otherwise than in success.
TEST_F(SequentialMediaIOTest, WriteStatuses)
{
    Tree();
    {
        SCOPED_TRACE("no pending files: the medium is untouched");
        auto io = Velmo();
        // Taken after Velmo has labelled the medium, so the size covers the label and any growth
        // must come from the write.
        const auto before = std::filesystem::file_size(TapeImage());
        auto set = SaveSet({});
        EXPECT_EQ(Code(io->WriteArchive(*set, AMDM_MediumLocation::Ptr())), uint32_t(ARCH_MSG_ARCHIVE_NOT_CREATED));
        // Start and end are reported even if there is no file in between, so a listener gets its
        // closing event here too.
        EXPECT_EQ(recorder.Numbers(), (std::vector<int32_t>{0, 2}));
        EXPECT_EQ(std::filesystem::file_size(TapeImage()), before);
    }
    {
        SCOPED_TRACE("another medium id in the drive");
        auto io = Velmo();
        auto set = SaveSet(kFiles);
        // The medium was labelled with m_medium, so a fresh id in the set can't match it. The
        // write then has to settle the state of its files although it wrote none: the checks below
        // want none done and none pending.
        set->SetMediumId(COMN_Guid(COMN_Guid::kCreate));
        EXPECT_EQ(Code(io->WriteArchive(*set, AMDM_MediumLocation::Ptr())), uint32_t(ARCH_MSG_WRONG_MEDIUM));
        EXPECT_EQ(set->CountFilesInState2(), 0u);
        uint64_t bytes = 0;
        EXPECT_EQ(set->CountFilesAndBytes(State::kPending, bytes), 0u) << "no file stays pending";
    }
    {
        SCOPED_TRACE("the last recorded archive ends past the end of data");
        auto io = Velmo();
        auto set = SaveSet(kFiles);
        AMDM_MediumLocation::Ptr last(new SEQM_TapeLocationWithSize(2, 0, 50, 16384));
        // The tape has only just been labelled, so its data ends before the place where the
        // catalogue says the last archive ends. The two disagree, and the write refuses instead of
        // appending.
        EXPECT_EQ(Code(io->WriteArchive(*set, last)), uint32_t(ARCH_MSG_LOCATION_IN_USE));
        // Ending before it only warns.
        auto again = SaveSet(kFiles);
        AMDM_MediumLocation::Ptr earlier(new SEQM_TapeLocationWithSize(1, 0, 0, 16384));
        // The same object and medium are used again without a new label, so this also shows that
        // the refused write left them usable.
        EXPECT_EQ(Code(io->WriteArchive(*again, earlier)), 0u);
    }
    {
        SCOPED_TRACE("a missing included file warns, an unreadable one fails");
        auto io = Velmo();
        auto set = SaveSet({"J/a.txt", "J/gone.txt"});
        // Both files are flagged as included. The missing one is marked failed in the set, yet the
        // status of the whole write is only a warning.
        set->ResetIterator();
        AELM_ArchiveFileInstance* file = nullptr;
        while (set->NextFile(file)) file->setIncluded(true);
        EXPECT_EQ(Code(io->WriteArchive(*set, AMDM_MediumLocation::Ptr())), uint32_t(ARCH_MSG_SOME_FILES_WARNED));
        EXPECT_EQ(StateOf(*set, L"gone.txt"), State::kFailed);

        auto unreadable = SaveSet({"J/a.txt", "J/sub/b.bin"});
        // The counter belongs to the injector inside io and is changed in place. With a maximum of
        // 1 and nothing injected so far, a single disk read fails: one file ends in state 4, while
        // the other is archived and reaches state 2.
        ARCH_ErrorCounter& counter = io->GetErrorInjector()->Counter(ARCH_CounterDiskRead);
        counter.m_enabled = 1;
        counter.m_maximum = 1;
        counter.m_injected = 0;
        counter.m_countdown = 1;
        EXPECT_EQ(Code(io->WriteArchive(*unreadable, AMDM_MediumLocation::Ptr())),
                  uint32_t(ARCH_MSG_SOME_FILES_FAILED));
        counter.m_enabled = 0;
        EXPECT_EQ(unreadable->CountFilesInState4(), 1u);
        EXPECT_EQ(unreadable->CountFilesInState2(), 1u);
    }
    {
        SCOPED_TRACE("a changed file archived again fails, the set goes on");
        auto io = Velmo();
        auto set = SaveSet({"J/a.txt", "J/sub/b.bin"});
        set->ResetIterator();
        AELM_ArchiveFileInstance* file = nullptr;
        ASSERT_TRUE(set->NextFile(file));
        // A checksum already in the entry stands for an earlier archiving of the same file. The
        // write compares it with what it reads now; the value set here differs from that of the
        // file, so this file fails while the next is written as usual.
        file->SetCrc(0x12345678);
        EXPECT_EQ(Code(io->WriteArchive(*set, AMDM_MediumLocation::Ptr())), uint32_t(ARCH_MSG_SOME_FILES_FAILED));
        uint32_t code = 0;
        EXPECT_EQ(StateOf(*set, L"a.txt", &code), State::kFailed);
        EXPECT_EQ(code, uint32_t(ARCH_MSG_ARCHIVE_CRC_MISMATCH));
        EXPECT_EQ(StateOf(*set, L"b.bin"), State::kDone);
    }
}

TEST_F(SequentialMediaIOTest, ATapeDataErrorLeavesNoTrailersAndTheNextWriteAppends)
{
    // 3 << 20 is 3145728 bytes, or 192 blocks of 16384, so the broken set has far more data to
    // write than the small sets around it.
    Put("J/big.bin", std::string(3 << 20, 'x'));
    Put("J/small.txt", "small");
    auto io = Velmo();
    auto good = SaveSet({"J/small.txt"}, L"Job 1");
    ASSERT_EQ(Code(io->WriteArchive(*good, AMDM_MediumLocation::Ptr())), 0u);

    auto broken = SaveSet({"J/big.bin", "J/small.txt"}, L"Job 2");
    broken->SetPhysicalArchiveId(COMN_Guid(COMN_Guid::kCreate));
    PlatformTapeInjectFailure(L"Tape3", PlatformTapeCall::Write, ERROR_CRC, 1);
    const ARCH_ErrorCode status = io->WriteArchive(*broken, good->GetLocation());
    // The code is the plain Windows error, and the kind of the status marks it as coming from the
    // tape. Callers need both, as the number alone doesn't say which device failed.
    EXPECT_TRUE(status.IsTapeError()) << status.ToString();
    EXPECT_EQ(Code(status), uint32_t(ERROR_CRC));
    EXPECT_TRUE(broken->HasMediumDataError());
    uint64_t bytes = 0;
    // After a failure in the middle, files not yet reached must not stay pending, and the closing
    // event 2 must still come.
    EXPECT_EQ(broken->CountFilesAndBytes(State::kPending, bytes), 0u);
    EXPECT_EQ(recorder.events.back().event, 2);

    auto next = SaveSet({"J/small.txt"}, L"Job 3");
    next->SetPhysicalArchiveId(COMN_Guid(COMN_Guid::kCreate));
    // The last good archive is passed again, not the broken one, which was not completed. The
    // write must find its place on the tape in spite of what the broken set left there, and both
    // good sets must still verify.
    EXPECT_EQ(Code(io->WriteArchive(*next, good->GetLocation())), 0u);
    EXPECT_TRUE(VerifiesAgain(*io, *good));
    EXPECT_TRUE(VerifiesAgain(*io, *next));
}

TEST_F(SequentialMediaIOTest, QuickAndFullVerify)
{
    Tree();
    auto io = Velmo();
    auto set = SaveSet(kFiles);
    ASSERT_EQ(Code(io->WriteArchive(*set, AMDM_MediumLocation::Ptr())), 0u);

    {
        SCOPED_TRACE("a recorded size that differs fails a full verify only");
        for (bool full : {false, true}) {
            auto stored = ToVerify(*set);
            stored->ResetIterator();
            AELM_ArchiveFileInstance* file = nullptr;
            ASSERT_TRUE(stored->NextFile(file));
            // The recorded size is made one byte too large, while the tape stays as it was. A full
            // verify compares the sizes and reports this file; a quick one ends with 0.
            file->setFileSize(file->fileSize() + 1);
            // Copied before the verify, which may sort the set anew. The text from the last
            // backslash on, such as \a.txt, then finds the entry again.
            const std::wstring name = file->pathName().std();
            const ARCH_ErrorCode status = io->VerifyArchive(*stored, full, true);
            uint32_t code = 0;
            StateOf(*stored, name.substr(name.rfind(L'\\')), &code);
            EXPECT_EQ(Code(status), full ? uint32_t(ARCH_MSG_SOME_FILES_FAILED) : 0u);
            EXPECT_EQ(code, full ? uint32_t(ARCH_MSG_VERIFY_SIZE_MISMATCH) : 0u);
        }
    }
    {
        SCOPED_TRACE("too many soft errors fail a full verify only");
        for (bool full : {false, true}) {
            auto stored = ToVerify(*set);
            // The recorder answers the statistics report with 2, and 40 soft read errors are
            // counted beforehand. A full verify turns that answer into a failure. A quick verify
            // still sends its report, as operation 2, but ends with 0. The answer is put back to 0
            // before the checks so that later passes don't fail on it.
            recorder.statisticsAnswer = 2;
            recorder.statisticsOperations.clear();
            PlatformTapeAddErrorCounts(L"Tape3", false, 40, 0);
            const ARCH_ErrorCode status = io->VerifyArchive(*stored, full, true);
            recorder.statisticsAnswer = 0;
            EXPECT_EQ(Code(status), full ? uint32_t(ARCH_MSG_TOO_MANY_IO_ERRORS) : 0u);
            EXPECT_EQ(recorder.statisticsOperations, std::vector<int32_t>{full ? 1 : 2});
        }
    }
    {
        SCOPED_TRACE("a file the verify passes over is no catalogue error");
        auto stored = ToVerify(*set);
        stored->ResetIterator();
        AELM_ArchiveFileInstance* file = nullptr;
        ASSERT_TRUE(stored->NextFile(file));
        // The file is marked failed before the pass starts. The verify leaves it out, so three of
        // the four files reach state 3 and the status is still 0.
        file->setFailed(ARCH_ErrorCode(ARCH_MSG_SOME_FILES_FAILED, ARCH_KindLogic));
        EXPECT_EQ(Code(io->VerifyArchive(*stored, true, false)), 0u);
        EXPECT_EQ(stored->CountFilesInState3(), kFiles.size() - 1);
    }
    {
        SCOPED_TRACE("the medium trailer is read by a full verify only");
        // Cut the image right behind the set: no medium trailer follows.
        std::string image = Read(TapeImage());
        auto stored = ToVerify(*set);
        // The drive is let go before the image is changed on disk and set again afterwards, so
        // that the object works on the changed image. The test below does the same.
        io->SetDevice(nullptr, false);
        const uint64_t size = std::filesystem::file_size(TapeImage());
        // Takes 16384 + 8 + 4 = 16396 bytes off the end, one block and 12 bytes more.
        std::filesystem::resize_file(TapeImage(), size - 16384 - 8 - 4);
        io->SetDevice(kTape, false);
        EXPECT_EQ(Code(io->VerifyArchive(*stored, false, false)), 0u);
        // The quick verify has changed the state of the files. They must count as archived again
        // before the same set can go through a second verify.
        MarkDone(*stored);
        EXPECT_NE(Code(io->VerifyArchive(*stored, true, false)), 0u);
        std::ofstream(TapeImage(), std::ios::binary) << image;
    }
}

TEST_F(SequentialMediaIOTest, RetrieveNeverReplacesAGoodFileWithABadOne)
{
    Put("J/a.txt", "alpha alpha alpha");
    Put("J/b.txt", std::string(100000, 'b'));
    auto io = Velmo();
    auto set = SaveSet({"J/a.txt", "J/b.txt"});
    ASSERT_EQ(Code(io->WriteArchive(*set, AMDM_MediumLocation::Ptr())), 0u);
    const std::string online = Read(Path("jobs/J/a.txt"));
    // The folder holds exactly a.txt and b.txt. A temporary file left behind would make three
    // entries, a lost file one, and both count as wrong.
    auto noTemporaries = [&] {
        size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(Path("jobs/J"))) {
            (void)entry;
            ++count;
        }
        return count == 2;
    };
    {
        SCOPED_TRACE("a changed data byte on the medium");
        std::string image = Read(TapeImage());
        // The text is searched for in the raw image, which works because the data lies there
        // unchanged and in one piece. The assertion stops the test if it is not found, before the
        // index is used.
        const size_t at = image.find("alpha alpha alpha");
        ASSERT_NE(at, std::string::npos);
        std::string damaged = image;
        // One byte is swapped for another, so all lengths stay right and only the checksum can
        // show the damage.
        damaged[at] = 'A';
        io->SetDevice(nullptr, false);
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before the drive is set again.
        std::ofstream(TapeImage(), std::ios::binary) << damaged;
        io->SetDevice(kTape, false);
        auto retrieve = ReadBack(*set);
        const ARCH_ErrorCode status = io->RetrieveArchive(*retrieve, true, true);
        uint32_t code = 0;
        EXPECT_EQ(StateOf(*retrieve, L"a.txt", &code), State::kFailed);
        EXPECT_EQ(code, uint32_t(ARCH_MSG_RETRIEVED_CRC_MISMATCH));
        EXPECT_EQ(Code(status), uint32_t(ARCH_MSG_SOME_FILES_FAILED));
        // The damaged data did come off the tape, but it must not have taken the place of the
        // online file, which still holds its old text.
        EXPECT_EQ(Read(Path("jobs/J/a.txt")), online);
        EXPECT_TRUE(noTemporaries());
        io->SetDevice(nullptr, false);
        std::ofstream(TapeImage(), std::ios::binary) << image;
        io->SetDevice(kTape, false);
    }
    {
        SCOPED_TRACE("a tape error in the middle of a file");
        // The online file gets a text that differs from the archived 100000 bytes, so that even a
        // partial replacement would show.
        Put("J/b.txt", "the online b");
        auto retrieve = ReadBack(*set);
        PlatformTapeInjectFailure(L"Tape3", PlatformTapeCall::Read, ERROR_CRC, 100);
        const ARCH_ErrorCode status = io->RetrieveArchive(*retrieve, true, false);
        // Clears the injected failure, so that the retrieves further down read the tape without
        // it.
        PlatformTapeResetTestState(L"Tape3");
        EXPECT_NE(Code(status), 0u);
        EXPECT_EQ(retrieve->CountFilesInState2(), 0u);
        EXPECT_EQ(Read(Path("jobs/J/b.txt")), "the online b");
        EXPECT_EQ(Read(Path("jobs/J/a.txt")), online);
        EXPECT_TRUE(noTemporaries());
    }
    {
        SCOPED_TRACE("an abort");
        auto retrieve = ReadBack(*set);
        // Event 6 is the start of a retrieve, so the abort comes before the first file. Both files
        // end in state 5 and nothing in the folder changes.
        recorder.abortOn = 6;
        EXPECT_EQ(Code(io->RetrieveArchive(*retrieve, true, true)), uint32_t(ARCH_MSG_ABORTED_BEFORE_START));
        EXPECT_EQ(retrieve->CountFilesInState5(), 2u);
        EXPECT_EQ(Read(Path("jobs/J/b.txt")), "the online b");
        EXPECT_TRUE(noTemporaries());
    }
    {
        SCOPED_TRACE("overwrite off: an existing file stays, an existing folder is filled");
        // With b.txt gone and a.txt still there, one pass covers both cases. The existing file is
        // refused with ARCH_MSG_OVERWRITE_DENIED, the missing one is created from the tape, and
        // the whole pass ends with a warning.
        std::filesystem::remove(Path("jobs/J/b.txt"));
        auto retrieve = ReadBack(*set);
        EXPECT_EQ(Code(io->RetrieveArchive(*retrieve, false, true)), uint32_t(ARCH_MSG_SOME_FILES_WARNED));
        uint32_t code = 0;
        EXPECT_EQ(StateOf(*retrieve, L"a.txt", &code), State::kFailed);
        EXPECT_EQ(code, uint32_t(ARCH_MSG_OVERWRITE_DENIED));
        EXPECT_EQ(StateOf(*retrieve, L"b.txt"), State::kDone);
        EXPECT_EQ(Read(Path("jobs/J/b.txt")), std::string(100000, 'b'));
    }
}

TEST_F(SequentialMediaIOTest, ARetrieveWritesNothingThroughALink)
{
    PutLinkedJob();
    auto io = Velmo();
    auto set = SaveSet(kLinkedFiles);
    ASSERT_EQ(Code(io->WriteArchive(*set, AMDM_MediumLocation::Ptr())), 0u);
    ExpectRetrieveStaysInside(*io, *set);
}

// A walk lent to one save set after another (as the retrieve of a task
// lends one to every archive of a medium, its folders kept from one to the
// next) reaches each pass's folders as a new walk would: the job folder
// swapped for a link between two passes takes nothing of the second, nor
// does the folder the first pass held.
TEST_F(SequentialMediaIOTest, AWalkLentToSaveSetsInTurnReachesEachPassesFoldersAsANewWalk)
{
    namespace fs = std::filesystem;
    Tree();
    auto io = Velmo();
    auto set = SaveSet(kFiles);
    ASSERT_EQ(Code(io->WriteArchive(*set, AMDM_MediumLocation::Ptr())), 0u);
    // Declared before the two sets that are given a pointer to it, so it outlives them.
    LFIL_FoldersBeneath walk(L"", 8);
    auto first = ReadBack(*set, L"\\\\FILER\\back");
    first->SetTargetFolders(&walk);
    ASSERT_EQ(Code(io->RetrieveArchive(*first, true, true)), 0u);
    EXPECT_EQ(Read(Path("back/J/sub/b.bin")), std::string(40000, 'b'));

    const std::string outside = Path("outside");
    fs::create_directories(outside);
    // The folder the walk reached in the first pass lives on under another name, and a link to an
    // outside folder takes its old place. A walk that trusted its kept folder would write into
    // J.held, one that followed the path blindly into outside.
    fs::rename(Path("back/J"), Path("back/J.held"));
    fs::create_symlink(outside, Path("back/J"));
    // With a.txt removed before the folder is recorded, a retrieve into the held folder would
    // bring it back and change the comparison at the end.
    fs::remove(Path("back/J.held/a.txt"));
    const std::map<std::string, std::string> held = Entries(Path("back/J.held"));
    auto second = ReadBack(*set, L"\\\\FILER\\back");
    second->SetTargetFolders(&walk);
    EXPECT_EQ(Code(io->RetrieveArchive(*second, true, true)), uint32_t(ARCH_MSG_SOME_FILES_FAILED));
    for (const wchar_t* name : {L"a.txt", L"b.bin", L"c.pdf", L"empty.txt"}) {
        uint32_t code = 0;
        EXPECT_EQ(StateOf(*second, name, &code), State::kFailed) << PlatformWideToUtf8(name);
        EXPECT_EQ(code, uint32_t(ERROR_CANT_RESOLVE_FILENAME)) << PlatformWideToUtf8(name);
    }
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(Entries(Path("back/J.held")), held);
}

TEST_F(SequentialMediaIOTest, FormatChoiceAndSetUp)
{
    {
        SCOPED_TRACE("the override gives Velmo 1.0 once and is gone");
        RegistryTestStore::SetNumber(kOverrideKey, L"SEQM_NewTapeFormatOverride", 1);
        // The override wins over the name passed in, which belongs to neither format. The same
        // call without the override gives MTF.
        EXPECT_EQ(SEQM_ChooseTapeFormat(L"Some Other Format", false), SEQM_SequentialMediaIO::kVelmo10);
        DWORD type = 0;
        std::string value;
        EXPECT_FALSE(RegistryTestStore::Value(kOverrideKey, L"SEQM_NewTapeFormatOverride", type, value));
        EXPECT_EQ(SEQM_ChooseTapeFormat(L"Some Other Format", false), SEQM_SequentialMediaIO::kMtf);
        RegistryTestStore::SetNumber(kOverrideKey, L"SEQM_NewTapeFormatOverride", 0);
        // An override of 0 is used up like one of 1. The result is MTF although the name passed in
        // is that of Velmo 1.0.
        EXPECT_EQ(SEQM_ChooseTapeFormat(SEQM_GetVelmo10FormatName(), true), SEQM_SequentialMediaIO::kMtf);
        EXPECT_FALSE(RegistryTestStore::Value(kOverrideKey, L"SEQM_NewTapeFormatOverride", type, value));
        EXPECT_EQ(SEQM_ChooseTapeFormat(SEQM_GetVelmo10FormatName(), false), SEQM_SequentialMediaIO::kVelmo10);
        EXPECT_EQ(SEQM_ChooseTapeFormat(L"Vesk (MTF)", false), SEQM_SequentialMediaIO::kMtf);
    }
    {
        SCOPED_TRACE("a Velmo medium asked for 65536 uses 16384");
        SEQM_SequentialMediaIO io(SEQM_GetVelmo10FormatName(), 65536, SEQM_DeviceKindTape, false);
        EXPECT_EQ(io.GetFormatKind(), SEQM_SequentialMediaIO::kVelmo10);
        EXPECT_EQ(io.blockSize(), 16384u);
    }
    for (const uint32_t asked : {0u, 65536u}) {
        SCOPED_TRACE("a Velmo medium set to " + std::to_string(asked) +
                     " keeps 16384, also for the tape's open (0: the catalogue knows none yet)");
        SEQM_SequentialMediaIO io(SEQM_GetVelmo10FormatName(), 16384, SEQM_DeviceKindTape, false);
        // The estimate is taken before the block size is changed and compared afterwards. It would
        // show a size that was taken over inside while blockSize() still answers 16384.
        const uint64_t estimate = io.EstimateArchiveSize(1, 1, 0);
        io.setBlockSize(asked);
        EXPECT_EQ(io.blockSize(), 16384u);
        EXPECT_EQ(io.EstimateArchiveSize(1, 1, 0), estimate);
        EXPECT_EQ(io.SetDevice(kTape, true), 0u);
        EXPECT_EQ(io.blockSize(), 16384u);
    }
    {
        SCOPED_TRACE("a .bkf name never leaves the medium folder");
        SEQM_SequentialMediaIO io(SEQM_GetVelmo10FormatName(), 0, SEQM_DeviceKindDisk, false);
        io.SetDevice(seqmtest::kMedia, true);
        AELM_SaveSet set(m_physical, m_logical, m_medium, L"a\\..\\b, c: d\t<e>|f?*\"g/h");
        // Each backslash, slash, comma, colon, tab, angle bracket, bar, question mark, star and
        // quote becomes an underscore, so d, tab, <, e turns into d__e. Blanks and dots stay:
        // without separators around them, two dots are just part of a name. The archive id follows
        // after one more underscore.
        EXPECT_EQ(io.GetArchiveFileName(set, true, true), std::wstring(seqmtest::kMedia) + L"\\a_.._b_ c_ d__e__f___g_h_" +
                                                               m_physical.ToUuidWString() + L".bkf");
    }
    {
        SCOPED_TRACE("a drive without a tape: a tape error and no file anywhere");
        EjectTape();
        Put("J/a.txt", "a");
        SEQM_SequentialMediaIO io(SEQM_GetVelmo10FormatName(), 0, SEQM_DeviceKindTape, false);
        // Setting the device succeeds even without a tape; the error only comes with the first
        // pass that needs the medium.
        EXPECT_EQ(io.SetDevice(kTape, true), 0u);
        auto set = SaveSet({"J/a.txt"});
        // Listed after the device is set and the source file made, so anything new in the second
        // listing comes from the failed write.
        const std::vector<std::string> before = Listing();
        const ARCH_ErrorCode status = io.WriteArchive(*set, AMDM_MediumLocation::Ptr());
        EXPECT_TRUE(status.IsTapeError()) << status.ToString();
        EXPECT_EQ(Listing(), before);
        EXPECT_TRUE(io.VerifyArchive(*set, true, true).IsTapeError());
        EXPECT_TRUE(io.RetrieveArchive(*set, true, true).IsTapeError());
    }
}

}  // namespace
