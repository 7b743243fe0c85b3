#include "private/iPFIL_FileServer.h"

#include <algorithm>
#include <cstdint>

#include "COMN/COMN_Exception.h"
#include "LCMN/LCMN_CriticalSectionLock.h"
#include "LCMN/LCMN_LocaleSaver.h"
#include "LCMN/LCMN_StaticCriticalSection.h"
#include "LCMN/LCMN_StaticCriticalSectionLock.h"
#include "LFIL/LFIL_NetShares.h"
#include "PFIL/PFIL_Messages.h"
#include "diag/DIAG_Assert.h"
#include "netapi/Winnetwk.h"
#include "private/iPFIL_LocalFileResolver.h"
#include "private/iPFIL_MacShare.h"
#include "private/iPFIL_NTShare.h"
#include "private/iPFIL_Names.h"
#include "private/iPFIL_Report.h"
#include "private/iPFIL_Resolver.h"
#include "private/iPFIL_SFMFunctions.h"
#include "win32/Win32Error.h"

namespace {

const wchar_t kFile[] = L"iPFIL_FileServer";
const wchar_t kFile2[] = L"iPFIL_FileServer2";

// The registry of servers: registered servers live until the process ends.
LCMN_StaticCriticalSection g_registryLock;
std::vector<iPFIL_FileServer*>& Servers()
{
    static auto* servers = new std::vector<iPFIL_FileServer*>();
    return *servers;
}

const iPFIL_ShareSnapshot& EmptyList()
{
    static const iPFIL_ShareSnapshot empty = std::make_shared<const iPFIL_ShareList>();
    return empty;
}

bool ValidKind(int shareKind) { return shareKind == iPFIL_MacShareKind || shareKind == iPFIL_NTShareKind; }

// Whether the server answers the network probe of an NT server.
bool AnswersAsNTServer(const RWWString& serverName)
{
    std::wstring remote = L"\\\\" + serverName.std();
    NETRESOURCEW resource = {};
    resource.dwScope = RESOURCE_GLOBALNET;
    resource.dwType = RESOURCETYPE_DISK;
    resource.dwDisplayType = RESOURCEDISPLAYTYPE_SERVER;
    resource.dwUsage = RESOURCEUSAGE_CONTAINER;
    resource.lpRemoteName = remote.data();
    HANDLE enumeration = nullptr;
    DWORD status = 0;
    {
        LCMN_LocaleSaver locale;
        iPFIL_Verbose(kFile2, __LINE__, L"Calling: WNetOpenEnum " + remote);
        status = WNetOpenEnumW(RESOURCE_GLOBALNET, RESOURCETYPE_DISK, RESOURCEUSAGE_CONNECTABLE, &resource,
                               &enumeration);
        iPFIL_Verbose(kFile2, __LINE__,
                      L"WNetOpenEnum " + serverName.std() + L" Returned: " + iPFIL_Number(status).std() + L" " +
                          iPFIL_Number(reinterpret_cast<uintptr_t>(enumeration)).std());
    }
    if (status != 0) {
        iPFIL_Debug(kFile2, __LINE__,
                    L"The NT server " + serverName.std() + L" could not be found. Error " +
                        iPFIL_Number(status).std() + L": " + iPFIL_SystemMessage(status).std());
        return false;
    }
    WNetCloseEnum(enumeration);
    return true;
}

}  // namespace

iPFIL_FileServer::iPFIL_FileServer(const RWWString& ntName) : m_ntName(ntName)
{
    m_shares[iPFIL_MacShareKind] = EmptyList();
    m_shares[iPFIL_NTShareKind] = EmptyList();
}

iPFIL_FileServer::iPFIL_FileServer(const RWWString& ntName, const RWWString& macName, const RWWString& zone)
    : iPFIL_FileServer(ntName)
{
    m_macName = macName;
    m_zone = zone;
}

iPFIL_FileServer::~iPFIL_FileServer() = default;

iPFIL_FileServer* iPFIL_FileServer::Find(const RWWString& serverName, const RWWString& zone, int shareKind)
{
    if (iPFIL_FileServer* known = FindInRegistry(serverName, zone, shareKind)) {
        return known;
    }
    std::unique_ptr<iPFIL_FileServer> found;
    if (shareKind == iPFIL_MacShareKind) {
        found = FindMacServer(serverName, zone);
    } else if (shareKind == iPFIL_NTShareKind) {
        found = FindNTServer(serverName);
    }
    return found ? Register(std::move(found)) : nullptr;
}

