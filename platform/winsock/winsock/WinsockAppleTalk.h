#pragma once
// The AppleTalk side of Windows Sockets, as far as the system asks it: an
// ADSP socket of the AppleTalk family, bound to the node's own address,
// answers the node's zone (option SO_LOOKUP_MYZONE). The node is this
// computer with the Macintosh file service of the share table
// (win32/Win32ShareDetails.h); its zone is the service's Zone, as UTF-8.
// Without that service there is no AppleTalk network: socket() fails with
// WSAENETDOWN. No other socket family is offered here (WSAEAFNOSUPPORT).
//
// These calls carry the Windows names of the socket calls, which the C
// library also defines with other types: a source file uses either these or
// the Linux ones (<sys/socket.h>), never both.
#if defined(_SYS_SOCKET_H)
#error "winsock/WinsockAppleTalk.h and <sys/socket.h> cannot share a source file"
#endif
#include "winsock/Winsock.h"

typedef UINT_PTR SOCKET;
#define INVALID_SOCKET (~static_cast<SOCKET>(0))

#define AF_APPLETALK 16
#define ATPROTO_ADSP 16256
#define SOL_APPLETALK 16000
#define SO_LOOKUP_MYZONE 0xA004
#define MAX_ENTITY 32

// The WSA error codes are rows of the system's table (win32/Win32Messages.def).

typedef struct WinsockSockaddrAt {
    USHORT sat_family;
    USHORT sat_net;
    BYTE sat_node;
    BYTE sat_socket;
} SOCKADDR_AT;

SOCKET socket(int family, int type, int protocol);
// The node's own address: network, node and socket 0.
int bind(SOCKET socket, const SOCKADDR* address, int length);
// SOL_APPLETALK / SO_LOOKUP_MYZONE on a bound socket: the zone, terminated,
// and its length with the terminator (WSAEFAULT when it does not fit).
int getsockopt(SOCKET socket, int level, int name, char* value, int* length);
int closesocket(SOCKET socket);
