#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "AQMW/AQMW_Messages.h"
#include "CellarerProgram.h"
#include "XGEN/XGEN_TaskMessageData.h"
#include "testsupport/Await.h"

namespace {

using namespace aqmwtest;

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// The nice value of a running process (field 19 of /proc/PID/stat).
int NiceOf(pid_t pid)
{
    std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 19 && fields >> field; ++i) {
    }
    return std::stoi(field);
}

TEST_F(CellarerProgram, StartsRegistersItsServicesAndStopsInOrderAtAConsoleEvent)
{
    AddDiskMedium();
    auto cellarer = Start();
    // The media can serve a task: the main loop asks for one.
    ASSERT_TRUE(m_fake.WaitForFrames("NEXT", 1));
    json registration = m_fake.Incoming("REGISTER").at(0);
    EXPECT_EQ(registration["name"], "Archive/Retrieve");
    EXPECT_EQ(registration["services"], json(kServices));
    EXPECT_EQ(registration["bootFailure"], "");

    EXPECT_EQ(ExitCode(cellarer->Stop(SIGTERM)), 0);
    // The waiting take was withdrawn; the coordinator was told last.
    ASSERT_TRUE(m_fake.WaitForFrames("BYE", 1));
    EXPECT_EQ(m_fake.Incoming("WITHDRAW").size(), 1u);
    EXPECT_EQ(m_fake.Incoming("BYE").at(0)["restart"], 0);
    std::string output;
    for (const std::string& line : cellarer->Lines()) {
        output += line + "\n";
    }
    // The stop was asked for: information, on the console too, not an error.
    EXPECT_TRUE(InOrder(output, {kStarting, "\nConsole CTRL event received, terminating QMW\n", kExiting})) << output;
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
    EXPECT_EQ(LoggedCategory(Log(), "Console CTRL event received, terminating QMW"), 'i') << Log();
    EXPECT_TRUE(InOrder(Log(), {"Connecting to the Velmo database", "Initializing the MediumFactory",
                                "Creating service thread manager", "Creating archive server thread",
                                "Starting main loop for QMW application",
                                "Console CTRL event received, terminating QMW", "Ending main loop for QMW application",
                                "...All services completed", "Waiting for all service threads to complete",
                                "Waiting for the archive server thread to complete", "Shutting Down the MediumFactory",
                                "Ending the Archive/Retrieve QMW application"}));
    EXPECT_EQ(Log().find("No device detected"), std::string::npos);
}

TEST_F(CellarerProgram, WithoutADeviceItSaysSoOnceTakesNoTaskAndStillStopsAtOnce)
{
    m_fake.AddTask(0, Ticket("a.jt"));
    auto cellarer = Start();
    ASSERT_TRUE(cellarer->WaitForLine("No device detected. QMW will start, but will not process anything."));
    EXPECT_FALSE(m_fake.WaitForFrames("NEXT", 1, 300)) << "a task was asked for without a device";
    // The wait for a device is a wait for the stop's event, which ends it at
    // once, not a sleep until the next poll.
    EXPECT_TRUE(testsupport::AwaitCondition([&] {
        return testsupport::ProcessSleepsIn(cellarer->Pid(), {SYS_poll, SYS_ppoll});
    })) << "the main thread does not wait for an event";
    EXPECT_EQ(ExitCode(cellarer->Stop(SIGINT)), 0);
    EXPECT_EQ(Count(Log(), "No device detected"), 1u);
    EXPECT_EQ(m_fake.Queue(), std::vector<int32_t>{1});
    EXPECT_TRUE(m_fake.WaitForFrames("BYE", 1));
}

TEST_F(CellarerProgram, AStandaloneTaskOfAnUnknownServiceIsNotLaunched)
{
    AddDiskMedium();
    // Names are compared with their case.
    std::string ticket = Ticket("a.jt");
    std::vector<std::string> arguments = {CELLARER, "-s", ticket, "archive"};
    testsupport::ChildResult result = testsupport::RunChild(arguments, Environment());
    EXPECT_EQ(result.exitCode, 1) << "a failed task" << result.output << result.error << Log();
    EXPECT_NE(Log().find("Unable to process unknown service: archive, service request is ignored"), std::string::npos);
    EXPECT_TRUE(InOrder(result.output, {"Launching archive task: 1", "Task: 1 is finished, status = failed"}));
    // Stand-alone, the task message is the catalogue's text in the log.
    EXPECT_NE(Log().find("The service archive cannot run task 1"), std::string::npos) << Log();
}

TEST_F(CellarerProgram, QuitNowDoesNotStopTheTakingOfTasks)
{
    AddDiskMedium();
    auto cellarer = Start();
    ASSERT_TRUE(m_fake.WaitForFrames("NEXT", 1));
    m_fake.SendQuitNow();
    ASSERT_TRUE(cellarer->WaitForLine("Quit Now request received, terminating QMW"));
    m_fake.AddTask(2, Ticket("v.jt"));
    EXPECT_TRUE(cellarer->WaitForLine("Launching MediumVerify task: 1"));
    EXPECT_TRUE(m_fake.WaitForFrames("NEXT", 2)) << "the loop went on to the next task" << Log();
    EXPECT_EQ(m_fake.Incoming("WITHDRAW").size(), 0u);
    EXPECT_EQ(ExitCode(cellarer->Stop(SIGTERM)), 0);
}

TEST_F(CellarerProgram, ACatalogueThatCannotBeOpenedEndsTheStart)
{
    RegistryTestStore::SetText(cataloguetest::DBIFSectionPath(), L"SystemDatabaseName",
                               PlatformUtf8ToWide("sqlite3:" + m_root.file("missing/missing.db")));
    testsupport::ChildResult result = RunToEnd();
    EXPECT_EQ(result.exitCode, 1) << result.output << result.error;
    EXPECT_NE(Log().find("Couldn't initialize the database, code = "), std::string::npos) << Log();
    EXPECT_NE(result.output.find(kStarting), std::string::npos);
    EXPECT_TRUE(m_fake.Incoming("REGISTER").empty()) << "the start-up ended before the registration";
    EXPECT_EQ(Log().find("Creating service thread manager"), std::string::npos);
}

// Three starts of the program (about two seconds each: the end waits a
// second for late service starts).
TEST_F(CellarerProgram, TheProcessRunsAtTheRegistrysPriorityClass)
{
    struct Case {
        DWORD priorityClass;
        int nice;
        bool realTimeLine;
    };
    // Real-time is lowered to high (which only a privileged user may set).
    const bool privileged = geteuid() == 0;
    const Case cases[] = {{0x4000, 10, false}, {0x40, 19, false}, {0x100, privileged ? -10 : 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.priorityClass);
        RegistryTestStore::SetNumber(kArchiver, L"ArchiveRetrieveProcessPriority", c.priorityClass);
        std::ofstream(m_root.file("cellarer.log"), std::ios::trunc).flush();
        auto cellarer = Start();
        EXPECT_EQ(NiceOf(cellarer->Pid()), c.nice);
        EXPECT_EQ(cellarer->Stop(SIGTERM), 0);
        std::string log = Log();
        EXPECT_EQ(log.find("is set to 'real-time'") != std::string::npos, c.realTimeLine) << log;
        EXPECT_EQ(log.find("Unable to set the process priority class") != std::string::npos,
                  c.realTimeLine && !privileged)
            << log;
    }
}

}  // namespace
