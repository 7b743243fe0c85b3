#include "private/iPFIL_DomainResolver.h"

#include "LFIL/LFIL_NetShares.h"
#include "PFIL/PFIL_Messages.h"
#include "netapi/NetApi.h"
#include "private/iPFIL_FileServer.h"
#include "private/iPFIL_Names.h"
#include "private/iPFIL_Report.h"
#include "private/iPFIL_Resolver.h"

namespace {

const wchar_t kFile[] = L"iPFIL_DomainResolver";

RWWString Problem(const wchar_t* what, const RWWString& server, DWORD code)
{
    return RWWString(what) + server + L", error " + iPFIL_Number(code) + L": " + iPFIL_SystemMessage(code);
}

}  // namespace

bool iPFIL_DomainResolver::GetSFMServers(iPFIL_NameList& servers, const wchar_t* domain)
{
    LFIL_NameList names;
    DWORD status = LFIL_EnumServers(names, domain, SV_TYPE_AFP, nullptr);
    if (status != 0) {
        RWWString where = domain != nullptr ? RWWString(L" domain ") + domain : RWWString(L" local domain: ");
        iPFIL_Log('W', kFile, __LINE__,
                  L"Error " + iPFIL_Number(status).std() + L" enumerating SFM servers in the" + where.std() + L": " +
                      iPFIL_SystemMessage(status).std());
        return false;
    }
    servers.assign(names.begin(), names.end());
    return true;
}

bool iPFIL_DomainResolver::ResolveMacServer(iPFIL_ServerQuery& answer, const iPFIL_ServerQuery& question,
                                            const wchar_t* domain)
{
    int matches = 0;
    RWWString match;
    iPFIL_NameList servers;
    if (!GetSFMServers(servers, domain)) {
        return false;
    }
    bool anyZone = iPFIL_IsAnyZone(question.zone);
    for (const RWWString& server : servers) {
        // Registers the server; the answer is not needed here.
        iPFIL_FileServer::Find(server, RWWString(), iPFIL_NTShareKind);
        RWWString macName;
        if (DWORD error = iPFIL_NetGetSFMServerName(macName, server)) {
            iPFIL_Log('W', kFile, __LINE__, Problem(L"Unable to get Mac server name for NT server ", server, error));
            continue;
        }
        if (!iPFIL_EqualIgnoringCase(macName, question.name)) {
            continue;
        }
        if (anyZone) {
            if (++matches > 1) {
                RWWString text = L"More than one entry has been found for server " + question.name.std();
                iPFIL_Log('W', kFile, __LINE__, text);
                iPFIL_Throw(PFIL_MSG_DUPLICATE_HOSTS, text, kFile, __LINE__);
            }
            match = server;
            continue;
        }
        RWWString zone;
        if (DWORD error = iPFIL_NetGetSFMServerZoneName(zone, server.data())) {
            iPFIL_Log('W', kFile, __LINE__, Problem(L"Unable to get Mac zone name for NT server ", server, error));
            answer = iPFIL_ServerQuery::NTAnswer(server);
            return true;
        }
        if (iPFIL_EqualIgnoringCase(zone, question.zone)) {
            answer = iPFIL_ServerQuery::NTAnswer(server);
            return true;
        }
    }
    if (anyZone && matches == 1) {
        answer = iPFIL_ServerQuery::NTAnswer(match);
        return true;
    }
    return false;
}

bool iPFIL_DomainResolver::ResolveMacVolume(RWWString& uncPath, const RWWString& volumeName, const wchar_t* domain)
{
    uncPath = RWWString();
    iPFIL_NameList servers;
    if (!GetSFMServers(servers, domain)) {
        return false;
    }
    for (const RWWString& server : servers) {
        iPFIL_Debug(kFile, __LINE__, L"server: " + server.std());
        iPFIL_NameList names;
        iPFIL_NameList paths;
        if (iPFIL_NetGetSFMVolumes(names, paths, server) != 0) {
            continue;
        }
        for (size_t i = 0; i < names.size(); ++i) {
            if (iPFIL_EqualIgnoringCase(names[i], volumeName)) {
                return iPFIL_Resolver::GetUNCOfLocalPath(server, paths[i], uncPath);
            }
        }
    }
    return false;
}
