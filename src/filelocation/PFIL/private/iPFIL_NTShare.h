#pragma once
// A Windows share. It is standard when its name begins with the configured
// prefix ("PFIL\Sharing" value "StandardSharePrefix", default "JobsOn"),
// or, in the Pellimor edition, with the server's name or a virtual
// server's name followed by a period; hidden when its name ends with '$'.
#include "private/iPFIL_FolderAlias.h"

class iPFIL_NTShare : public iPFIL_FolderAlias {
public:
    iPFIL_NTShare(iPFIL_FileServer* server, const RWWString& name, const RWWString& localPath);

    // \\<NT name>\<share>
    void GetFullPath(RWWString& out) const override;
    // The server's name and zone of the kind's side, this share, no path.
    bool GetPathForKind(PFIL::idlLocationKind kind, RWWString& path, RWWString& server, RWWString& share,
                        RWWString& zone) const override;
    // A location below this (standard) share through the Macintosh volume that
    // covers it: the Macintosh server name and zone, the volume and the path
    // below it. Throws PFIL_MSG_NO_MAC_VOLUME when no volume covers it.
    bool TranslateThroughShare(const PFIL_Location& location, RWWString& path, RWWString& server, RWWString& share,
                               RWWString& zone) const override;
    bool IsStandardShare() const override;
    bool IsHidden() const override { return m_hidden; }

private:
    bool m_hidden;
};
