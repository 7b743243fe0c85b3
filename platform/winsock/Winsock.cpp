// The Linux headers come first: the stand-in header then keeps their
// definitions of the shared constants.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"
#include "winsock/Winsock.h"

namespace {

// Resolves host names to IPv4 addresses through the Linux resolver and lays the answer out in the
// Windows form, with the entries and the socket addresses they point to in one caller buffer. A
// request is checked first, then looked up, then sized, and the buffer is written only once it is
// known to be large enough. Failures are left in the last error, which WSAGetLastError reads back,
// so resolver codes are translated to WSA codes first.
DWORD ErrorOfLookup(int code)
{
    switch (code) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
    case EAI_FAIL: return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
    default: return WSANO_RECOVERY;
    }
}

INT Fail(DWORD code)
{
    SetLastError(code);
    return SOCKET_ERROR;
}

}  // namespace

INT GetAddressByNameW(DWORD nameSpace, const GUID* serviceType, LPWSTR serviceName, INT* protocols, DWORD,
                      LPVOID asyncInfo, LPVOID csaddrBuffer, LPDWORD bufferLength, LPWSTR, LPDWORD)
{
    if (nameSpace != NS_DEFAULT || serviceType == nullptr ||
        std::memcmp(serviceType, &SVCID_HOSTNAME, sizeof(GUID)) != 0 || serviceName == nullptr ||
        asyncInfo != nullptr || bufferLength == nullptr) {
        return Fail(WSAEINVAL);
    }
    std::vector<INT> wanted;
    if (protocols == nullptr) {
        wanted = {IPPROTO_TCP, IPPROTO_UDP};
    } else {
        // The list ends at its first zero. One that starts with zero passes and yields no entries,
        // and a repeated protocol yields its entries twice.
        for (INT* p = protocols; *p != 0; ++p) {
            if (*p != IPPROTO_TCP && *p != IPPROTO_UDP) {
                return Fail(WSAEINVAL);
            }
            wanted.push_back(*p);
        }
    }
    struct addrinfo hints = {};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps the resolver from repeating each address per type; the
    // protocols are crossed with the addresses below instead.
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* found = nullptr;
    int result = ::getaddrinfo(PlatformWideToUtf8(serviceName).c_str(), nullptr, &hints, &found);
    if (result != 0) {
        return Fail(ErrorOfLookup(result));
    }
    std::vector<ULONG> addresses;
    for (struct addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        ULONG address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
            addresses.push_back(address);
        }
    }
    ::freeaddrinfo(found);
    size_t count = addresses.size() * wanted.size();
    // Each entry needs its own record and two socket addresses. Two addresses with two protocols
    // make 4 entries and so 8 socket addresses.
    DWORD needed = static_cast<DWORD>(count * (sizeof(CSADDR_INFO) + 2 * sizeof(SOCKADDR_IN)));
    // A null buffer serves as a size query. The name is looked up again on the next call, so the
    // size needed may differ by then.
    if (csaddrBuffer == nullptr || *bufferLength < needed) {
        *bufferLength = needed;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    // Zeroing leaves the ports 0 and the local addresses the any-address, as the loop sets
    // neither.
    std::memset(csaddrBuffer, 0, needed);
    auto* entries = static_cast<CSADDR_INFO*>(csaddrBuffer);
    auto* sockets = reinterpret_cast<SOCKADDR_IN*>(entries + count);
    size_t n = 0;
    for (ULONG address : addresses) {
        for (INT protocol : wanted) {
            // Entry n owns slots 2n and 2n+1, so entry 3 uses slots 6 and 7.
            SOCKADDR_IN* local = &sockets[2 * n];
            SOCKADDR_IN* remote = &sockets[2 * n + 1];
            local->sin_family = AF_INET;
            remote->sin_family = AF_INET;
            remote->sin_addr.S_un.S_addr = address;
            entries[n].LocalAddr = {reinterpret_cast<LPSOCKADDR>(local), sizeof(SOCKADDR_IN)};
            entries[n].RemoteAddr = {reinterpret_cast<LPSOCKADDR>(remote), sizeof(SOCKADDR_IN)};
            entries[n].iSocketType = protocol == IPPROTO_TCP ? SOCK_STREAM : SOCK_DGRAM;
            entries[n].iProtocol = protocol;
            ++n;
        }
    }
    return static_cast<INT>(count);
}

char* inet_ntoa(IN_ADDR address)
{
    thread_local char text[16];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", address.S_un.S_un_b.s_b1, address.S_un.S_un_b.s_b2,
                  address.S_un.S_un_b.s_b3, address.S_un.S_un_b.s_b4);
    return text;
}

DWORD WSAGetLastError() { return GetLastError(); }
