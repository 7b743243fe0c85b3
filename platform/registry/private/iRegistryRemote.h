#pragma once
// The registry of another server, as far as the share table describes that
// server (win32/Win32ShareDetails.h): a read-only view made when connecting.
// A server with a Macintosh file service holds the AppleTalk parameters of
// that service, SYSTEM\CurrentControlSet\Services\AppleTalk\Parameters with
// "DesiredZone" (REG_SZ) = the service's Zone (no value without a zone);
// any other key is missing.
// Handles of such a view open keys below them, query values and close;
// every other registry call answers ERROR_ACCESS_DENIED on them.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "private/iRegistryStore.h"
#include "registry/Registry.h"
#include "win32/Win32Handle.h"

class iRegistryRemoteKey : public PlatformKernelObject {
public:
    // Key paths in upper case joined by '\' (the hive itself is ""), each
    // with its values.
    using Tree = std::map<std::wstring, std::vector<iRegistryStore::ValueEntry>>;

    iRegistryRemoteKey(std::shared_ptr<const Tree> tree, std::wstring path)
        : m_tree(std::move(tree)), m_path(std::move(path))
    {
    }

    // The key of the path below this one; ERROR_FILE_NOT_FOUND when missing.
    LONG Open(const std::vector<std::wstring>& path, std::shared_ptr<iRegistryRemoteKey>& opened) const;
    LONG QueryValue(const std::wstring& name, iRegistryStore::ValueEntry& value) const;

private:
    std::shared_ptr<const Tree> m_tree;
    std::wstring m_path;
};

// The view of another machine's hive (HKEY_LOCAL_MACHINE or HKEY_USERS):
// ERROR_BAD_NETPATH for a machine the share table does not know.
LONG iRegistryConnectRemote(const std::wstring& machine, HKEY hive, PHKEY result);
// The remote key behind a handle, or null (the last error stays as it was).
std::shared_ptr<iRegistryRemoteKey> iRegistryRemoteKeyOf(HKEY key);
