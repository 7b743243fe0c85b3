#include "private/iPFIL_Resolver.h"

#include <map>
#include <mutex>

#include "CNFG/CNFG_RegNamedValue.h"
#include "COMN/COMN_Exception.h"
#include "PFIL/PFIL_Messages.h"
#include "private/iPFIL_DomainResolver.h"
#include "private/iPFIL_FileServer.h"
#include "private/iPFIL_FolderAlias.h"
#include "private/iPFIL_LocalFileResolver.h"
#include "private/iPFIL_Names.h"
#include "private/iPFIL_NetworkResolver.h"
#include "private/iPFIL_Report.h"

namespace {

const wchar_t kFile[] = L"iPFIL_Resolver";
const wchar_t kSection[] = L"PFIL\\Resolver";

// A switch of the section, read when the settings are first asked for.
bool ReadSwitch(const wchar_t* name, DWORD defaultValue, const wchar_t* description)
{
    return CNFG_RegNamedValue<DWORD>(kSection, name, defaultValue, description, false).Value() != 0;
}

// Volume names found (exact names) and the UNC roots that serve them.
struct VolumeCache {
    std::mutex mutex;
    std::map<std::wstring, RWWString> roots;
};

VolumeCache& Volumes()
{
    static VolumeCache* cache = new VolumeCache();
    return *cache;
}

void RequireAMethod()
{
    const iPFIL_ResolverSettings& settings = iPFIL_GetResolverSettings();
    if (settings.localLookup || settings.localDomainLookup || settings.globalNetworkLookup) {
        return;
    }
    const wchar_t text[] = L"At least one method of name resolution must be enabled.";
    iPFIL_Log('E', kFile, __LINE__, text);
    iPFIL_ThrowUnrecoverable(PFIL_MSG_NO_NAME_RESOLUTION, text, kFile, __LINE__);
}

// A search that finds more than one server answers "not found".
template <typename Search>
bool UnlessAmbiguous(Search search)
{
    try {
        return search();
    } catch (const COMN_Exception& e) {
        if (e.GetCode() == PFIL_MSG_DUPLICATE_HOSTS) {
            return false;
        }
        throw;
    }
}

// The Windows computer of the question's name publishes it itself.
bool AskTheComputerOfTheSameName(iPFIL_ServerQuery& answer, const iPFIL_ServerQuery& question)
{
    RWWString macName;
    if (iPFIL_NetGetSFMServerName(macName, question.name) != 0 || !iPFIL_EqualIgnoringCase(macName, question.name)) {
        return false;
    }
    if (!iPFIL_IsAnyZone(question.zone)) {
        RWWString zone;
        if (iPFIL_NetGetSFMServerZoneName(zone, question.name.data()) != 0 ||
            !iPFIL_EqualIgnoringCase(zone, question.zone)) {
            return false;
        }
    }
    answer = iPFIL_ServerQuery::NTAnswer(question.name);
    return true;
}

}  // namespace

const iPFIL_ResolverSettings& iPFIL_GetResolverSettings()
{
    static const iPFIL_ResolverSettings settings{
        ReadSwitch(L"AllowLocalLookup", 1, L"flag enables/disables Mac name lookup from etc\\sfmhosts file"),
        ReadSwitch(L"AllowLocalDomainLookup", 0, L"flag enables/disables Mac name lookup in local NT domain/workgroup"),
        ReadSwitch(L"AllowGlobalNetworkLookup", 0,
                   L"flag enables/disables Mac name lookup in ALL reachable NT domains/workgroups"),
        ReadSwitch(L"AllowLocalOtherHostsLookup", 1,
                   L"flag enables/disables Mac and NT name lookup from etc\\otherhosts file")};
    return settings;
}

bool iPFIL_Resolver::ResolveMacServer(iPFIL_ServerQuery& answer, const iPFIL_ServerQuery& question)
{
    RequireAMethod();
    const iPFIL_ResolverSettings& settings = iPFIL_GetResolverSettings();
    if (settings.localLookup &&
        UnlessAmbiguous([&] { return iPFIL_LocalFileResolver::FindMacServerInSFMHosts(answer, question); })) {
        return true;
    }
    if (AskTheComputerOfTheSameName(answer, question)) {
        return true;
    }
    if (settings.localDomainLookup &&
        UnlessAmbiguous([&] { return iPFIL_DomainResolver::ResolveMacServer(answer, question, nullptr); })) {
        return true;
    }
    return settings.globalNetworkLookup &&
           UnlessAmbiguous([&] { return iPFIL_NetworkResolver::ResolveMacServer(answer, question); });
}

bool iPFIL_Resolver::ResolveMacVolume(RWWString& uncRoot, const RWWString& volumeName)
{
    RequireAMethod();
    VolumeCache& cache = Volumes();
    {
        std::lock_guard<std::mutex> hold(cache.mutex);
        auto cached = cache.roots.find(volumeName.std());
        if (cached != cache.roots.end()) {
            uncRoot = cached->second;
            return true;
        }
    }
    const iPFIL_ResolverSettings& settings = iPFIL_GetResolverSettings();
    RWWString found;
    bool ok = (settings.localLookup && iPFIL_LocalFileResolver::FindLocalVolume(found, volumeName)) ||
              (settings.localDomainLookup && iPFIL_DomainResolver::ResolveMacVolume(found, volumeName, nullptr)) ||
              (settings.globalNetworkLookup && iPFIL_NetworkResolver::ResolveMacVolume(found, volumeName));
    if (!ok) {
        return false;
    }
    std::lock_guard<std::mutex> hold(cache.mutex);
    cache.roots.emplace(volumeName.std(), found);
    uncRoot = found;
    return true;
}

bool iPFIL_Resolver::GetUNCOfLocalPath(const RWWString& computer, const RWWString& localPath, RWWString& uncPath)
{
    // A server of its own for this question, not registered.
    iPFIL_FileServer server(computer);
    std::shared_ptr<iPFIL_FolderAlias> share = server.FindShareByLocalPath(localPath, iPFIL_NTShareKind);
    if (!share) {
        return false;
    }
    RWWString unc = L"\\\\" + computer.std() + L"\\" + share->GetName().std();
    const RWWString& sharePath = share->GetLocalPathOfShare();
    if (sharePath.length() < localPath.length()) {
        std::wstring rest = localPath.std().substr(sharePath.length());
        size_t start = rest.find_first_not_of(L'\\');
        if (start != std::wstring::npos) {
            unc += L"\\" + rest.substr(start);
        }
    }
    uncPath = unc;
    return true;
}
