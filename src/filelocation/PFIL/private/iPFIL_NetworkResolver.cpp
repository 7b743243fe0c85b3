#include "private/iPFIL_NetworkResolver.h"

#include <mutex>

#include "COMN/COMN_Exception.h"
#include "LCMN/LCMN_AtomicPointer.h"
#include "LFIL/LFIL_NetShares.h"
#include "diag/DIAG_Assert.h"
#include "private/iPFIL_DomainResolver.h"
#include "private/iPFIL_Report.h"

namespace {

const wchar_t kFile[] = L"iPFIL_NetworkResolver";

LCMN_AtomicPointer<RWWString>& NetworkName()
{
    static LCMN_AtomicPointer<RWWString> name;
    return name;
}

std::mutex& NetworkNameLock()
{
    static std::mutex* lock = new std::mutex();
    return *lock;
}

// Runs a domain search in each domain of the network until one finds.
template <typename Search>
bool InEveryDomain(Search search)
{
    iPFIL_NameList domains;
    if (!iPFIL_NetworkResolver::GetDomains(domains)) {
        return false;
    }
    for (const RWWString& domain : domains) {
        iPFIL_Debug(kFile, __LINE__, L"domain: " + domain.std());
        if (search(domain)) {
            return true;
        }
    }
    return false;
}

}  // namespace

RWWString iPFIL_NetworkResolver::GetNetworkName()
{
    if (NetworkName().Get() == nullptr) {
        std::lock_guard<std::mutex> hold(NetworkNameLock());
        if (NetworkName().Get() == nullptr) {
            iPFIL_Debug(kFile, __LINE__, L"About to search for MS network ");
            RWWString network;
            DWORD status = LFIL_FindLocalDomainNetwork(network);
            if (status != 0) {
                RWWString text = L"Error " + iPFIL_Number(status).std() + L" looking up MS network name: " +
                                 iPFIL_SystemMessage(status).std();
                iPFIL_Log('E', kFile, __LINE__, text);
                iPFIL_ThrowWin32(status, text, kFile, __LINE__);
            }
            auto* installed = new RWWString(network);
            if (!NetworkName().CompareAndSet(installed)) {
                delete installed;
            }
            if (NetworkName().Get() == nullptr) {
                DIAG_OnPostconditionFailure(L"sm_networkNameSmartPtr.GetBody() != 0", nullptr, kFile, __LINE__);
                return network;
            }
        }
    }
    RWWString name = *NetworkName().Get();
    iPFIL_Debug(kFile, __LINE__, L"found network name: " + name.std());
    return name;
}

bool iPFIL_NetworkResolver::GetDomains(iPFIL_NameList& domains)
{
    RWWString network = GetNetworkName();
    LFIL_NameList names;
    DWORD status = LFIL_EnumNetworkDomains(names, network.data());
    if (status != 0) {
        iPFIL_Log('E', kFile, __LINE__,
                  L"Error " + iPFIL_Number(status).std() + L" enumerating domains in the network \"" + network.std() +
                      L"\": " + iPFIL_SystemMessage(status).std());
        return false;
    }
    domains.assign(names.begin(), names.end());
    return true;
}

bool iPFIL_NetworkResolver::ResolveMacServer(iPFIL_ServerQuery& answer, const iPFIL_ServerQuery& question)
{
    return InEveryDomain([&](const RWWString& domain) {
        return iPFIL_DomainResolver::ResolveMacServer(answer, question, domain.data());
    });
}

bool iPFIL_NetworkResolver::ResolveMacVolume(RWWString& uncPath, const RWWString& volumeName)
{
    return InEveryDomain([&](const RWWString& domain) {
        return iPFIL_DomainResolver::ResolveMacVolume(uncPath, volumeName, domain.data());
    });
}
