// One process at a time runs the medium factory: a second one stops at
// start-up, and any end of the first, even SIGKILL, lets a new one start.
#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/Await.h"
#include "testsupport/TestSupport.h"

namespace {

// Runs the factory probe as separate processes that share one log and one registry file, to show
// that a second process cannot start the factory while a first holds it. The first signals through
// a file that it has started, and the test waits for that file before it starts the second.
std::map<std::string, std::string> Environment(const testsupport::TempDir& dir)
{
    return {{"VELMO_LOG_FILE", dir.file("probe.log")}, {"VELMO_REGISTRY", dir.file("registry.db")}};
}

bool AwaitFile(const std::string& path)
{
    return testsupport::AwaitCondition([&] { return std::filesystem::exists(path); }, 20000);
}

TEST(MediumFactorySingleProcess, ASecondProcessStopsAndTheGuardGoesWithTheFirst)
{
    testsupport::TempDir dir;
    const auto environment = Environment(dir);
    testsupport::StartedChild first({AMDM_FACTORY_PROBE, "hold", dir.file("holding")}, environment);
    ASSERT_TRUE(AwaitFile(dir.file("holding")));

    const testsupport::ChildResult second = testsupport::RunChild({AMDM_FACTORY_PROBE, "once"}, environment);
    EXPECT_NE(second.exitCode, 0);
    // The probe prints this word only after Initialize returns, so its absence shows that start-up
    // itself stopped.
    EXPECT_EQ(second.output.find("started"), std::string::npos);
    EXPECT_NE(testsupport::ReadFile(dir.file("probe.log"))
                  .find("Named event already exists. Some other process is trying to use the factory. Event name = "
                        "Velmo_AMDM_MediumFactory_lock Error = 183"),
              std::string::npos);

    first.Kill();
    // The killed process must be gone before the third one starts.
    first.Wait();
    const testsupport::ChildResult third = testsupport::RunChild({AMDM_FACTORY_PROBE, "once"}, environment);
    EXPECT_EQ(third.exitCode, 0) << third.error;
    EXPECT_EQ(third.output, "started\n");
}

}  // namespace
