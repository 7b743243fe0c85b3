/*
 * Reads the computer's name and turns host names into IPv4 addresses or their dotted text. Lookups
 * go through GetAddressByNameW with a buffer that grows on demand, and failures come back as an
 * empty string or -1.
 */
#include "LNET/LNET_functions.h"

#include <cstring>
#include <memory>
#include <new>

#include "LCMN/LCMN_Assert.h"
#include "win32/Windows.h"
#include "winsock/Winsock.h"

namespace {
constexpr DWORD kFirstBufferSize = 240;
constexpr DWORD kBufferSlack = 120;
constexpr int kAttempts = 3;
}  // namespace

RWWString LNET_GetComputerName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size)) {
        return RWWString();
    }
    return RWWString(name);
}

int LNET_AddressToText(ULONG address, char* text)
{
    IN_ADDR in = {};
    in.S_un.S_addr = address;
    const char* dotted = inet_ntoa(in);
    if (dotted == nullptr || text == nullptr) {
        return -1;
    }
    std::strcpy(text, dotted);
    return 0;
}

int LNET_GetHostAddress(const wchar_t* hostName, ULONG& address)
{
    alignas(CSADDR_INFO) BYTE first[kFirstBufferSize];
    std::unique_ptr<BYTE[]> larger;
    BYTE* buffer = first;
    DWORD length = kFirstBufferSize;
    GUID hostNameClass = SVCID_HOSTNAME;
    // The lookup takes a non-const name, so it is given a private copy.
    std::wstring name = hostName != nullptr ? hostName : L"";
    int count = SOCKET_ERROR;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        count = GetAddressByNameW(NS_DEFAULT, &hostNameClass, name.data(), nullptr, RES_SOFT_SEARCH, nullptr, buffer,
                                  &length, nullptr, nullptr);
        if (count != SOCKET_ERROR) {
            break;
        }
        if (attempt == kAttempts || GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            return -1;
        }
        // Only a buffer that was too small is worth another attempt. The slack is added to
        // whatever length the call left: 240 would become 360.
        length += kBufferSlack;
        larger.reset(new (std::nothrow) BYTE[length]);
        if (!larger) {
            LCMN_AssertionFailed(L"pAddrInfo != 0", L"LNET_functions", 203);
            return -1;
        }
        buffer = larger.get();
    }
    // A successful lookup may still find nothing; address is then not touched.
    if (count < 1) {
        return -1;
    }
    const auto* entry = reinterpret_cast<const CSADDR_INFO*>(buffer);
    // lpSockaddr points to data held with the entry, so the address is copied out before the
    // buffer goes away. Only the first entry is used.
    const auto* remote = reinterpret_cast<const SOCKADDR_IN*>(entry->RemoteAddr.lpSockaddr);
    address = remote->sin_addr.S_un.S_addr;
    return 0;
}

int LNET_GetHostAddressText(const wchar_t* hostName, char* text)
{
    ULONG address = 0;
    if (LNET_GetHostAddress(hostName, address) != 0) {
        return -1;
    }
    return LNET_AddressToText(address, text);
}
