#pragma once
// A Macintosh volume of a server's Macintosh file service.
#include "private/iPFIL_FolderAlias.h"

class iPFIL_MacShare : public iPFIL_FolderAlias {
public:
    iPFIL_MacShare(iPFIL_FileServer* server, const RWWString& volumeName, const RWWString& localPath);
    bool IsStandardShare() const override { return false; }
    bool IsHidden() const override { return false; }
};
