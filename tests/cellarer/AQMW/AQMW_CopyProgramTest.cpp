// The logical copy in the archive program: what a start does with the
// workspaces that copies of an earlier run left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "CellarerProgram.h"

namespace {

using namespace aqmwtest;
namespace fs = std::filesystem;

constexpr const wchar_t* kWorkspaces = L"Software\\Vesk\\Velmo\\7.1\\Default\\Archiver\\CopyWorkspaces";

TEST_F(CellarerProgram, TheStartRemovesTheWorkspacesOfCopiesThatNeverFinished)
{
    // Two copies crashed with files in their workspaces; a third folder of
    // the same place belongs to nothing the registry names and stays.
    std::vector<std::string> crashed{m_root.file("temp/41"), m_root.file("temp/42")};
    for (const std::string& folder : crashed) {
        fs::create_directories(folder + "/archive");
        std::ofstream(folder + "/archive/17") << "restored data";
        RegistryTestStore::SetNumber(kWorkspaces, PlatformUtf8ToWide(folder).c_str(), 0);
    }
    fs::create_directories(m_root.file("temp/43"));
    AddDiskMedium();

    testsupport::ChildResult result = RunToEnd();
    EXPECT_EQ(result.exitCode, 0) << result.output << result.error << Log();
    for (const std::string& folder : crashed) {
        EXPECT_FALSE(fs::exists(folder)) << folder;
    }
    EXPECT_TRUE(fs::exists(m_root.file("temp/43")));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kWorkspaces, 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD values = 99;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(key);
    EXPECT_EQ(values, 0u);
    EXPECT_TRUE(InOrder(Log(), {"Cleaning up for 2 failed copy-tape tasks.",
                                "Cleaning up for failed copy-tape task. Temp-work-space = " + crashed[0],
                                "Cleaning up for failed copy-tape task. Temp-work-space = " + crashed[1]}));
}

}  // namespace
