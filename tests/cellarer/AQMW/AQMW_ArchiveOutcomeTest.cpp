// How an archive task ends when its parse leaves out some or all of the
// ticket's files, through the probe of ProbeTasks.h: a file that is not
// online (a job purged after its archive) leaves nothing to archive and is
// no fault; a file left out with an error was not archived.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "AELM/AELM_Messages.h"
#include "AQMW/AQMW_Messages.h"
#include "ProbeTasks.h"

using namespace aqmwtest;
using nlohmann::json;

namespace {

class ArchiveOutcomes : public ProbeTasks {
protected:
    // The jacket with no registered file, its job folder empty.
    void EmptyJacket()
    {
        std::filesystem::create_directories(m_dir.file("jobs/Job 1"));
        const json jacket = {{"id", kJacket},
                             {"name", "Job 1"},
                             {"rootFolder", {{"server", "FILER"}, {"share", "JobsOnA"}, {"path", "Job 1"}}},
                             {"files", json::array()},
                             {"hotFolders", json::array()}};
        testsupport::WriteFile(m_dir.file("peers.json"), json({{"jackets", {jacket}}}).dump());
        m_job->Peers().Restart();
    }

    void Remove(const std::string& relative) const
    {
        std::filesystem::remove_all(m_dir.file("jobs/Job 1/" + relative));
    }
};

}  // namespace

// One task per row, each on the job as the rows before left it. A selected
// file is archived, not online, or left out with an error; the task fails
// only when the files it archived are none and a file was left out with an
// error. The summary counts those files as failed.
TEST_F(ArchiveOutcomes, TheFilesThatWereNotArchivedAndWhyDecideTheTasksEnd)
{
    struct Row {
        const char* name;
        std::function<void()> change;
        bool success;
        size_t notOnline;      // 1054519, one per file
        bool nothingToDo;      // 1054506
        std::string archived;  // 1054507, "" when not sent
        std::string failed;    // 1054509, "" when not sent
    };
    const std::vector<Row> rows = {
        {"every file archived", [] {}, true, 0, false, "3", ""},
        {"some not online, the rest archived", [&] { Remove("a.pdf"); }, true, 1, false, "2", ""},
        {"some not online, the rest left out with errors", [] { ArchiveJob::DropForkKind(L"JobsOnA"); }, false, 1, true,
         "", "2"},
        {"every file left out with an error", [&] { m_job->Write("a.pdf", "%PDF-1.4 alpha"); }, false, 0, true, "",
         "3"},
        // The purge removed the job folder after the good archive.
        {"every file not online",
         [&] {
             ArchiveJob::Share(L"JobsOnA", m_dir.file("jobs"));
             Remove("");
         },
         true, 2, true, "0", ""},
        {"no file selected", [&] { EmptyJacket(); }, true, 0, true, "0", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.change();
        const ProbeTask task = Run(m_job->Ticket({L"mtf:\\\\FILER\\arch1\\"}, false));
        ASSERT_TRUE(task.finished) << Log();
        EXPECT_EQ(task.success, row.success) << Log();
        EXPECT_EQ(task.Count(AELM_MSG_FILE_NOT_ONLINE), row.notOnline);
        EXPECT_EQ(task.Count(AQMW_MSG_NO_FILES_TO_ARCHIVE), row.nothingToDo ? 1u : 0u);
        const auto sent = [&](int32_t code, const std::string& count) {
            if (count.empty()) {
                EXPECT_EQ(task.Count(code), 0u) << code;
            } else {
                EXPECT_EQ(task.Params(code), std::vector<std::string>{count}) << code;
            }
        };
        sent(AELM_MSG_FILES_PROCESSED, row.archived);
        sent(AELM_MSG_FILES_FAILED, row.failed);
        // The summary says it is done when nothing was processed, only of a
        // task that succeeded.
        EXPECT_EQ(task.Count(AQMW_MSG_NO_FILES_PROCESSED), row.archived == "0" ? 1u : 0u);
    }
}
