// How an archive task ends when its parse leaves out some or all of the
// ticket's files, through the probe of ProbeTasks.h: a file that is not
// online (a job purged after its archive) leaves nothing to archive and is
// no fault; a file left out with an error was not archived.
#include <gtest/gtest.h>

#include <algorithm>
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

// The job's files keep their forks beside them ("._" companions, or ".rsrc"
// resource files), and a FIFO that another program holds open (a read of
// it waits for that program) has taken the name of a.pdf's fork file. The
// archive takes its files one by one and waits for nothing: a.pdf is left
// out with what is wrong with its fork file, the others are archived. On a
// Helios share the FIFO lies in the ".rsrc" folder, which holds no file of
// the job: it fails a.pdf alone.
TEST_F(ArchiveOutcomes, AFileWhoseForkFileIsAHeldFifoIsLeftOutWithItsReasonAndNothingWaits)
{
    struct Case {
        DWORD forkKind;     // of the share table: 2 "._" companions, 3 ".rsrc" resource files
        const char* entry;  // in the job folder
        std::vector<std::vector<std::string>> failed;  // the parameters of each 1054504
    };
    const std::string job = "\\\\FILER\\JobsOnA\\Job 1\\";
    const std::string noFile = " is not a regular file (a FIFO or a device)";
    const Case cases[] = {
        {2, "._a.pdf", {{job + "a.pdf", "the AppleDouble file " + job + "._a.pdf" + noFile}}},
        {3, ".rsrc/a.pdf", {{job + "a.pdf", "the resource file " + job + ".rsrc\\a.pdf" + noFile}}},
    };
    m_probeLimitMs = 120000;  // a read that waits for the FIFO fails the test
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        RegistryTestStore::SetNumber((std::wstring(ArchiveJob::kServer) + L"\\ForkKinds").c_str(), L"JobsOnA",
                                     c.forkKind);
        const std::string at = m_dir.file(std::string("jobs/Job 1/") + c.entry);
        std::filesystem::create_directories(std::filesystem::path(at).parent_path());
        const testsupport::OddEntry fifo(testsupport::OddEntry::kHeldFifo, at, m_dir.file("outside"));
        ASSERT_TRUE(fifo.Made());
        const std::string before = fifo.Snapshot();
        const ProbeTask task = Run(m_job->Ticket({L"mtf:\\\\FILER\\arch1\\"}, false));
        ASSERT_TRUE(task.finished) << Log();
        EXPECT_TRUE(task.success) << Log();
        std::vector<std::vector<std::string>> failed;
        for (const json& message : task.messages) {
            if (message["code"] == AELM_MSG_FILE_CHECK_SYSTEM_ERROR)
                failed.push_back(message["params"].get<std::vector<std::string>>());
        }
        std::sort(failed.begin(), failed.end());
        EXPECT_EQ(failed, c.failed) << Log();
        EXPECT_EQ(task.Params(AELM_MSG_FILES_PROCESSED), std::vector<std::string>{"2"});
        EXPECT_EQ(task.Params(AELM_MSG_FILES_FAILED), std::vector<std::string>{std::to_string(c.failed.size())});
        EXPECT_EQ(fifo.Snapshot(), before);
        EXPECT_TRUE(fifo.NothingWritten());
        std::filesystem::remove(at);
    }
}
