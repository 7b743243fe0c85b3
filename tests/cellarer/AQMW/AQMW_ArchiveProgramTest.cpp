// An "Archive" task taken by the real program from a coordinator: the
// application starts the archive service for it, the job lands in a .bkf
// of the disk medium and the coordinator hears that the task succeeded.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "ArchiveJob.h"
#include "CellarerProgram.h"
#include "testsupport/Await.h"
#include "testsupport/ServerProcess.h"

namespace {

class ArchiveProgram : public aqmwtest::CellarerProgram {
protected:
    aqmwtest::ArchiveJob m_job{m_root};
};

}  // namespace

TEST_F(ArchiveProgram, AnArchiveTaskRunsThroughTheProgramAndSucceeds)
{
    AddDiskMedium();
    m_fake.AddTask(0, m_job.Ticket({L"mtf:\\\\FILER\\arch1\\"}, true));
    testsupport::ChildResult result = RunToEnd();
    EXPECT_EQ(result.exitCode, 0) << result.output << result.error;
    std::vector<aqmwtest::json> finished = m_fake.Incoming("FINISH");
    ASSERT_EQ(finished.size(), 1u) << Log();
    EXPECT_EQ(finished[0]["failed"], 0) << Log();
    EXPECT_TRUE(
        aqmwtest::InOrder(result.output, {"Launching Archive task: 1", "Task: 1 started", "Task: 1 resources allocated",
                                          "Task: 1 is finished, status = successful"}));
    EXPECT_FALSE(m_fake.Incoming("TASKMSG").empty());
    size_t bkfs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_root.file("arch1")))
        bkfs += entry.path().extension() == ".bkf";
    EXPECT_EQ(bkfs, 1u);
    EXPECT_EQ(m_catalogue.Query("SELECT COUNT(*) FROM dbcs_archivefile"), "3");
}

// The coordinator holds its answer to the task's first progress report
// until the service has finished: the task manager prints that report and
// waits, the service finishes meanwhile, and what the service reported
// before its end still comes out before the task's summary.
TEST_F(ArchiveProgram, TheProgressLinesOfATaskComeBeforeItsSummary)
{
    AddDiskMedium();
    m_fake.HoldReplies([](const aqmwtest::json& frame) { return frame["type"] == "STATUS"; });
    m_fake.SetNoTaskWhenEmpty(true);
    m_fake.AddTask(0, m_job.Ticket({L"mtf:\\\\FILER\\arch1\\"}, true));
    std::map<std::string, std::string> environment = Environment();
    environment["AQMW_diagDebug"] = "2";  // the service's end is logged
    testsupport::ServerProcess cellarer(Arguments(), aqmwtest::kStarting, environment);
    const bool finished =
        testsupport::AwaitCondition([&] { return Log().find("Service for task: 1 finished") != std::string::npos; });
    m_fake.ReleaseReplies();
    const int status = cellarer.Stop(0, 60000);
    ASSERT_TRUE(finished) << Log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string output;
    for (const std::string& line : cellarer.Lines())
        output += line + "\n";
    const size_t summary = output.find("Finished Archive task: 1, status: successful");
    ASSERT_NE(summary, std::string::npos) << output;
    EXPECT_GE(aqmwtest::Count(output, "Archive task: 1 is "), 2u) << output;
    EXPECT_EQ(output.find("% complete", summary), std::string::npos) << output;
    EXPECT_TRUE(aqmwtest::InOrder(output, {"Archive task: 1 is 100% complete", "Finished Archive task: 1",
                                           "Failed Files = 0", "Task: 1 is finished, status = successful"}))
        << output;
}

// Stand-alone, the program logs each task message once (and so prints each
// warning and error once on standard error), although the archive sends
// every message twice: for the job and for the system object.
TEST_F(ArchiveProgram, StandAloneEachTaskMessageIsLoggedOnce)
{
    AddDiskMedium();
    const std::string ticket = m_job.Ticket({L"mtf:\\\\FILER\\arch1\\"}, true);
    const testsupport::ChildResult result = testsupport::RunChild({CELLARER, "-s", ticket, "Archive"}, Environment());
    ASSERT_EQ(result.exitCode, 0) << result.output << result.error << Log();
    std::map<std::string, int> logged;  // by the message's text
    std::istringstream lines(Log());
    for (std::string line; std::getline(lines, line);) {
        const size_t text = line.find("SendTaskMessage: ");
        if (text != std::string::npos) ++logged[line.substr(text)];
    }
    EXPECT_GE(logged.size(), 3u) << Log();
    for (const auto& [text, count] : logged) {
        EXPECT_EQ(count, 1) << text;
    }
    EXPECT_EQ(aqmwtest::Count(result.error, "SendTaskMessage: "), 0u) << "a clean archive warns of nothing";
}