iPFIL_FileServer* iPFIL_FileServer::FindInRegistry(const RWWString& serverName, const RWWString& zone, int shareKind)
{
    LCMN_StaticCriticalSectionLock hold(g_registryLock);
    for (iPFIL_FileServer* server : Servers()) {
        RWWString name;
        try {
            if (!server->GetName(name, shareKind)) {
                continue;
            }
        } catch (const COMN_Exception& e) {
            if (e.GetCode() == ERROR_ACCESS_DENIED || e.GetCode() == RPC_S_SERVER_UNAVAILABLE) {
                continue;
            }
            throw;
        }
        if (!iPFIL_EqualIgnoringCase(name, serverName)) {
            continue;
        }
        if (shareKind == iPFIL_NTShareKind) {
            return server;
        }
        RWWString serverZone;
        server->GetZone(serverZone, shareKind);
        if (iPFIL_ZoneMatches(zone, serverZone)) {
            return server;
        }
    }
    return nullptr;
}

std::unique_ptr<iPFIL_FileServer> iPFIL_FileServer::FindNTServer(const RWWString& serverName)
{
    if (serverName.isNull()) {
        iPFIL_Debug(kFile2, __LINE__, L"The server name is empty.");
        return nullptr;
    }
    std::unique_ptr<iPFIL_FileServer> server;
    if (iPFIL_LocalFileResolver::FindOtherHostByNTName(serverName, server)) {
        return server;
    }
    if (!AnswersAsNTServer(serverName)) {
        return nullptr;
    }
    return std::make_unique<iPFIL_FileServer>(serverName);
}

std::unique_ptr<iPFIL_FileServer> iPFIL_FileServer::FindMacServer(const RWWString& serverName, const RWWString& zone)
{
    std::unique_ptr<iPFIL_FileServer> server;
    iPFIL_ServerQuery question = iPFIL_ServerQuery::MacQuestion(serverName, zone);
    if (iPFIL_LocalFileResolver::FindOtherHostByMacName(question, server)) {
        return server;
    }
    iPFIL_ServerQuery answer;
    if (!iPFIL_Resolver::ResolveMacServer(answer, question)) {
        iPFIL_Debug(kFile2, __LINE__, L"The Mac server " + zone.std() + L":" + serverName.std() + L" could not be found.");
        return nullptr;
    }
    return std::make_unique<iPFIL_FileServer>(answer.name, serverName, zone);
}

iPFIL_FileServer* iPFIL_FileServer::Register(std::unique_ptr<iPFIL_FileServer> server)
{
    LCMN_StaticCriticalSectionLock hold(g_registryLock);
    // Without regard to case, as every look-up: two threads that met one
    // server under two spellings keep one object.
    for (iPFIL_FileServer* known : Servers()) {
        if (iPFIL_EqualIgnoringCase(known->m_ntName, server->m_ntName)) {
            return known;
        }
    }
    Servers().push_back(server.release());
    return Servers().back();
}

bool iPFIL_FileServer::GetName(RWWString& out, int shareKind)
{
    if (!ValidKind(shareKind)) {
        DIAG_OnAssertFailure(L"sk < iPFIL_NumberOfShareKinds", nullptr, kFile, __LINE__);
        return false;
    }
    if (shareKind == iPFIL_NTShareKind) {
        if (m_ntName.isNull()) {
            DIAG_OnAssertFailure(L"sk != iPFIL_NTShareKind", nullptr, kFile, __LINE__);
            return false;
        }
        out = m_ntName;
        return true;
    }
    {
        LCMN_CriticalSectionLock hold(m_lock);
        if (!m_macName.isNull()) {
            out = m_macName;
            return true;
        }
    }
    LoadMacInfo();
    LCMN_CriticalSectionLock hold(m_lock);
    if (m_macName.isNull()) {
        return false;
    }
    out = m_macName;
    return true;
}

void iPFIL_FileServer::GetZone(RWWString& out, int shareKind)
{
    LCMN_CriticalSectionLock hold(m_lock);
    out = shareKind == iPFIL_MacShareKind ? m_zone : RWWString();
}

bool iPFIL_FileServer::GetShares(int shareKind, iPFIL_ShareSnapshot& out)
{
    if (!ValidKind(shareKind)) {
        out = EmptyList();
        return true;
    }
    bool stale = false;
    {
        LCMN_CriticalSectionLock hold(m_lock);
        stale = m_stale[shareKind];
    }
    bool learned = true;
    if (stale) {
        learned = shareKind == iPFIL_MacShareKind ? LoadMacInfo() : LoadNTShares();
    }
    LCMN_CriticalSectionLock hold(m_lock);
    out = m_shares[shareKind];
    return learned;
}

