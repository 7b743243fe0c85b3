/*
 * Builds a small read-only registry tree for another server from the share table and serves it
 * through key handles. iRegistryConnectRemote checks the machine, makes the tree and returns a
 * handle at its root; Open then makes further keys that share the same tree. The table is not read
 * again, so a view keeps what it held when connecting.
 */
#include "private/iRegistryRemote.h"

#include "private/iRegistryData.h"
#include "win32/Win32PathMap.h"

namespace {

const wchar_t* const kAppleTalkParameters[] = {L"SYSTEM", L"CURRENTCONTROLSET", L"SERVICES", L"APPLETALK",
                                               L"PARAMETERS"};

std::wstring Joined(const std::wstring& base, const std::wstring& name)
{
    return base.empty() ? name : base + L"\\" + name;
}

// What the table says of the machine's registry.
std::shared_ptr<iRegistryRemoteKey::Tree> TreeOf(const PlatformServerDetails& details, bool machineHive)
{
    auto tree = std::make_shared<iRegistryRemoteKey::Tree>();
    (*tree)[L""];
    if (!machineHive || !details.macintosh) {
        return tree;
    }
    std::wstring path;
    for (const wchar_t* name : kAppleTalkParameters) {
        // Each prefix of the path goes into the tree, not only the last, so that a caller can open
        // the keys one at a time.
        path = Joined(path, name);
        (*tree)[path];
    }
    const std::wstring& zone = details.macintosh->zone;
    if (zone.empty()) {
        return tree;
    }
    iRegistryStore::ValueEntry desiredZone;
    desiredZone.name = L"DesiredZone";
    desiredZone.type = REG_SZ;
    // The terminating null is part of the stored data: the zone "AB" becomes six bytes.
    desiredZone.data = registry_data::WideToUtf16Bytes(zone + L'\0');
    (*tree)[path].push_back(desiredZone);
    return tree;
}

}  // namespace

LONG iRegistryRemoteKey::Open(const std::vector<std::wstring>& path, std::shared_ptr<iRegistryRemoteKey>& opened) const
{
    std::wstring target = m_path;
    for (const std::wstring& name : path) {
        // Names are raised to upper case because the paths in the tree are; an empty path leaves
        // the target at this key.
        target = Joined(target, PlatformUpperCase(name));
    }
    if (m_tree->count(target) == 0) {
        return ERROR_FILE_NOT_FOUND;
    }
    opened = std::make_shared<iRegistryRemoteKey>(m_tree, target);
    return ERROR_SUCCESS;
}

LONG iRegistryRemoteKey::QueryValue(const std::wstring& name, iRegistryStore::ValueEntry& value) const
{
    // The lookup finds its key: here one is made either for the root, which TreeOf enters first,
    // or by Open after it found the path.
    auto key = m_tree->find(m_path);
    for (const iRegistryStore::ValueEntry& entry : key->second) {
        if (PlatformNamesEqual(entry.name, name)) {
            value = entry;
            return ERROR_SUCCESS;
        }
    }
    return ERROR_FILE_NOT_FOUND;
}

LONG iRegistryConnectRemote(const std::wstring& machine, HKEY hive, PHKEY result)
{
    std::wstring name = machine;
    while (!name.empty() && name[0] == L'\\') {
        name.erase(0, 1);
    }
    PlatformShareTableData table;
    DWORD status = PlatformReadShareTable(table);
    if (status != ERROR_SUCCESS) {
        return static_cast<LONG>(status);
    }
    if (table.remoteShares.count(PlatformUpperCase(name)) == 0) {
        return ERROR_BAD_NETPATH;
    }
    const PlatformServerDetails* details = PlatformDetailsOfServer(table, name);
    // A server without details still gets a root key, with nothing below it.
    auto tree = TreeOf(details != nullptr ? *details : PlatformServerDetails(), hive == HKEY_LOCAL_MACHINE);
    auto key = std::make_shared<iRegistryRemoteKey>(std::move(tree), L"");
    *result = reinterpret_cast<HKEY>(PlatformInsertHandle(key));
    return ERROR_SUCCESS;
}

std::shared_ptr<iRegistryRemoteKey> iRegistryRemoteKeyOf(HKEY key)
{
    DWORD before = GetLastError();
    auto remote = std::dynamic_pointer_cast<iRegistryRemoteKey>(PlatformReferenceHandle(reinterpret_cast<HANDLE>(key)));
    SetLastError(before);
    return remote;
}
