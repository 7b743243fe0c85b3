#pragma once
// A name a file server gives one of its folders: a Windows share or a
// Macintosh volume, with the folder's local path on the server's disk (the
// location's path member) and the server that owns it. Shares are owned by
// their server's lists and live as long as the server; the standard share
// that covers a share is found through the server's standard shares.
#include <memory>

#include "PFIL/PFIL_Location.h"

class iPFIL_FileServer;
class iPFIL_NTShare;

// Whether the local path inner lies in (or is) the folder outer, without
// regard to case; paths of 2 characters or fewer contain nothing.
bool iPFIL_IsInside(const RWWString& inner, const RWWString& outer);

class iPFIL_FolderAlias : public PFIL_Location {
public:
    iPFIL_FolderAlias(iPFIL_FileServer* server, const RWWString& name, const RWWString& localPath);
    ~iPFIL_FolderAlias() override;

    bool GetServerName(RWWString& out, PFIL::idlLocationKind kind) const override;
    // The first standard share of the server that holds this share's folder;
    // else, when learning the server failed, its Windows share of this name,
    // else its Windows share found for this folder; null when none. Throws
    // PFIL_MSG_NESTED_STANDARD_SHARES for nested standard shares.
    virtual std::shared_ptr<iPFIL_NTShare> GetStandardShare() const;
    virtual bool IsStandardShare() const = 0;
    virtual bool IsHidden() const = 0;

    const RWWString& GetName() const { return m_name; }
    const RWWString& GetLocalPathOfShare() const { return m_path; }
    iPFIL_FileServer* GetServer() const { return m_server; }
    // Shares taken over from a server built for one look-up move to the
    // server that keeps them.
    void MoveToServer(iPFIL_FileServer* server) { m_server = server; }

protected:
    iPFIL_FileServer* m_server;
    RWWString m_name;
};
