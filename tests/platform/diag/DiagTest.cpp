/*
 * Drives the diagnostic library from outside: messages are built through a wide stream, logged,
 * and then checked in the file that reaches the disk. The environment decides where that file is,
 * so the logging tests point VELMO_LOG_FILE or VELMO_ROOT into a temporary directory before they
 * log. The echo to standard error is a switch that outlives a single message, so the test that
 * turns it off turns it on again. The other tests cover switches read from the environment,
 * failure reports passed to a recorder, and the host name and package prefix helpers.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

#include "diag/DIAG.h"
#include "testsupport/TestSupport.h"

using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(DiagLog, OneLinePerEntryWithCategoryFileAndLine)
{
    TempDir dir;
    ScopedEnv file("VELMO_LOG_FILE", dir.file("test.log"));
    {
        DIAG_LogMessage m('i', nullptr, L"XTRM_JobTicket", 120);
        // The last character is one wide character, U+00E9, and the pattern below expects its two
        // UTF-8 bytes C3 A9, so this also checks the encoding of the file.
        m.stream() << L"opened " << 3 << L" tickets \x00E9";
        m.log();
    }
    {
        DIAG_LogMessage m('d', nullptr, L"AELM_SaveSet", 7);
        m.stream() << L"second";
        m.log();
    }
    std::string text = testsupport::ReadFile(dir.file("test.log"));
    std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} i \[\d+\.\d+\] XTRM_JobTicket\(120\): opened 3 tickets \xC3\xA9\n)"
                    R"(.* d \[\d+\.\d+\] AELM_SaveSet\(7\): second\n)");
    // regex_match has to cover the whole text, and a dot does not match a newline, so an extra or
    // a split line fails the test.
    EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST(DiagLog, DefaultFileIsNamedAfterTheProgramUnderTheProductRoot)
{
    TempDir dir;
    ScopedEnv root("VELMO_ROOT", dir.path());
    // An inherited VELMO_LOG_FILE would name the file directly and hide the default path under
    // VELMO_ROOT.
    ScopedEnv file("VELMO_LOG_FILE", std::nullopt);
    DIAG_LogMessage m('i', nullptr, L"T", 1);
    m.stream() << L"hello";
    m.log();
    EXPECT_NE(testsupport::ReadFile(dir.file("logs/diag_tests.log")).find("T(1): hello"), std::string::npos);
}

TEST(DiagLog, ErrorsAndWarningsAreEchoedOnStandardErrorUnlessTurnedOff)
{
    TempDir dir;
    ScopedEnv file("VELMO_LOG_FILE", dir.file("test.log"));
    auto echoed = [&](char category) {
        // Standard error goes to a file for the entry.
        fflush(stderr);
        // Keeps a second descriptor on the real standard error, since dup2 below closes descriptor
        // 2 before reusing it.
        int saved = dup(STDERR_FILENO);
        // O_TRUNC empties the file left by the previous call, so each call returns the echo of its
        // own entry alone.
        int capture = open(dir.file("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(capture, STDERR_FILENO);
        // Descriptor 2 still holds the file open, so this one is no longer needed.
        close(capture);
        DIAG_LogMessage m(category, nullptr, L"T", 2);
        m.stream() << L"entry";
        m.log();
        dup2(saved, STDERR_FILENO);
        close(saved);
        return testsupport::ReadFile(dir.file("stderr.txt"));
    };
    EXPECT_EQ(echoed('E'), "ERROR: T(2): entry\n");
    EXPECT_EQ(echoed('W'), "WARNING: T(2): entry\n");
    EXPECT_EQ(echoed('i'), "");
    // The message catalogue's severity categories: info, warning, error.
    EXPECT_EQ(echoed(88), "");
    EXPECT_EQ(echoed(89), "WARNING: T(2): entry\n");
    EXPECT_EQ(echoed(90), "ERROR: T(2): entry\n");
    DIAG_SetStandardErrorEcho(false);
    EXPECT_EQ(echoed('E'), "");
    DIAG_SetStandardErrorEcho(true);
    EXPECT_EQ(echoed('E'), "ERROR: T(2): entry\n");
    std::string logged = testsupport::ReadFile(dir.file("test.log"));
    // One line for each of the eight calls above, including the one made while the echo was off:
    // the switch affects standard error, not the log.
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 8) << "every entry is logged";
    // 88, 89 and 90 are the character codes of X, Y and Z, the letters that would show if a
    // category were written unmapped.
    for (const char* raw : {" X [", " Y [", " Z ["}) {
        EXPECT_EQ(logged.find(raw), std::string::npos) << "categories 88 to 90 are logged as i, W and E";
    }
}

TEST(DiagControl, SwitchesComeFromTheEnvironmentByName)
{
    // Cleared so that a value inherited from the test run cannot switch on debugging for b, which
    // has no variable of its own set.
    ScopedEnv all("VELMO_DIAG_DEBUG", std::nullopt);
    ScopedEnv debug("TSTA_diagDebug", "2");
    ScopedEnv enter("TSTA_diagTraceEnter", "1");
    DIAG_DiagnosticControl a("TSTA", "TSTA_diagDebug", "TSTA_diagTraceEnter", "TSTA_diagTraceLeave", 0, 0, 0);
    DIAG_DiagnosticControl b("TSTB", "TSTB_diagDebug", "TSTB_diagTraceEnter", "TSTB_diagTraceLeave", 0, 0, 0);
    EXPECT_TRUE(a.isDebugEnabled());
    EXPECT_TRUE(a.isDebugVerbose());
    EXPECT_EQ(a.debugLevel(), 2);
    EXPECT_TRUE(a.isTraceEnterEnabled());
    EXPECT_FALSE(a.isTraceLeaveEnabled());
    EXPECT_FALSE(b.isDebugEnabled());
}

TEST(DiagAssert, ReportsAreLoggedAndReachTheHook)
{
    TempDir dir;
    ScopedEnv file("VELMO_LOG_FILE", dir.file("a.log"));
    // Has to exist before the two failures are reported, or it would miss them. Both calls return,
    // so the test can go on to look at what was recorded.
    testsupport::DiagFailureRecorder recorder;
    DIAG_OnPreconditionFailure(L"index < GetNumSelectedFileIds()", nullptr, L"XTRM_Archiver", 88);
    DIAG_OnAssertFailure(L"x", nullptr, L"F", 1);
    auto reports = recorder.Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].kind, L"Precondition");
    EXPECT_EQ(reports[0].expression, L"index < GetNumSelectedFileIds()");
    EXPECT_EQ(reports[0].file, L"XTRM_Archiver");
    EXPECT_EQ(reports[0].line, 88);
    EXPECT_NE(testsupport::ReadFile(dir.file("a.log")).find("E [" ), std::string::npos);
}

TEST(DiagFunctions, ComputerNameIsTheShortHostNameInCapitals)
{
    RWWString name = DIAG_GetComputerName();
    EXPECT_FALSE(name.isNull());
    EXPECT_EQ(name.first(L'.'), RW_NPOS);
    RWWString upper(name);
    upper.toUpper();
    // Upper-casing a copy changes nothing when the name is already in capitals.
    EXPECT_EQ(name, upper);
    RWWString line = DIAG_PrependPackageAndTime("DBIF", L"connected");
    EXPECT_EQ(line.index(L"DBIF "), 0u);
    // " connected" is 10 characters long, so its first occurrence must be the very end of the
    // line, with the time between it and the package.
    EXPECT_EQ(line.index(L" connected"), line.length() - 10);
}
