// Reading archives back from a disk medium (".bkf" files of "mtf:" pools
// and raw trees) and judging the restored files against the catalogue: the
// work of the medium retrieve thread for one archive.
// Each .bkf case takes about two seconds: labelling a new .bkf keeps media
// family ids apart in time.
#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include "AELM/AELM_Messages.h"
#include "AQMW/AQMW_Messages.h"
#include "ARCH/ARCH_Messages.h"
#include "MediumWorkTest.h"
#include "private/iAQMW_ArchiveRetrieval.h"

using aqmwtest::JobFile;
using aqmwtest::RecordingHost;

namespace {

const std::vector<JobFile> kJob = {{"J1/a.txt", "alpha", 0x11},
                                   {"J1/sub/b.bin", std::string(70000, 'b') + "end", 0x12},
                                   {"J1/sub/c.pdf", "%PDF-1.4 charlie", 0x13}};

// The bytes the archive's files take (as the catalogue recorded them).
uint64_t Bytes(AELM_SaveSet& archive)
{
    uint64_t total = 0;
    archive.ResetIterator();
    AELM_ArchiveFileInstance* file = nullptr;
    while (archive.NextFile(file)) total += file->fileSize();
    return total;
}

// Notes at each progress report how many registered files the catalogue,
// as committed, holds online.
class CommitWatchingHost : public RecordingHost {
public:
    const cataloguetest::CatalogueTestDatabase* db = nullptr;
    std::vector<int> onlineAtReport;

    void PostStatusUpdate(uint64_t count) override
    {
        RecordingHost::PostStatusUpdate(count);
        onlineAtReport.push_back(std::stoi(db->Query("SELECT count(*) FROM dbcs_regfile WHERE filestatecd = 0")));
    }
};

class ArchiveRetrieval : public aqmwtest::MediumWorkTest, public testing::WithParamInterface<ARCH_MediumKind> {
protected:
    void SetUp() override
    {
        MediumWorkTest::SetUp();
        const std::string fork = std::string("resource fork of c") + '\0';
        Write(kJob[2]);
        ASSERT_EQ(::setxattr(Local(kJob[2].relative).c_str(), aqmwtest::kForkStream, fork.data(), fork.size(), 0), 0);
        physicalId = Archive(kJob, GetParam());
        for (const JobFile& file : kJob) {
            originals.push_back(testsupport::ReadFile(Local(file.relative)));
            modified.push_back(Modified(Local(file.relative)));
        }
        m_fork = Fork(Local(kJob[2].relative));
        host.db = db.get();
    }

    // The archive read back through a mounted medium, as the thread does it.
    bool Retrieve(AELM_ExistingArchive& archive, bool overwrite, bool fast = true)
    {
        AMDM_MediumPtr medium = Medium(GetParam());
        AMDM_MediumAutoLock lock = medium->Lock(1000);
        std::wstring drive;
        SEQM_StreamBuffer* stream = nullptr;
        EXPECT_FALSE(medium->MountMedium(false, 0, 0, drive, stream).IsError());
        iAQMW_ArchiveRetrieval work(host, overwrite, fast);
        const bool result = work.Process(*medium.Get(), archive, true);
        lock.ReleaseNow();
        return result;
    }

    std::vector<int32_t> FileStates(AELM_ExistingArchive& archive)
    {
        std::vector<int32_t> states;
        archive.ResetIterator();
        AELM_ArchiveFileInstance* file = nullptr;
        while (archive.NextFile(file)) states.push_back(file->GetState());
        return states;
    }

    uint32_t StatusOf(AELM_ExistingArchive& archive, const std::string& relative)
    {
        archive.ResetIterator();
        AELM_ArchiveFileInstance* file = nullptr;
        while (archive.NextFile(file)) {
            if (file->GetPath() == Online(relative)) return file->GetStatus().GetCode();
        }
        return ~0u;
    }

    // The last-write time to the 100 ns a file time holds.
    static int64_t Modified(const std::string& path)
    {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return int64_t(info.st_mtim.tv_sec) * 10000000 + info.st_mtim.tv_nsec / 100;
    }

