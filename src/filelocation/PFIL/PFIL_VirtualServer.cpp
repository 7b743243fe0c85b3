#include "PFIL/PFIL_VirtualServer.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "CNFG/CNFG_GetDirectoryFunctions.h"
#include "CNFG/CNFG_RegNamedValue.h"
#include "CNFG/CNFG_SoftwareRegKey.h"
#include "COMN/COMN_Exception.h"
#include "LCMN/LCMN_StaticCriticalSection.h"
#include "LCMN/LCMN_StaticCriticalSectionLock.h"
#include "private/iPFIL_Clock.h"
#include "private/iPFIL_Names.h"
#include "private/iPFIL_Report.h"
#include "win32/Win32Error.h"

namespace {

const wchar_t kFile[] = L"PFIL_VirtualServer";
const wchar_t kServersKey[] = L"System\\NonMorrantServers";
constexpr DWORD kLargestValueData = 2048;

// Read once, at the first refresh.
DWORD RefreshTimeout()
{
    static const DWORD seconds =
        CNFG_RegNamedValue<DWORD>(L"PFIL", L"VirtualServerRefreshTimeout", 10,
                                  L"Timeout in seconds for refreshing virtual servers (default: 10 sec)", false)
            .Value();
    return seconds;
}

// The table and the time of its last refresh, under one re-entrant lock.
LCMN_StaticCriticalSection g_lock;
std::vector<std::unique_ptr<PFIL_VirtualServerInfo>>& Table()
{
    static auto* table = new std::vector<std::unique_ptr<PFIL_VirtualServerInfo>>();
    return *table;
}
long long g_lastRefresh = LLONG_MIN / 2;

RWWString ServerKey(const RWWString& serverName) { return RWWString(kServersKey) + L"\\" + serverName; }

// The subkeys of the virtual servers' key, in registry order.
std::vector<RWWString> ListedServers()
{
    CNFG_SoftwareRegKey key;
    key.Connect(HKEY_LOCAL_MACHINE);
    key.CreateKey(kServersKey);
    key.Open(kServersKey, KEY_READ);
    std::vector<RWWString> names;
    DWORD count = key.GetNumberOfSubkeys();
    for (DWORD index = 0; index < count; ++index) {
        RWWString name;
        key.EnumerateKeys(index, name);
        names.push_back(name);
    }
    return names;
}

void Refresh(long long now)
{
    std::vector<RWWString> listed = ListedServers();
    auto& table = Table();
    std::vector<PFIL_VirtualServerInfo*> unseen;
    for (const auto& entry : table) {
        unseen.push_back(entry.get());
    }
    for (const RWWString& name : listed) {
        bool flag = PFIL_GetDirectConnectFlag(name);
        auto kept = std::find_if(unseen.begin(), unseen.end(),
                                 [&](const PFIL_VirtualServerInfo* entry) { return entry->name.std() == name.std(); });
        if (kept != unseen.end()) {
            (*kept)->directConnect = flag;
            unseen.erase(kept);
        } else {
            table.push_back(std::make_unique<PFIL_VirtualServerInfo>(PFIL_VirtualServerInfo{name, flag}));
        }
    }
    for (const PFIL_VirtualServerInfo* gone : unseen) {
        table.erase(std::find_if(table.begin(), table.end(), [&](const auto& entry) { return entry.get() == gone; }));
    }
    g_lastRefresh = now;
}

// The share's name through the server's "MappedVolumes", when a non-empty
// value names it.
RWWString MappedShare(const RWWString& server, const RWWString& share)
{
    std::vector<PFIL_RegistryValue> values;
    PFIL_GetMappedVolumes(server, values);
    for (const PFIL_RegistryValue& value : values) {
        if (iPFIL_EqualIgnoringCase(value.name, share)) {
            return value.data.isNull() ? share : value.data;
        }
    }
    return share;
}

}  // namespace

