/*
 * Checks how an application runs its steps, turns results into exit codes and writes to the log,
 * and how it deals with signals, privileges, priority classes and the start banner. Run and the
 * reporting are tested in this process: a scripted subclass notes its steps, and the log goes to a
 * temporary file that is read back. Whatever ends the process or changes its rights runs in a
 * child, the probe, whose arguments are steps taken in order. There the tests compare the printed
 * lines, the error text and the way the child ended.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/capability.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "APPL/APPL_Application.h"
#include "APPL/APPL_ExceptionReporting.h"
#include "COMN/COMN_Exception.h"
#include "GLIB/GLIB_Exception.h"
#include "GLIB/GLIB_Output.h"
#include "testsupport/TestSupport.h"

namespace {

// An application whose steps answer as told and record that they ran.
class ScriptedApplication : public APPL_Application {
public:
    enum Throw { kNone, kMain, kStop };
    ScriptedApplication(int32_t start, int32_t main, int32_t stop, Throw thrown = kNone, int32_t argvType = 0)
        : APPL_Application(1, Argv()), m_start(start), m_main(main), m_stop(stop), m_throw(thrown)
    {
        // The field belongs to the base class, so it can only be set here, after the base
        // constructor has run. Whatever that constructor chose is replaced before Run looks at it.
        m_argvType = argvType;
    }

    int32_t Start() override
    {
        steps += "start ";
        return m_start;
    }
    int32_t Main(int, char**) override
    {
        steps += "main ";
        // The step is recorded before the throw, so a failing Main still shows up in steps.
        if (m_throw == kMain) {
            throw COMN_Exception(1054208, L"main failed", L"APPL_ApplicationTest", 1);
        }
        return m_main;
    }
    int32_t Stop() override
    {
        steps += "stop";
        // A standard exception here and a COMN_Exception in Main take Run through both kinds of
        // exception.
        if (m_throw == kStop) {
            throw std::runtime_error("stop failed");
        }
        return m_stop;
    }

    std::string steps;

private:
    // This is static because it is called for the base constructor's arguments, before the
    // object's own members exist. The arrays are static too, so that the pointers stay valid
    // however long the base keeps them.
    static char** Argv()
    {
        static char program[] = "APPL_tests";
        static char* argv[] = {program, nullptr};
        return argv;
    }
    int32_t m_start, m_main, m_stop;
    Throw m_throw;
};

class APPLApplication : public ::testing::Test {
protected:
    std::string Log() const { return testsupport::ReadFile(m_dir.file("log")); }

    // The order of these two members matters: m_log's initialiser asks m_dir for a path, so the
    // directory must be built first. Destruction goes the other way round, and the variable is
    // dealt with before the directory.
    testsupport::TempDir m_dir;
    testsupport::ScopedEnv m_log{"VELMO_LOG_FILE", m_dir.file("log")};
};

// A failing Start ends the run at once, without Main or Stop. Otherwise Stop runs even after Main
// failed or threw, and its result counts only when nothing failed before it: 5 then 6 gives 5. An
// exception always gives 1, also over an earlier code, as with Main's 4 and a throwing Stop. With
// argvType 2, Main is skipped and Stop's 9 is the result.
TEST_F(APPLApplication, TheExitCodeIsTheFirstFailureAndStopRunsAfterMain)
{
    struct Case {
        int32_t start, main, stop;
        ScriptedApplication::Throw thrown;
        int32_t argvType;
        int32_t result;
        std::string steps;
    } cases[] = {
        {7, 0, 0, ScriptedApplication::kNone, 0, 7, "start "},
        {0, 0, 3, ScriptedApplication::kNone, 0, 3, "start main stop"},
        {0, 5, 0, ScriptedApplication::kNone, 0, 5, "start main stop"},
        {0, 5, 6, ScriptedApplication::kNone, 0, 5, "start main stop"},
        {0, 0, 5, ScriptedApplication::kMain, 0, 1, "start main stop"},
        {0, 0, 5, ScriptedApplication::kStop, 0, 1, "start main stop"},
        {0, 4, 5, ScriptedApplication::kStop, 0, 1, "start main stop"},
        {0, 0, 9, ScriptedApplication::kNone, 2, 9, "start stop"},
    };
    for (const Case& c : cases) {
        ScriptedApplication application(c.start, c.main, c.stop, c.thrown, c.argvType);
        EXPECT_EQ(application.Run(), c.result) << c.steps;
        EXPECT_EQ(application.steps, c.steps);
    }
    // The rows share one log file. Only the last row sets argvType to something other than 0, so
    // the message must come from that run.
    std::string log = Log();
    EXPECT_NE(log.find("unexpected value for m_argvType. "), std::string::npos) << log;
}

TEST_F(APPLApplication, ExceptionReportsReachTheLog)
{
    // Both runs append to the same log. The first must leave the code and text of a
    // COMN_Exception, the second the what() text of a standard one.
    ScriptedApplication(0, 0, 0, ScriptedApplication::kMain).Run();
    ScriptedApplication(0, 0, 0, ScriptedApplication::kStop).Run();
    std::string log = Log();
    EXPECT_NE(log.find(" E "), std::string::npos) << log;
    EXPECT_NE(log.find("1054208"), std::string::npos) << log;
    EXPECT_NE(log.find("main failed"), std::string::npos) << log;
    EXPECT_NE(log.find("stop failed"), std::string::npos) << log;
}

TEST_F(APPLApplication, CommonLibraryOutputIsLoggedByLevel)
{
    // No application is created in this test, so the reporting is installed directly.
    APPL_InstallExceptionReporting();
    struct Case {
        unsigned level;
        char category;
    } cases[] = {{GLIB_OutputError, 'E'}, {GLIB_OutputWarning, 'W'}, {GLIB_OutputTrace, 't'},
                 {GLIB_OutputDebug, 'd'}, {GLIB_OutputInfo, 'i'},    {GLIB_OutputAssert, 'E'}};
    for (const Case& c : cases) {
        // The level is part of the text because the file still holds the entries of earlier turns.
        std::string text = "glib level " + std::to_string(c.level);
        GLIB_Output(c.level, text.c_str(), "glibsource.cpp", 42);
        std::string log = Log();
        std::string expected = std::string(" ") + c.category + " [";
        size_t line = log.find("glibsource.cpp(42): " + text);
        ASSERT_NE(line, std::string::npos) << log;
        // Cuts out the entry from its line start up to the first character of the source name.
        // With a newline at 10 and the name at 30, substr(11, 20) covers 11 to 30. Without a
        // newline, start is npos and the unsigned subtraction wraps to line + 1, which covers 0 to
        // line.
        size_t start = log.rfind('\n', line);
        std::string entry = log.substr(start == std::string::npos ? 0 : start + 1, line - start);
        EXPECT_NE(entry.find(expected), std::string::npos) << entry;
    }
}

// Results from 0 to 255 pass unchanged and others become 1. The system keeps only the low eight
// bits of a status, so 256 and 1054208 (4118 * 256) would otherwise read as 0, which is success.
TEST(APPLExitStatus, StatusesKeepEightBits)
{
    struct Case {
        int32_t result;
        int status;
    } cases[] = {{0, 0}, {3, 3}, {255, 255}, {256, 1}, {1054208, 1}, {1051001, 1}, {-1, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(APPL_Application::ExitStatus(c.result), c.status) << c.result;
    }
}

TEST(APPLConsole, TheBaseHandlerReportsTheEventAndTheSignalEndsTheProcess)
{
    struct Case {
        std::string signal;
        int number;
        std::string text;
    } cases[] = {
        {"INT", SIGINT, "Console control event 00000000 detected"},
        {"QUIT", SIGQUIT, "Console control event 00000001 detected"},
        {"TERM", SIGTERM, "Console control event 00000002 detected"},
        {"HUP", SIGHUP, "Console control event 00000002 detected"},
    };
    for (const Case& c : cases) {
        // The probe pauses after signalling itself, so it ends only if the signal ends it. The
        // recorded signal number shows that it died from the signal and did not exit normally.
        testsupport::ChildResult result = testsupport::RunChild({APPL_PROBE, "signal:" + c.signal});
        EXPECT_EQ(result.signal, c.number) << c.signal << ": " << result.error;
        EXPECT_NE(result.error.find(c.text), std::string::npos) << result.error;
    }
}

TEST(APPLConsole, ARoutineRegisteredTwiceRunsOnceAndKeepsTheProcess)
{
    // The routine returns TRUE, which marks the event as handled, so the probe lives on to print
    // its count and exit with 0. TERM arrives as event 2.
    testsupport::ChildResult result = testsupport::RunChild({APPL_PROBE, "handled:TERM"});
    EXPECT_EQ(result.exitCode, 0) << result.error;
    EXPECT_EQ(result.output, "handled event 2\ncalls 1\n");
}

TEST(APPLPrivileges, APrivilegeIsRecordedOnlyWhenTheProcessMayHoldIt)
{
    testsupport::ChildResult unknown = testsupport::RunChild({APPL_PROBE, "privilege:SeTcbPrivilege"});
    EXPECT_EQ(unknown.output, "1313 unrecorded\n") << unknown.error;
    EXPECT_NE(unknown.error.find("Can not look up privilege. Error = 1313"), std::string::npos) << unknown.error;

    // Both steps run in one process, in this order: the capability must be gone before the
    // privilege is asked for.
    testsupport::ChildResult dropped =
        testsupport::RunChild({APPL_PROBE, "drop:backup", "privilege:SeBackupPrivilege"});
    EXPECT_EQ(dropped.output, "dropped\n1300 unrecorded\n") << dropped.error;
    EXPECT_NE(dropped.error.find("Can not adjust privilege. Error = 1300"), std::string::npos) << dropped.error;

    // The success case depends on the rights of whoever runs the tests. It is checked only if this
    // process holds the capability, and permitted starts as CAP_CLEAR so that a failed query skips
    // it.
    cap_t caps = cap_get_proc();
    cap_flag_value_t permitted = CAP_CLEAR;
    cap_get_flag(caps, CAP_DAC_READ_SEARCH, CAP_PERMITTED, &permitted);
    cap_free(caps);
    if (permitted == CAP_SET) {
        testsupport::ChildResult enabled = testsupport::RunChild({APPL_PROBE, "privilege:SeBackupPrivilege"});
        EXPECT_EQ(enabled.output, "0 recorded\n") << enabled.error;
    }
}

TEST(APPLPriority, PriorityClassesAreNiceValues)
{
    // The values are hexadecimal, and each line shows the result and then the class in force. The
    // refused 1234 gives 87 and leaves the 40 set before it.
    testsupport::ChildResult result =
        testsupport::RunChild({APPL_PROBE, "priority:4000", "priority:40", "priority:1234"});
    EXPECT_EQ(result.output, "0 4000\n0 40\n87 40\n") << result.error;
    EXPECT_NE(result.error.find("Unable to change priority class, error = 87"), std::string::npos) << result.error;
}

TEST(APPLBanner, TheStartBannerComesFromTheVersionRecord)
{
    testsupport::ChildResult result = testsupport::RunChild({APPL_PROBE, "banner"});
    EXPECT_EQ(result.output.substr(0, result.output.find('\n')), "Application probe 7.1.0.0") << result.output;
    // The text between the dash and the closing bracket is not compared; only what surrounds it is
    // fixed.
    EXPECT_NE(result.output.find("Application probe (Build 1.0.0.0 - "), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(") Velmo v7.1.0.0\nCopyright Vesk\n"), std::string::npos) << result.output;
}

}  // namespace
