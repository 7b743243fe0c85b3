#include "private/iPFIL_LocalFileResolver.h"

#include "PFIL/PFIL_Messages.h"
#include "private/iPFIL_FileServer.h"
#include "private/iPFIL_MacShare.h"
#include "private/iPFIL_NTShare.h"
#include "private/iPFIL_Names.h"
#include "private/iPFIL_OtherHostsFile.h"
#include "private/iPFIL_OtherMacShare.h"
#include "private/iPFIL_Report.h"
#include "private/iPFIL_Resolver.h"
#include "private/iPFIL_SFMFunctions.h"
#include "private/iPFIL_SFMHostsFile.h"

namespace {

const wchar_t kFile[] = L"iPFIL_LocalFileResolver";

[[noreturn]] void ThrowDuplicate(const RWWString& text, int line)
{
    iPFIL_Log('W', kFile, line, text);
    iPFIL_Throw(PFIL_MSG_DUPLICATE_HOSTS, text, kFile, line);
}

// The synthetic folder of the n-th share pair: Z:\AA, Z:\AB ... Z:\ZZ, then
// none.
RWWString SyntheticFolder(size_t n)
{
    if (n >= 26 * 26) {
        return RWWString();
    }
    std::wstring folder = L"Z:\\";
    folder += static_cast<wchar_t>(L'A' + n / 26);
    folder += static_cast<wchar_t>(L'A' + n % 26);
    return folder;
}

// The entry that matches the question: the first one for a real zone;
// for any zone the only one, a second being an error (the file is cleared).
template <typename File, typename Entries>
const typename Entries::value_type* SingleMatch(File& file, const Entries& entries, const iPFIL_ServerQuery& question,
                                                const std::wstring& duplicateText)
{
    bool anyZone = iPFIL_IsAnyZone(question.MatchZone());
    const typename Entries::value_type* found = nullptr;
    for (const auto& entry : entries) {
        if (!entry.Matches(question)) {
            continue;
        }
        if (found != nullptr) {
            file.Clear();
            ThrowDuplicate(duplicateText + question.name.std(), __LINE__);
        }
        found = &entry;
        if (!anyZone) {
            break;
        }
    }
    return found;
}

std::unique_ptr<iPFIL_FileServer> ServerOfHost(const iPFIL_OtherHost& host)
{
    auto server = std::make_unique<iPFIL_FileServer>(host.ntName, host.macName, host.zone);
    iPFIL_ShareList ntShares;
    iPFIL_ShareList macShares;
    size_t n = 0;
    for (const iPFIL_SharePair& pair : host.sharePairs) {
        RWWString folder = SyntheticFolder(n++);
        auto ntShare = std::make_shared<iPFIL_NTShare>(server.get(), pair.ntShare, folder);
        ntShares.push_back(ntShare);
        macShares.push_back(std::make_shared<iPFIL_OtherMacShare>(server.get(), pair.macShare, folder, ntShare));
    }
    server->SetShareLists(std::move(ntShares), std::move(macShares));
    return server;
}

}  // namespace

bool iPFIL_LocalFileResolver::FindMacServerInSFMHosts(iPFIL_ServerQuery& answer, const iPFIL_ServerQuery& question)
{
    iPFIL_SFMHostsFile file;
    file.Load();
    const iPFIL_HostEntry* found =
        SingleMatch(file, file.GetEntries(), question, L"More than one entry has been found for server ");
    if (found != nullptr) {
        answer = iPFIL_ServerQuery::NTAnswer(found->ntName);
    }
    return found != nullptr;
}

bool iPFIL_LocalFileResolver::FindLocalVolume(RWWString& uncRoot, const RWWString& volumeName)
{
    if (!iPFIL_GetResolverSettings().localOtherHostsLookup) {
        return false;
    }
    iPFIL_SFMHostsFile sfmhosts;
    sfmhosts.Load();
    for (const iPFIL_HostEntry& entry : sfmhosts.GetEntries()) {
        iPFIL_NameList names;
        iPFIL_NameList paths;
        if (iPFIL_NetGetSFMVolumes(names, paths, entry.ntName) != 0) {
            continue;
        }
        for (size_t i = 0; i < names.size(); ++i) {
            if (iPFIL_EqualIgnoringCase(names[i], volumeName)) {
                if (iPFIL_Resolver::GetUNCOfLocalPath(entry.ntName, paths[i], uncRoot)) {
                    return true;
                }
                break;
            }
        }
    }
    sfmhosts.Clear();
    iPFIL_OtherHostsFile otherhosts;
    otherhosts.Load();
    for (const iPFIL_OtherHost& host : otherhosts.GetHosts()) {
        for (const iPFIL_SharePair& pair : host.sharePairs) {
            if (iPFIL_EqualIgnoringCase(pair.macShare, volumeName)) {
                uncRoot = L"\\\\" + host.ntName.std() + L"\\" + pair.ntShare.std();
                return true;
            }
        }
    }
    return false;
}

bool iPFIL_LocalFileResolver::FindOtherHostByMacName(const iPFIL_ServerQuery& question,
                                                     std::unique_ptr<iPFIL_FileServer>& server)
{
    if (!iPFIL_GetResolverSettings().localOtherHostsLookup) {
        return false;
    }
    iPFIL_OtherHostsFile file;
    file.Load();
    const iPFIL_OtherHost* found =
        SingleMatch(file, file.GetHosts(), question, L"More than one host has been found for Mac server ");
    if (found == nullptr) {
        return false;
    }
    server = ServerOfHost(*found);
    return true;
}

bool iPFIL_LocalFileResolver::FindOtherHostByNTName(const RWWString& ntName, std::unique_ptr<iPFIL_FileServer>& server)
{
    if (!iPFIL_GetResolverSettings().localOtherHostsLookup) {
        return false;
    }
    iPFIL_OtherHostsFile file;
    file.Load();
    const iPFIL_OtherHost* host = file.FindHostByNTName(ntName);
    if (host == nullptr) {
        return false;
    }
    server = ServerOfHost(*host);
    return true;
}
