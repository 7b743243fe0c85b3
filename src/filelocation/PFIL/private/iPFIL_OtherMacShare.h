#pragma once
// A Macintosh share of a host of the other-hosts file, reached through the
// Windows share it is bound to.
#include "private/iPFIL_MacShare.h"

class iPFIL_OtherMacShare : public iPFIL_MacShare {
public:
    iPFIL_OtherMacShare(iPFIL_FileServer* server, const RWWString& macShareName, const RWWString& localPath,
                        std::shared_ptr<iPFIL_NTShare> boundShare);
    // The bound Windows share.
    std::shared_ptr<iPFIL_NTShare> GetStandardShare() const override { return m_boundShare; }

private:
    std::shared_ptr<iPFIL_NTShare> m_boundShare;
};
