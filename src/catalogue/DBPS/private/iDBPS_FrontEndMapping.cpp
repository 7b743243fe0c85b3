#include "private/iDBPS_FrontEndMapping.h"

#include "PFIL/PFIL_VirtualServer.h"

bool iDBPS_SplitVirtualServerName(const RWWString& shareName, RWWString& server, RWWString& share)
{
    return PFIL_SplitVirtualServerShare(shareName, server, share);
}

bool iDBPS_TranslateServerShare(const RWWString&, const RWWString&, RWWString&, RWWString&) { return false; }
