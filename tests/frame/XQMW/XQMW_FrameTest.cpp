/*
 * Checks how the frame reads its command line and registry, starts, registers with the
 * coordinator, takes tasks and stops. Apart from the message table test, the tests run the probe
 * and compare what it printed, the frames the fake recorded and the registry values left behind.
 * Registry values and queued tasks have to be in place before the child starts. Where a test acts
 * on a running child, from a second thread or through StartedChild, it first waits for a recorded
 * frame that proves the child has reached the right point.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <map>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "XQMW/XQMW_Messages.h"
#include "XQMW_FrameFixture.h"
#include "testsupport/MessageTableCheck.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"

namespace {

using namespace xqmwtest;
using nlohmann::json;

TEST(XQMWMessages, TheTableHoldsTheFramesCodesAndTexts)
{
    testsupport::ExpectMessageTable(XQMW_Messages(), "XQMW_MSG_", 1051000, 1051999);
    EXPECT_EQ(XQMW_MSG_NO_PARAMETERS, 1051001);
    EXPECT_STREQ(XQMW_Messages().Name(1051011), "XQMW_MSG_COORDINATOR_REGISTRATION");
    EXPECT_EQ(XQMW_ErrorText(XQMW_MSG_REGISTRY_ENTRY), L"Error accessing registry entry ");
    // A code that has a name but no text of its own gives the same fallback as 1051999, the last
    // number of the range, so the text alone does not tell the two apart.
    EXPECT_EQ(XQMW_ErrorText(XQMW_MSG_COORDINATOR_REGISTRATION), L"No Message for this error ");
    EXPECT_EQ(XQMW_ErrorText(1051999), L"No Message for this error ");
}

// Nothing listens on the closed port, so the coordinator rows cannot get past connecting. The four
// lines compared here have to be printed all the same.
TEST_F(XQMWFrame, TheCommandLineChoosesModeSubkeyAndRestart)
{
    std::string closed = ClosedPort();
    struct Case {
        std::vector<std::string> arguments;
        // In standalone mode the words after -s are pairs of ticket and service, and an odd one
        // left over is the subkey: t.jt Archive Site2 leaves Site2, while a b c d makes two pairs
        // and keeps the default.
        std::string mode, path;
        int restarted;
        // Counts the program name but not the option pairs. The second row passes nine strings,
        // loses -VESKconfig Test and -ORBtraceLevel 0, and gains the program name: 9 - 4 + 1 = 6.
        int arguments_;
    } cases[] = {
        {{"127.0.0.1", closed, "3", "NONE", "x"}, "coordinator", "TestQMW\\DefaultQMWConfig", 0, 6},
        {{"-VESKconfig", "Test", "127.0.0.1", closed, "3", "Site2", ":restart", "-ORBtraceLevel", "0"},
         "coordinator",
         "TestQMW\\Site2",
         1,
         6},
        {{"-s", "a.jt", "Archive", "-VESKconfig", "Test"}, "standalone", "TestQMW\\DefaultQMWConfig", 0, 4},
        {{"-s", "t.jt", "Archive", "Site2"}, "standalone", "TestQMW\\Site2", 0, 5},
        {{"-s", "a", "b", "c", "d"}, "standalone", "TestQMW\\DefaultQMWConfig", 0, 6},
    };
    for (const Case& c : cases) {
        testsupport::ChildResult result = Run(c.arguments);
        EXPECT_EQ(Line(result.output, "mode "), "mode " + c.mode) << result.output;
        EXPECT_EQ(Line(result.output, "path "), "path " + c.path) << result.output;
        EXPECT_EQ(Line(result.output, "restarted "), "restarted " + std::to_string(c.restarted));
        EXPECT_EQ(Line(result.output, "arguments "), "arguments " + std::to_string(c.arguments_));
    }
}

TEST_F(XQMWFrame, TooFewArgumentsPrintTheUsageAfterTheValuesWereCreated)
{
    testsupport::ChildResult result = Run({"host", "4711"});
    EXPECT_EQ(Line(result.output, "result "), "result 1051001") << result.output;
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find(" -s JT1 service1 [... JTn servicen] [config registry subkey] \n"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find(" HOST PORT COMMID SUBKEY|NONE :restart|-    (started by the coordinator)\n"
                                 "Services provided by this QMW are: \n  Archive\n  Retrieve\n"),
              std::string::npos)
        << result.output;
    // Read after the child has ended, from the store it shares with the test. Finding the values
    // shows that the child wrote its defaults although it then stopped at the usage text.
    for (const wchar_t* name : {L"SleepTime", L"AutoRestartCount", L"QuitNowWaitPeriod", L"TaskStartDelay",
                                L"DeleteScratchFolder", L"QMWName", L"QMWServiceNamePrefix", L"ScratchPath"}) {
        DWORD type = 0;
        std::string data;
        EXPECT_TRUE(RegistryTestStore::Value(kSection, name, type, data)) << PlatformWideToUtf8(name);
    }
    DWORD type = 0;
    std::string data;
    ASSERT_TRUE(RegistryTestStore::Value(kSection, L"QuitNowWaitPeriod", type, data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    // The store hands the data back as raw bytes, so the number has to be read out of them as a
    // DWORD. 15 is the value a new section gets.
    EXPECT_EQ(*reinterpret_cast<const DWORD*>(data.data()), 15u);
}

TEST_F(XQMWFrame, StartFailuresEndWithTheirCodes)
{
    // A port of -1 has its own code, 1051002, and is not reported as the failed connection of the
    // next run, 1051011.
    testsupport::ChildResult negative = Run({"127.0.0.1", "-1", "3", "NONE", "x"});
    EXPECT_EQ(Line(negative.output, "result "), "result 1051002");
    EXPECT_NE(negative.output.find("Invalid backchannel socket id -1\n"), std::string::npos) << negative.output;

    testsupport::ChildResult noListener = Run({"127.0.0.1", ClosedPort(), "3", "NONE", "x"});
    EXPECT_EQ(Line(noListener.output, "result "), "result 1051011");
    EXPECT_NE(noListener.output.find("Error connecting to Rerurid Coordinator:  1051011 Failed to connect to "
                                     "designated host and port (RERURID_CANT_CONNECT)"),
              std::string::npos)
        << noListener.output;

    // Comes after the other two runs because all three share one store, and the unreadable number
    // would be there for them as well.
    RegistryTestStore::SetNumber(kSection, L"QuitNowWaitPeriod", 0);
    RegistryTestStore::SetText(kSection, L"TaskStartDelay", L"not a number");
    testsupport::ChildResult unreadable = Run(Coordinator());
    EXPECT_EQ(Line(unreadable.output, "result "), "result 1051004");
    EXPECT_NE(unreadable.output.find("Error accessing registry entry TaskStartDelay\n"), std::string::npos)
        << unreadable.output;
}

TEST_F(XQMWFrame, RegistrationNamesTheServicesPrefixAndStore)
{
    RegistryTestStore::SetText(kSection, L"QMWServiceNamePrefix", L"Site2");
    RegistryTestStore::SetText(kSection, L"QMWName", L"Café");
    testsupport::ChildResult result = Run(Coordinator());
    EXPECT_EQ(Line(result.output, "result "), "result 0") << result.output << result.error;
    std::vector<json> hello = m_fake.Incoming("HELLO");
    ASSERT_EQ(hello.size(), 1u);
    EXPECT_EQ(hello[0]["commId"], 3);
    EXPECT_EQ(hello[0]["name"], "Café");
    // at(0) throws when no REGISTER frame came, which ends the test as failed; an index in
    // brackets would read past the end of an empty vector.
    json registration = m_fake.Incoming("REGISTER").at(0);
    // Spelled as bytes, this pins the form on the wire to UTF-8, where the last letter takes the
    // two bytes C3 A9.
    EXPECT_EQ(registration["name"], "Caf\xc3\xa9");
    EXPECT_EQ(registration["services"], json::array({"Archive", "Retrieve"}));
    EXPECT_EQ(registration["prefix"], "Site2");
    // Joined from the store directory that the fixture writes to the registry, the prefix Site2
    // and the ending .pst.
    EXPECT_EQ(registration["store"], "C:\\Velmo\\Store\\Site2.pst");
    // 1 because the last argument is not :restart; the next test passes :restart and gets 0.
    EXPECT_EQ(registration["fresh"], 1);
    EXPECT_EQ(registration["bootFailure"], "");
    // The child can be gone before the fake has read its last frame, so the test waits for BYE
    // before it looks inside.
    ASSERT_TRUE(m_fake.WaitForFrames("BYE", 1));
    EXPECT_EQ(m_fake.Incoming("BYE").at(0)["restart"], 0);
    EXPECT_NE(result.output.find("Café starting. Persistent store open state = opened."), std::string::npos);
}

TEST_F(XQMWFrame, ARestartedProcessorReportsTheQueue)
{
    // Both tasks are queued before the child starts, so the length it reports at registration is
    // 2.
    m_fake.AddTask(0, "/a");
    m_fake.AddTask(1, "/b");
    testsupport::ChildResult result = Run(Coordinator(":restart"));
    EXPECT_NE(result.output.find("Tester restarting. Queue length = 2. Persistent store open state = opened."),
              std::string::npos)
        << result.output;
    EXPECT_EQ(m_fake.Incoming("REGISTER").at(0)["fresh"], 0);
}

TEST_F(XQMWFrame, CoordinatorStatusesBecomeStartFailures)
{
    // The frame matters as well as the status. On REGISTER, 73 has a text of its own and 99 falls
    // back to a general one, with the number given on the error stream. On HELLO, 70 does not stop
    // the start at all.
    struct Case {
        std::string frame;
        int32_t status;
        std::string result;
        std::string text;
    } cases[] = {
        {"REGISTER", 73, "result 1051011",
         "Error starting QMW services with Coordinator: 1051011 Failed to start QMW (RERURID_ERROR_STARTING_QMW)"},
        {"REGISTER", 99, "result 1051011",
         "Error starting QMW services with Coordinator: 1051011 Unexpected return status\n"},
        {"HELLO", 70, "result 0", "Tester starting."},
    };
    for (const Case& c : cases) {
        // One fake for each row, so that a status set for one row cannot answer the child of the
        // next.
        FakeCoordinator fake;
        fake.SetStatus(c.frame, c.status);
        testsupport::ChildResult result = Run({"127.0.0.1", std::to_string(fake.Port()), "3", "NONE", "x"});
        EXPECT_EQ(Line(result.output, "result "), c.result) << result.output;
        EXPECT_NE(result.output.find(c.text), std::string::npos) << result.output;
        if (c.status == 99) {
            EXPECT_NE(result.error.find("Unexpected return status:  99"), std::string::npos) << result.error;
        }
    }
}

TEST_F(XQMWFrame, TextsOverTheLibrarysBuffersAreRefused)
{
    // 256 characters of one byte each, one more than the 255 bytes allowed.
    RegistryTestStore::SetText(kSection, L"QMWName", std::wstring(256, L'n'));
    testsupport::ChildResult result = Run(Coordinator());
    EXPECT_EQ(Line(result.output, "result "), "result 1051011") << result.output;
    EXPECT_NE(result.output.find("The QMW name is longer than 255 bytes"), std::string::npos) << result.output;
    // The name is refused inside the child before anything is sent under it, so no HELLO reaches
    // the fake.
    EXPECT_TRUE(m_fake.Incoming("HELLO").empty());
}

TEST_F(XQMWFrame, ABootFailureIsToldToTheCoordinatorWhichHandsOutNoTask)
{
    m_fake.AddTask(0, "/t1");
    // 254 bytes and a two-byte character: the text is cut before the character.
    std::string failure = std::string(254, 'a') + "\xc3\xa9";
    std::map<std::string, std::string> environment = Environment("take-all");
    // Run has no way to pass a further variable, so this test builds the environment and the
    // argument list itself.
    environment["PROBE_BOOT_FAILURE"] = failure;
    std::vector<std::string> arguments = Coordinator();
    arguments.insert(arguments.begin(), XQMW_PROBE);
    testsupport::ChildResult result = testsupport::RunChild(arguments, environment);
    EXPECT_EQ(Line(result.output, "result "), "result 0") << result.output;
    EXPECT_NE(result.output.find("no task\n"), std::string::npos) << result.output;
    EXPECT_EQ(m_fake.Incoming("REGISTER").at(0)["bootFailure"], std::string(254, 'a'));
    // Only the frame carries the shortened text; the error stream still shows all 256 bytes.
    EXPECT_NE(result.error.find("QMW boot failed, fail message: " + failure), std::string::npos) << result.error;
    // Task ids count from 1 in the order of AddTask. Id 1 still being queued means that the task
    // was never handed out.
    EXPECT_EQ(m_fake.Queue(), std::vector<int32_t>{1});

    // With no coordinator to tell, the same boot failure ends the standalone run with a code of
    // its own.
    testsupport::ChildResult standalone = testsupport::RunChild({XQMW_PROBE, "-s", "a.jt", "Archive"}, environment);
    EXPECT_EQ(Line(standalone.output, "result "), "result 1051010") << standalone.output;
    EXPECT_NE(standalone.output.find("Error initializing QMW in standalone mode \n"), std::string::npos);
}

TEST_F(XQMWFrame, QuitNowReachesTheApplication)
{
    // Run does not return before the child ends, so the quit has to come from a second thread. If
    // REGISTER never comes, nothing is sent and the thread still ends, so that join returns.
    std::thread quit([this] {
        if (m_fake.WaitForFrames("REGISTER", 1)) {
            m_fake.SendQuitNow();
        }
    });
    testsupport::ChildResult result = Run(Coordinator(), "wait-quit");
    quit.join();
    // The first and the last position being equal means the line is there at most once. They are
    // also equal, both npos, when it is missing, which the next check rules out.
    EXPECT_EQ(result.output.rfind("quit now\n"), result.output.find("quit now\n")) << result.output;
    EXPECT_NE(result.output.find("quit now\n"), std::string::npos) << result.output;
    EXPECT_EQ(result.exitCode, 0);
}

TEST_F(XQMWFrame, AKilledProcessorsTaskGoesFirstToItsRestart)
{
    m_fake.AddTask(0, Ticket("t1.jt"));
    m_fake.AddTask(1, Ticket("t2.jt"));
    m_fake.AddTask(0, Ticket("t3.jt"));
    std::vector<std::string> arguments = Coordinator();
    arguments.insert(arguments.begin(), XQMW_PROBE);
    {
        testsupport::StartedChild child(arguments, Environment("take-one"));
        // Only a child that holds a task leaves one to be given back, so the kill waits until a
        // TASK frame is recorded.
        ASSERT_TRUE(m_fake.WaitFor([](const std::vector<json>& frames) {
            return std::any_of(frames.begin(), frames.end(), [](const json& f) { return f["type"] == "TASK"; });
        }));
        child.Kill();
        EXPECT_EQ(child.Wait().signal, SIGKILL);
    }
    // The fake has to notice the dead connection before the restarted child asks for work; until
    // then task 1 may still count as taken.
    ASSERT_TRUE(m_fake.WaitForFrames("CLOSED", 1));
    // Lets take-all end after the third task, where the child would otherwise wait at the empty
    // queue.
    m_fake.SetNoTaskWhenEmpty(true);
    testsupport::ChildResult restarted = Run(Coordinator(":restart"), "take-all");
    // Task 1 was already handed out once and still comes before 2 and 3, so a returned task goes
    // to the front.
    EXPECT_NE(restarted.output.find("task 1 Archive t1.jt\ntask 2 Retrieve t2.jt\ntask 3 Archive t3.jt\nno task\n"),
              std::string::npos)
        << restarted.output;
}

TEST_F(XQMWFrame, ATaskWithAnUnknownServiceFailsAtOnce)
{
    // The frame registers Archive and Retrieve, which tasks name by index 0 and 1, so 7 stands for
    // no service.
    m_fake.AddTask(7, Ticket("bad.jt"));
    m_fake.AddTask(0, Ticket("good.jt"));
    testsupport::ChildResult result = Run(Coordinator(), "take-all");
    json finish = m_fake.Incoming("FINISH").at(0);
    EXPECT_EQ(finish["task"], 1);
    EXPECT_EQ(finish["failed"], 1);
    // The task loop ends there, as it always did; the next task waits.
    EXPECT_NE(result.output.find("no task\n"), std::string::npos) << result.output;
    EXPECT_EQ(m_fake.Queue(), std::vector<int32_t>{2});
    EXPECT_NE(result.error.find("Invalid QMW service index returned from Coordinator: 7"), std::string::npos);
}

TEST_F(XQMWFrame, TerminationStopsTheTakingOfTasks)
{
    std::vector<std::string> arguments = Coordinator();
    arguments.insert(arguments.begin(), XQMW_PROBE);
    testsupport::StartedChild child(arguments, Environment("take-all"));
    // The queue is empty and SetNoTaskWhenEmpty is not set, so the take stays open after NEXT. A
    // signal sent after that frame meets the child while it waits.
    ASSERT_TRUE(m_fake.WaitForFrames("NEXT", 1));
    // The frame's handler of the event withdraws the waiting take.
    ASSERT_EQ(::kill(child.Pid(), SIGTERM), 0);
    testsupport::ChildResult ended = child.Wait();
    // Exit code 0 together with WITHDRAW and BYE shows an orderly stop; a child killed by the
    // signal would send neither frame.
    EXPECT_EQ(ended.exitCode, 0);
    ASSERT_TRUE(m_fake.WaitForFrames("WITHDRAW", 1));
    ASSERT_TRUE(m_fake.WaitForFrames("BYE", 1));
    EXPECT_EQ(m_fake.Incoming("BYE").at(0)["restart"], 0);
}

}  // namespace
