#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "win32/Windows.h"

// The file calls themselves know no table: a program gets the registry's by
// linking platform/shares, which these tests do not. Until a table is
// installed, paths of shares and drives name nothing, Linux paths map.
TEST(Win32ShareTable, WithoutAnInstalledTableOnlyLinuxPathsMap)
{
    PlatformShareTableData data;
    data.domain = L"untouched";
    EXPECT_EQ(PlatformReadShareTable(data), 0u);
    EXPECT_TRUE(data.localShares.empty());
    EXPECT_TRUE(data.domain.empty());

    PlatformMappedPath mapped;
    EXPECT_EQ(PlatformMapPath(L"\\\\localhost\\data\\x", mapped), static_cast<DWORD>(ERROR_BAD_NET_NAME));
    EXPECT_EQ(PlatformMapPath(L"D:\\x", mapped), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    ASSERT_EQ(PlatformMapPath(L"\\tmp\\x", mapped), 0u);
    EXPECT_EQ(mapped.path, "/tmp/x");

    EXPECT_EQ(PlatformSetShareTable(nullptr), nullptr);
}

// A table a program (or test) installed is never replaced by a default
// that comes later, as the share library's may while statics are
// initialised.
TEST(Win32ShareTable, ADefaultNeverReplacesAnInstalledTable)
{
    PlatformShareTableData first;
    first.domain = L"FIRST";
    PlatformShareTableData second;
    second.domain = L"SECOND";
    unsigned long generation = PlatformShareTableGeneration();
    std::shared_ptr<PlatformShareTable> previous =
        PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(first));
    EXPECT_NE(PlatformShareTableGeneration(), generation);
    PlatformSetDefaultShareTable(std::make_shared<PlatformMemoryShareTable>(second));

    PlatformShareTableData data;
    EXPECT_EQ(PlatformReadShareTable(data), 0u);
    EXPECT_EQ(data.domain, L"FIRST");
    PlatformSetShareTable(previous);
}
