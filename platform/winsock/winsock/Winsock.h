#pragma once
// Host-name look-ups and IPv4 address texts of Windows Sockets. The types
// carry the Windows names (SOCKADDR_IN, IN_ADDR ...) and layouts; the
// constants have the values both systems share; the error codes (WSA...)
// are rows of the system's table (win32/Win32Messages.def).
#include "win32/Win32Error.h"
#include "win32/Win32Types.h"

#ifndef AF_INET
#define AF_INET 2
#endif
#ifndef SOCK_STREAM
#define SOCK_STREAM 1
#endif
#ifndef SOCK_DGRAM
#define SOCK_DGRAM 2
#endif
#ifndef IPPROTO_TCP
#define IPPROTO_TCP 6
#endif
#ifndef IPPROTO_UDP
#define IPPROTO_UDP 17
#endif
#define SOCKET_ERROR (-1)
#define NS_DEFAULT 0
#define RES_SOFT_SEARCH 0x00000001

typedef struct WinsockInAddr {
    union {
        struct {
            BYTE s_b1, s_b2, s_b3, s_b4;
        } S_un_b;
        ULONG S_addr;  // network order
    } S_un;
} IN_ADDR;

typedef struct WinsockSockaddr {
    USHORT sa_family;
    CHAR sa_data[14];
} SOCKADDR;
typedef SOCKADDR* LPSOCKADDR;

typedef struct WinsockSockaddrIn {
    SHORT sin_family;
    USHORT sin_port;  // network order
    IN_ADDR sin_addr;
    CHAR sin_zero[8];
} SOCKADDR_IN;
static_assert(sizeof(SOCKADDR_IN) == 16, "SOCKADDR_IN layout");

struct SOCKET_ADDRESS {
    LPSOCKADDR lpSockaddr;
    INT iSockaddrLength;
};

struct CSADDR_INFO {
    SOCKET_ADDRESS LocalAddr;
    SOCKET_ADDRESS RemoteAddr;
    INT iSocketType;
    INT iProtocol;
};
typedef CSADDR_INFO* PCSADDR_INFO;

// The service class of host names.
inline constexpr GUID SVCID_HOSTNAME = {0x0002A800, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Resolves a host name (or dotted IPv4 text) in the host-name service class
// into one CSADDR_INFO per IPv4 address and protocol (TCP and UDP when
// protocols is null, else those of the zero-ended list), followed in the
// buffer by their socket addresses (the local one is the any-address).
// Answers the number of entries; SOCKET_ERROR with the last error set:
// ERROR_INSUFFICIENT_BUFFER (bufferLength gets the size needed),
// WSAHOST_NOT_FOUND, WSATRY_AGAIN, WSANO_RECOVERY or WSAEINVAL. Aliases are
// not returned.
INT GetAddressByNameW(DWORD nameSpace, const GUID* serviceType, LPWSTR serviceName, INT* protocols,
                      DWORD resolution, LPVOID asyncInfo, LPVOID csaddrBuffer, LPDWORD bufferLength,
                      LPWSTR aliasBuffer, LPDWORD aliasBufferLength);

// The dotted text of an address, in a per-thread buffer.
char* inet_ntoa(IN_ADDR address);
DWORD WSAGetLastError();
