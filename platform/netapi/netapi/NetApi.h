#pragma once
// Shares and servers (netapi32) answered from the share table. This
// computer offers its configured shares (type STYPE_DISKTREE), an
// administrative share "X$" for every mapped drive letter and "IPC$"; other
// servers offer the shares the table mounts for them. Every server is in
// the table's workgroup (its "domain", "WORKGROUP" when none is set). A
// share's path is the one the table's SharePaths give for another server's
// share (D:\Jobs), else the Windows form of its Linux directory
// ("\srv\data").
// Buffers come from one allocation each; free them with NetApiBufferFree.
#include "win32/Win32Error.h"
#include "win32/Win32Types.h"

typedef DWORD NET_API_STATUS;
typedef BYTE* LPBYTE;

#define NERR_Success 0
#define MAX_PREFERRED_LENGTH (static_cast<DWORD>(-1))

#define STYPE_DISKTREE 0
#define STYPE_PRINTQ 1
#define STYPE_DEVICE 2
#define STYPE_IPC 3
#define STYPE_MASK 0x000000FF
#define STYPE_SPECIAL 0x80000000

#define SV_TYPE_WORKSTATION 0x00000001
#define SV_TYPE_SERVER 0x00000002
#define SV_TYPE_AFP 0x00000040
#define SV_TYPE_ALL 0xFFFFFFFF
#define PLATFORM_ID_NT 500

struct SHARE_INFO_1 {
    LPWSTR shi1_netname;
    DWORD shi1_type;
    LPWSTR shi1_remark;
};

struct SHARE_INFO_2 {
    LPWSTR shi2_netname;
    DWORD shi2_type;
    LPWSTR shi2_remark;
    DWORD shi2_permissions;
    DWORD shi2_max_uses;
    DWORD shi2_current_uses;
    LPWSTR shi2_path;
    LPWSTR shi2_passwd;
};

struct SERVER_INFO_100 {
    DWORD sv100_platform_id;
    LPWSTR sv100_name;
};

struct SERVER_INFO_101 {
    DWORD sv101_platform_id;
    LPWSTR sv101_name;
    DWORD sv101_version_major;
    DWORD sv101_version_minor;
    DWORD sv101_type;
    LPWSTR sv101_comment;
};

// The members of the server's settings record that a caller may read here;
// the record carries no other settings on this platform.
struct SERVER_INFO_503 {
    DWORD sv503_sessopens;
    DWORD sv503_sessvcs;
    DWORD sv503_opensearch;
    DWORD sv503_sizreqbuf;
    DWORD sv503_maxworkitems;
    LPWSTR sv503_domain;
};

// Levels 1 and 2. A null or empty server, or one naming this computer, is
// this computer; an unknown server answers ERROR_BAD_NETPATH. A preferred
// length other than MAX_PREFERRED_LENGTH pages the answer (ERROR_MORE_DATA,
// continue with the resume handle).
NET_API_STATUS NetShareEnum(LPWSTR serverName, DWORD level, LPBYTE* buffer, DWORD preferredLength,
                            LPDWORD entriesRead, LPDWORD totalEntries, LPDWORD resumeHandle);
// Levels 1 and 2; NERR_NetNameNotFound for a share the server does not offer.
NET_API_STATUS NetShareGetInfo(LPWSTR serverName, LPWSTR netName, DWORD level, LPBYTE* buffer);
// Levels 100, 101 and 503.
NET_API_STATUS NetServerGetInfo(LPWSTR serverName, DWORD level, LPBYTE* buffer);
// Levels 100 and 101: this computer and the servers of the table, by name,
// from firstNameToReturn on (that name included), that announce one of the
// type bits asked for (workstation and server; AFP where the table gives a
// Macintosh file service). A domain other than the
// workgroup answers ERROR_NO_BROWSER_SERVERS_FOUND. Pages by the preferred
// length; total is what remains from the first name on.
NET_API_STATUS NetServerEnumEx(LPCWSTR serverName, DWORD level, LPBYTE* buffer, DWORD preferredLength,
                               LPDWORD entriesRead, LPDWORD totalEntries, DWORD serverType, LPCWSTR domain,
                               LPCWSTR firstNameToReturn);
NET_API_STATUS NetApiBufferFree(LPVOID buffer);
