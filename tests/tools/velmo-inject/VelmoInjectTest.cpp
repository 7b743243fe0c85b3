/*
 * Runs velmo-inject as a child process, one process for each command, and checks its exit code and
 * what it prints. The commands of a test share nothing but the directory given as VELMO_ROOT, so a
 * table made by one command is there for the next and out of other tests' reach. A table has to be
 * created before set, show or remove can succeed. One test goes through refused commands, first
 * without and then with a table; the other follows a table from create to remove.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/TestSupport.h"

namespace {

class VelmoInject : public ::testing::Test {
protected:
    // Takes the arguments by value because the program's own path has to be put in front of them.
    testsupport::ChildResult Run(std::vector<std::string> args) const
    {
        args.insert(args.begin(), VELMO_INJECT);
        return testsupport::RunChild(args, {{"VELMO_ROOT", m_root.path()}});
    }

    testsupport::TempDir m_root;
};

TEST_F(VelmoInject, ACommandThatCannotBeDoneFailsWithOneLine)
{
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string error;  // the start of the one line; the usage follows it for exit code 2
    };
    const Case withoutTable[] = {
        {{"show"}, 1, "velmo-inject: there is no table"},
        {{"set", "TAPE0", "--read", "1,1"}, 1, "velmo-inject: there is no table"},
        {{"remove"}, 1, "velmo-inject: there is no table"},
        {{"create", "0"}, 1, "velmo-inject: the number of entries must be a number from 1 to 100000: '0'"},
        {{"create"}, 2, "velmo-inject: create takes the number of entries\nusage: "},
        {{"frob"}, 2, "velmo-inject: unknown command frob\nusage: "},
    };
    // These run in turn against one table whose single entry is TAPE0 with only delay point 1
    // enabled. So TAPE1 finds no free entry, and holding point 2 is refused although 2 is within 0
    // to 3.
    const Case withTable[] = {
        {{"create", "1"}, 1, "velmo-inject: a table exists already"},
        {{"set", "TAPE0", "--read", "-1,5"}, 1, "velmo-inject: --read frequency must be a number from 0 to 20000"},
        {{"set", "TAPE0", "--write", "5"}, 1, "velmo-inject: --write takes FREQUENCY,MAXIMUM: '5'"},
        {{"set", "TAPE0", "--delay", "4"}, 1, "velmo-inject: a delay point must be a number from 0 to 3: '4'"},
        {{"set", "A_NAME_OF_17_CHAR"}, 1, "velmo-inject: a device name has 1 to 16 characters"},
        {{"set", "TAPE0", "--colour"}, 2, "velmo-inject: unknown option --colour\nusage: "},
        {{"set", "TAPE1"}, 1, "velmo-inject: no free entry is left for TAPE1"},
        {{"hold", "TAPE9", "1"}, 1, "velmo-inject: no entry is named TAPE9"},
        {{"hold", "TAPE0", "2"}, 1, "velmo-inject: delay point 2 of TAPE0 is not enabled"},
        {{"wait", "TAPE0", "1", "--timeout", "0"}, 1, "velmo-inject: no program came to point 1 of TAPE0 within 0 s"},
    };
    for (const Case& c : withoutTable) {
        SCOPED_TRACE(c.args[0]);
        testsupport::ChildResult result = Run(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode);
        // rfind from position 0 can match only at the start, so this compares a prefix.
        EXPECT_EQ(result.error.rfind(c.error, 0), 0u) << result.error;
        if (c.exitCode == 1) {
            // The first line break is also the last character, so there is exactly one line.
            EXPECT_EQ(result.error.find('\n'), result.error.size() - 1) << result.error;
        }
    }
    ASSERT_EQ(Run({"create", "1"}).exitCode, 0);
    ASSERT_EQ(Run({"set", "TAPE0", "--delay", "1"}).exitCode, 0);
    for (const Case& c : withTable) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        testsupport::ChildResult result = Run(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.error.rfind(c.error, 0), 0u) << result.error;
    }
}

TEST_F(VelmoInject, ShowListsEntriesAndSetReplacesAnEntryWhole)
{
    ASSERT_EQ(Run({"create", "2"}).exitCode, 0);
    ASSERT_EQ(Run({"set", "TAPE0", "--read", "10,5", "--delay", "0", "3"}).exitCode, 0);
    // This set names no read and no delay points, so those of the line before must be gone
    // afterwards; a frequency of 0 is shown as off.
    ASSERT_EQ(Run({"set", "tape0", "--disk-write", "0,7"}).exitCode, 0);  // the same entry
    testsupport::ChildResult shown = Run({"show"});
    ASSERT_EQ(shown.exitCode, 0) << shown.error;
    EXPECT_EQ(shown.output, "table of 2 entries\n"
                            "0 \"TAPE0\" state 0\n  delay points: none\n  read: off\n  write: off\n  disk-read: off\n"
                            "  disk-write: off\n"
                            "1 \"\" state 0\n  delay points: none\n  read: off\n  write: off\n  disk-read: off\n"
                            "  disk-write: off\n");
    ASSERT_EQ(Run({"set", "TAPE0", "--write", "20,3", "--delay", "2"}).exitCode, 0);
    shown = Run({"show"});
    EXPECT_NE(shown.output.find("  delay points: 2 (0_2)\n  read: off\n  write: frequency 20, maximum 3, injected 0"),
              std::string::npos)
        << shown.output;
    ASSERT_EQ(Run({"remove"}).exitCode, 0);
    EXPECT_EQ(Run({"show"}).exitCode, 1);
}

}  // namespace
