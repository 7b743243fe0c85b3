#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "testsupport/TestSupport.h"

namespace {

TEST(VelmoFakeCoordinator, PrintsItsPortAndServesCommands)
{
    testsupport::ChildResult result = testsupport::RunChildWithInput(
        {FAKE_COORDINATOR, "--task", "0:/jobs/a.pdf", "--task", "1:/jobs/b.pdf"}, "task 0 /jobs/c.pdf\nqueue\nquit\n");
    EXPECT_EQ(result.exitCode, 0) << result.error;
    std::istringstream lines(result.output);
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    nlohmann::json port = nlohmann::json::parse(first);
    EXPECT_GT(port["port"].get<int>(), 0);
    EXPECT_EQ(nlohmann::json::parse(second), nlohmann::json::parse(R"({"queue":[1,2,3]})"));
}

TEST(VelmoFakeCoordinator, RefusesABadCommandLine)
{
    for (const char* option : {"--task", "--status", "--frobnicate"}) {
        testsupport::ChildResult result = testsupport::RunChildWithInput({FAKE_COORDINATOR, option, "x"}, "quit\n");
        EXPECT_EQ(result.exitCode, 2) << option;
        EXPECT_NE(result.error.find("usage: velmo-fake-coordinator"), std::string::npos) << result.error;
    }
}

}  // namespace
