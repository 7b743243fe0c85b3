// Archive and retrieve tasks of the real program whose disks fill up:
// small file systems of the test's own (testsupport::SmallVolume, skipped
// where nothing can be mounted) hold the catalogue, the disk media or the
// job share. Each task fails naming what is full: never only the medium
// when the catalogue is full, never a job file as the thing that is full,
// and never a "check" of a file a retrieve was writing.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "AELM/AELM_Messages.h"
#include "AQMW/AQMW_Messages.h"
#include "ArchiveJob.h"
#include "CellarerProgram.h"
#include "DBIF/DBIF_Messages.h"
#include "TaskMessages.h"
#include "XTRM/XTRM_JobTicket.h"
#include "testsupport/SmallVolume.h"
#include "win32/Win32Error.h"

namespace {

using namespace aqmwtest;
namespace fs = std::filesystem;

constexpr int kRetrieve = 3;
const std::wstring kPool = L"mtf:\\\\FILER\\arch1\\";
const std::string kMedium = "\\\\FILER\\arch1\\";
const std::string kJobFolder = "\\\\FILER\\JobsOnA\\Job 1";

using Messages = std::vector<std::vector<std::string>>;

class FullDisks : public CellarerProgram {
protected:
    FullDisks() { AddDiskMedium(); }

    TaskOutcome Archive(const std::vector<std::wstring>& pools = {kPool})
    {
        return RunTask(m_job.Ticket(pools, false));
    }
    TaskOutcome Retrieve()
    {
        return RunTask(m_job.Ticket({kPool}, false,
                                    [](XTRM_JobTicket& ticket) { ticket.SetOverwriteExistingFiles(true); }),
                       kRetrieve);
    }

    // A volume of the test's own on the folder of the product root; the
    // test is skipped where none can be mounted.
    testsupport::SmallVolume* Volume(const std::string& folder, size_t bytes)
    {
        m_volumes.push_back(std::make_unique<testsupport::SmallVolume>(m_root.file(folder), bytes));
        return m_volumes.back()->Mounted() ? m_volumes.back().get() : nullptr;
    }
    std::string NotMounted() const { return m_volumes.back()->Reason(); }

