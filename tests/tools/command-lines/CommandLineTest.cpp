// Every operator tool, both programs and the set-up and demo scripts answer
// their command line alike: "--help" and "-h" print the usage on standard
// output and exit with 0; an unknown option prints its name and the usage
// on standard error and exits with 2. The product root is the test's own,
// and a usage answer leaves it as it was: no registry store, no log.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/TestSupport.h"

namespace {

struct Program {
    const char* path;
    const char* usage;  // how the usage's first line starts
};

const Program kPrograms[] = {
    {VELMO_CATALOGUE, "usage: velmo-catalogue "},
    {VELMO_FAKE_COORDINATOR, "usage: velmo-fake-coordinator "},
    {VELMO_INJECT, "usage: velmo-inject "},
    {VELMO_PEERS, "usage: velmo-peers "},
    {VELMO_REG, "usage: velmo-reg "},
    {VELMO_RSM, "usage: velmo-rsm "},
    {VELMO_TICKET, "usage: velmo-ticket "},
    {CELLARER, "Usage: " CELLARER " -s "},
    {GLEANER, "Usage: " GLEANER " -s "},
    {SETUP_SCRIPT, "usage:\n  scripts/setup-product.sh "},
    {DEMO_SCRIPT, "usage: demo.py "},
};

class CommandLine : public ::testing::Test {
protected:
    testsupport::ChildResult Run(const Program& program, const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> argv = {program.path};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // No shared library can be loaded: a usage answer needs none (a
        // failed load would be logged).
        return testsupport::RunChild(argv, {{"VELMO_ROOT", m_root.path()},
                                            {"VELMO_LOG_FILE", m_root.file("log")},
                                            {"VELMO_LIBRARY_PATH", m_root.file("no-libraries")}});
    }

    // What the product root holds, by name.
    std::vector<std::string> RootEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_root.path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    testsupport::TempDir m_root;
};

TEST_F(CommandLine, HelpPrintsTheUsageOnStandardOutput)
{
    for (const Program& program : kPrograms) {
        for (const char* help : {"--help", "-h"}) {
            SCOPED_TRACE(std::string(program.path) + " " + help);
            const testsupport::ChildResult result = Run(program, {help});
            EXPECT_EQ(result.exitCode, 0);
            EXPECT_EQ(result.output.rfind(program.usage, 0), 0u) << result.output;
            EXPECT_EQ(result.error, "");
            EXPECT_EQ(RootEntries(), std::vector<std::string>{}) << "a usage answer touches nothing";
        }
    }
}

TEST_F(CommandLine, AnUnknownOptionIsNamedWithTheUsageOnStandardError)
{
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.path);
        const testsupport::ChildResult result = Run(program, {"--frobnicate"});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.error.find("--frobnicate"), std::string::npos) << result.error;
        EXPECT_NE(result.error.find(program.usage), std::string::npos) << result.error;
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(RootEntries(), std::vector<std::string>{}) << "a usage answer touches nothing";
    }
}

// The programs: a coordinator's command line has five arguments, the port
// a number from 1 to 65535 and the communication id a whole number; a
// stand-alone one starts with "-s"; anything else is a usage error before
// the program reads its settings.
TEST_F(CommandLine, TheProgramsRefuseCommandLinesOfNeitherForm)
{
    const struct {
        std::vector<std::string> arguments;
        const char* reason;
    } cases[] = {
        {{}, "no arguments"},
        {{"127.0.0.1", "4711", "3", "NONE"}, "4 arguments: the coordinator's command line has five"},
        {{"-s", "job.pdf"}, "-s takes a job ticket and a service"},
        {{"127.0.0.1", "port", "3", "NONE", "-"}, "the coordinator's port 'port' is not a number from 1 to 65535"},
        {{"127.0.0.1", "4711x", "3", "NONE", "-"}, "the coordinator's port '4711x' is not a number from 1 to 65535"},
        {{"127.0.0.1", "0", "3", "NONE", "-"}, "the coordinator's port '0' is not a number from 1 to 65535"},
        {{"127.0.0.1", "65536", "3", "NONE", "-"}, "the coordinator's port '65536' is not a number from 1 to 65535"},
        {{"127.0.0.1", "4711", "three", "NONE", "-"}, "the communication id 'three' is not a whole number"},
    };
    for (const Program& program : {kPrograms[7], kPrograms[8]}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(program.path) + " " + c.reason);
            const testsupport::ChildResult result = Run(program, c.arguments);
            EXPECT_EQ(result.exitCode, 2);
            EXPECT_EQ(result.error.rfind(std::string(program.path) + ": " + c.reason, 0), 0u) << result.error;
            EXPECT_NE(result.error.find(" HOST PORT COMMID SUBKEY|NONE :restart|-"), std::string::npos);
            EXPECT_EQ(result.output, "") << "no start banner: the start never began";
            EXPECT_EQ(RootEntries(), std::vector<std::string>{});
        }
    }
}

}  // namespace
