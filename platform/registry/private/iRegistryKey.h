#pragma once
// The kernel object behind an open key handle: the store it came from, the
// key's row, the rights it was opened with and where its enumerations stand.
#include <cstdint>
#include <memory>

#include "private/iRegistryStore.h"
#include "registry/Registry.h"
#include "win32/Win32Handle.h"

class iRegistryKey : public PlatformKernelObject {
public:
    iRegistryKey(std::shared_ptr<iRegistryStore> keyStore, int64_t keyId, REGSAM keyAccess)
        : store(std::move(keyStore)), id(keyId), access(keyAccess)
    {
    }

    const std::shared_ptr<iRegistryStore> store;
    const int64_t id;
    const REGSAM access;
    // Where enumerations through this handle stand; used under the store's lock.
    iRegistryStore::EnumCursor keyCursor;
    iRegistryStore::EnumCursor valueCursor;
};
