#include "PFIL/PFIL_ShareFunctions.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

#include "COMN/COMN_Exception.h"
#include "LFIL/LFIL_NetShares.h"
#include "PFIL/PFIL_Messages.h"
#include "XTRM/XTRM_PathResolver.h"

namespace {

std::mutex& ResolverLock()
{
    static std::mutex lock;
    return lock;
}

PFIL_MacVolumeResolver& VolumeResolver()
{
    static PFIL_MacVolumeResolver resolver;
    return resolver;
}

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

bool PFIL_IsServerShare(const RWWString& serverName, const RWWString& shareName)
{
    LFIL_NameList shares;
    if (LFIL_EnumShares(shares, serverName.data(), true) != 0) {
        std::wstring text = L"Server \"" + serverName.std() + L"\" not available";
        throw COMN_Exception(PFIL_MSG_SERVER_NOT_AVAILABLE, {serverName}, text.c_str(), L"PFIL_ShareFunctions",
                             __LINE__);
    }
    return std::any_of(shares.begin(), shares.end(),
                       [&](const RWWString& share) { return share.compareTo(shareName, RWWString::ignoreCase) == 0; });
}

bool PFIL_ResolveMacVolume(RWWString& uncRoot, const RWWString& volumeName)
{
    PFIL_MacVolumeResolver resolver;
    {
        std::lock_guard<std::mutex> hold(ResolverLock());
        resolver = VolumeResolver();
    }
    return resolver && resolver(uncRoot, volumeName);
}

PFIL_MacVolumeResolver PFIL_SetMacVolumeResolver(PFIL_MacVolumeResolver resolver)
{
    std::lock_guard<std::mutex> hold(ResolverLock());
    std::swap(VolumeResolver(), resolver);
    return resolver;
}

void PFIL_InstallTicketPathResolver() { XTRM_SetPathResolver(std::make_shared<TicketPathResolver>()); }
