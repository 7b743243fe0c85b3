#pragma once
// What the share table says of a server beyond the Linux folders of its
// shares: where each share lies on the server's own disks, how the file
// daemon keeps Macintosh forks on a share, and the server's Macintosh file
// service (its Macintosh name, AppleTalk zone and volumes). The registry
// keeps them below the server's key (Servers\<SERVER>, or the table's key
// for this computer):
//   SharePaths\<share>  REG_SZ, other servers only: the share's path on its
//                       server in Windows form (D:\Jobs)
//   ForkKinds\<share>   REG_DWORD: 1 named streams, 2 AppleDouble, 3 Helios
//   Macintosh           values Name and Zone, subkey Volumes (volume name ->
//                       its path, written as the server's share paths are)
//   MountPoints\<share> REG_DWORD, non-zero: the share's Linux folder is a
//                       mount point. While nothing is mounted on it (the
//                       folder lies on its parent's device) the share is
//                       dead: every path on it answers ERROR_BAD_NETPATH,
//                       as does a share whose folder is missing, so that a
//                       share that is down is never taken for files that
//                       are gone.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "win32/Win32Types.h"

struct PlatformMacintoshVolume {
    std::wstring name;
    std::wstring path;  // as the table writes it; see PlatformServerSidePath
};

struct PlatformMacintoshService {
    std::wstring name;                             // the Macintosh server name
    std::wstring zone;                             // its AppleTalk zone
    std::vector<PlatformMacintoshVolume> volumes;  // in the table's order
};

struct PlatformServerDetails {
    std::map<std::wstring, std::wstring> sharePaths;    // share name in upper case -> path on the server
    std::map<std::wstring, DWORD> forkKinds;            // share name in upper case -> fork kind
    std::set<std::wstring> mountPoints;                 // share names in upper case marked as mount points
    std::optional<PlatformMacintoshService> macintosh;  // absent: no Macintosh file service
};

// A path the table gives for a place on a server: a Linux folder ("/srv/x")
// is answered in its Windows form ("\srv\x"), anything else (D:\Jobs) as
// written.
std::wstring PlatformServerSidePath(const std::wstring& path);

struct PlatformShareTableData;

// The details the table holds of a server (this computer for a name that
// names it), or null.
const PlatformServerDetails* PlatformDetailsOfServer(const PlatformShareTableData& table, const std::wstring& server);
// The same for a caller that knows already whether server names this computer.
const PlatformServerDetails* PlatformDetailsOfServer(const PlatformShareTableData& table, const std::wstring& server,
                                                     bool thisComputer);

// The fork kind the installed share table gives a share of a server
// (ForkKinds\<share>, the file daemon's numbering), 0 when it names none.
DWORD PlatformShareForkKind(const std::wstring& server, const std::wstring& share);
// The same from a snapshot of the table the caller holds.
DWORD PlatformShareForkKind(const PlatformShareTableData& table, const std::wstring& server, const std::wstring& share);
