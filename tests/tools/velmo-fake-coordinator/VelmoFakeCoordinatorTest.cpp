#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "coordinator/QMW.h"
#include "testsupport/ServerProcess.h"
#include "testsupport/TestSupport.h"

namespace {

// A processor on the library the programs use: connects, then says goodbye
// (to leave, or to be started again).
void ConnectAndLeave(int port, bool restart)
{
    QMWHandle handle = 0;
    ASSERT_EQ(QMWConnectToCoord(&handle, "127.0.0.1", port, "proc", "Tester", 1), 0) << QMWGetLastCommError();
    EXPECT_EQ(restart ? QMWRestart(handle) : QMWShutDown(handle), 0);
}

int PortOf(const testsupport::ServerProcess& fake)
{
    return nlohmann::json::parse(fake.ReadyLine())["port"].get<int>();
}

TEST(VelmoFakeCoordinator, PrintsItsPortAndServesCommands)
{
    testsupport::ChildResult result = testsupport::RunChildWithInput(
        {FAKE_COORDINATOR, "--task", "0:/jobs/a.pdf", "--task", "1:/jobs/b.pdf"}, "task 0 /jobs/c.pdf\nqueue\nquit\n");
    EXPECT_EQ(result.exitCode, 0) << result.error;
    std::istringstream lines(result.output);
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    nlohmann::json port = nlohmann::json::parse(first);
    EXPECT_GT(port["port"].get<int>(), 0);
    EXPECT_EQ(nlohmann::json::parse(second), nlohmann::json::parse(R"({"queue":[1,2,3]})"));
}

// With --notask-when-empty 1 the processor's loop ends when the queue is
// empty; the coordinator ends once the processor has left (BYE without
// restart), not when it leaves to be started again, and without the option
// it stays for further processors.
TEST(VelmoFakeCoordinator, EndsWhenTheProcessorLeavesOnlyWithNoTaskWhenEmpty)
{
    testsupport::ServerProcess ending({FAKE_COORDINATOR, "--notask-when-empty", "1"}, "\"port\"", {}, 30000, true);
    ConnectAndLeave(PortOf(ending), true);
    ASSERT_TRUE(ending.WaitForLine("\"CLOSED\""));
    ConnectAndLeave(PortOf(ending), false);
    const int status = ending.Stop(0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(ending.WaitForLine("\"restart\":0").has_value());

    testsupport::ServerProcess staying({FAKE_COORDINATOR}, "\"port\"", {}, 30000, true);
    ConnectAndLeave(PortOf(staying), false);
    ASSERT_TRUE(staying.WaitForLine("\"CLOSED\""));
    ConnectAndLeave(PortOf(staying), false);
    ASSERT_TRUE(staying.WaitForLine("\"CLOSED\""));
    const int stopped = staying.Stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(stopped) && WEXITSTATUS(stopped) == 0) << stopped;
}

// A processor that has left is remembered while another stays connected:
// the coordinator ends when that one closes too, though it only restarts.
TEST(VelmoFakeCoordinator, EndsWhenTheLastConnectionClosesAfterAProcessorHasLeft)
{
    testsupport::ServerProcess ending({FAKE_COORDINATOR, "--notask-when-empty", "1"}, "\"port\"", {}, 30000, true);
    QMWHandle staying = 0;
    ASSERT_EQ(QMWConnectToCoord(&staying, "127.0.0.1", PortOf(ending), "proc", "Tester", 1), 0)
        << QMWGetLastCommError();
    ConnectAndLeave(PortOf(ending), false);
    ASSERT_TRUE(ending.WaitForLine("\"CLOSED\""));
    EXPECT_EQ(QMWRestart(staying), 0);
    const int status = ending.Stop(0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(VelmoFakeCoordinator, RefusesABadCommandLine)
{
    for (const char* option : {"--task", "--status", "--frobnicate"}) {
        testsupport::ChildResult result = testsupport::RunChildWithInput({FAKE_COORDINATOR, option, "x"}, "quit\n");
        EXPECT_EQ(result.exitCode, 2) << option;
        EXPECT_NE(result.error.find("usage: velmo-fake-coordinator"), std::string::npos) << result.error;
    }
}

}  // namespace
