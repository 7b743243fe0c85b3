#pragma once
// Searches among the servers of one domain (none: this computer's) that
// announce the Macintosh file service.
#include "private/iPFIL_SFMFunctions.h"
#include "private/iPFIL_ServerQuery.h"

class iPFIL_DomainResolver {
public:
    static bool GetSFMServers(iPFIL_NameList& servers, const wchar_t* domain);
    // Throws PFIL_MSG_DUPLICATE_HOSTS when a question for any zone finds two
    // servers.
    static bool ResolveMacServer(iPFIL_ServerQuery& answer, const iPFIL_ServerQuery& question, const wchar_t* domain);
    static bool ResolveMacVolume(RWWString& uncPath, const RWWString& volumeName, const wchar_t* domain);
};
