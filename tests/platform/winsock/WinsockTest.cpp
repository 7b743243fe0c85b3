/*
 * Checks the lookup of host names through GetAddressByNameW and the text form of IPv4 addresses. A
 * lookup is made twice, as callers do it: once without a buffer to learn the size, then with one
 * of that size. The results are CSADDR_INFO entries that point to their socket addresses.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win32/Windows.h"
#include "winsock/Winsock.h"

namespace {

// An empty buffer is passed as null, and length is both the size offered and the size reported
// back. The name is copied because the call takes a writable string.
INT Lookup(const wchar_t* name, std::vector<BYTE>& buffer, DWORD& length, INT* protocols = nullptr)
{
    GUID serviceClass = SVCID_HOSTNAME;
    std::wstring host = name;
    return GetAddressByNameW(NS_DEFAULT, &serviceClass, host.data(), protocols, RES_SOFT_SEARCH, nullptr,
                             buffer.empty() ? nullptr : buffer.data(), &length, nullptr, nullptr);
}

// Checks length and family before the address is relied on. Returning a std::string copies the
// text out of the buffer that inet_ntoa reuses.
std::string Dotted(const SOCKET_ADDRESS& address)
{
    EXPECT_EQ(address.iSockaddrLength, static_cast<INT>(sizeof(SOCKADDR_IN)));
    const auto* in = reinterpret_cast<const SOCKADDR_IN*>(address.lpSockaddr);
    EXPECT_EQ(in->sin_family, AF_INET);
    return inet_ntoa(in->sin_addr);
}

}  // namespace

TEST(Winsock, LocalhostGivesOneEntryPerProtocol)
{
    std::vector<BYTE> buffer;
    DWORD length = 0;
    ASSERT_EQ(Lookup(L"localhost", buffer, length), SOCKET_ERROR);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // Two entries, one for TCP and one for UDP, each with room for a local and a remote address.
    EXPECT_EQ(length, 2 * (sizeof(CSADDR_INFO) + 2 * sizeof(SOCKADDR_IN)));
    buffer.resize(length);
    ASSERT_EQ(Lookup(L"localhost", buffer, length), 2);
    const auto* entries = reinterpret_cast<const CSADDR_INFO*>(buffer.data());
    EXPECT_EQ(Dotted(entries[0].RemoteAddr), "127.0.0.1");
    EXPECT_EQ(Dotted(entries[0].LocalAddr), "0.0.0.0");
    EXPECT_EQ(entries[0].iSocketType, SOCK_STREAM);
    EXPECT_EQ(entries[0].iProtocol, IPPROTO_TCP);
    EXPECT_EQ(Dotted(entries[1].RemoteAddr), "127.0.0.1");
    EXPECT_EQ(entries[1].iSocketType, SOCK_DGRAM);
    EXPECT_EQ(entries[1].iProtocol, IPPROTO_UDP);

    // The list of protocols ends with 0. Asking for TCP alone gives one entry, which fits the
    // buffer sized for two.
    INT tcpOnly[] = {IPPROTO_TCP, 0};
    ASSERT_EQ(Lookup(L"127.0.0.1", buffer, length, tcpOnly), 1);
    EXPECT_EQ(Dotted(reinterpret_cast<const CSADDR_INFO*>(buffer.data())->RemoteAddr), "127.0.0.1");
}

TEST(Winsock, FailuresCarryTheirErrors)
{
    std::vector<BYTE> buffer(1024);
    DWORD length = 1024;
    // The top-level domain "invalid" is reserved and never resolves.
    EXPECT_EQ(Lookup(L"no-such-host.invalid", buffer, length), SOCKET_ERROR);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAHOST_NOT_FOUND));
    // Protocol 255 is neither TCP nor UDP, so no entry could be given for it.
    INT raw[] = {255, 0};
    EXPECT_EQ(Lookup(L"localhost", buffer, length, raw), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), static_cast<DWORD>(WSAEINVAL));
    // Called directly, since Lookup always passes the host name class and a different class is
    // needed here.
    GUID other = {1, 2, 3, {4}};
    std::wstring host = L"localhost";
    EXPECT_EQ(GetAddressByNameW(NS_DEFAULT, &other, host.data(), nullptr, RES_SOFT_SEARCH, nullptr, buffer.data(),
                                &length, nullptr, nullptr),
              SOCKET_ERROR);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAEINVAL));
}

TEST(Winsock, AddressTexts)
{
    struct Case {
        BYTE bytes[4];
        const char* text;
    };
    const Case cases[] = {{{127, 0, 0, 1}, "127.0.0.1"}, {{0, 0, 0, 0}, "0.0.0.0"}, {{255, 255, 255, 255}, "255.255.255.255"},
                          {{10, 1, 200, 3}, "10.1.200.3"}};
    for (const Case& c : cases) {
        IN_ADDR address = {};
        // The bytes are stored in network order, so the first is the first number of the text
        // whatever the byte order of the machine.
        address.S_un.S_un_b = {c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3]};
        EXPECT_STREQ(inet_ntoa(address), c.text);
    }
}