    ArchiveJob m_job{m_root};
    std::vector<std::unique_ptr<testsupport::SmallVolume>> m_volumes;
};

// The free space a full disk leaves, and what it stops.
struct Fill {
    const char* what;
    size_t keep;  // bytes left free
};
void PrintTo(const Fill& fill, std::ostream* out) { *out << fill.what; }

// The catalogue's folder full (it is a SQLite file), at two points of the
// archive: the task fails naming the catalogue and that its disk is full
// (1004057), not as an unexpected error, records nothing, and logs the
// backend's words as before. Once there is room again, the job is
// archived.
class FullCatalogue : public FullDisks, public ::testing::WithParamInterface<Fill> {};

TEST_P(FullCatalogue, AnArchiveNamesTheCatalogueAndItsFullDisk)
{
    testsupport::SmallVolume* volume = Volume("catalogue", 8 << 20);
    if (volume == nullptr) GTEST_SKIP() << NotMounted();
    m_catalogue.MoveTo(volume->Folder());
    volume->Fill(GetParam().keep);

    TaskOutcome outcome = Archive();
    EXPECT_TRUE(outcome.failed) << outcome.Text() << Log();
    EXPECT_FALSE(outcome.All(DBIF_MSG_CATALOGUE_FULL).empty()) << outcome.Text();
    for (const std::vector<std::string>& named : outcome.All(DBIF_MSG_CATALOGUE_FULL)) {
        EXPECT_EQ(named, std::vector<std::string>{m_catalogue.ServerName()});
    }
    EXPECT_TRUE(outcome.All(AELM_MSG_SERVICE_FAILED_UNEXPECTEDLY).empty()) << outcome.Text();
    EXPECT_NE(Log().find("A database-related error occurred; database or disk is full"), std::string::npos);
    EXPECT_EQ(Rows("dbcs_archivefile"), "0");

    volume->Free();
    outcome = Archive();
    EXPECT_FALSE(outcome.failed) << outcome.Text() << Log();
    EXPECT_EQ(Rows("dbcs_archivefile"), "3");
}

INSTANTIATE_TEST_SUITE_P(Points, FullCatalogue,
                         ::testing::Values(Fill{"the task's first records", 40000},
                                           Fill{"the archive's registration", 80000}),
                         [](const ::testing::TestParamInfo<Fill>& info) {
                             return info.index == 0 ? "First" : "Registration";
                         });

// Two disk media on one volume, each with room for the job's archive but
// not both: the medium that fills fails the file it was writing naming
// the medium as full (1054676), never as a check of the job's file
// (1054504).
TEST_F(FullDisks, AMediumThatFillsIsNamedFull)
{
    testsupport::SmallVolume* volume = Volume("media", 8 << 20);
    if (volume == nullptr) GTEST_SKIP() << NotMounted();
    AddCopyMedia();
    for (const char* share : {"arch1", "arch2"}) {
        const std::string folder = volume->Folder() + "/" + share;
        fs::create_directories(folder);
        RegistryTestStore::SetText(ArchiveJob::kServer, PlatformUtf8ToWide(share).c_str(), PlatformUtf8ToWide(folder));
    }
    m_job.Write("big.bin", std::string(1200000, 'x'));
    volume->Fill(2000000);

    const TaskOutcome outcome = Archive({kPool, L"mtf:\\\\FILER\\arch2\\"});
    EXPECT_TRUE(outcome.failed) << outcome.Text() << Log();
    const Messages full = outcome.All(AQMW_MSG_MEDIUM_FULL);
    EXPECT_FALSE(full.empty()) << outcome.Text();
    for (const std::vector<std::string>& named : full) {
        ASSERT_EQ(named.size(), 3u);
        EXPECT_EQ(named[0], kJobFolder + "\\big.bin");
        EXPECT_TRUE(named[1] == kMedium || named[1] == "\\\\FILER\\arch2\\") << named[1];
        EXPECT_NE(named[2].find(std::to_string(ERROR_DISK_FULL)), std::string::npos) << named[2];
    }
    EXPECT_TRUE(outcome.All(AELM_MSG_FILE_CHECK_SYSTEM_ERROR).empty()) << outcome.Text();
}

// The job share fills during a retrieve, before its first file or after
// it: the file that could not be written is named as not written
// (1054677), never as a check (1054504), and the read's summary names the
// share that is full (1054678), not the medium as the one that failed
// (1054604, 1054603).
class FullJobShare : public FullDisks, public ::testing::WithParamInterface<Fill> {};

TEST_P(FullJobShare, ARetrieveNamesTheFileItCouldNotWriteAndTheFullShare)
{
    ASSERT_FALSE(Archive().failed) << Log();
    m_job.TakeOffline();
    m_catalogue.Execute(ArchiveJob::JobRecord());
    testsupport::SmallVolume* volume = Volume("jobs", 1 << 20);
    if (volume == nullptr) GTEST_SKIP() << NotMounted();
    fs::create_directories(volume->Folder() + "/Job 1");
    volume->Fill(GetParam().keep);

    const TaskOutcome outcome = Retrieve();
    EXPECT_TRUE(outcome.failed) << outcome.Text() << Log();
    const bool first = GetParam().keep == 0;
    const std::string unwritten = kJobFolder + (first ? "\\a.pdf" : "\\sub\\b.bin");
    const Messages notWritten = outcome.All(AQMW_MSG_RETRIEVE_NOT_WRITTEN);
    ASSERT_EQ(notWritten.size(), 1u) << outcome.Text();
    EXPECT_EQ(notWritten[0][0], unwritten);
    EXPECT_NE(notWritten[0][1].find(std::to_string(ERROR_DISK_FULL)), std::string::npos) << notWritten[0][1];
    EXPECT_EQ(outcome.All(AQMW_MSG_RETRIEVE_TARGET_FULL),
              (Messages{{first ? "0" : "1", kMedium, "\\\\FILER\\JobsOnA"}}))
        << outcome.Text();
    for (const int32_t code :
         {AELM_MSG_FILE_CHECK_SYSTEM_ERROR, AQMW_MSG_RETRIEVE_FAILED, AQMW_MSG_RETRIEVE_PARTLY_FINISHED}) {
        EXPECT_TRUE(outcome.All(code).empty()) << code << "\n" << outcome.Text();
    }
}

INSTANTIATE_TEST_SUITE_P(Points, FullJobShare,
                         ::testing::Values(Fill{"before the first file", 0}, Fill{"after the first file", 40000}),
                         [](const ::testing::TestParamInfo<Fill>& info) {
                             return info.index == 0 ? "First" : "Second";
                         });

}  // namespace
