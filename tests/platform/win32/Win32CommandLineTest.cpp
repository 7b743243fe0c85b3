/*
 * Checks the command line text rebuilt from the argument vector, in a child process for the
 * quoting and in the test process itself for the narrow and wide forms.
 */
#include <gtest/gtest.h>

#include <string>

#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32CommandLine.h"

TEST(Win32CommandLine, ArgumentsAreJoinedAndQuotedAsTheRunTimeParsesThem)
{
    // Quotes appear around an empty argument and around one with a space, tab or quote.
    // Backslashes double only before a quote, including the closing one: the single backslash in
    // back\"quote becomes two, and a third escapes the quote.
    struct Case {
        std::string argument;
        std::string shown;
    } cases[] = {
        {"-VESKconfig", "-VESKconfig"},
        {"plain\\path\\", "plain\\path\\"},
        {"two words", "\"two words\""},
        {"", "\"\""},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\\"quote", "\"back\\\\\\\"quote\""},
        {"end slash\\", "\"end slash\\\\\""},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    std::vector<std::string> argv{COMMAND_LINE_PROBE};
    // The program path is expected unquoted, so it must contain no space or quote.
    std::string expected = COMMAND_LINE_PROBE;
    for (const Case& c : cases) {
        argv.push_back(c.argument);
        expected += " " + c.shown;
    }
    testsupport::ChildResult result = testsupport::RunChild(argv);
    ASSERT_EQ(result.exitCode, 0) << result.error;
    EXPECT_EQ(result.output, expected);
}

TEST(Win32CommandLine, TheWideFormIsTheSameTextAndStaysPut)
{
    LPWSTR wide = GetCommandLineW();
    EXPECT_EQ(PlatformWideToUtf8(wide), std::string(GetCommandLineA()));
    // Compares pointers, not text: a repeated call must hand out the same buffer.
    EXPECT_EQ(GetCommandLineW(), wide);
    EXPECT_NE(std::string(GetCommandLineA()).find("win32_tests"), std::string::npos);
}
