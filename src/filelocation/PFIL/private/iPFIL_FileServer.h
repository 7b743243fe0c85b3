#pragma once
// The file servers met while resolving locations: each with its Windows
// (NT) name, its Macintosh name and AppleTalk zone, and its two share lists
// (Windows shares, Macintosh volumes), learned on demand from the network,
// the Macintosh file service or the other-hosts file, and kept for the life
// of the process in one registry of servers. A side whose learning failed
// stays stale and is learned again at its next use.
//
// Locks: the registry lock, then a server's lock, never the other way
// round. Share lists are handed out as snapshots that never change, so a
// list may grow or be replaced while someone walks an older one.
#include <memory>
#include <vector>

#include "LCMN/LCMN_CriticalSection.h"
#include "rwtools/RWWString.h"
#include "win32/Win32Types.h"

class iPFIL_FolderAlias;
class iPFIL_NTShare;

enum iPFIL_ShareKind { iPFIL_MacShareKind = 0, iPFIL_NTShareKind = 1, iPFIL_NumberOfShareKinds = 2 };

using iPFIL_ShareList = std::vector<std::shared_ptr<iPFIL_FolderAlias>>;
using iPFIL_ShareSnapshot = std::shared_ptr<const iPFIL_ShareList>;

class iPFIL_FileServer {
public:
    explicit iPFIL_FileServer(const RWWString& ntName);
    iPFIL_FileServer(const RWWString& ntName, const RWWString& macName, const RWWString& zone);
    ~iPFIL_FileServer();
    iPFIL_FileServer(const iPFIL_FileServer&) = delete;
    iPFIL_FileServer& operator=(const iPFIL_FileServer&) = delete;

    // The registered server of that name on the share kind's side (a
    // Macintosh name in a matching zone for kind 0), else one found and
    // registered now; null when none can be found.
    static iPFIL_FileServer* Find(const RWWString& serverName, const RWWString& zone, int shareKind);

    // The name of the side, learning the Macintosh name when needed; false
    // when it cannot be learned.
    bool GetName(RWWString& out, int shareKind);
    // The AppleTalk zone for kind 0; empty for kind 1.
    void GetZone(RWWString& out, int shareKind);
    const RWWString& GetNTName() const { return m_ntName; }
    // The share list of the side, learned first when stale; false when
    // learning failed (out then holds what is known).
    bool GetShares(int shareKind, iPFIL_ShareSnapshot& out);
    std::shared_ptr<iPFIL_FolderAlias> FindShare(const RWWString& shareName, int shareKind);
    // The share whose folder holds the local path (the longest match is not
    // sought: the first visible one in list order, else the last hidden one).
    std::shared_ptr<iPFIL_FolderAlias> FindShareByLocalPath(const RWWString& localPath, int shareKind);
    // The server's standard Windows shares; throws
    // PFIL_MSG_NESTED_STANDARD_SHARES when one lies in another.
    void GetStandardNTShares(std::vector<std::shared_ptr<iPFIL_NTShare>>& out);
    DWORD GetLastErrorCode();
    // Replaces both lists (the stale flags stay as they are).
    void SetShareLists(iPFIL_ShareList ntShares, iPFIL_ShareList macShares);

    // "error <code>[ from service provider <name>]: <message>"
    static RWWString GetErrorText(DWORD code);

private:
    static iPFIL_FileServer* FindInRegistry(const RWWString& serverName, const RWWString& zone, int shareKind);
    static std::unique_ptr<iPFIL_FileServer> FindNTServer(const RWWString& serverName);
    static std::unique_ptr<iPFIL_FileServer> FindMacServer(const RWWString& serverName, const RWWString& zone);
    static iPFIL_FileServer* Register(std::unique_ptr<iPFIL_FileServer> server);

    bool LoadNTShares();
    bool LoadMacInfo();
    // Takes what the other-hosts file says of this server; false when it
    // does not know it.
    bool TakeFromOtherHosts(bool clearNTStale);
    // Adds a share unless one of the same name (exact) is there; under the lock.
    void AppendLocked(int shareKind, std::shared_ptr<iPFIL_FolderAlias> share);
    void SetLastErrorCode(DWORD code);

    const RWWString m_ntName;
    LCMN_CriticalSection m_lock;
    RWWString m_macName;
    RWWString m_zone;
    iPFIL_ShareSnapshot m_shares[iPFIL_NumberOfShareKinds];
    bool m_stale[iPFIL_NumberOfShareKinds] = {true, true};
    DWORD m_lastError = 0;
};
