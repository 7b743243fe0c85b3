#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sfmapi/SfmApi.h"
#include "win32/Windows.h"

namespace {

// Server S with three volumes, this computer with one in a Linux folder,
// server T without the service.
class SfmFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlatformShareTableData data;
        data.remoteShares[L"S"] = {{L"JobsOnA", "/mnt/s/jobs", L""}};
        data.remoteShares[L"T"] = {{L"x", "/mnt/t/x", L""}};
        data.details[L"S"].macintosh = PlatformMacintoshService{
            L"Mac S", L"Zone A", {{L"Vol A", L"D:\\Jobs\\A"}, {L"Vol B", L"D:\\Jobs\\B"}, {L"Vol C", L"D:\\C"}}};
        data.details[L""].macintosh = PlatformMacintoshService{L"Here", L"", {{L"Local", L"/srv/local"}}};
        m_previous = PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(data));
    }
    void TearDown() override { PlatformSetShareTable(m_previous); }

    std::shared_ptr<PlatformShareTable> m_previous;
};

struct Volume {
    std::wstring name;
    std::wstring path;
    bool operator==(const Volume& other) const { return name == other.name && path == other.path; }
};

// Lists the volumes page by page as the callers do; answers the last result.
DWORD ListVolumes(AFP_SERVER_HANDLE server, DWORD preferredLength, std::vector<Volume>& volumes, int& calls)
{
    DWORD resume = 0;
    DWORD counted = 0;
    DWORD status = 0;
    calls = 0;
    for (;;) {
        LPBYTE buffer = nullptr;
        DWORD read = 0;
        DWORD total = 0;
        status = AfpAdminVolumeEnum(server, &buffer, preferredLength, &read, &total, &resume);
        ++calls;
        if (status == NO_ERROR || status == ERROR_MORE_DATA) {
            auto* entries = reinterpret_cast<AFP_VOLUME_INFO*>(buffer);
            for (DWORD i = 0; i < read; ++i) {
                volumes.push_back({entries[i].afpvol_name, entries[i].afpvol_path});
            }
            counted += read;
        }
        AfpAdminBufferFree(buffer);
        if ((status != NO_ERROR && status != ERROR_MORE_DATA) || counted >= total) {
            return status;
        }
    }
}

}  // namespace

TEST_F(SfmFixture, AServerWithTheServiceAnswersItsNameAndVolumes)
{
    AFP_SERVER_HANDLE server = 0;
    ASSERT_EQ(AfpAdminConnect(const_cast<LPWSTR>(L"\\\\s"), &server), static_cast<DWORD>(NO_ERROR));
    LPBYTE buffer = nullptr;
    ASSERT_EQ(AfpAdminServerGetInfo(server, &buffer), static_cast<DWORD>(NO_ERROR));
    EXPECT_STREQ(reinterpret_cast<AFP_SERVER_INFO*>(buffer)->afpsrv_name, L"Mac S");
    AfpAdminBufferFree(buffer);

    std::vector<Volume> expected = {{L"Vol A", L"D:\\Jobs\\A"}, {L"Vol B", L"D:\\Jobs\\B"}, {L"Vol C", L"D:\\C"}};
    for (DWORD preferred : {static_cast<DWORD>(-1), 4096u, 1u}) {
        std::vector<Volume> volumes;
        int calls = 0;
        EXPECT_EQ(ListVolumes(server, preferred, volumes, calls), static_cast<DWORD>(NO_ERROR));
        EXPECT_EQ(volumes, expected);
        EXPECT_EQ(calls, preferred == 1u ? 3 : 1);
    }
    // Past the last volume.
    DWORD resume = 3;
    DWORD read = 0;
    DWORD total = 0;
    EXPECT_EQ(AfpAdminVolumeEnum(server, &buffer, 4096, &read, &total, &resume), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    EXPECT_EQ(read, 0u);
    AfpAdminBufferFree(buffer);

    AfpAdminDisconnect(server);
    EXPECT_EQ(AfpAdminServerGetInfo(server, &buffer), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(SfmFixture, ThisComputerAnswersItsFoldersInWindowsForm)
{
    for (LPWSTR name : {static_cast<LPWSTR>(nullptr), const_cast<LPWSTR>(L"localhost")}) {
        AFP_SERVER_HANDLE server = 0;
        ASSERT_EQ(AfpAdminConnect(name, &server), static_cast<DWORD>(NO_ERROR));
        std::vector<Volume> volumes;
        int calls = 0;
        EXPECT_EQ(ListVolumes(server, 4096, volumes, calls), static_cast<DWORD>(NO_ERROR));
        EXPECT_EQ(volumes, (std::vector<Volume>{{L"Local", L"\\srv\\local"}}));
        AfpAdminDisconnect(server);
    }
}

TEST_F(SfmFixture, ServersWithoutTheServiceAreUnavailable)
{
    for (const wchar_t* name : {L"T", L"nowhere"}) {
        AFP_SERVER_HANDLE server = 7;
        EXPECT_EQ(AfpAdminConnect(const_cast<LPWSTR>(name), &server), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
        EXPECT_EQ(server, 0u);
    }
}
