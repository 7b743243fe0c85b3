// The pool names of a purge ticket, and the call of the archive-extension
// script: whatever a folder's path holds, the shell on the front end runs
// the script with that path as its one argument and nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <list>
#include <string>
#include <vector>

#include "PQMW/PQMW_ArchiveExtension.h"
#include "PQMW/PQMW_Messages.h"
#include "PQMW/PQMW_PurgeQMW.h"
#include "testsupport/MessageTableCheck.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Process.h"

namespace {

TEST(PQMW_Pools, PrefixesGoAndOnlyNeighbouringRepeatsCollapse)
{
    struct Case {
        std::vector<std::wstring> given;
        std::vector<std::wstring> normalized;
        std::wstring text;
    };
    const Case cases[] = {
        {{}, {}, L"[]"},
        {{L"raw:A", L"mtf:A", L"B"}, {L"A", L"B"}, L"[A, B]"},
        {{L"A", L"B", L"A"}, {L"A", L"B", L"A"}, L"[A, B, A]"},
        {{L"RAW:A", L"raw:", L"mtf:raw:B"}, {L"RAW:A", L"", L"raw:B"}, L"[RAW:A, , raw:B]"},
        {{L"A", L"A", L"A"}, {L"A"}, L"[A]"},
    };
    for (const Case& c : cases) {
        std::vector<std::wstring> names = c.given;
        PQMW_NormalizePoolNames(names);
        EXPECT_EQ(names, c.normalized);
        EXPECT_EQ(PQMW_FormatList(names), c.text);
        // A linked list gives the same text.
        EXPECT_EQ(PQMW_FormatList(std::list<std::wstring>(names.begin(), names.end())), c.text);
    }
}

TEST(PQMW_Messages, TheProgramsOwnCodes)
{
    testsupport::ExpectMessageTable(PQMW_Messages(), "PQMW_MSG_", 1030000, 1030999);
    EXPECT_EQ(PQMW_MSG_SERVICE_REFUSED_TASK, 1030511);
}

// The remote shell's part, played by a POSIX shell here: the command line
// rsh hands over, with the script replaced by one that prints each
// argument on a line of its own.
std::string RunAsFrontEnd(const std::string& remoteLine, const std::string& dir)
{
    const std::string prefix = "\"\"/tobrin/version/scripts/add_arch_ext.sh ";
    EXPECT_EQ(remoteLine.rfind(prefix, 0), 0u) << remoteLine;
    const std::string printer = dir + "/args.sh";
    testsupport::WriteFile(printer, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
    std::filesystem::permissions(printer, std::filesystem::perms::owner_all);
    const std::string line = "\"\"" + printer + " " + remoteLine.substr(prefix.size());
    return testsupport::RunChild({"/bin/sh", "-c", line}, {{"PWD", dir}}).output;
}

TEST(PQMW_ArchiveExtension, NoTextOfThePathChangesWhatTheFrontEndRuns)
{
    testsupport::TempDir dir;
    const std::string marker = dir.file("pwned");
    const std::wstring paths[] = {
        L"/jobs/Job 1",
        L"/jobs/it's; touch " + PlatformUtf8ToWide(marker),
        L"/jobs/$(touch " + PlatformUtf8ToWide(marker) + L")`touch x`",
        L"/jobs/a\"b\\c'\n|&>x *",
        L"/jobs/Jöb ünïcode",
    };
    for (const std::wstring& path : paths) {
        SCOPED_TRACE(PlatformWideToUtf8(path));
        std::string script;
        std::vector<std::string> arguments;
        ASSERT_TRUE(PQMW_BuildArchiveExtensionCall(L"fe01.example", path, script, arguments));
        ASSERT_EQ(arguments.size(), 5u);
        EXPECT_EQ(std::vector<std::string>(arguments.begin(), arguments.begin() + 4),
                  (std::vector<std::string>{"rsh", "fe01.example", "-l", "tobroot"}));
        EXPECT_EQ(arguments[4], "\"\"" + script);
        EXPECT_EQ(RunAsFrontEnd(arguments[4], dir.path()), "[" + PlatformWideToUtf8(path) + "]\n");
        EXPECT_FALSE(std::filesystem::exists(marker));
    }
    // A server name that is not a plain host name (an option, a second
    // word) is refused: rsh would read it as something else.
    std::string script;
    std::vector<std::string> arguments;
    for (const std::wstring server : {L"", L"-oProxyCommand=x", L"fe01 -l root", L"fe01;id"}) {
        EXPECT_FALSE(PQMW_BuildArchiveExtensionCall(server, L"/jobs/J", script, arguments));
    }
}

TEST(PQMW_ArchiveExtension, TheCallRunsWithoutALocalShell)
{
    // Arguments reach the program as they are: a local shell would split
    // the second one and run the command after ';'.
    testsupport::TempDir dir;
    const std::string marker = dir.file("pwned");
    const std::string out = dir.file("out");
    const int status = PlatformRunProgram(
        {"/bin/sh", "-c", "printf '%s|' \"$@\" > " + out, "sh", "a b; touch " + marker, "$(touch " + marker + ")"});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(testsupport::ReadFile(out), "a b; touch " + marker + "|$(touch " + marker + ")|");
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(PlatformRunProgram({"/bin/sh", "-c", "exit 7"}), 7);
    EXPECT_EQ(PlatformRunProgram({dir.file("no-such-program")}), -1);
}

}  // namespace
