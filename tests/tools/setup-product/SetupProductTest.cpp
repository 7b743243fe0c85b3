#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "CNFG/CNFG_ConfigParamAccess.h"
#include "CNFG/CNFG_GetDirectoryFunctions.h"
#include "HPRP/HPRP_CatalogImpl.h"
#include "registry/Registry.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"

namespace {

std::wstring Text(const wchar_t* path, const wchar_t* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return L"<no key>";
    }
    WCHAR buffer[512] = {};
    DWORD size = sizeof(buffer);
    DWORD type = 0;
    LONG result = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? std::wstring(buffer) : L"<no value>";
}

std::wstring Windows(const std::string& path)
{
    std::wstring wide = PlatformUtf8ToWide(path);
    for (wchar_t& c : wide) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return wide;
}

TEST(SetupProduct, WritesTheValuesTheProgramsRead)
{
    testsupport::TempDir dir;
    std::string root = dir.file("product");
    testsupport::ChildResult result =
        testsupport::RunChild({SETUP_SCRIPT, "--root", root, "--release", "7.1", "--node", "NODE1", "--reg", VELMO_REG},
                              {{"VELMO_REGISTRY", ""}});
    ASSERT_EQ(result.exitCode, 0) << result.error;
    struct stat info {};
    EXPECT_EQ(::stat((root + "/store").c_str(), &info), 0);

    testsupport::ScopedEnv store("VELMO_REGISTRY", root + "/registry.db");
    EXPECT_EQ(Text(L"Software\\Vesk\\Velmo", L"CurrentRelease"), L"7.1");
    EXPECT_EQ(Text(L"Software\\Vesk\\Velmo\\Settings\\Default\\SYSTEM", L"PrimaryNodeName"), L"NODE1");
    EXPECT_EQ(Text(L"Software\\Vesk\\Velmo\\Settings\\Default\\TORB", L"NameServiceObjectKey"), L"NameService");
    EXPECT_EQ(CNFG_GetZadezevOrozevazi(nullptr).std(), Windows(root + "/store"));
    EXPECT_EQ(CNFG_GetHomeDirectory().std(), Windows(root));
    // The message catalogue is found through the home folder's Windows form.
    EXPECT_EQ(testsupport::ReadFile(root + "/etc/HLOG.properties"), testsupport::ReadFile(SHIPPED_CATALOG));
    int32_t severity = -1;
    RWWString text;
    EXPECT_TRUE(HPRP_LookupDetail(severity, text, 1051006));
}

TEST(SetupProduct, RefusesNamesThatLeaveTheirKey)
{
    testsupport::TempDir dir;
    for (const char* option : {"--release", "--config"}) {
        testsupport::ChildResult result = testsupport::RunChild(
            {SETUP_SCRIPT, "--root", dir.file("p"), option, "..\\x", "--reg", VELMO_REG}, {{"VELMO_REGISTRY", ""}});
        EXPECT_EQ(result.exitCode, 2) << option;
        EXPECT_NE(result.error.find("not a valid key name"), std::string::npos) << result.error;
    }
}

}  // namespace
