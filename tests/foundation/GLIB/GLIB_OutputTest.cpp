/*
 * Tests the reporting function GLIB_Output and its console handler. In-process tests install a
 * handler that copies each report into a global list. The console handler is run through the
 * GLIB_PROBE program in a child process, so that its standard streams can be a terminal, a pipe or
 * a file. The installed handler is process-wide, so a guard object puts the previous one back when
 * its scope ends, also when an assertion leaves the test early.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GLIB/GLIB_FatalException.h"
#include "GLIB/GLIB_Output.h"
#include "testsupport/TestSupport.h"

using testsupport::RunChild;

namespace {

struct Report {
    unsigned type;
    std::wstring message;
    std::string file;
    int line;
};

std::vector<Report> g_reports;

void Record(unsigned type, const wchar_t* message, const char* sourceFile, int line)
{
    // A std::string must not be built from a null pointer, so a missing file is recorded as a
    // marker. The texts are copied and do not depend on the caller's pointers afterwards.
    g_reports.push_back({type, message, sourceFile ? sourceFile : "(null)", line});
}

// Installs the recording handler for a test and puts the previous one back.
class RecordingHandler {
public:
    RecordingHandler() : m_previous(GLIB_SetOutputHandler(Record)) { g_reports.clear(); }
    ~RecordingHandler() { GLIB_SetOutputHandler(m_previous); }

private:
    GLIB_OutputHandler m_previous;
};

const std::string kWarning = "WARNING: x(12): disk low";

}  // namespace

TEST(GLIB_Output, ReportsReachTheInstalledHandlerWithNarrowTextWidened)
{
    RecordingHandler handler;
    // The literal is split because the "e" would otherwise be read as a further hex digit of the
    // escape before it.
    GLIB_Output(GLIB_OutputWarning, "Gr\xC3\xBC\xC3\x9F" "e", "GLIB_File", 12);
    GLIB_Output(GLIB_OutputInfo, L"wide", nullptr, 0);
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[0].type, 3u);
    EXPECT_EQ(g_reports[0].message, L"Gr\u00FC\u00DFe");
    EXPECT_EQ(g_reports[0].file, "GLIB_File");
    EXPECT_EQ(g_reports[0].line, 12);
    EXPECT_EQ(g_reports[1].message, L"wide");
    EXPECT_EQ(g_reports[1].file, "(null)");
}

TEST(GLIB_Output, FatalCallsTheHandlerFirstThenThrows)
{
    RecordingHandler handler;
    try {
        GLIB_Output(GLIB_OutputFatal, L"cannot go on", "f", 1);
        FAIL() << "no exception";
    } catch (const GLIB_FatalException& e) {
        EXPECT_EQ(e.GetMessage(), L"cannot go on");
        // The list already holds the report when the exception arrives, so the handler ran first;
        // its normal return did not stop the throw.
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_EQ(g_reports[0].message, L"cannot go on");
    }
    EXPECT_NO_THROW(GLIB_Output(GLIB_OutputAssert, L"goes on", "f", 2));
}

TEST(GLIB_Output, NullHandlerRestoresTheConsoleHandler)
{
    GLIB_OutputHandler original = GLIB_SetOutputHandler(Record);
    // Holds only if earlier tests have put the console handler back.
    EXPECT_EQ(original, GLIB_ConsoleOutputHandler);
    EXPECT_EQ(GLIB_SetOutputHandler(nullptr), Record);
    EXPECT_EQ(GLIB_GetOutputHandler(), GLIB_ConsoleOutputHandler);
}

TEST(GLIB_Output, TypeNames)
{
    const char* names[] = {"FATAL", "ASSERT", "ERROR", "WARNING", "TRACE", "DEBUG", "INFO", "INFO", "INFO", "INFO"};
    for (unsigned type = 0; type < 10; ++type) {
        EXPECT_STREQ(GLIB_OutputTypeName(type), names[type]) << type;
    }
    // From 6 upwards every number tried is "INFO", including the largest 32-bit one.
    EXPECT_STREQ(GLIB_OutputTypeName(0xFFFFFFFFu), "INFO");
}

TEST(GLIB_ConsoleOutputHandler, RedirectedStandardErrorGetsThePlainLine)
{
    testsupport::TempDir dir;
    std::string file = dir.file("err.txt");
    // On a terminal, so that only standard error is not a console.
    auto result = RunChild({"/bin/sh", "-c", std::string(GLIB_PROBE) + " 3 'disk low' x 12 2>" + file}, {}, true);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(testsupport::ReadFile(file), kWarning + "\n");
    // The terminal is standard output here, and nothing may be written to it as well.
    EXPECT_EQ(result.output, "");

    auto piped = RunChild({GLIB_PROBE, "3", "disk low", "x", "12"});
    EXPECT_EQ(piped.error, kWarning + "\n");
    EXPECT_EQ(piped.output, "");
}

TEST(GLIB_ConsoleOutputHandler, OnATerminalTheLineIsColouredAndTheColoursSetBack)
{
    struct Case {
        const char* type;
        const char* line;
        const char* colour;
    } cases[] = {
        {"3", "WARNING: x(12): disk low", "\x1b[0;93m"},
        {"2", "ERROR: x(12): disk low", "\x1b[0;91m"},
        {"6", "INFO: x(12): disk low", "\x1b[0;92m"},
        {"9", "INFO: x(12): disk low", "\x1b[0;92m"},
        // Grey is the console's start colour, the terminal's own.
        {"5", "DEBUG: x(12): disk low", "\x1b[0m"},
    };
    for (const Case& c : cases) {
        auto result = RunChild({GLIB_PROBE, c.type, "disk low", "x", "12"}, {}, true);
        EXPECT_EQ(result.exitCode, 0);
        // The terminal turns the newline into "\r\n", and the colour is reset only after the line
        // end.
        EXPECT_EQ(result.output, std::string(c.colour) + c.line + "\r\n\x1b[0m") << c.type;
    }
}

TEST(GLIB_ConsoleOutputHandler, RedirectedStandardOutputMeansNoColours)
{
    testsupport::TempDir dir;
    auto result = RunChild({"/bin/sh", "-c", std::string(GLIB_PROBE) + " 3 'disk low' x 12 >" + dir.file("out.txt")},
                           {}, true);
    // Standard error is still the terminal, so the line arrives there, but without colour
    // sequences because standard output is a file.
    EXPECT_EQ(result.output, kWarning + "\r\n");
    EXPECT_EQ(testsupport::ReadFile(dir.file("out.txt")), "");
}

TEST(GLIB_ConsoleOutputHandler, FatalReportIsWrittenBeforeTheThrow)
{
    auto result = RunChild({GLIB_PROBE, "0", "the end", "y", "7"});
    EXPECT_EQ(result.exitCode, 3);
    // The line is complete on standard error even though a fatal report ends in a throw.
    EXPECT_EQ(result.error, "FATAL: y(7): the end\n");
}
