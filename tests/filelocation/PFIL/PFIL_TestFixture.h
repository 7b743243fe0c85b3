#pragma once
// What the file-location tests share: a registry store of the test's own
// with the product's home directory, the host files in its etc folder, a
// share table (in memory or the registry's) and scratch folders.
//
// The server registry of the module keeps every server it meets for the
// life of the process: each test names servers of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shares/ShareRegistry.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32PathMap.h"

namespace pfiltest {

inline const wchar_t* const kSystemSettings = L"Software\\Vesk\\Velmo\\Settings\\Default\\SYSTEM";
inline const std::string kShareTable = "HKLM\\Software\\Vesk\\Velmo\\Platform";

// The home directory of this process: the host files' path is made once
// per process, so every test of a process shares it and writes its own
// files there.
inline const std::string& Home()
{
    static testsupport::TempDir home;
    return home.path();
}

// Runs the registry tool on the test's store.
inline void Reg(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{VELMO_REG};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    testsupport::ChildResult result = testsupport::RunChild(argv);
    ASSERT_EQ(result.exitCode, 0) << result.error;
}

class Fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegistryTestStore::SetText(kSystemSettings, L"HomeDirectory", PlatformUtf8ToWide(Home()));
        std::filesystem::create_directories(Home() + "/etc");
        std::filesystem::remove(Home() + "/etc/sfmhosts");
        std::filesystem::remove(Home() + "/etc/otherhosts");
        m_previousTable = PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>());
    }
    void TearDown() override { PlatformSetShareTable(m_previousTable); }

    static void WriteHostFile(const char* name, const std::wstring& text)
    {
        testsupport::WriteFile(Home() + "/etc/" + name, PlatformWideToUtf8(text));
    }
    static void WriteHostFileBytes(const char* name, const std::string& bytes)
    {
        testsupport::WriteFile(Home() + "/etc/" + name, bytes);
    }
    static void Install(PlatformShareTableData data)
    {
        PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(std::move(data)));
    }
    static void InstallRegistryTable() { PlatformSetShareTable(std::make_shared<PlatformRegistryShareTable>()); }

    // A scratch folder (created) and its Linux path.
    std::string Folder(const std::string& relative) const
    {
        std::string path = m_dir.file(relative);
        std::filesystem::create_directories(path);
        return path;
    }
    std::string File(const std::string& relative, const std::string& content = "x") const
    {
        std::string path = m_dir.file(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        testsupport::WriteFile(path, content);
        return path;
    }

    RegistryTestStore m_store;
    testsupport::TempDir m_dir;
    std::shared_ptr<PlatformShareTable> m_previousTable;
};

}  // namespace pfiltest
