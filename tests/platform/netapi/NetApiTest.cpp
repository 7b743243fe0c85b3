/*
 * Each test installs an in-memory share table for the whole process, queries it through the Net
 * and WNet calls, and puts the previous table back. The table stands for this computer's shares
 * and drives, other servers and a workgroup, and the checks compare what the calls derive from it:
 * names, types, paths and error codes. Records come back in buffers that the Net calls allocate
 * and NetApiBufferFree releases, while the WNet calls fill a buffer of the caller, so names are
 * copied out before a buffer is freed or used again.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "netapi/NetApi.h"
#include "netapi/Winnetwk.h"
#include "testsupport/TestSupport.h"
#include "win32/Windows.h"

namespace {

// The size passed in counts the terminating zero as well, hence the + 1 in both places.
std::wstring ThisComputer()
{
    WCHAR name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    GetComputerNameW(name, &size);
    return name;
}

class NetFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Gives this computer two named shares and a drive D, and the workgroup one more server,
        // FILER, with a single share.
        PlatformShareTableData data;
        data.localShares = {{L"Data", "/srv/data/", L"job data"}, {L"Out", "/srv/out", L""}};
        data.drives[L'D'] = "/srv/d";
        data.remoteShares[L"FILER"] = {{L"jobs", "/mnt/filer/jobs", L""}};
        data.domain = L"PREPRESS";
        // The table is shared by the whole process, so the old one is kept and put back in
        // TearDown; otherwise later tests would see these shares.
        m_previous = PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(data));
    }
    void TearDown() override { PlatformSetShareTable(m_previous); }

    std::shared_ptr<PlatformShareTable> m_previous;
};

struct Share {
    std::wstring name;
    DWORD type;
};

// Collects the shares of a server page by page and stores the number of calls in pages. An
// unexpected status is reported and ends the loop, since only ERROR_MORE_DATA asks for another
// round.
std::vector<Share> EnumAll(LPCWSTR server, DWORD preferredLength, int* pages)
{
    std::vector<Share> shares;
    // Carries the position from one call to the next. It must start at 0 and keep its value
    // between rounds, or the first page would come again.
    DWORD resume = 0;
    NET_API_STATUS status;
    *pages = 0;
    do {
        LPBYTE buffer = nullptr;
        DWORD read = 0;
        DWORD total = 0;
        status = NetShareEnum(const_cast<LPWSTR>(server), 1, &buffer, preferredLength, &read, &total, &resume);
        EXPECT_TRUE(status == NERR_Success || status == ERROR_MORE_DATA) << status;
        auto* records = reinterpret_cast<SHARE_INFO_1*>(buffer);
        for (DWORD i = 0; i < read; ++i) {
            // The name points into the returned buffer, so it is copied into the string before the
            // buffer is freed.
            shares.push_back({records[i].shi1_netname, records[i].shi1_type});
        }
        NetApiBufferFree(buffer);
        ++*pages;
    } while (status == ERROR_MORE_DATA);
    return shares;
}

}  // namespace

TEST_F(NetFixture, ThisComputerOffersItsSharesDriveSharesAndIpc)
{
    int pages = 0;
    std::vector<Share> all = EnumAll(nullptr, MAX_PREFERRED_LENGTH, &pages);
    // Two named shares, then D$ for the drive, then IPC$.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(all[0].name, L"Data");
    EXPECT_EQ(all[0].type, static_cast<DWORD>(STYPE_DISKTREE));
    EXPECT_EQ(all[2].name, L"D$");
    // STYPE_DISKTREE is 0, so a drive share shows only the special bit.
    EXPECT_EQ(all[2].type, static_cast<DWORD>(STYPE_SPECIAL));
    EXPECT_EQ(all[3].name, L"IPC$");
    EXPECT_EQ(all[3].type, static_cast<DWORD>(STYPE_SPECIAL | STYPE_IPC));
    // Paged answers give the same shares once each.
    std::vector<Share> paged = EnumAll(ThisComputer().c_str(), 1, &pages);
    // A preferred length of 1 byte is less than any record, yet each call still gives one share,
    // so four shares take four calls.
    EXPECT_EQ(pages, 4);
    ASSERT_EQ(paged.size(), 4u);
    EXPECT_EQ(paged[1].name, L"Out");

    LPBYTE buffer = nullptr;
    // Share names match without regard to case, and the answer has the spelling of the table,
    // Data.
    ASSERT_EQ(NetShareGetInfo(nullptr, const_cast<LPWSTR>(L"DATA"), 2, &buffer), NERR_Success);
    auto* info = reinterpret_cast<SHARE_INFO_2*>(buffer);
    EXPECT_STREQ(info->shi2_netname, L"Data");
    // The table's /srv/data/ comes back with backslashes and keeps its trailing separator.
    EXPECT_STREQ(info->shi2_path, L"\\srv\\data\\");
    EXPECT_STREQ(info->shi2_remark, L"job data");
    NetApiBufferFree(buffer);
    // Three different failures follow, each with its own code: an unknown share, an unknown server
    // and a level the call does not offer.
    EXPECT_EQ(NetShareGetInfo(nullptr, const_cast<LPWSTR>(L"none"), 2, &buffer),
              static_cast<NET_API_STATUS>(NERR_NetNameNotFound));
    EXPECT_EQ(NetShareGetInfo(const_cast<LPWSTR>(L"\\\\nowhere"), const_cast<LPWSTR>(L"Data"), 1, &buffer),
              static_cast<NET_API_STATUS>(ERROR_BAD_NETPATH));
    EXPECT_EQ(NetShareGetInfo(nullptr, const_cast<LPWSTR>(L"Data"), 502, &buffer),
              static_cast<NET_API_STATUS>(ERROR_INVALID_LEVEL));

    // A server may be named with or without the leading backslashes and in either case: this
    // reaches the entry FILER.
    ASSERT_EQ(NetShareGetInfo(const_cast<LPWSTR>(L"\\\\filer"), const_cast<LPWSTR>(L"JOBS"), 1, &buffer),
              NERR_Success);
    EXPECT_STREQ(reinterpret_cast<SHARE_INFO_1*>(buffer)->shi1_netname, L"jobs");
    NetApiBufferFree(buffer);
}

TEST_F(NetFixture, ServersAndTheirWorkgroup)
{
    LPBYTE buffer = nullptr;
    ASSERT_EQ(NetServerGetInfo(const_cast<LPWSTR>(L"FILER"), 503, &buffer), NERR_Success);
    EXPECT_STREQ(reinterpret_cast<SERVER_INFO_503*>(buffer)->sv503_domain, L"PREPRESS");
    NetApiBufferFree(buffer);
    ASSERT_EQ(NetServerGetInfo(nullptr, 101, &buffer), NERR_Success);
    EXPECT_EQ(reinterpret_cast<SERVER_INFO_101*>(buffer)->sv101_name, ThisComputer());
    NetApiBufferFree(buffer);
    EXPECT_EQ(NetServerGetInfo(const_cast<LPWSTR>(L"nowhere"), 100, &buffer),
              static_cast<NET_API_STATUS>(ERROR_BAD_NETPATH));

    DWORD read = 0;
    DWORD total = 0;
    // The workgroup name also matches without regard to case.
    ASSERT_EQ(NetServerEnumEx(nullptr, 100, &buffer, MAX_PREFERRED_LENGTH, &read, &total, SV_TYPE_ALL, L"prepress",
                              nullptr),
              NERR_Success);
    // This computer and FILER.
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(read, total);
    NetApiBufferFree(buffer);
    EXPECT_EQ(NetServerEnumEx(nullptr, 100, &buffer, MAX_PREFERRED_LENGTH, &read, &total, SV_TYPE_ALL, L"OTHER",
                              nullptr),
              static_cast<NET_API_STATUS>(ERROR_NO_BROWSER_SERVERS_FOUND));
}

TEST_F(NetFixture, BrowsingWalksNetworkWorkgroupServersAndShares)
{
    // Walks one container to its end, or the top level when container is null, and returns the
    // status that ended the walk. A complete walk therefore gives ERROR_NO_MORE_ITEMS, not 0.
    auto list = [](NETRESOURCEW* container, DWORD bufferSize, std::vector<std::wstring>& names) {
        HANDLE enumeration = nullptr;
        DWORD status = WNetOpenEnumW(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, container, &enumeration);
        if (status != 0) {
            return status;
        }
        std::vector<BYTE> buffer(bufferSize);
        for (;;) {
            // All bits set asks for as many entries as fit. The call writes to both count and
            // size, so they are set again in each round.
            DWORD count = static_cast<DWORD>(-1);
            DWORD size = bufferSize;
            status = WNetEnumResourceW(enumeration, &count, buffer.data(), &size);
            if (status != 0) {
                break;
            }
            auto* records = reinterpret_cast<NETRESOURCEW*>(buffer.data());
            for (DWORD i = 0; i < count; ++i) {
                // The next round overwrites the buffer, so the name is copied now.
                names.push_back(records[i].lpRemoteName);
            }
        }
        WNetCloseEnum(enumeration);
        return status;
    };
    std::vector<std::wstring> networks;
    EXPECT_EQ(list(nullptr, 16384, networks), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    ASSERT_EQ(networks, std::vector<std::wstring>{L"Microsoft Windows Network"});

    NETRESOURCEW container = {};
    // The display type tells which level the name belongs to: a server lists its shares, a domain
    // its servers.
    container.dwDisplayType = RESOURCEDISPLAYTYPE_SERVER;
    std::wstring server = L"\\\\" + ThisComputer();
    // The record only points at the string, so server has to outlive the calls that use container.
    container.lpRemoteName = server.data();
    std::vector<std::wstring> shares;
    EXPECT_EQ(list(&container, 16384, shares), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    // Browsing gives full paths and lists only the two named shares; D$ and IPC$, which
    // NetShareEnum reports, do not appear.
    EXPECT_EQ(shares, (std::vector<std::wstring>{server + L"\\Data", server + L"\\Out"}));

    // A buffer too small for one entry says how much it needs.
    std::vector<std::wstring> none;
    // Eight bytes cannot hold even one NETRESOURCEW, so the walk ends in its first round and adds
    // no name.
    EXPECT_EQ(list(&container, 8, none), static_cast<DWORD>(ERROR_MORE_DATA));

    container.dwDisplayType = RESOURCEDISPLAYTYPE_DOMAIN;
    std::wstring domain = L"PREPRESS";
    container.lpRemoteName = domain.data();
    std::vector<std::wstring> servers;
    EXPECT_EQ(list(&container, 16384, servers), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    EXPECT_EQ(servers.size(), 2u);
}

// Another server's share path is the one the table gives on that server;
// servers with a Macintosh file service announce AFP.
TEST(NetDetails, SharePathsOnTheirServerAndTheAfpServerType)
{
    PlatformShareTableData data;
    data.remoteShares[L"S"] = {{L"JobsOnA", "/mnt/s/jobs", L""}, {L"Other", "/mnt/s/other", L""}};
    data.remoteShares[L"T"] = {{L"x", "/mnt/t/x", L""}};
    // The share is JobsOnA in the table, JOBSONA here and jobsona in the query, so all three
    // spellings must meet.
    data.details[L"S"].sharePaths[L"JOBSONA"] = L"D:\\Jobs";
    data.details[L"S"].macintosh = PlatformMacintoshService{L"Mac S", L"Zone", {}};
    // This test does not use NetFixture, so it installs its own table and puts the old one back at
    // the end.
    auto previous = PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(data));

    struct Case {
        const wchar_t* share;
        const wchar_t* path;
    } cases[] = {{L"jobsona", L"D:\\Jobs"}, {L"Other", L"\\mnt\\s\\other"}};
    for (const Case& c : cases) {
        LPBYTE buffer = nullptr;
        ASSERT_EQ(NetShareGetInfo(const_cast<LPWSTR>(L"S"), const_cast<LPWSTR>(c.share), 2, &buffer), NERR_Success);
        EXPECT_STREQ(reinterpret_cast<SHARE_INFO_2*>(buffer)->shi2_path, c.path);
        NetApiBufferFree(buffer);
    }
    LPBYTE buffer = nullptr;
    DWORD read = 0;
    DWORD total = 0;
    // Without a resume position the whole list has to arrive in one call. Listing must give the
    // same server path as asking for the single share.
    ASSERT_EQ(NetShareEnum(const_cast<LPWSTR>(L"\\\\s"), 2, &buffer, MAX_PREFERRED_LENGTH, &read, &total, nullptr),
              NERR_Success);
    ASSERT_EQ(read, 2u);
    EXPECT_STREQ(reinterpret_cast<SHARE_INFO_2*>(buffer)[0].shi2_path, L"D:\\Jobs");
    NetApiBufferFree(buffer);

    // Lists the servers that match a type mask and checks that each one carries at least one of
    // the requested bits.
    auto serversOfType = [&](DWORD type) {
        std::vector<std::wstring> names;
        LPBYTE list = nullptr;
        EXPECT_EQ(NetServerEnumEx(nullptr, 101, &list, MAX_PREFERRED_LENGTH, &read, &total, type, nullptr, nullptr),
                  NERR_Success);
        for (DWORD i = 0; i < read; ++i) {
            names.push_back(reinterpret_cast<SERVER_INFO_101*>(list)[i].sv101_name);
            EXPECT_NE(reinterpret_cast<SERVER_INFO_101*>(list)[i].sv101_type & type, 0u);
        }
        NetApiBufferFree(list);
        return names;
    };
    // Only S was given a Macintosh service. The wider masks below also find T and this computer,
    // which makes three.
    EXPECT_EQ(serversOfType(SV_TYPE_AFP), std::vector<std::wstring>{L"S"});
    EXPECT_EQ(serversOfType(SV_TYPE_SERVER).size(), 3u);
    EXPECT_EQ(serversOfType(SV_TYPE_ALL).size(), 3u);
    PlatformSetShareTable(previous);
}
