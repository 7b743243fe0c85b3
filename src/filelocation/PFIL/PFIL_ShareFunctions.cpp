#include "PFIL/PFIL_ShareFunctions.h"

#include <memory>

#include "CORB/CORB_BoundedStringConvert.h"
#include "PFIL/PFIL_FileLocation.h"
#include "PFIL/PFIL_Messages.h"
#include "XTRM/XTRM_PathResolver.h"
#include "private/iPFIL_FileServer.h"
#include "private/iPFIL_FolderAlias.h"
#include "private/iPFIL_Names.h"
#include "private/iPFIL_Report.h"
#include "private/iPFIL_Resolver.h"

namespace {

const wchar_t kFile[] = L"PFIL_ShareFunctions";

class TicketPathResolver : public XTRM_PathResolver {
public:
    bool ResolveMacVolume(RWWString& uncRoot, const RWWString& volumeName) override
    {
        return PFIL_ResolveMacVolume(uncRoot, volumeName);
    }
    bool IsServerShare(const RWWString& serverName, const RWWString& shareName) override
    {
        return PFIL_IsServerShare(serverName, shareName);
    }
};

}  // namespace

void PFIL_GetServerShareNames(const RWWString& serverName, std::vector<PFIL::idlShareName>& out, bool includeHidden)
{
    out.clear();
    iPFIL_FileServer* server = iPFIL_FileServer::Find(serverName, RWWString(), iPFIL_NTShareKind);
    if (server == nullptr) {
        iPFIL_Throw(PFIL_MSG_NT_SERVER_NOT_AVAILABLE, L"Server " + iPFIL_Quoted(serverName).std() + L" not available",
                    kFile, __LINE__);
    }
    iPFIL_ShareSnapshot shares;
    if (!server->GetShares(iPFIL_NTShareKind, shares)) {
        return;
    }
    for (const auto& share : *shares) {
        if (share->IsHidden() && !includeHidden) {
            continue;
        }
        PFIL::idlShareName name;
        CORB_BoundedStringConvert<PFIL_FileLocation::kShareNameBound>::ToIdl(name, share->GetName());
        out.push_back(name);
    }
}

bool PFIL_IsServerShare(const RWWString& serverName, const RWWString& shareName)
{
    std::vector<PFIL::idlShareName> names;
    PFIL_GetServerShareNames(serverName, names, true);
    for (const PFIL::idlShareName& name : names) {
        if (iPFIL_EqualIgnoringCase(CORB_BoundedStringConvert<PFIL_FileLocation::kShareNameBound>::ToRWWString(name),
                                    shareName)) {
            return true;
        }
    }
    return false;
}

bool PFIL_ResolveMacVolume(RWWString& uncRoot, const RWWString& volumeName)
{
    return iPFIL_Resolver::ResolveMacVolume(uncRoot, volumeName);
}

void PFIL_InstallTicketPathResolver() { XTRM_SetPathResolver(std::make_shared<TicketPathResolver>()); }
