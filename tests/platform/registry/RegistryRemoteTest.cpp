/*
 * Checks the registry that a remote server appears to have, which is derived from the share table
 * and not from a store file. The fixture installs a table with two servers, one of them with a
 * Macintosh service, and puts the former table back afterwards. The tests connect to a server,
 * open its AppleTalk parameters key and compare the answers for a server with a zone, without the
 * service, without a zone, and for an unknown one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "registry/Registry.h"
#include "win32/Win32PathMap.h"

namespace {

const wchar_t kParameters[] = L"System\\CurrentControlSet\\Services\\AppleTalk\\Parameters";

// Server S runs the Macintosh file service in Zone A; T does not.
class RemoteRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlatformShareTableData data;
        data.remoteShares[L"S"] = {{L"x", "/mnt/s", L""}};
        data.remoteShares[L"T"] = {{L"x", "/mnt/t", L""}};
        data.details[L"S"].macintosh = PlatformMacintoshService{L"Mac S", L"Zone A", {}};
        // The table is shared by the whole process. The call hands back the one it replaces, which
        // is kept so that TearDown can restore it.
        m_previous = PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(data));
    }
    void TearDown() override { PlatformSetShareTable(m_previous); }

    std::shared_ptr<PlatformShareTable> m_previous;
};

}  // namespace

TEST_F(RemoteRegistry, AServerWithTheMacintoshServiceHoldsItsAppleTalkZone)
{
    HKEY machine = nullptr;
    // The table lists the server as S; the leading backslashes and the lower case still find it.
    // The value name below is likewise matched without regard to case.
    ASSERT_EQ(RegConnectRegistryW(L"\\\\s", HKEY_LOCAL_MACHINE, &machine), ERROR_SUCCESS);
    HKEY parameters = nullptr;
    ASSERT_EQ(RegOpenKeyExW(machine, kParameters, 0, KEY_QUERY_VALUE, &parameters), ERROR_SUCCESS);
    WCHAR zone[33] = {};
    DWORD size = sizeof(zone);
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueExW(parameters, L"desiredzone", nullptr, &type, reinterpret_cast<BYTE*>(zone), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_STREQ(zone, L"Zone A");
    // The size is in bytes and counts the null: 6 characters of the zone and 1 more.
    EXPECT_EQ(size, 7 * sizeof(WCHAR));
    EXPECT_EQ(RegQueryValueExW(parameters, L"Other", nullptr, &type, nullptr, nullptr), ERROR_FILE_NOT_FOUND);

    // The view is read only.
    DWORD number = 1;
    EXPECT_EQ(RegSetValueExW(parameters, L"DesiredZone", 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), 4),
              ERROR_ACCESS_DENIED);
    HKEY created = nullptr;
    EXPECT_EQ(RegCreateKeyExW(machine, L"SOFTWARE", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCloseKey(parameters), ERROR_SUCCESS);
    // A closed handle is recognized as invalid when it is closed again.
    EXPECT_EQ(RegCloseKey(parameters), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(machine), ERROR_SUCCESS);
}

TEST_F(RemoteRegistry, OtherServersHaveNoAppleTalkKeyAndUnknownOnesNoRegistry)
{
    // A server without the service connects but has no such key, and neither has the users hive of
    // S. Where connect fails, open is not looked at.
    struct Case {
        const wchar_t* machine;
        HKEY hive;
        LONG connect;
        LONG open;
    } cases[] = {
        {L"T", HKEY_LOCAL_MACHINE, ERROR_SUCCESS, ERROR_FILE_NOT_FOUND},
        {L"S", HKEY_USERS, ERROR_SUCCESS, ERROR_FILE_NOT_FOUND},
        {L"\\\\nowhere", HKEY_LOCAL_MACHINE, ERROR_BAD_NETPATH, 0},
    };
    for (const Case& c : cases) {
        HKEY machine = nullptr;
        ASSERT_EQ(RegConnectRegistryW(c.machine, c.hive, &machine), c.connect) << c.machine;
        if (c.connect != ERROR_SUCCESS) {
            // A failed connection leaves no handle, so there is nothing to close.
            EXPECT_EQ(machine, nullptr);
            continue;
        }
        HKEY parameters = nullptr;
        EXPECT_EQ(RegOpenKeyExW(machine, kParameters, 0, KEY_READ, &parameters), c.open) << c.machine;
        EXPECT_EQ(RegCloseKey(machine), ERROR_SUCCESS);
    }
}

TEST_F(RemoteRegistry, AServiceWithoutAZoneHasNoDesiredZone)
{
    PlatformShareTableData data;
    data.remoteShares[L"U"] = {{L"x", "/mnt/u", L""}};
    data.details[L"U"].macintosh = PlatformMacintoshService{L"Mac U", L"", {}};
    // Replaces the table of SetUp, so only U is known here. The returned table can be dropped
    // because m_previous still holds the one from before SetUp.
    PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(data));
    HKEY machine = nullptr;
    ASSERT_EQ(RegConnectRegistryW(L"U", HKEY_LOCAL_MACHINE, &machine), ERROR_SUCCESS);
    HKEY parameters = nullptr;
    ASSERT_EQ(RegOpenKeyExW(machine, kParameters, 0, KEY_QUERY_VALUE, &parameters), ERROR_SUCCESS);
    // The service alone makes the key exist; the value needs a zone.
    EXPECT_EQ(RegQueryValueExW(parameters, L"DesiredZone", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    RegCloseKey(parameters);
    RegCloseKey(machine);
}