std::shared_ptr<iPFIL_FolderAlias> iPFIL_FileServer::FindShare(const RWWString& shareName, int shareKind)
{
    iPFIL_ShareSnapshot shares;
    if (!GetShares(shareKind, shares)) {
        return nullptr;
    }
    for (const auto& share : *shares) {
        if (iPFIL_EqualIgnoringCase(share->GetName(), shareName)) {
            return share;
        }
    }
    return nullptr;
}

std::shared_ptr<iPFIL_FolderAlias> iPFIL_FileServer::FindShareByLocalPath(const RWWString& localPath, int shareKind)
{
    iPFIL_ShareSnapshot shares;
    if (!GetShares(shareKind, shares)) {
        iPFIL_Debug(kFile, __LINE__, L"No matching shares found.");
        return nullptr;
    }
    if (iPFIL_DebugEnabled()) {
        iPFIL_Debug(kFile, __LINE__, L"localPath = " + localPath.std());
        for (const auto& share : *shares) {
            iPFIL_Debug(kFile, __LINE__, L"sharePath = " + share->GetLocalPathOfShare().std());
        }
    }
    const std::wstring& path = localPath.std();
    std::shared_ptr<iPFIL_FolderAlias> hidden;
    for (const auto& share : *shares) {
        const std::wstring& folder = share->GetLocalPathOfShare().std();
        if (folder.empty()) {
            if (path.empty()) {
                return share;
            }
            continue;
        }
        bool candidate = folder.size() == path.size() ||
                         (folder.size() < path.size() && (path[folder.size()] == L'\\' || folder.back() == L'\\'));
        if (!candidate || !iPFIL_EqualIgnoringCase(path.substr(0, folder.size()), folder)) {
            continue;
        }
        if (!share->IsHidden()) {
            return share;
        }
        hidden = share;
    }
    return hidden;
}

void iPFIL_FileServer::GetStandardNTShares(std::vector<std::shared_ptr<iPFIL_NTShare>>& out)
{
    out.clear();
    iPFIL_ShareSnapshot shares;
    {
        LCMN_StaticCriticalSectionLock hold(g_registryLock);
        GetShares(iPFIL_NTShareKind, shares);
    }
    for (const auto& share : *shares) {
        if (share->IsStandardShare()) {
            out.push_back(std::static_pointer_cast<iPFIL_NTShare>(share));
        }
    }
    for (const auto& outer : out) {
        for (const auto& inner : out) {
            if (inner == outer || !iPFIL_IsInside(inner->GetLocalPathOfShare(), outer->GetLocalPathOfShare())) {
                continue;
            }
            iPFIL_Throw(PFIL_MSG_NESTED_STANDARD_SHARES,
                        L"The standard share " + inner->GetName().std() + L" (" +
                            inner->GetLocalPathOfShare().std() + L") is nested inside the standard share " +
                            outer->GetName().std() + L" (" + outer->GetLocalPathOfShare().std() + L") on the server " +
                            m_ntName.std(),
                        kFile, __LINE__);
        }
    }
}

DWORD iPFIL_FileServer::GetLastErrorCode()
{
    LCMN_CriticalSectionLock hold(m_lock);
    return m_lastError;
}

void iPFIL_FileServer::SetLastErrorCode(DWORD code)
{
    LCMN_CriticalSectionLock hold(m_lock);
    m_lastError = code;
}

void iPFIL_FileServer::SetShareLists(iPFIL_ShareList ntShares, iPFIL_ShareList macShares)
{
    auto nt = std::make_shared<const iPFIL_ShareList>(std::move(ntShares));
    auto mac = std::make_shared<const iPFIL_ShareList>(std::move(macShares));
    LCMN_CriticalSectionLock hold(m_lock);
    m_shares[iPFIL_NTShareKind] = nt;
    m_shares[iPFIL_MacShareKind] = mac;
}

void iPFIL_FileServer::AppendLocked(int shareKind, std::shared_ptr<iPFIL_FolderAlias> share)
{
    const iPFIL_ShareList& list = *m_shares[shareKind];
    bool present = std::any_of(list.begin(), list.end(), [&](const auto& known) {
        return known->GetName().std() == share->GetName().std();
    });
    if (present) {
        return;
    }
    auto grown = std::make_shared<iPFIL_ShareList>(list);
    grown->push_back(std::move(share));
    m_shares[shareKind] = std::move(grown);
}

