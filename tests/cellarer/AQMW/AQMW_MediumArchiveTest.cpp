// The medium archive thread over a medium whose write and verification a
// test scripts: what the thread makes of each outcome, in the files'
// states, its messages, the SQLite catalogue and the archive log.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "AQMW/AQMW_MediumArchive.h"
#include "AQMW/AQMW_Messages.h"
#include "AQMW_TestMailbox.h"
#include "ARCH/ARCH_Messages.h"
#include "MSGQ/MSGQ_MediumFinished.h"
#include "MSGQ/MSGQ_MediumMessage.h"
#include "MSGQ/MSGQ_ProcessArchive.h"
#include "MediumWorkTest.h"
#include "locations/AMDM_MediumLocation.h"
#include "testsupport/MediaTest.h"
#include "testsupport/RegistryTestStore.h"
#include "win32/Win32Error.h"

namespace {

using aqmwtest::JobFile;

// The last value of a row is the file's id: RegisterJobFile enters it in the database and
// NewArchive() gives the same id to the archive's file, so both sides speak of the same file.
const std::vector<JobFile> kFiles = {{"J2/a.txt", "alpha", 0x21}, {"J2/b.txt", "bravo", 0x22}, {"J2/c.txt", "charlie", 0x23}};

// A CRC error of tape kind. As write or verify status it must lead to a hard-error message with
// the abort flag set, whereas a verification that fails with a logic error gives
// AQMW_MSG_VERIFY_ERROR without that flag.
const ARCH_ErrorCode kHardTapeError(ERROR_CRC, ARCH_KindTape);

// The files of the save set, in order, handed to a script step.
void EachFile(AELM_SaveSet& saveSet, const std::function<void(int, AELM_ArchiveFileInstance&)>& step)
{
    AELM_ArchiveFileInstance* file = nullptr;
    // The position belongs to the save set, not to this function, so each walk has to start with a
    // reset; the write step, the verification step and the final look at the states can all pass
    // over the same files.
    saveSet.ResetIterator();
    for (int n = 0; saveSet.NextFile(file); ++n)
        step(n, *file);
}

// A write that puts every file on the medium.
void WriteAll(AELM_SaveSet& saveSet)
{
    saveSet.SetLocation(AMDM_MediumLocation::Create(L"001 J2\\"));
    EachFile(saveSet, [](int, AELM_ArchiveFileInstance& file) {
        // The location of a file is the save set's own folder followed by the file's path, so it
        // has to start with the same text as the one set above.
        file.SetLocation(AMDM_MediumLocation::Create(L"001 J2\\" + file.GetPath()));
        file.setFileSize(5);
        file.setDone();
    });
    // Three files of 5 bytes each, as set in the loop, make 15.
    saveSet.SetTotalBytes(15);
}

// A verification that confirms every file but the second.
void VerifyAllButTheSecond(AELM_SaveSet& saveSet)
{
    EachFile(saveSet, [](int n, AELM_ArchiveFileInstance& file) {
        // Counting starts at 0, so 1 is J2/b.txt; that is why the matching outcome expects the
        // states 3, 4, 3 and two catalogue rows.
        if (n == 1)
            file.setFailed(ARCH_ErrorCode(ARCH_MSG_FILE_NAME_MISMATCH, ARCH_KindLogic));
        else
            file.setSkipped();
    });
}

// One row of the test's table: first what the medium's script is told to do, then what must be
// seen afterwards. An empty function stands where the script has no step for the single files.
struct Outcome {
    const char* name;
    bool verify;                  // the task asks for verification
    bool canVerify;               // the medium's I/O can verify
    std::function<void(AELM_SaveSet&)> write;
    ARCH_ErrorCode writeStatus;
    std::function<void(AELM_SaveSet&)> verification;
    ARCH_ErrorCode verifyStatus;
    // What the user sees.
    std::vector<int32_t> states;
    // Also decides about the archive log: it must exist when this is above 0 and must not exist
    // when it is 0.
    int recorded;                 // archive-file rows in the catalogue
    std::vector<std::pair<int32_t, bool>> mediumMessages;  // code, abort-task flag
    // Stays 0 when verification is off, when the medium cannot verify, and when the write has
    // already failed.
    int verifications;
};

class MediumArchive : public amdmtest::MediaTest {
protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo", L"CurrentRelease", L"1.0");
        // The home directory is the scratch folder, so the archive log is looked for below it, in
        // ArchiveLog().
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo\\Settings\\Default\\SYSTEM", L"HomeDirectory",
                                   PlatformUtf8ToWide(scratch.path()));
        // The job's share is a local folder (forks as named streams).
        PlatformShareTableData table;
        table.remoteShares[L"FILER"] = {{L"jobs", scratch.path(), L""}};
        table.details[L"FILER"].forkKinds = {{L"JOBS", 1}};
        // The share table is set for the whole process, so the former one is kept for TearDown()
        // to put back.
        m_previous = PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(std::move(table)));
        script = Catalogue(*disk, amdmtest::Id(1), 10 * amdmtest::kGB, L"D0001");
        script->refreshesOnInit = true;
        for (const JobFile& file : kFiles) {
            std::filesystem::create_directories(scratch.file("J2"));
            testsupport::WriteFile(scratch.file(file.relative), file.content);
            aqmwtest::RegisterJobFile(*db, file);
        }
    }

    void TearDown() override
    {
        MediaTest::TearDown();
        // Without this, later tests in the process would still resolve FILER to this test's
        // scratch folder.
        PlatformSetShareTable(m_previous);
    }

    // Builds a new archive with a new id on each call. File states are kept in the archive, so an
    // outcome that reused the one before would start with files already finished or failed.
    AELM_ArchiveBase::Ptr NewArchive() const
    {
        AELM_ArchiveBase::Ptr archive(new AELM_NewArchive(COMN_Guid(COMN_Guid::kCreate), RWTime::now(),
                                                          amdmtest::Id(1), L"POOL", amdmtest::Id(0x7A), 0, L"Job 2"));
        for (const JobFile& file : kFiles) {
            const std::wstring path = aqmwtest::OnlinePath(file.relative);
            archive->AddFile(AELM_ArchiveFileInstance(path, true, file.id, aqmwtest::JobId(file.id),
                                                      AELM_ArchiveFileInstance::kOnline, path));
        }
        return archive;
    }

    std::string ArchiveLog() const { return scratch.path() + "/System/ArchiveLog/PhysicalArchives.txt"; }

    std::shared_ptr<testsupport::FakeMediumScript> script;
    testsupport::TempDir scratch;
    std::shared_ptr<PlatformShareTable> m_previous;
    TestMailbox parent;
};