    COMN_Guid physicalId;
    std::vector<std::string> originals;
    std::vector<int64_t> modified;
    std::string m_fork;
    CommitWatchingHost host;
};

TEST_P(ArchiveRetrieval, DeletedFilesComeBackEqualWithTheirForksAndAreConfirmed)
{
    std::filesystem::remove_all(scratch.file("jobs/J1"));
    std::unique_ptr<AELM_ExistingArchive> archive = ForRetrieve(physicalId, kJob);
    EXPECT_TRUE(Retrieve(*archive, false));

    for (size_t i = 0; i < kJob.size(); ++i) {
        EXPECT_TRUE(testsupport::ReadFile(Local(kJob[i].relative)) == originals[i]) << kJob[i].relative;
        // The time comes back as the medium holds it (a .bkf keeps whole
        // seconds, a raw tree the file's own), never cut to the catalogue's.
        const int64_t held = GetParam() == ARCH_DiskFileItem ? modified[i] / 10000000 * 10000000 : modified[i];
        EXPECT_EQ(Modified(Local(kJob[i].relative)), held) << kJob[i].relative;
    }
    EXPECT_EQ(Fork(Local(kJob[2].relative)), m_fork);
    EXPECT_EQ(FileStates(*archive), std::vector<int32_t>(kJob.size(), AELM_ArchiveFileInstance::kSkipped));
    // Once when read, once when the catalogue accepted it.
    EXPECT_EQ(host.bytes, 2 * Bytes(*archive));
    EXPECT_EQ(host.Codes(), (std::vector<int32_t>{AQMW_MSG_RETRIEVE_STARTED, AQMW_MSG_ARCHIVE_PASS_ENDED,
                                                  AQMW_MSG_RETRIEVE_FINISHED}));
    EXPECT_EQ(host.Parameters(AQMW_MSG_RETRIEVE_STARTED),
              (std::vector<std::string>{"3", PlatformWideToUtf8(physicalId.ToUuidWString()),
                                        PlatformWideToUtf8(Medium(GetParam())->GetName())}));
    EXPECT_EQ(host.Parameters(AQMW_MSG_RETRIEVE_FINISHED)[0], "3");
    // The catalogue knows the files online again.
    for (const JobFile& file : kJob) {
        EXPECT_EQ(db->Query("SELECT filestatecd FROM dbcs_regfile WHERE regfileid = " +
                            cataloguetest::Quote(Id(file.id).ToAscii85String())),
                  db->Query("SELECT filestatecd FROM dbcs_regfile WHERE regfileid = " +
                            cataloguetest::Quote(Id(kJob[0].id).ToAscii85String())));
    }
}

TEST_P(ArchiveRetrieval, AnExistingFileIsKeptWhenOverwritingIsOffAndReplacedWhenOn)
{
    std::filesystem::remove(Local(kJob[1].relative));
    std::filesystem::remove(Local(kJob[2].relative));
    testsupport::WriteFile(Local(kJob[0].relative), "made since the task started");

    std::unique_ptr<AELM_ExistingArchive> kept = ForRetrieve(physicalId, kJob);
    EXPECT_TRUE(Retrieve(*kept, false));
    EXPECT_EQ(testsupport::ReadFile(Local(kJob[0].relative)), "made since the task started");
    EXPECT_EQ(StatusOf(*kept, kJob[0].relative), ARCH_MSG_OVERWRITE_DENIED);
    EXPECT_EQ(kept->CountFilesInState3(), 2u);
    EXPECT_EQ(kept->CountFilesInState4(), 1u);
    EXPECT_NE(host.Find(AQMW_MSG_RETRIEVE_PARTLY_FINISHED), nullptr);

    std::unique_ptr<AELM_ExistingArchive> replaced = ForRetrieve(physicalId, kJob);
    static_cast<RecordingHost&>(host) = RecordingHost();
    host.onlineAtReport.clear();
    EXPECT_TRUE(Retrieve(*replaced, true));
    EXPECT_EQ(testsupport::ReadFile(Local(kJob[0].relative)), originals[0]);
    EXPECT_EQ(replaced->CountFilesInState3(), kJob.size());
}

TEST_P(ArchiveRetrieval, ARestoredFileWhoseTimeDiffersFromTheCatalogueGetsTheRecordedTime)
{
    // The catalogue says the latest version was modified at another time
    // than the medium's copy carries.
    db->Execute("UPDATE dbcs_archivefile SET archivefilemodifieddtm = '2020' || substr(archivefilemodifieddtm, 5)"
                " WHERE regfileid = " + cataloguetest::Quote(Id(kJob[0].id).ToAscii85String()));
    std::filesystem::remove_all(scratch.file("jobs/J1"));
    std::unique_ptr<AELM_ExistingArchive> archive = ForRetrieve(physicalId, kJob);
    EXPECT_TRUE(Retrieve(*archive, false));

    const RecordingHost::Sent* reset = host.Find(AQMW_MSG_RETRIEVED_TIME_RESET);
    ASSERT_NE(reset, nullptr) << testsupport::ReadFile(logFile);
    EXPECT_EQ(reset->errorClass, iAQMW_MediumHost::kFileWarning);
    EXPECT_EQ(host.Parameters(AQMW_MSG_RETRIEVED_TIME_RESET)[0], PlatformWideToUtf8(Online(kJob[0].relative)));
    EXPECT_EQ(archive->CountFilesInState3(), kJob.size());
    struct stat info {};
    ASSERT_EQ(::stat(Local(kJob[0].relative).c_str(), &info), 0);
    struct tm local {};
    const time_t modified = info.st_mtime;
    ::localtime_r(&modified, &local);
    EXPECT_EQ(local.tm_year + 1900, 2020);
    EXPECT_EQ(testsupport::ReadFile(Local(kJob[0].relative)), originals[0]);
}

TEST_P(ArchiveRetrieval, AnAbortDuringTheReadStopsItAfterTheFileAtHand)
{
    std::filesystem::remove_all(scratch.file("jobs/J1"));
    std::unique_ptr<AELM_ExistingArchive> archive = ForRetrieve(physicalId, kJob);
    host.abortAfterTests = 0;
    Retrieve(*archive, false);
    EXPECT_EQ(host.confirmations, 1);
    // The first file's event confirmed the abort: the others were not read
    // and are left for the service as not processed.
    EXPECT_LE(archive->CountFilesInState3(), 1u);
    EXPECT_EQ(archive->CountFilesInState5(), kJob.size() - 1);
    EXPECT_FALSE(std::filesystem::exists(Local(kJob[2].relative)));
}

std::string StateOf(const cataloguetest::CatalogueTestDatabase& db, const JobFile& file)
{
    return db.Query("SELECT filestatecd FROM dbcs_regfile WHERE regfileid = " +
                    cataloguetest::Quote(aqmwtest::JobId(file.id).ToAscii85String()));
}

TEST_P(ArchiveRetrieval, AFileIsConfirmedOnlyOnceTheCatalogueHoldsItOnline)
{
    std::filesystem::remove_all(scratch.file("jobs/J1"));
    db->Execute("UPDATE dbcs_regfile SET filestatecd = 1");
    std::unique_ptr<AELM_ExistingArchive> archive = ForRetrieve(physicalId, kJob);
    EXPECT_TRUE(Retrieve(*archive, false));

    // One report per file as it is read, then one as each is confirmed.
    ASSERT_EQ(host.onlineAtReport.size(), 2 * kJob.size());
    for (size_t i = 0; i < kJob.size(); ++i) {
        EXPECT_EQ(host.onlineAtReport[i], 0) << "read, not yet checked: " << i;
        EXPECT_GE(host.onlineAtReport[kJob.size() + i], int(i + 1)) << "the confirmation of the file checked " << i;
    }
    for (const JobFile& file : kJob) {
        EXPECT_EQ(StateOf(*db, file), "0") << file.relative;
    }
}

// The catalogue refuses one file's update: that file alone keeps its
// offline row and is confirmed with a warning, as when each file's update
// was written alone; the others are online.
TEST_P(ArchiveRetrieval, AFileWhoseRowCannotBeWrittenIsConfirmedWithAWarningAndTheOthersAreOnline)
{
    std::filesystem::remove_all(scratch.file("jobs/J1"));
    db->Execute("UPDATE dbcs_regfile SET filestatecd = 1");
    db->Execute("CREATE TRIGGER refuse_b BEFORE UPDATE ON dbcs_regfile WHEN OLD.regfileid = " +
                cataloguetest::Quote(Id(kJob[1].id).ToAscii85String()) +
                " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    std::unique_ptr<AELM_ExistingArchive> archive = ForRetrieve(physicalId, kJob);
    EXPECT_TRUE(Retrieve(*archive, false));

    EXPECT_EQ(FileStates(*archive), std::vector<int32_t>(kJob.size(), AELM_ArchiveFileInstance::kSkipped));
    EXPECT_EQ(StateOf(*db, kJob[0]), "0");
    EXPECT_EQ(StateOf(*db, kJob[1]), "1");
    EXPECT_EQ(StateOf(*db, kJob[2]), "0");
    const std::string log = testsupport::ReadFile(logFile);
    const std::string warning = "Unable to update the archive/online status of file: '";
    EXPECT_NE(log.find(warning + PlatformWideToUtf8(Online(kJob[1].relative)) + "'"), std::string::npos) << log;
    EXPECT_EQ(log.find(warning + PlatformWideToUtf8(Online(kJob[0].relative))), std::string::npos) << log;
    EXPECT_EQ(log.find(warning + PlatformWideToUtf8(Online(kJob[2].relative))), std::string::npos) << log;
}

TEST_P(ArchiveRetrieval, AnAbortDuringTheCheckStillCommitsAndConfirmsTheFilesChecked)
{
    std::filesystem::remove_all(scratch.file("jobs/J1"));
    db->Execute("UPDATE dbcs_regfile SET filestatecd = 1");
    std::unique_ptr<AELM_ExistingArchive> archive = ForRetrieve(physicalId, kJob);
    // One abort test per file read, then one per file checked: the abort
    // comes at the check of the second file.
    host.abortAfterTests = int(kJob.size()) + 1;
    EXPECT_FALSE(Retrieve(*archive, false));
    EXPECT_EQ(host.confirmations, 1);
    EXPECT_EQ(FileStates(*archive), std::vector<int32_t>(kJob.size(), AELM_ArchiveFileInstance::kSkipped));
    for (const JobFile& file : kJob) {
        EXPECT_EQ(StateOf(*db, file), "0") << file.relative;
    }
    EXPECT_EQ(host.onlineAtReport.back(), int(kJob.size()));
}

// On a share of AppleDouble companions, a.txt's data file is gone but its
// companion holds a fork saved since (a purge took the file as the fork
// was saved): with overwriting off the companion stays as it is and a.txt
// fails for it, its catalogue row still offline; the other files come back.
TEST_P(ArchiveRetrieval, AForkFileWithoutItsDataFileIsKeptWhenOverwritingIsOff)
{
    SetJobsForkKind(2);
    std::filesystem::remove_all(scratch.file("jobs/J1"));
    std::filesystem::create_directories(scratch.file("jobs/J1"));
    testsupport::WriteFile(Local("J1/._a.txt"), "newer fork of a");
    db->Execute("UPDATE dbcs_regfile SET filestatecd = 1");
    std::unique_ptr<AELM_ExistingArchive> archive = ForRetrieve(physicalId, kJob);
    EXPECT_TRUE(Retrieve(*archive, false));

    EXPECT_EQ(testsupport::ReadFile(Local("J1/._a.txt")), "newer fork of a");
    EXPECT_FALSE(std::filesystem::exists(Local(kJob[0].relative)));
    archive->ResetIterator();
    AELM_ArchiveFileInstance* file = nullptr;
    while (archive->NextFile(file)) {
        const bool a = file->GetPath() == Online(kJob[0].relative);
        EXPECT_EQ(file->GetStatus().GetCode(), a ? uint32_t(ARCH_MSG_OVERWRITE_DENIED) : 0u);
        EXPECT_EQ(file->IsForkFileInTheWay(), a);
    }
    EXPECT_EQ(archive->CountFilesInState3(), 2u);
    EXPECT_EQ(StateOf(*db, kJob[0]), "1");
    EXPECT_EQ(testsupport::ReadFile(Local(kJob[1].relative)), originals[1]);
}

std::string KindName(const testing::TestParamInfo<ARCH_MediumKind>& info)
{
    return info.param == ARCH_DiskFileItem ? "Bkf" : "Raw";
}

INSTANTIATE_TEST_SUITE_P(Kinds, ArchiveRetrieval, testing::Values(ARCH_DiskFileItem, ARCH_DiskMedium), KindName);

}  // namespace
