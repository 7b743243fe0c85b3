// Archive tasks of the real program whose shares are down: the share's
// folder missing, or the share marked as a mount point with nothing mounted
// on it (its folder lies on its parent's device); every path on such a
// share answers "network path not found". A share that is down is never
// taken for files that are gone: the task fails naming what it could not
// reach, where files gone from a share that answers are only not online.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "AELM/AELM_Messages.h"
#include "AQMW/AQMW_Messages.h"
#include "ArchiveJob.h"
#include "COMN/COMN_MessageText.h"
#include "CellarerProgram.h"
#include "TaskMessages.h"
#include "XTRM/XTRM_JobTicket.h"
#include "win32/Win32Error.h"

namespace {

using namespace aqmwtest;
namespace fs = std::filesystem;

const std::string kJobFolder = "\\\\FILER\\JobsOnA\\Job 1";

std::string NoNetworkPath() { return PlatformWideToUtf8(COMN_SystemText(ERROR_BAD_NETPATH)); }

using Outcome = TaskOutcome;

class ShareOutages : public CellarerProgram {
protected:
    ShareOutages() { AddDiskMedium(); }

    Outcome Archive(const std::string& ticket) { return RunTask(ticket); }

    std::string Ticket(int maxArchivalErrors = 0)
    {
        return m_job.Ticket({L"mtf:\\\\FILER\\arch1\\"}, false,
                            [&](XTRM_JobTicket& ticket) { ticket.SetMaxArchivalErrors(maxArchivalErrors); });
    }

    void Move(const std::string& from, const std::string& to) { fs::rename(m_root.file(from), m_root.file(to)); }

    // The archive of the job with the share (on the folder of the product
    // root) down either way, the share back after each: its folder moved
    // away, and marked as a mount point (nothing is mounted on its folder).
    std::vector<std::pair<std::string, Outcome>> ArchivesWithShareDown(const wchar_t* share, const std::string& folder)
    {
        const std::wstring marks = std::wstring(ArchiveJob::kServer) + L"\\MountPoints";
        std::vector<std::pair<std::string, Outcome>> outcomes;
        Move(folder, folder + ".away");
        outcomes.emplace_back("the share's folder is missing", Archive(Ticket()));
        Move(folder + ".away", folder);
        RegistryTestStore::SetNumber(marks.c_str(), share, 1);
        outcomes.emplace_back("the share is a mount point with nothing mounted", Archive(Ticket()));
        RegistryTestStore::SetNumber(marks.c_str(), share, 0);
        return outcomes;
    }

