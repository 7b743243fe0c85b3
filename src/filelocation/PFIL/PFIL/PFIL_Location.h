#pragma once
// A file location resolved to a standard share of its server (a Windows
// share whose name begins with the standard prefix, "JobsOn" by default)
// plus the path below it in standardized form: from server, share, path,
// zone and kind (Windows or Macintosh names), or from a UNC path. From it
// come the UNC path through the standard share, the local path on the
// server's disk and the same file in any location kind.
//
// Construction resolves and throws COMN_Exception on failure:
// PFIL_MSG_CANNOT_STANDARDIZE_PATH a path that cannot be standardized or leads
// out of its share, PFIL_MSG_NT_SERVER_NOT_AVAILABLE /
// PFIL_MSG_MAC_SERVER_NOT_AVAILABLE an NT / Macintosh server that cannot be
// found, PFIL_MSG_NO_STANDARD_SHARE no standard share covers the share,
// PFIL_MSG_NESTED_STANDARD_SHARES nested standard shares,
// PFIL_MSG_BAD_UNC_PATH not a UNC path, PFIL_MSG_NO_NAME_RESOLUTION /
// PFIL_MSG_DUPLICATE_HOSTS from the Macintosh name resolution, and
// COMN_Win32Exception 67 for a share the server does not have.
#include <memory>

#include "idl/PFIL.hh"
#include "rwtools/RWWString.h"

class iPFIL_NTShare;

class PFIL_Location {
public:
    PFIL_Location(const RWWString& path, const RWWString& server, const RWWString& share, const RWWString& zone,
                  PFIL::idlLocationKind kind);
    // \\server\share[\path] with standardized names; anything else is a plain
    // local location unless mustBeUNC is set (then PFIL_MSG_BAD_UNC_PATH).
    // "\\" followed by a server without a share is always
    // PFIL_MSG_BAD_UNC_PATH.
    PFIL_Location(const RWWString& uncPath, bool mustBeUNC);
    PFIL_Location(const PFIL_Location& other);
    PFIL_Location& operator=(const PFIL_Location& other);
    virtual ~PFIL_Location();

    // The covering share's server name of the kind's side (empty for a
    // plain local location); true.
    virtual bool GetServerName(RWWString& out, PFIL::idlLocationKind kind) const;
    // \\server\standard share[\path], or a plain location's path.
    virtual void GetFullPath(RWWString& out) const;
    // The standardized path, server, share and zone as seen from the kind's
    // side: the standard share for the Windows kinds, the Macintosh server,
    // zone and the volume that covers the file for the Macintosh kinds.
    // False for a plain local location and a kind above 5.
    virtual bool GetPathForKind(PFIL::idlLocationKind kind, RWWString& path, RWWString& server, RWWString& share,
                                RWWString& zone) const;
    // Only shares translate a location through themselves.
    virtual bool TranslateThroughShare(const PFIL_Location& location, RWWString& path, RWWString& server,
                                       RWWString& share, RWWString& zone) const;

    // Where the file lies on its server's disk (D:\Jobs\job1\a.pdf).
    void GetLocalPath(RWWString& out) const;
    // GetPathForKind with the path in the kind's syntax; throws
    // PFIL_MSG_CANNOT_TRANSLATE_TO_KIND for a plain local location, a kind
    // above 5 or a path that does not fit 260 units in that syntax.
    bool TranslateTo(PFIL::idlLocationKind kind, RWWString& path, RWWString& server, RWWString& share,
                     RWWString& zone) const;

    // The path below the standard share (a plain location's or a share's
    // own path).
    const RWWString& GetPath() const { return m_path; }
    bool IsPlainLocal() const { return m_share == nullptr; }

protected:
    struct PlainTag {};
    // A plain local location: shares hold their local path this way.
    PFIL_Location(const RWWString& localPath, PlainTag);

    RWWString m_path;
    std::shared_ptr<iPFIL_NTShare> m_share;

private:
    void Resolve(const RWWString& path, const RWWString& server, const RWWString& share, const RWWString& zone,
                 int kind);
};
