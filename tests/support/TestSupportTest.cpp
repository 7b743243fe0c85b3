// The test support's scratch folders: a test process leaves none behind,
// also where a death test's child ended without the destructors of the
// folders it made.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/TestSupport.h"

namespace {

// Run alone by the test below, in a test process of its own.
class ScratchOfDeathTests : public testing::Test {
protected:
    // Made again by a threadsafe death test's child, which runs the test
    // from its start.
    testsupport::TempDir m_dir;
};

TEST_F(ScratchOfDeathTests, EachStylesChildMakesAFolderAndEnds)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    testsupport::WriteFile(m_dir.file("parent"), "made by the test process");
    for (const char* childStyle : {"threadsafe", "fast"}) {
        GTEST_FLAG_SET(death_test_style, childStyle);
        EXPECT_EXIT(
            {
                testsupport::TempDir child;
                testsupport::WriteFile(child.file("child"), "made by the death test's child");
                std::exit(0);
            },
            testing::ExitedWithCode(0), "")
            << childStyle;
    }
    GTEST_FLAG_SET(death_test_style, style);
}

// The test process above, with a temporary folder of its own: once it
// ended, the folder holds nothing.
TEST(TempDir, ATestProcessLeavesNoFolderOfItsDeathTestsChildrenBehind)
{
    testsupport::TempDir temporary;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // A test process of its own, not a child of this one.
    const testsupport::ChildResult run =
        testsupport::RunChild({self, "--gtest_filter=ScratchOfDeathTests.*"},
                              {{"TMPDIR", temporary.path()}, {testsupport::kChildScratchVariable, ""}});
    ASSERT_EQ(run.exitCode, 0) << run.output << run.error;
    ASSERT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temporary.path())) {
        left.push_back(entry.path().string());
    }
    EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
}

}  // namespace
