/*
 * Offers a socket that serves to tell this computer's AppleTalk zone: socket() takes the zone from
 * the share table into a handle object, bind() marks that object, and getsockopt() copies the zone
 * out. The calls must come in that order, since an unbound socket is refused the option. A SOCKET
 * is the handle itself cast to an integer, so the later calls look the object up again.
 */
#include "winsock/WinsockAppleTalk.h"

#include <cstring>
#include <memory>
#include <string>

#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"
#include "win32/Win32Handle.h"
#include "win32/Win32PathMap.h"

namespace {

// The zone is fixed when the socket is made; a later change of the share table does not reach an
// open socket.
class AppleTalkSocket : public PlatformKernelObject {
public:
    explicit AppleTalkSocket(std::string zone) : zone(std::move(zone)) {}
    const std::string zone;  // UTF-8
    bool bound = false;
};

int Fail(DWORD code)
{
    SetLastError(code);
    return SOCKET_ERROR;
}

// Puts the last error back after a successful look-up, so finding the socket leaves no trace
// there. The shared pointer keeps the object alive for the length of the call.
std::shared_ptr<AppleTalkSocket> SocketOf(SOCKET socket)
{
    DWORD before = GetLastError();
    std::shared_ptr<AppleTalkSocket> object = PlatformReferenceHandleAs<AppleTalkSocket>(reinterpret_cast<HANDLE>(socket));
    SetLastError(object ? before : WSAENOTSOCK);
    return object;
}

}  // namespace

SOCKET socket(int family, int type, int protocol)
{
    if (family != AF_APPLETALK) {
        SetLastError(WSAEAFNOSUPPORT);
        return INVALID_SOCKET;
    }
    if (type != SOCK_STREAM) {
        SetLastError(WSAESOCKTNOSUPPORT);
        return INVALID_SOCKET;
    }
    if (protocol != ATPROTO_ADSP) {
        SetLastError(WSAEPROTONOSUPPORT);
        return INVALID_SOCKET;
    }
    PlatformShareTableData table;
    const PlatformServerDetails* details = nullptr;
    // A table that cannot be read leaves details null and so ends in the same WSAENETDOWN as a
    // missing Macintosh service.
    if (PlatformReadShareTable(table) == ERROR_SUCCESS) {
        details = PlatformDetailsOfServer(table, L"localhost");
    }
    if (details == nullptr || !details->macintosh) {
        SetLastError(WSAENETDOWN);
        return INVALID_SOCKET;
    }
    auto object = std::make_shared<AppleTalkSocket>(PlatformWideToUtf8(details->macintosh->zone));
    return reinterpret_cast<SOCKET>(PlatformInsertHandle(object));
}

int bind(SOCKET socket, const SOCKADDR* address, int length)
{
    std::shared_ptr<AppleTalkSocket> object = SocketOf(socket);
    if (!object) {
        return SOCKET_ERROR;
    }
    if (address == nullptr || length < static_cast<int>(sizeof(SOCKADDR_AT))) {
        return Fail(WSAEFAULT);
    }
    SOCKADDR_AT at;
    // Copying into a local gives the address its real type without relying on the alignment of the
    // caller's pointer.
    std::memcpy(&at, address, sizeof(at));
    if (at.sat_family != AF_APPLETALK) {
        return Fail(WSAEAFNOSUPPORT);
    }
    // Only the node's own address: network, node and socket chosen by the node.
    if (at.sat_net != 0 || at.sat_node != 0 || at.sat_socket != 0) {
        return Fail(WSAEINVAL);
    }
    object->bound = true;
    return 0;
}

int getsockopt(SOCKET socket, int level, int name, char* value, int* length)
{
    std::shared_ptr<AppleTalkSocket> object = SocketOf(socket);
    if (!object) {
        return SOCKET_ERROR;
    }
    if (level != SOL_APPLETALK || name != SO_LOOKUP_MYZONE) {
        return Fail(WSAENOPROTOOPT);
    }
    if (!object->bound) {
        return Fail(WSAEINVAL);
    }
    // Counted in UTF-8 bytes, not characters: a zone "Lab" needs 4 with its terminator. When the
    // buffer is too small, length is left as it was.
    int needed = static_cast<int>(object->zone.size()) + 1;
    if (value == nullptr || length == nullptr || *length < needed) {
        return Fail(WSAEFAULT);
    }
    std::memcpy(value, object->zone.c_str(), static_cast<size_t>(needed));
    *length = needed;
    return 0;
}

int closesocket(SOCKET socket)
{
    // Only a handle that resolves to one of these sockets gets as far as CloseHandle.
    if (!SocketOf(socket)) {
        return SOCKET_ERROR;
    }
    CloseHandle(reinterpret_cast<HANDLE>(socket));
    return 0;
}