std::vector<PFIL_RegistryValue> PFIL_GetRegistryValues(CNFG_Registry& key)
{
    std::vector<PFIL_RegistryValue> values;
    DWORD count = key.GetNumberOfValues();
    for (DWORD index = 0; index < count; ++index) {
        WCHAR data[kLargestValueData / sizeof(WCHAR) + 1] = {};
        DWORD size = kLargestValueData;
        PFIL_RegistryValue value;
        try {
            key.EnumerateValues(index, value.name, reinterpret_cast<BYTE*>(data), size);
        } catch (const COMN_Exception& failure) {
            // Data past the limit make no entry.
            if (failure.GetCode() != ERROR_MORE_DATA) {
                throw;
            }
            continue;
        }
        value.data = RWWString(data);
        values.push_back(value);
    }
    return values;
}

bool PFIL_GetMappedVolumes(const RWWString& serverName, std::vector<PFIL_RegistryValue>& values)
{
    CNFG_SoftwareRegKey key;
    key.Connect(HKEY_LOCAL_MACHINE);
    RWWString serverKey = ServerKey(serverName);
    key.CreateKey(serverKey);
    DWORD subkeys = key.GetNumberOfSubkeys();
    for (DWORD index = 0; index < subkeys; ++index) {
        RWWString name;
        key.EnumerateKeys(index, name);
        if (iPFIL_EqualIgnoringCase(name, L"MappedVolumes")) {
            key.Open(serverKey + L"\\" + name, KEY_READ);
            values = PFIL_GetRegistryValues(key);
            return true;
        }
    }
    return false;
}

void PFIL_RefreshVirtualServers()
{
    long long now = iPFIL_Now();
    LCMN_StaticCriticalSectionLock hold(g_lock);
    if (now - static_cast<long long>(RefreshTimeout()) < g_lastRefresh) {
        return;
    }
    try {
        Refresh(now);
    } catch (const COMN_Exception&) {
        iPFIL_Debug(kFile, __LINE__, L"Error getting list of virtual servers from Windows registry");
        throw;
    }
}

bool PFIL_GetDirectConnectFlag(const RWWString& serverName)
{
    CNFG_SoftwareRegKey key;
    key.Connect(HKEY_LOCAL_MACHINE);
    key.CreateKey(ServerKey(serverName));
    DWORD values = key.GetNumberOfValues();
    for (DWORD index = 0; index < values; ++index) {
        DWORD number = 0;
        DWORD size = sizeof(number);
        RWWString name;
        try {
            key.EnumerateValues(index, name, reinterpret_cast<BYTE*>(&number), size);
        } catch (const COMN_Exception&) {
            iPFIL_Debug(kFile, __LINE__,
                        L"Error getting virtual server's direct-connect support flag from the Windows registry");
            continue;
        }
        if (iPFIL_EqualIgnoringCase(name, L"DirectConnect")) {
            return number != 0;
        }
    }
    return false;
}

bool PFIL_GetVirtualServer(const RWWString& serverName, PFIL_VirtualServerInfo& info)
{
    if (!CNFG_IsPellimorEdition() || serverName.isNull()) {
        return false;
    }
    LCMN_StaticCriticalSectionLock hold(g_lock);
    PFIL_RefreshVirtualServers();
    for (const auto& entry : Table()) {
        if (iPFIL_EqualIgnoringCase(entry->name, serverName)) {
            info = *entry;
            return true;
        }
    }
    return false;
}

bool PFIL_IsVirtualServer(const RWWString& serverName)
{
    PFIL_VirtualServerInfo info;
    return PFIL_GetVirtualServer(serverName, info);
}

bool PFIL_SplitVirtualServerShare(const RWWString& name, RWWString& server, RWWString& share)
{
    if (!CNFG_IsPellimorEdition()) {
        return false;
    }
    LCMN_StaticCriticalSectionLock hold(g_lock);
    PFIL_RefreshVirtualServers();
    for (const auto& entry : Table()) {
        RWWString prefix = entry->name + L".";
        if (!iPFIL_StartsWithIgnoringCase(name, prefix)) {
            continue;
        }
        server = entry->name;
        share = name(prefix.length(), name.length() - prefix.length());
        if (entry->directConnect) {
            share = MappedShare(entry->name, share);
        }
        return true;
    }
    return false;
}