bool iPFIL_FileServer::TakeFromOtherHosts(bool clearNTStale)
{
    std::unique_ptr<iPFIL_FileServer> other;
    if (!iPFIL_LocalFileResolver::FindOtherHostByNTName(m_ntName, other)) {
        return false;
    }
    iPFIL_ShareSnapshot otherShares[iPFIL_NumberOfShareKinds];
    RWWString otherMacName;
    RWWString otherZone;
    {
        LCMN_CriticalSectionLock hold(other->m_lock);
        otherShares[iPFIL_MacShareKind] = other->m_shares[iPFIL_MacShareKind];
        otherShares[iPFIL_NTShareKind] = other->m_shares[iPFIL_NTShareKind];
        otherMacName = other->m_macName;
        otherZone = other->m_zone;
    }
    // The shares were made for this look-up only: they belong here now.
    for (const iPFIL_ShareSnapshot& list : otherShares) {
        for (const auto& share : *list) {
            share->MoveToServer(this);
        }
    }
    LCMN_CriticalSectionLock hold(m_lock);
    if (m_macName.isNull()) {
        m_macName = otherMacName;
    }
    if (m_zone.isNull()) {
        m_zone = otherZone;
    }
    if (m_shares[iPFIL_MacShareKind]->empty()) {
        m_shares[iPFIL_MacShareKind] = otherShares[iPFIL_MacShareKind];
        m_stale[iPFIL_MacShareKind] = false;
    }
    if (m_shares[iPFIL_NTShareKind]->empty()) {
        m_shares[iPFIL_NTShareKind] = otherShares[iPFIL_NTShareKind];
        if (clearNTStale) {
            m_stale[iPFIL_NTShareKind] = false;
        }
    }
    return true;
}

bool iPFIL_FileServer::LoadNTShares()
{
    TakeFromOtherHosts(false);
    LFIL_NameList names;
    if (DWORD error = LFIL_EnumShares(names, m_ntName.data(), true)) {
        SetLastErrorCode(error);
        iPFIL_Log('W', kFile2, __LINE__, GetErrorText(error));
        return false;
    }
    bool reading = true;
    for (const RWWString& name : names) {
        RWWString localPath;
        DWORD error = 0;
        if (reading) {
            error = LFIL_GetSharePath(localPath, m_ntName.data(), name.data());
            if (error != 0) {
                localPath = RWWString();
            }
        }
        auto share = std::make_shared<iPFIL_NTShare>(this, name, localPath);
        LCMN_CriticalSectionLock hold(m_lock);
        if (error != 0) {
            m_lastError = error;
            reading = false;
        }
        AppendLocked(iPFIL_NTShareKind, std::move(share));
    }
    LCMN_CriticalSectionLock hold(m_lock);
    m_stale[iPFIL_NTShareKind] = false;
    return true;
}

bool iPFIL_FileServer::LoadMacInfo()
{
    {
        LCMN_CriticalSectionLock hold(m_lock);
        if (!m_macName.isNull() && !m_zone.isNull() && !m_stale[iPFIL_MacShareKind]) {
            return true;
        }
    }
    if (TakeFromOtherHosts(true)) {
        return true;
    }
    RWWString macName;
    RWWString zone;
    iPFIL_NameList volumeNames;
    iPFIL_NameList volumePaths;
    DWORD error = iPFIL_NetGetSFMServerInfo(macName, volumeNames, volumePaths, m_ntName);
    if (error == 0) {
        error = iPFIL_NetGetSFMServerZoneName(zone, m_ntName.data());
    }
    if (error != 0) {
        SetLastErrorCode(error);
        iPFIL_Debug(kFile, __LINE__, GetErrorText(error));
        return false;
    }
    std::vector<std::shared_ptr<iPFIL_FolderAlias>> volumes;
    for (size_t i = 0; i < volumeNames.size(); ++i) {
        volumes.push_back(std::make_shared<iPFIL_MacShare>(this, volumeNames[i], volumePaths[i]));
    }
    LCMN_CriticalSectionLock hold(m_lock);
    if (m_macName.isNull()) {
        m_macName = macName;
    }
    if (m_zone.isNull()) {
        m_zone = zone;
    }
    for (auto& volume : volumes) {
        AppendLocked(iPFIL_MacShareKind, std::move(volume));
    }
    m_stale[iPFIL_MacShareKind] = false;
    return true;
}

RWWString iPFIL_FileServer::GetErrorText(DWORD code)
{
    DWORD shown = code;
    RWWString message;
    RWWString provider;
    if (code == ERROR_EXTENDED_ERROR) {
        DWORD extended = 0;
        wchar_t text[512] = {};
        wchar_t name[512] = {};
        if (WNetGetLastErrorW(&extended, text, 512, name, 512) == 0 && extended != 0) {
            shown = extended;
            message = text;
            provider = name;
        }
    }
    if (message.isNull()) {
        message = iPFIL_SystemMessage(shown);
    }
    std::wstring text = L"error " + iPFIL_Number(shown).std();
    if (!provider.isNull()) {
        text += L" from service provider " + provider.std();
    }
    return text + L": " + message.std();
}