    ArchiveJob m_job{m_root};
};

// The job folder's share down, either way: the task fails naming the job
// folder and why, archives and records nothing, and takes none of the
// job's files for files not online. The job folder missing from a share
// that answers is the job as a purge left it: its files are not online,
// there is nothing to archive, and the task is successful. Once the share
// is back, the job is archived.
TEST_F(ShareOutages, AnArchiveWhoseJobShareIsDownFailsNamingTheJobFolder)
{
    for (const auto& [way, outcome] : ArchivesWithShareDown(L"JobsOnA", "jobs")) {
        SCOPED_TRACE(way);
        EXPECT_TRUE(outcome.failed) << Log();
        EXPECT_EQ(outcome.All(AELM_MSG_JOB_FOLDER_NOT_ARCHIVED),
                  (std::vector<std::vector<std::string>>{{kJobFolder, NoNetworkPath()}}))
            << Log();
        for (const int32_t code : {AELM_MSG_FILE_NOT_ONLINE, AELM_MSG_FILE_CHECK_SYSTEM_ERROR,
                                   AQMW_MSG_NO_FILES_TO_ARCHIVE, AQMW_MSG_MISC_FILES_REGISTERED}) {
            EXPECT_TRUE(outcome.All(code).empty()) << code << Log();
        }
        EXPECT_EQ(Rows("dbcs_archivefile"), "0");
    }

    Move("jobs/Job 1", "jobs/Job 1.away");
    Outcome outcome = Archive(Ticket());
    Move("jobs/Job 1.away", "jobs/Job 1");
    EXPECT_FALSE(outcome.failed) << Log();
    EXPECT_EQ(outcome.All(AELM_MSG_FILE_NOT_ONLINE),
              (std::vector<std::vector<std::string>>{{kJobFolder + "\\a.pdf"}, {kJobFolder + "\\sub\\b.bin"}}));
    EXPECT_EQ(outcome.All(AQMW_MSG_NO_FILES_TO_ARCHIVE).size(), 1u);
    EXPECT_TRUE(outcome.All(AELM_MSG_JOB_FOLDER_NOT_ARCHIVED).empty());

    outcome = Archive(Ticket());
    EXPECT_FALSE(outcome.failed) << Log();
    EXPECT_EQ(outcome.All(AELM_MSG_FILES_PROCESSED), (std::vector<std::vector<std::string>>{{"3"}})) << Log();
    EXPECT_EQ(Rows("dbcs_archivefile"), "3");
}

// The job folder's share answers, but one file of the job lies on a share
// whose folder is missing: that file is a file error that names it and
// why, never a file not online, and counts against the ticket's limit.
// Without a limit the other files are archived and the summary counts it
// failed; with a limit of one file error the task stops at it and fails.
TEST_F(ShareOutages, AFileOnAShareThatIsDownIsAFileErrorCountedAgainstTheTicketsLimit)
{
    RegistryTestStore::SetText(ArchiveJob::kServer, L"Other", PlatformUtf8ToWide(m_root.file("other")));
    json fixture = json::parse(testsupport::ReadFile(m_root.file("peers.json")));
    fixture["jackets"][0]["files"].push_back(
        {{"id", FileId(3)},
         {"location", {{"server", "FILER"}, {"share", "Other"}, {"path", "Job 1\\x.pdf"}}},
         {"pathKind", 1}});
    testsupport::WriteFile(m_root.file("peers.json"), fixture.dump());
    m_job.Peers().Restart();
    const std::vector<std::vector<std::string>> unreachable = {{"\\\\FILER\\Other\\Job 1\\x.pdf", NoNetworkPath()}};

    Outcome outcome = Archive(Ticket(1));
    EXPECT_TRUE(outcome.failed) << Log();
    EXPECT_EQ(outcome.All(AELM_MSG_FILE_CHECK_SYSTEM_ERROR), unreachable) << Log();
    EXPECT_EQ(outcome.All(AELM_MSG_ABORTED_FOR_FILE_ERRORS).size(), 1u) << Log();
    EXPECT_EQ(Rows("dbcs_archivefile"), "0");

    outcome = Archive(Ticket(0));
    EXPECT_FALSE(outcome.failed) << Log();
    EXPECT_EQ(outcome.All(AELM_MSG_FILE_CHECK_SYSTEM_ERROR), unreachable) << Log();
    EXPECT_TRUE(outcome.All(AELM_MSG_FILE_NOT_ONLINE).empty()) << Log();
    EXPECT_EQ(outcome.All(AELM_MSG_FILES_PROCESSED), (std::vector<std::vector<std::string>>{{"3"}})) << Log();
    EXPECT_EQ(outcome.All(AELM_MSG_FILES_FAILED), (std::vector<std::vector<std::string>>{{"1"}})) << Log();
}

// The only pool is the disk medium \\FILER\arch1, whose share is down
// either way: the task fails naming the pool, its share and why, not as a
// pool without free space. Once the share is back the job is archived, and
// so it is when the catalogue says the medium has no free space left (as a
// medium that filled leaves it, room made since): the figure is measured
// anew before the pool is refused. (A pool that is really full keeps
// 1054524: FilledDiskMedium.)
TEST_F(ShareOutages, AnArchiveToADiskMediumWhoseShareIsDownNamesTheShare)
{
    for (const auto& [way, outcome] : ArchivesWithShareDown(L"arch1", "arch1")) {
        SCOPED_TRACE(way);
        EXPECT_TRUE(outcome.failed) << Log();
        EXPECT_EQ(outcome.All(AQMW_MSG_POOL_SHARE_UNREACHABLE),
                  (std::vector<std::vector<std::string>>{{"\\\\FILER\\arch1\\", "\\\\FILER\\arch1", NoNetworkPath()}}))
            << Log();
        EXPECT_TRUE(outcome.All(AQMW_MSG_POOL_HAS_NO_SPACE).empty()) << Log();
    }

    Outcome outcome = Archive(Ticket());
    EXPECT_FALSE(outcome.failed) << Log();
    EXPECT_EQ(Rows("dbcs_archivefile"), "3");

    m_catalogue.Execute("UPDATE dbcs_archmedm SET archivemedmfreegb = 0, archivemedmfreegbremainder = 0");
    outcome = Archive(Ticket());
    EXPECT_FALSE(outcome.failed) << Log();
    EXPECT_TRUE(outcome.All(AQMW_MSG_POOL_HAS_NO_SPACE).empty()) << Log();
    EXPECT_EQ(Rows("dbcs_archivefile"), "6");
    EXPECT_NE(RecordedFreeBytes(), 0u);
}

}  // namespace
