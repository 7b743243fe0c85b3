#pragma once
// The same searches over every domain of the network that holds this
// computer's domain.
#include "private/iPFIL_SFMFunctions.h"
#include "private/iPFIL_ServerQuery.h"

class iPFIL_NetworkResolver {
public:
    // Found once per process; throws COMN_Win32Exception when it cannot be.
    static RWWString GetNetworkName();
    static bool GetDomains(iPFIL_NameList& domains);
    static bool ResolveMacServer(iPFIL_ServerQuery& answer, const iPFIL_ServerQuery& question);
    static bool ResolveMacVolume(RWWString& uncPath, const RWWString& volumeName);
};
