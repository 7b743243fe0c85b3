#pragma once
// The administration calls of the Macintosh file service of a Windows
// server, answered from the share table (win32/Win32ShareDetails.h): a
// server offers the service when the table gives it a Macintosh key, whose
// Name is the Macintosh server name and whose Volumes are its volumes with
// their paths (a Linux folder in its Windows form, any other path as
// written). A server without it, or one the table does not know, answers
// RPC_S_SERVER_UNAVAILABLE at connect. A null or empty server name, or one
// naming this computer, is this computer (the table's own Macintosh key).
// What a connection answers is read when it is made. Buffers come from one
// allocation each; free them with AfpAdminBufferFree.
#include "win32/Win32Types.h"

typedef BYTE* LPBYTE;
typedef ULONG_PTR AFP_SERVER_HANDLE;
typedef AFP_SERVER_HANDLE* PAFP_SERVER_HANDLE;

// The server's settings; the first member is its Macintosh name.
struct AFP_SERVER_INFO {
    LPWSTR afpsrv_name;
    DWORD afpsrv_max_sessions;
    DWORD afpsrv_options;
    LPWSTR afpsrv_login_msg;
};

// One volume; the path is the seventh member.
struct AFP_VOLUME_INFO {
    LPWSTR afpvol_name;
    DWORD afpvol_id;
    LPWSTR afpvol_password;
    DWORD afpvol_max_uses;
    DWORD afpvol_props_mask;
    DWORD afpvol_curr_uses;
    LPWSTR afpvol_path;
};

// Connects to the service of a server; the handle lives until
// AfpAdminDisconnect.
DWORD AfpAdminConnect(LPWSTR serverName, PAFP_SERVER_HANDLE server);
void AfpAdminDisconnect(AFP_SERVER_HANDLE server);
void AfpAdminBufferFree(PVOID buffer);
// One AFP_SERVER_INFO.
DWORD AfpAdminServerGetInfo(AFP_SERVER_HANDLE server, LPBYTE* buffer);
// The volumes from *resumeHandle on (0 at first), as many as the preferred
// length holds (one at least; (DWORD)-1 for all): ERROR_MORE_DATA while
// more remain, then 0; ERROR_NO_MORE_ITEMS when asked past the last one.
// total is the number of all volumes.
DWORD AfpAdminVolumeEnum(AFP_SERVER_HANDLE server, LPBYTE* buffer, DWORD preferredLength, LPDWORD entriesRead,
                         LPDWORD totalEntries, LPDWORD resumeHandle);
