#pragma once
// Network resource enumeration (mpr) over the share table: one network
// provider, "Microsoft Windows Network", holding the workgroup, which holds
// this computer and the table's servers, each holding its shares (see
// netapi/NetApi.h). Remote names are "\\SERVER" and "\\SERVER\share".
#include "win32/Win32Error.h"
#include "win32/Win32Types.h"

#define RESOURCE_CONNECTED 0x00000001
#define RESOURCE_GLOBALNET 0x00000002
#define RESOURCE_REMEMBERED 0x00000003

#define RESOURCETYPE_ANY 0x00000000
#define RESOURCETYPE_DISK 0x00000001
#define RESOURCETYPE_PRINT 0x00000002

#define RESOURCEUSAGE_CONNECTABLE 0x00000001
#define RESOURCEUSAGE_CONTAINER 0x00000002
#define RESOURCEUSAGE_RESERVED 0x80000000

#define RESOURCEDISPLAYTYPE_GENERIC 0x00000000
#define RESOURCEDISPLAYTYPE_DOMAIN 0x00000001
#define RESOURCEDISPLAYTYPE_SERVER 0x00000002
#define RESOURCEDISPLAYTYPE_SHARE 0x00000003
#define RESOURCEDISPLAYTYPE_NETWORK 0x00000006

struct NETRESOURCEW {
    DWORD dwScope;
    DWORD dwType;
    DWORD dwDisplayType;
    DWORD dwUsage;
    LPWSTR lpLocalName;
    LPWSTR lpRemoteName;
    LPWSTR lpComment;
    LPWSTR lpProvider;
};
typedef NETRESOURCEW* LPNETRESOURCEW;

// The provider's name.
extern const wchar_t* const PlatformNetworkProviderName;

// Without a container: the networks. A container of display type network,
// domain or server lists what it holds; another container answers
// ERROR_BAD_NETPATH. Only RESOURCE_GLOBALNET is offered (ERROR_NOT_SUPPORTED).
DWORD WNetOpenEnumW(DWORD scope, DWORD type, DWORD usage, LPNETRESOURCEW resource, HANDLE* enumeration);
// count: entries wanted (-1: as many as fit), then entries given. A buffer
// too small for the next entry answers ERROR_MORE_DATA with the size
// needed; the end answers ERROR_NO_MORE_ITEMS.
DWORD WNetEnumResourceW(HANDLE enumeration, LPDWORD count, LPVOID buffer, LPDWORD bufferSize);
DWORD WNetCloseEnum(HANDLE enumeration);

// The extended error the network provider last reported to this thread
// (with ERROR_EXTENDED_ERROR), its text and the provider's name. This
// provider reports its failures as plain codes and never sets one, so the
// answer is code 0 with empty texts.
DWORD WNetGetLastErrorW(LPDWORD error, LPWSTR errorText, DWORD errorTextSize, LPWSTR providerName,
                        DWORD providerNameSize);
