/*
 * Runs the probe program as a child process and judges assertions and fatal exits from outside, by
 * exit code, captured text and the entry that reaches a syslog sink, because those paths end the
 * process they run in. Program kind and time offset are checked in the test process itself.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "LCMN/LCMN_Assert.h"
#include "LCMN/LCMN_DiagnosticMessage.h"
#include "testsupport/TestSupport.h"

using testsupport::RunChild;

TEST(LCMN_Assert, ConsoleRunOnATerminalWritesTheReportToStandardError)
{
    // The third argument puts the child on a terminal; its report is then read from result.output,
    // not result.error.
    auto result = RunChild({LCMN_PROBE, "assert"}, {}, true);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("Assertion failure\r\nProgram: "), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("LCMN_probe\r\nProcess Id: "), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("\r\n\r\nExpression: index < count\r\n\r\nFile: LCMN_Probe\r\nLine: 42\r\n"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("returned"), std::string::npos);
}

TEST(LCMN_Assert, NonInteractiveRunGoesToTheEventLog)
{
    // Created before the child, which learns the socket path from its environment.
    testsupport::SyslogSink sink;
    auto result = RunChild({LCMN_PROBE, "assert"}, {{"VELMO_SYSLOG_SOCKET", sink.path()}});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.output, "");
    auto entry = sink.Receive();
    ASSERT_TRUE(entry);
    // A syslog priority is facility * 8 + severity: 11 = 1 * 8 + 3, a user-level error.
    EXPECT_EQ(entry->rfind("<11>", 0), 0u);
    EXPECT_NE(entry->find(" Velmo["), std::string::npos);
    // The entry is a single line, so breaks in the report show up as " / ".
    EXPECT_NE(entry->find("event 0xC0000000: index < count / Program: "), std::string::npos) << *entry;
    EXPECT_NE(entry->find("File: LCMN_Probe / Line: 42 | LCMN_Probe | 42"), std::string::npos) << *entry;
}

TEST(LCMN_Assert, NoEventLogStillExitsWithOne)
{
    testsupport::TempDir dir;
    // No socket exists at this path, so the log can't be reached.
    auto result = RunChild({LCMN_PROBE, "assert"}, {{"VELMO_SYSLOG_SOCKET", dir.file("missing")}});
    EXPECT_EQ(result.exitCode, 1);
}

TEST(LCMN_ProgramKind, AProcessWithStandardErrorIsAConsoleProgram)
{
    EXPECT_EQ(LCMN_GetProgramKind(), LCMN_ProgramConsole);
    EXPECT_EQ(LCMN_IsInteractiveWindowStation(), ::isatty(2) != 0);
}

TEST(COMN_Die, WritesTheMessageAndExitsWithTheCode)
{
    auto died = RunChild({LCMN_PROBE, "die"});
    EXPECT_EQ(died.exitCode, 3);
    EXPECT_NE(died.error.find("[Vesk Message] Date: "), std::string::npos) << died.error;
    EXPECT_NE(died.error.find("Died at LCMN_Probe line 7.\n"), std::string::npos) << died.error;

    auto ended = RunChild({LCMN_PROBE, "die-line"});
    EXPECT_EQ(ended.exitCode, 4);
    EXPECT_NE(ended.error.find("\n\nall done\n"), std::string::npos) << ended.error;
    EXPECT_EQ(ended.error.find(" at LCMN_Probe"), std::string::npos);
}

TEST(LCMN_DiagnosticMessage, UtcOffsetAsSignedHoursAndMinutes)
{
    // The sign flips: 330 minutes are 5 h 30 min, giving -(5 * 100 + 30) = -530.
    EXPECT_EQ(LCMN_UtcOffsetHhmm(330), -530);
    EXPECT_EQ(LCMN_UtcOffsetHhmm(-60), 100);
    EXPECT_EQ(LCMN_UtcOffsetHhmm(0), 0);
    wchar_t text[16];
    // The width of 5 counts the sign, so -530 becomes -0530.
    std::swprintf(text, 16, L"%+05d", LCMN_UtcOffsetHhmm(330));
    EXPECT_STREQ(text, L"-0530");
}
