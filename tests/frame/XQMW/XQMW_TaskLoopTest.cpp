/*
 * Drives the probe's task loop against the fake coordinator and in standalone mode, and checks
 * what becomes of each task. PROBE_TASKS scripts how the tasks turn out; the tests then compare
 * the FINISH frames, the ids left in the queue, the restart flag of BYE and the exit code. Tasks,
 * ticket files and registry values have to exist before the child starts. Tests that interrupt a
 * task wait for an OPCON frame first, since it is sent once a task is being worked on. Standalone
 * runs have no frames, so the output, the log and the working copies are compared there.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "XGEN/XGEN_TaskMessageData.h"
#include "XQMW/XQMW_Messages.h"
#include "XQMW_FrameFixture.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"

namespace {

using namespace xqmwtest;
using nlohmann::json;

// Holds HomeDirectory for the standalone test, the directory whose etc folder contains the message
// catalogue.
const wchar_t kSystem[] = L"Software\\Vesk\\Velmo\\Settings\\Default\\SYSTEM";

// The (task, failed) pairs of the FINISH frames in order.
std::vector<std::pair<int, int>> Finished(const FakeCoordinator& fake)
{
    std::vector<std::pair<int, int>> finished;
    for (const json& frame : fake.Incoming("FINISH")) {
        finished.emplace_back(frame["task"].get<int>(), frame["failed"].get<int>());
    }
    return finished;
}

// Adds the probe's loop mode to the fixture. PROBE_TASKS is a comma list with one word for each
// task in turn: idl,ok fails the first task and passes the second. A single ok is enough for two
// tasks.
class XQMWTaskLoop : public XQMWFrame {
protected:
    std::map<std::string, std::string> LoopEnvironment(const std::string& tasks) const
    {
        std::map<std::string, std::string> environment = Environment("loop");
        environment["PROBE_TASKS"] = tasks;
        return environment;
    }

    // Takes the fake as a parameter because the table test makes one for each row, while
    // Coordinator in the base class always names m_fake.
    testsupport::ChildResult Loop(const FakeCoordinator& fake, const std::string& tasks)
    {
        return testsupport::RunChild({XQMW_PROBE, "127.0.0.1", std::to_string(fake.Port()), "3", "NONE", "x"},
                                     LoopEnvironment(tasks));
    }

    // The arguments are pairs of ticket and service; -s is put in front of them here. The code
    // becomes PROBE_MESSAGE_CODE and decides which task message the probe sends.
    testsupport::ChildResult Standalone(std::vector<std::string> arguments, const std::string& tasks,
                                        const std::string& code = "1051005")
    {
        arguments.insert(arguments.begin(), {XQMW_PROBE, "-s"});
        std::map<std::string, std::string> environment = LoopEnvironment(tasks);
        environment["PROBE_MESSAGE_CODE"] = code;
        return testsupport::RunChild(arguments, environment);
    }
};

TEST_F(XQMWTaskLoop, TasksAreProcessedReportedAndFinished)
{
    std::string a = Ticket("a.jt");
    std::string b = Ticket("b.jt");
    m_fake.AddTask(0, a);
    m_fake.AddTask(1, b);
    // When both tasks are done the fake answers that there is none, which ends the loop. Without
    // this the child would go on waiting and Loop would not return.
    m_fake.SetNoTaskWhenEmpty(true);
    testsupport::ChildResult result = Loop(m_fake, "ok");
    EXPECT_EQ(result.exitCode, 0) << result.output << result.error;
    EXPECT_EQ(Finished(m_fake), (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}}));
    EXPECT_NE(result.output.find("task 1 Archive a.jt\ntask 2 Retrieve b.jt\n"), std::string::npos) << result.output;
    // The value the processor changed is in the ticket files written back.
    EXPECT_EQ(LockJobOf(a), "true");
    EXPECT_EQ(LockJobOf(b), "true");
    ASSERT_EQ(m_fake.Incoming("STATUS").size(), 2u);
    EXPECT_EQ(m_fake.Incoming("STATUS")[0]["percent"], 50);

    // The task message travels in its byte form as message 1999.
    XGEN_TaskMessageData expected;
    expected.SetCode(1051005);
    expected.SetFlag(1);
    // Filled in for the second task, since messages[1] is the one compared below: its service and
    // its id as text.
    expected.AddParameter(L"Retrieve");
    expected.AddParameter(L"2");
    RWCString bytes;
    // The expected bytes come from Serialize itself, so the check covers the content of the
    // message and takes the layout as given.
    expected.Serialize(bytes);
    std::vector<json> messages = m_fake.Incoming("TASKMSG");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1]["code"], 1999);
    EXPECT_EQ(messages[1]["class"], 0);
    EXPECT_EQ(messages[1]["task"], 2);
    EXPECT_EQ(messages[1]["index"], 1);
    EXPECT_EQ(messages[1]["hex"], testsupport::Hex(bytes.std()));

    // The dynamic parameters: the processor's name, 0x06 and the text form.
    std::vector<json> updates = m_fake.Incoming("OPCON");
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0]["code"], 1998);
    EXPECT_EQ(updates[0]["class"], 0);
    // Each field ends with 0x06, the last one too. The literal is split after every \x06 because a
    // hex escape takes in all hex digits that follow: joined up, the 3001 or the D of DefaultQueue
    // would become part of the escape.
    EXPECT_EQ(updates[0]["hex"], testsupport::Hex(std::string("Tester\x06"
                                                              "3001\x06"
                                                              "DefaultQueue\x06"
                                                              "MediaPools\x06"
                                                              "Pools\x06"
                                                              "1\x06"
                                                              "Pool 1\x06"
                                                              "Ascii85:kl:\x06")));
    ASSERT_EQ(m_fake.Incoming("BYE").size(), 1u);
    EXPECT_EQ(m_fake.Incoming("BYE")[0]["restart"], 0);
}

TEST_F(XQMWTaskLoop, AFailingTaskIsFinishedAsFailed)
{
    struct Case {
        const char* tasks;
        std::vector<std::pair<int, int>> finished;
        int exitCode;
        // The ids still queued at the end: task 2 where the loop stopped after the first task,
        // none where it went on.
        std::vector<int32_t> left;
        const char* said;
    };
    const Case cases[] = {
        // Remote failures fail the task; the loop goes on.
        {"idl,ok", {{1, 1}, {2, 0}}, 0, {}, "CORB::idlFailure caught while processing task 1; error: 1054001"},
        {"fail,ok", {{1, 1}, {2, 0}}, 0, {}, "task 2 Retrieve"},
        // The frame's own failures end the loop, the task finished as failed.
        {"comn,ok", {{1, 1}}, 1, {2}, "Exception caught while processing task 1.  Error: 1051012"},
        {"glib,ok", {{1, 1}}, 1, {2}, "Caught an unhandled GLIB_Exception with code:77"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tasks);
        // A new fake for each row starts the ids at 1 again and keeps the FINISH and BYE frames of
        // earlier rows out of the comparison.
        FakeCoordinator fake;
        fake.AddTask(0, Ticket("a.jt"));
        fake.AddTask(1, Ticket("b.jt"));
        fake.SetNoTaskWhenEmpty(true);
        testsupport::ChildResult result = Loop(fake, c.tasks);
        // A failed task alone leaves the exit code at 0 in coordinator mode, as the idl and fail
        // rows show. It is 1 only where the failure also ended the loop.
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output << result.error;
        EXPECT_EQ(Finished(fake), c.finished);
        EXPECT_EQ(fake.Queue(), c.left);
        // Both streams are searched together, so a row need not say which of them carries its
        // text.
        EXPECT_NE((result.output + result.error).find(c.said), std::string::npos) << result.output << result.error;
        // Stop runs in every case: the processor says goodbye.
        ASSERT_EQ(fake.Incoming("BYE").size(), 1u);
        EXPECT_EQ(fake.Incoming("BYE")[0]["restart"], 0);
    }
}

TEST_F(XQMWTaskLoop, AutoRestartStopsAfterTheCountAndAsksForARestart)
{
    // A count of 1 lets one task through. The second stays queued, and BYE asks for a new process
    // with restart 1 although the exit code is an ordinary 0.
    RegistryTestStore::SetNumber(kSection, L"AutoRestartCount", 1);
    m_fake.AddTask(0, Ticket("a.jt"));
    m_fake.AddTask(0, Ticket("b.jt"));
    testsupport::ChildResult result = Loop(m_fake, "ok");
    EXPECT_EQ(result.exitCode, 0) << result.output << result.error;
    EXPECT_EQ(Finished(m_fake), (std::vector<std::pair<int, int>>{{1, 0}}));
    EXPECT_EQ(m_fake.Queue(), std::vector<int32_t>{2});
    ASSERT_EQ(m_fake.Incoming("BYE").size(), 1u);
    EXPECT_EQ(m_fake.Incoming("BYE")[0]["restart"], 1);
}

TEST_F(XQMWTaskLoop, QuitNowEndsALongTaskAfterTheWaitPeriod)
{
    // A new section would get 15 here; the shorter period ends the run sooner.
    RegistryTestStore::SetNumber(kSection, L"QuitNowWaitPeriod", 1);
    m_fake.AddTask(0, Ticket("a.jt"));
    std::thread quit([this] {
        // OPCON comes from a task that has begun, so the quit arrives during the long sleep and
        // not while the child is still starting.
        if (m_fake.WaitForFrames("OPCON", 1)) {
            m_fake.SendQuitNow();
        }
    });
    // The task takes fifty seconds unless the quit ends it.
    auto start = std::chrono::steady_clock::now();
    testsupport::ChildResult result = Loop(m_fake, "sleep:50");
    auto took = std::chrono::steady_clock::now() - start;
    quit.join();
    // A quit that has to break off a task ends the process with 1, unlike the one in
    // XQMW_FrameTest.cpp, where the application sees the quit and leaves with 0.
    EXPECT_EQ(result.exitCode, 1) << result.output << result.error;
    // The bound only has to tell a task that was cut off from one that slept its full time, so a
    // slow machine does not fail it.
    EXPECT_LT(took, std::chrono::seconds(50));
    EXPECT_NE(result.error.find("Exiting XQMW_Application::Main due to forced quit request (quit now)."),
              std::string::npos)
        << result.error;
}

TEST_F(XQMWTaskLoop, TheProcessorSeesAnAbort)
{
    m_fake.AddTask(0, Ticket("a.jt"));
    m_fake.SetNoTaskWhenEmpty(true);
    std::thread abort([this] {
        if (m_fake.WaitForFrames("OPCON", 1)) {
            // 1 is the id of the only task, the first one queued in this fake.
            m_fake.SendAbort(1, "operator said so");
        }
    });
    testsupport::ChildResult result = Loop(m_fake, "abort");
    abort.join();
    EXPECT_NE(result.output.find("abort operator said so\n"), std::string::npos) << result.output;
    // An aborted task is still finished towards the coordinator, with the failed flag set.
    EXPECT_EQ(Finished(m_fake), (std::vector<std::pair<int, int>>{{1, 1}}));
}

TEST_F(XQMWTaskLoop, TerminationFinishesTheRunningTaskAndTakesNoOther)
{
    for (const char* name : {"a.jt", "b.jt", "c.jt"}) {
        m_fake.AddTask(0, Ticket(name));
    }
    testsupport::StartedChild child({XQMW_PROBE, "127.0.0.1", std::to_string(m_fake.Port()), "3", "NONE", "x"},
                                    LoopEnvironment("sleep:1"));
    // Without this wait the signal could arrive before the first task was taken, and nothing would
    // be finished.
    ASSERT_TRUE(m_fake.WaitForFrames("OPCON", 1));
    ASSERT_EQ(::kill(child.Pid(), SIGTERM), 0);
    testsupport::ChildResult ended = child.Wait();
    EXPECT_EQ(ended.exitCode, 0) << ended.output << ended.error;
    // Failed is 0: the signal does not break off the running task, which sleeps to its end and is
    // reported as done.
    EXPECT_EQ(Finished(m_fake), (std::vector<std::pair<int, int>>{{1, 0}}));
    // A single NEXT in the whole run shows that the loop did not even ask for tasks 2 and 3, which
    // are therefore still queued below.
    EXPECT_EQ(m_fake.Incoming("NEXT").size(), 1u);
    ASSERT_TRUE(m_fake.WaitForFrames("BYE", 1));
    EXPECT_EQ(m_fake.Incoming("BYE")[0]["restart"], 0);
    EXPECT_EQ(m_fake.Queue(), (std::vector<int32_t>{2, 3}));
}

TEST_F(XQMWTaskLoop, StandaloneWorksOnCopiesAndLogsMessagesBySeverity)
{
    // Message texts are looked up in etc/HLOG.properties below this directory, so the value and
    // the copied catalogue must both be there before the first run.
    RegistryTestStore::SetText(kSystem, L"HomeDirectory", PlatformUtf8ToWide(m_dir.path()));
    std::filesystem::create_directories(m_dir.file("etc"));
    std::filesystem::copy_file(VELMO_SHIPPED_CATALOG, m_dir.file("etc/HLOG.properties"));
    std::string a = Ticket("a.jt");
    std::string b = Ticket("b.jt");
    // Kept from before the run, as every later read of the ticket could already show a change. One
    // string serves for both tickets, which start out with the same content.
    const std::string original = testsupport::ReadFile(a);

    testsupport::ChildResult result = Standalone({a, "Archive", b, "Retrieve"}, "ok");
    EXPECT_EQ(result.exitCode, 0) << result.output << result.error;
    // The tasks carry the names of the copies, with a W added to the ticket's name. In coordinator
    // mode the ticket file itself is used and changed.
    EXPECT_NE(result.output.find("task 1 Archive a.jtW\ntask 2 Retrieve b.jtW\n"), std::string::npos)
        << result.output;
    // The working copies are written back with the changed value; the
    // originals stay as they were, byte for byte.
    EXPECT_EQ(LockJobOf(a + "W"), "true");
    EXPECT_EQ(LockJobOf(b + "W"), "true");
    EXPECT_EQ(testsupport::ReadFile(a), original);
    EXPECT_EQ(testsupport::ReadFile(b), original);
    EXPECT_EQ(LockJobOf(a), "false");
    std::string log = testsupport::ReadFile(m_dir.file("log"));
    EXPECT_NE(log.find(" i ["), std::string::npos);
    // The text of the default code 1051005 with the second task's parameters, Retrieve and 2, put
    // in.
    EXPECT_NE(log.find("SendTaskMessage: Unknown service Retrieve of task 2\n"), std::string::npos) << log;

    // A text the catalogue lacks is logged as an error.
    std::filesystem::remove(m_dir.file("log"));
    // The log is removed before this run, so the entry found below cannot stem from the first one.
    result = Standalone({a, "Archive"}, "ok", "1999999");
    EXPECT_EQ(result.exitCode, 0);
    log = testsupport::ReadFile(m_dir.file("log"));
    size_t entry = log.find("SendTaskMessage: message 1999999: <message string not found>");
    ASSERT_NE(entry, std::string::npos) << log;
    // Searches backwards from the entry, because the severity mark stands before the text.
    EXPECT_NE(log.rfind(" E [", entry), std::string::npos);

    // A failed task fails the run, after the tasks that follow it.
    std::filesystem::remove(b + "W");
    result = Standalone({a, "Archive", b, "Retrieve"}, "fail,ok");
    // The same fail,ok script leaves exit code 0 in coordinator mode, where FINISH reports the
    // failure. Here the result of the run is the only place to show it.
    EXPECT_EQ(Line(result.output, "result "), "result 1") << result.output;
    EXPECT_EQ(result.exitCode, 1);
    // The first run had left this copy behind. It was removed before the run, so its return proves
    // that task 2 was reached after the failure of task 1.
    EXPECT_TRUE(std::filesystem::exists(b + "W"));

    // A missing ticket ends the loop with its code.
    result = Standalone({m_dir.file("missing.jt"), "Archive", b, "Retrieve"}, "ok");
    EXPECT_EQ(Line(result.output, "result "), "result " + std::to_string(XQMW_MSG_INVALID_TICKET_NAME));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("Invalid job ticket filename " + m_dir.file("missing.jt")), std::string::npos);
    // The second ticket is in order, so the absence of its line shows that the loop stopped at the
    // first.
    EXPECT_EQ(result.output.find("task 2"), std::string::npos);

    // So does a working copy that cannot be written.
    std::filesystem::create_directories(m_dir.file("c.jtW"));
    // The directory created above already has the name of the working copy, so c.jt can be read
    // but its copy cannot be written.
    testsupport::WriteFile(m_dir.file("c.jt"), "c");
    result = Standalone({m_dir.file("c.jt"), "Archive"}, "ok");
    EXPECT_EQ(Line(result.output, "result "), "result " + std::to_string(XQMW_MSG_TICKET_COPY));
    EXPECT_NE(
        result.output.find("Error copying job ticket file " + m_dir.file("c.jt") + " to file " + m_dir.file("c.jtW")),
        std::string::npos)
        << result.output;

    // And a working copy that is no ticket file.
    testsupport::WriteFile(m_dir.file("d.jt"), "%PDF-1.4 not a ticket\n");
    result = Standalone({m_dir.file("d.jt"), "Archive"}, "ok");
    EXPECT_EQ(Line(result.output, "result "), "result " + std::to_string(XQMW_MSG_TICKET_READ));
    // Copying does not look at the content, so d.jtW is made and the failure comes on reading it.
    // The message therefore names the copy and not d.jt.
    EXPECT_NE(result.output.find("Error reading job ticket file " + m_dir.file("d.jtW")), std::string::npos)
        << result.output;
    // The task line is printed only by the processor, which is not reached when the ticket cannot
    // be read.
    EXPECT_EQ(result.output.find("task 1"), std::string::npos) << result.output;
}

}  // namespace
