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
    std::shared_ptr<PlatformShareTable> previous =
        PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(first));
    PlatformSetDefaultShareTable(std::make_shared<PlatformMemoryShareTable>(second));

    PlatformShareTableData data;
    EXPECT_EQ(PlatformReadShareTable(data), 0u);
    EXPECT_EQ(data.domain, L"FIRST");
    PlatformSetShareTable(previous);
}

// A thread keeps the table's answers for the last few shares it mapped
// paths on. Every share keeps its own folder however many are mapped in
// turn and however they are spelt, and a table set anew or another table
// installed is followed at the next path.
TEST(Win32ShareTable, EachShareMapsToItsOwnFolderAndAChangedTableIsFollowedAtOnce)
{
    PlatformShareTableData data;
    for (const wchar_t* share : {L"s1", L"s2", L"s3", L"s4", L"s5"}) {
        data.remoteShares[L"FILER"].push_back({share, "/srv/" + PlatformWideToUtf8(share), L""});
    }
    data.remoteShares[L"OTHER"].push_back({L"s1", "/other/s1", L""});
    auto table = std::make_shared<PlatformMemoryShareTable>(data);
    std::shared_ptr<PlatformShareTable> previous = PlatformSetShareTable(table);

    struct Case {
        const wchar_t* path;
        DWORD error;
        const char* expected;
    };
    auto check = [](const Case& c) {
        PlatformMappedPath mapped;
        EXPECT_EQ(PlatformMapPathAsWritten(c.path, mapped), c.error) << PlatformWideToUtf8(c.path);
        if (c.error == 0) {
            EXPECT_EQ(mapped.path, c.expected) << PlatformWideToUtf8(c.path);
        }
    };
    // Twice round more shares than a thread keeps, each spelt two ways.
    const Case round[] = {
        {L"\\\\FILER\\s1\\a", 0, "/srv/s1/a"},     {L"\\\\FILER\\s2\\a", 0, "/srv/s2/a"},
        {L"\\\\OTHER\\s1\\a", 0, "/other/s1/a"},   {L"//filer/S3/a/../b", 0, "/srv/s3/b"},
        {L"\\\\FILER\\s4", 0, "/srv/s4"},           {L"\\\\FILER\\s5\\a\\", 0, "/srv/s5/a"},
        {L"\\\\?\\UNC\\FILER\\s1\\a", 0, "/srv/s1/a"}, {L"\\\\Filer\\s2/a", 0, "/srv/s2/a"},
        {L"\\\\FILER\\s6\\a", ERROR_BAD_NET_NAME, ""}, {L"\\\\FILER\\s1\\..\\..\\x", ERROR_BAD_PATHNAME, ""},
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& c : round) {
            check(c);
        }
    }

    // The same table set anew: a share moved, another gone.
    data.remoteShares[L"FILER"][0].directory = "/moved/s1";
    data.remoteShares[L"FILER"].erase(data.remoteShares[L"FILER"].begin() + 1);
    table->Set(data);
    check({L"\\\\FILER\\s1\\a", 0, "/moved/s1/a"});
    check({L"\\\\FILER\\s2\\a", ERROR_BAD_NET_NAME, ""});

    // Another table installed.
    PlatformShareTableData other;
    other.remoteShares[L"FILER"].push_back({L"s1", "/third/s1", L""});
    PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(other));
    check({L"\\\\FILER\\s1\\a", 0, "/third/s1/a"});
    check({L"\\\\OTHER\\s1\\a", ERROR_BAD_NETPATH, ""});
    PlatformSetShareTable(previous);
}
