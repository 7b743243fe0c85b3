#pragma once
// The Windows computer behind a Macintosh server name, and the Windows share
// behind a Macintosh volume name, through the sources that section
// "PFIL\Resolver" switches on: the local host files ("AllowLocalLookup",
// "AllowLocalOtherHostsLookup", on by default), the own domain
// ("AllowLocalDomainLookup") and every domain of the network
// ("AllowGlobalNetworkLookup", both off by default). With the first three all
// off, a look-up throws COMN_UnrecoverableException
// PFIL_MSG_NO_NAME_RESOLUTION. Volume names found are kept for the life of the
// process (exact names).
#include "private/iPFIL_ServerQuery.h"
#include "rwtools/RWWString.h"

struct iPFIL_ResolverSettings {
    bool localLookup;
    bool localDomainLookup;
    bool globalNetworkLookup;
    bool localOtherHostsLookup;
};
const iPFIL_ResolverSettings& iPFIL_GetResolverSettings();

class iPFIL_Resolver {
public:
    static bool ResolveMacServer(iPFIL_ServerQuery& answer, const iPFIL_ServerQuery& question);
    static bool ResolveMacVolume(RWWString& uncRoot, const RWWString& volumeName);
    // \\computer\share[\rest] of a local path on a computer, through the
    // computer's Windows share that holds it.
    static bool GetUNCOfLocalPath(const RWWString& computer, const RWWString& localPath, RWWString& uncPath);
};
