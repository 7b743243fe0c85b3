#include "private/iDBPS_FrontEndMapping.h"

#include "DFEM/DFEM_DfeiPath.h"

bool iDBPS_SplitVirtualServerName(const RWWString& shareName, RWWString& server, RWWString& share)
{
    return DFEM_SplitVirtualServerName(shareName, server, share);
}

bool iDBPS_TranslateServerShare(const RWWString& server, const RWWString& share, RWWString& outServer,
                                RWWString& outShare)
{
    // Flag 0: any host that serves the volume now, so that no one host
    // carries every job.
    return DFEM_TranslateServerShare(server, share, outServer, outShare, RWWString(), 0);
}
