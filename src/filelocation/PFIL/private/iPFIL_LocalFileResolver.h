#pragma once
// Look-ups in the host files (sfmhosts, otherhosts), loaded afresh for each.
#include <memory>

#include "private/iPFIL_ServerQuery.h"
#include "rwtools/RWWString.h"

class iPFIL_FileServer;

class iPFIL_LocalFileResolver {
public:
    // Throws PFIL_MSG_DUPLICATE_HOSTS when a question for any zone finds two
    // entries.
    static bool FindMacServerInSFMHosts(iPFIL_ServerQuery& answer, const iPFIL_ServerQuery& question);
    static bool FindLocalVolume(RWWString& uncRoot, const RWWString& volumeName);
    // A new server built from an other-hosts host, with its shares: each share
    // pair becomes a Windows share and a Macintosh share bound to it, on the
    // synthetic folder Z:\AA, Z:\AB ... Z:\ZZ (then none). The Macintosh
    // variant throws PFIL_MSG_DUPLICATE_HOSTS when a question for any zone
    // finds two hosts.
    static bool FindOtherHostByMacName(const iPFIL_ServerQuery& question, std::unique_ptr<iPFIL_FileServer>& server);
    static bool FindOtherHostByNTName(const RWWString& ntName, std::unique_ptr<iPFIL_FileServer>& server);
};
