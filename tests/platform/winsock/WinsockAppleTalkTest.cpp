/*
 * Checks AppleTalk sockets against a share table held in memory, which supplies the zone name and
 * decides whether there is an AppleTalk network at all. The table is shared by the whole process,
 * so each test installs its own and puts the previous one back at its end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "win32/Windows.h"
#include "winsock/WinsockAppleTalk.h"

namespace {

// A null zone installs a table without a Macintosh service. Otherwise the service goes into the
// entry with the empty name.
void InstallThisComputer(const wchar_t* zone)
{
    PlatformShareTableData data;
    if (zone != nullptr) {
        data.details[L""].macintosh = PlatformMacintoshService{L"Here", zone, {}};
    }
    PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(data));
}

SOCKADDR_AT OwnAddress()
{
    SOCKADDR_AT address = {};
    address.sat_family = AF_APPLETALK;
    return address;
}

}  // namespace

TEST(WinsockAppleTalk, ABoundSocketAnswersTheZoneOfThisComputer)
{
    // Setting null first is what yields the table to restore, as InstallThisComputer drops the one
    // it replaces.
    auto previous = PlatformSetShareTable(nullptr);
    InstallThisComputer(L"Zone \u00C4");
    SOCKET s = socket(AF_APPLETALK, SOCK_STREAM, ATPROTO_ADSP);
    ASSERT_NE(s, INVALID_SOCKET);
    char zone[MAX_ENTITY + 1] = {};
    int length = sizeof(zone);
    // Not bound yet.
    EXPECT_EQ(getsockopt(s, SOL_APPLETALK, SO_LOOKUP_MYZONE, zone, &length), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<DWORD>(WSAEINVAL));
    SOCKADDR_AT address = OwnAddress();
    ASSERT_EQ(bind(s, reinterpret_cast<SOCKADDR*>(&address), sizeof(address)), 0);
    ASSERT_EQ(getsockopt(s, SOL_APPLETALK, SO_LOOKUP_MYZONE, zone, &length), 0);
    EXPECT_STREQ(zone, "Zone \xC3\x84");
    // The length counts bytes with the closing null: 5 for "Zone ", 2 for the letter in UTF-8 and
    // 1 for the null.
    EXPECT_EQ(length, 8);
    char small[4];
    // Four bytes cannot hold the eight needed, so the call fails.
    length = sizeof(small);
    EXPECT_EQ(getsockopt(s, SOL_APPLETALK, SO_LOOKUP_MYZONE, small, &length), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<DWORD>(WSAEFAULT));
    EXPECT_EQ(getsockopt(s, SOL_APPLETALK, 0x1234, zone, &length), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<DWORD>(WSAENOPROTOOPT));
    EXPECT_EQ(closesocket(s), 0);
    EXPECT_EQ(closesocket(s), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<DWORD>(WSAENOTSOCK));
    PlatformSetShareTable(previous);
}

TEST(WinsockAppleTalk, NoAppleTalkNetworkWithoutTheMacintoshService)
{
    auto previous = PlatformSetShareTable(nullptr);
    InstallThisComputer(nullptr);
    // Only the first row is a valid request, and it alone meets the missing network. The others
    // each have one wrong argument and get the error for that argument, although the network is
    // down for them too.
    struct Case {
        int family;
        int type;
        int protocol;
        DWORD error;
    } cases[] = {
        {AF_APPLETALK, SOCK_STREAM, ATPROTO_ADSP, WSAENETDOWN},
        {AF_INET, SOCK_STREAM, 6, WSAEAFNOSUPPORT},
        {AF_APPLETALK, SOCK_DGRAM, ATPROTO_ADSP, WSAESOCKTNOSUPPORT},
        {AF_APPLETALK, SOCK_STREAM, 1, WSAEPROTONOSUPPORT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(socket(c.family, c.type, c.protocol), INVALID_SOCKET);
        EXPECT_EQ(WSAGetLastError(), c.error) << c.family << " " << c.type << " " << c.protocol;
    }
    PlatformSetShareTable(previous);
}
