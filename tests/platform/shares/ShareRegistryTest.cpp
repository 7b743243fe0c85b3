#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "registry/Registry.h"
#include "testsupport/TestSupport.h"
#include "shares/ShareRegistry.h"
#include "win32/Windows.h"

namespace {

void Reg(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{VELMO_REG};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    testsupport::ChildResult result = testsupport::RunChild(argv);
    ASSERT_EQ(result.exitCode, 0) << result.error;
}

std::string Host()
{
    WCHAR name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    GetComputerNameW(name, &size);
    return PlatformWideToUtf8(name);
}

const std::string kRoot = "HKLM\\Software\\Vesk\\Velmo\\Platform";

// The registry's table for the test, the previous one back afterwards, and
// the table's key removed.
class RegistryTableFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, PlatformShareTableKey);
        m_previous = PlatformSetShareTable(std::make_shared<PlatformRegistryShareTable>());
    }
    void TearDown() override
    {
        PlatformSetShareTable(m_previous);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, PlatformShareTableKey);
    }

    std::string Mapped(const std::string& path, DWORD* error = nullptr)
    {
        PlatformMappedPath mapped;
        DWORD status = PlatformMapPath(PlatformUtf8ToWide(path).c_str(), mapped);
        if (error != nullptr) {
            *error = status;
        }
        return status == 0 ? mapped.path : std::string();
    }

    testsupport::TempDir m_dir;
    // A registry store of the test's own (velmo-reg inherits it).
    testsupport::ScopedEnv m_registry{"VELMO_REGISTRY", m_dir.file("registry.db")};
    std::shared_ptr<PlatformShareTable> m_previous;
};

}  // namespace

TEST_F(RegistryTableFixture, OperatorsEditTheShareTableWithTheRegistryTool)
{
    DWORD error = 0;
    EXPECT_EQ(Mapped("\\\\" + Host() + "\\data\\x", &error), "");
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_BAD_NET_NAME));

    Reg({"set", kRoot + "\\Shares", "DATA", "sz", m_dir.file("data")});
    Reg({"set", kRoot + "\\Servers\\Filer", "jobs", "sz", m_dir.file("mnt")});
    Reg({"set", kRoot + "\\Drives", "d:", "sz", m_dir.file("d")});
    Reg({"set", kRoot + "\\Drives", "E", "sz", m_dir.file("e")});
    Reg({"set", kRoot + "\\Devices", "Tape1", "sz", "/dev/nst3"});
    Reg({"set", kRoot, "Workgroup", "sz", "PREPRESS"});
    Reg({"set", kRoot + "\\Shares", "Counter", "dword", "3"});
    // A share whose folder is missing is down (ERROR_BAD_NETPATH).
    for (const char* folder : {"data", "mnt", "moved"}) {
        std::filesystem::create_directories(m_dir.file(folder));
    }

    EXPECT_EQ(Mapped("\\\\" + Host() + "\\data\\x\\y.txt"), m_dir.file("data/x/y.txt"));
    EXPECT_EQ(Mapped("\\\\FILER\\Jobs\\j"), m_dir.file("mnt/j"));
    EXPECT_EQ(Mapped("D:\\a"), m_dir.file("d/a"));
    EXPECT_EQ(Mapped("e:\\a"), m_dir.file("e/a"));
    EXPECT_EQ(Mapped("\\\\.\\TAPE1"), "/dev/nst3");
    EXPECT_EQ(Mapped("\\\\" + Host() + "\\counter\\x", &error), "");
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_BAD_NET_NAME));
    PlatformShareTableData data;
    ASSERT_EQ(PlatformReadShareTable(data), 0u);
    EXPECT_EQ(data.domain, L"PREPRESS");

    // A change counts from the next call: a share moved elsewhere, then gone.
    Reg({"set", kRoot + "\\Shares", "DATA", "sz", m_dir.file("moved")});
    EXPECT_EQ(Mapped("\\\\" + Host() + "\\data\\x\\y.txt"), m_dir.file("moved/x/y.txt"));
    Reg({"delete", kRoot + "\\Shares", "DATA"});
    EXPECT_EQ(Mapped("\\\\" + Host() + "\\data\\x", &error), "");
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_BAD_NET_NAME));
}