// Runs a fresh thread and archive for each outcome over one scripted disk medium. The catalogue
// and the log may hold only files that ended in state 3, and a failure of the whole archive
// records none.
TEST_F(MediumArchive, OnlyFilesThatWereWrittenAndReadBackAreRecorded)
{
    const ARCH_ErrorCode none;
    // The status of a verification that rejected single files. It does not fail the archive: no
    // medium message is expected and the other two files are still recorded.
    const ARCH_ErrorCode someFailed(ARCH_MSG_SOME_FILES_FAILED, ARCH_KindLogic);
    const std::vector<Outcome> outcomes = {
        {"verification off", false, true, WriteAll, none, {}, none, {3, 3, 3}, 3, {}, 0},
        {"the medium cannot verify", true, false, WriteAll, none, {}, none, {3, 3, 3}, 3,
         {{AQMW_MSG_VERIFY_NOT_SUPPORTED, false}}, 0},
        {"verified", true, true, WriteAll, none, [](AELM_SaveSet& s) { EachFile(s, [](int, auto& f) { f.setSkipped(); }); },
         none, {3, 3, 3}, 3, {}, 1},
        {"one file does not read back", true, true, WriteAll, none, VerifyAllButTheSecond, someFailed, {3, 4, 3}, 2, {},
         1},
        {"a hard read error while verifying", true, true, WriteAll, none, {}, kHardTapeError, {4, 4, 4}, 0,
         {{AQMW_MSG_HARD_VERIFY_READ_ERROR, true}, {AQMW_MSG_ARCHIVE_FAILED, true}}, 1},
        {"the verification fails", true, true, WriteAll, none, {},
         ARCH_ErrorCode(ARCH_MSG_FILE_NAME_MISMATCH, ARCH_KindLogic), {4, 4, 4}, 0,
         {{AQMW_MSG_VERIFY_ERROR, false}, {AQMW_MSG_ARCHIVE_FAILED, true}}, 1},
        {"a hard write error",
         true,
         true,
         [](AELM_SaveSet& s) {
             // The third file is left untouched here, so that AbortUnfinishedFiles() has one to
             // deal with. It ends in state 5, and the first file ends in state 4 although it was
             // done.
             EachFile(s, [&](int n, AELM_ArchiveFileInstance& f) {
                 if (n == 0) f.setDone();
                 if (n == 1) f.setFailed(kHardTapeError);
             });
             s.AbortUnfinishedFiles();
         },
         kHardTapeError,
         {},
         none,
         {4, 4, 5},
         0,
         {{AQMW_MSG_HARD_WRITE_ERROR, true}, {AQMW_MSG_ARCHIVE_FAILED, true}},
         0},
    };
    AMDM_MediumFactoryBase::Initialize(true);
    for (const Outcome& outcome : outcomes) {
        SCOPED_TRACE(outcome.name);
        // Rows and log of the previous outcome have to go, because the checks below count all rows
        // and test whether the log exists at all.
        db->Execute("DELETE FROM dbcs_archivefile");
        std::filesystem::remove(ArchiveLog());
        script->mediaIOReady = outcome.canVerify;
        script->writeFiles = outcome.write;
        script->createStatus = outcome.writeStatus;
        script->verifyFiles = outcome.verification;
        script->verifyStatus = outcome.verifyStatus;
        script->verifications = 0;

        AMDM_MediumPtr medium = AMDM_MediumFactoryBase::GetMedium(amdmtest::Id(1), AMDM_DiskMediumClass, ARCH_DiskMedium);
        ASSERT_FALSE(medium.isNull());
        COMN_ReferenceCountPointer<AQMW_MediumThread> thread(new AQMW_MediumArchive(parent, medium, outcome.verify));
        ASSERT_TRUE(thread->Start());
        const AELM_ArchiveBase::Ptr archive = NewArchive();
        // All three requests are queued at once and handled in this order; the finish request
        // brings the message that ends the loop below.
        thread->RequestMountMedium();
        thread->RequestProcessArchive(medium, archive, false, true);
        thread->RequestFinishMedium();
        std::vector<std::pair<int32_t, bool>> mediumMessages;
        // Other messages are read and dropped. The loop ends at the finish message, or when the
        // mailbox yields nothing more.
        while (std::unique_ptr<MTHR_MessageBase> message = parent.Next()) {
            if (auto* sent = dynamic_cast<MSGQ_MediumMessage*>(message.get()))
                mediumMessages.emplace_back(sent->GetData().GetCode(), sent->IsAbortTask());
            if (message->TypeId() == MSGQ_MediumFinished::kTypeId) break;
        }
        // The thread is stopped before its archive is walked, because the walk uses the iterator
        // kept in the archive.
        thread->Stop();

        std::vector<int32_t> states;
        EachFile(*archive, [&](int, AELM_ArchiveFileInstance& file) { states.push_back(file.GetState()); });
        EXPECT_EQ(states, outcome.states);
        EXPECT_EQ(std::stoi(db->Query("SELECT COUNT(*) FROM dbcs_archivefile")), outcome.recorded);
        EXPECT_EQ(std::filesystem::exists(ArchiveLog()), outcome.recorded > 0) << "the archive log has a line";
        EXPECT_EQ(mediumMessages, outcome.mediumMessages);
        EXPECT_EQ(script->verifications, outcome.verifications);
    }
}

}  // namespace