TEST_F(RegistryTableFixture, ServersCarrySharePathsForkKindsAndTheirMacintoshService)
{
    Reg({"set", kRoot + "\\Servers\\S", "JobsOnA", "sz", m_dir.file("jobs")});
    Reg({"set", kRoot + "\\Servers\\S\\SharePaths", "jobsona", "sz", "D:\\Jobs"});
    Reg({"set", kRoot + "\\Servers\\S\\ForkKinds", "JobsOnA", "dword", "2"});
    Reg({"set", kRoot + "\\Servers\\S\\ForkKinds", "Wrong", "sz", "3"});
    Reg({"set", kRoot + "\\Servers\\S\\MountPoints", "JobsOnA", "dword", "1"});
    Reg({"set", kRoot + "\\Servers\\S\\MountPoints", "Other", "dword", "0"});
    Reg({"set", kRoot + "\\Servers\\S\\MountPoints", "Text", "sz", "1"});
    Reg({"set", kRoot + "\\Servers\\S\\Macintosh", "Name", "sz", "Mac Server"});
    Reg({"set", kRoot + "\\Servers\\S\\Macintosh", "Zone", "sz", "Zone A"});
    Reg({"set", kRoot + "\\Servers\\S\\Macintosh\\Volumes", "Vol B", "sz", "D:\\Jobs\\B"});
    Reg({"set", kRoot + "\\Servers\\S\\Macintosh\\Volumes", "Vol A", "sz", "D:\\Jobs\\A"});
    Reg({"set", kRoot + "\\Servers\\Plain", "x", "sz", m_dir.file("x")});
    // This computer's share paths are always its Linux folders.
    Reg({"set", kRoot + "\\Shares", "Local", "sz", m_dir.file("local")});
    Reg({"set", kRoot + "\\SharePaths", "Local", "sz", "E:\\Ignored"});
    Reg({"set", kRoot + "\\ForkKinds", "Local", "dword", "3"});
    Reg({"set", kRoot + "\\Macintosh", "Name", "sz", "Here"});

    PlatformShareTableData data;
    ASSERT_EQ(PlatformReadShareTable(data), 0u);
    const PlatformServerDetails* s = PlatformDetailsOfServer(data, L"s");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->sharePaths, (std::map<std::wstring, std::wstring>{{L"JOBSONA", L"D:\\Jobs"}}));
    EXPECT_EQ(s->forkKinds, (std::map<std::wstring, DWORD>{{L"JOBSONA", 2}}));
    EXPECT_EQ(s->mountPoints, (std::set<std::wstring>{L"JOBSONA"})) << "0 and texts mark nothing";
    ASSERT_TRUE(s->macintosh.has_value());
    EXPECT_EQ(s->macintosh->name, L"Mac Server");
    EXPECT_EQ(s->macintosh->zone, L"Zone A");
    ASSERT_EQ(s->macintosh->volumes.size(), 2u);
    EXPECT_EQ(s->macintosh->volumes[0].name, L"Vol B");
    EXPECT_EQ(s->macintosh->volumes[1].path, L"D:\\Jobs\\A");

    const PlatformServerDetails* plain = PlatformDetailsOfServer(data, L"PLAIN");
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->macintosh.has_value());
    EXPECT_EQ(PlatformDetailsOfServer(data, L"nowhere"), nullptr);

    const PlatformServerDetails* local = PlatformDetailsOfServer(data, PlatformUtf8ToWide(Host()));
    ASSERT_NE(local, nullptr);
    EXPECT_TRUE(local->sharePaths.empty());
    EXPECT_EQ(local->forkKinds.at(L"LOCAL"), 3u);
    ASSERT_TRUE(local->macintosh.has_value());
    EXPECT_EQ(local->macintosh->name, L"Here");
    EXPECT_EQ(local->macintosh->zone, L"");
    EXPECT_EQ(PlatformDetailsOfServer(data, L"localhost"), local);
}

// Linking the library is all a program does to get the registry's table.
TEST(ShareRegistryDefault, ProgramsThatLinkTheLibraryUseTheRegistrysTable)
{
    std::shared_ptr<PlatformShareTable> installed = PlatformSetShareTable(nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<PlatformRegistryShareTable>(installed), nullptr);
    PlatformSetShareTable(installed);
}
