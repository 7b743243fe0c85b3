#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "private/iShareKeys.h"
#include "registry/Registry.h"
#include "shares/ShareRegistry.h"
#include "win32/Win32Error.h"
#include "win32/Win32PathMap.h"

namespace {

// The REG_SZ values of a key below the server's, by name; other types are
// passed over.
LSTATUS ReadTextsBelow(HKEY server, const wchar_t* name,
                       const std::function<void(const std::wstring&, const std::wstring&)>& take)
{
    iShareKey key;
    LSTATUS status = iShareOpenIfThere(server, name, key);
    if (status != ERROR_SUCCESS || !key) {
        return status;
    }
    return iShareVisitValues(key.get(),
                             [&](const std::wstring& value, DWORD type, const std::vector<WCHAR>& data, DWORD size) {
                                 if (iShareIsText(type)) {
                                     take(value, iShareTextOf(data, size));
                                 }
                             });
}

LSTATUS ReadForkKinds(HKEY server, std::map<std::wstring, DWORD>& kinds)
{
    iShareKey key;
    LSTATUS status = iShareOpenIfThere(server, L"ForkKinds", key);
    if (status != ERROR_SUCCESS || !key) {
        return status;
    }
    return iShareVisitValues(key.get(),
                             [&](const std::wstring& share, DWORD type, const std::vector<WCHAR>& data, DWORD size) {
                                 if (type == REG_DWORD && size == sizeof(DWORD)) {
                                     DWORD kind = 0;
                                     std::memcpy(&kind, data.data(), sizeof(kind));
                                     kinds[PlatformUpperCase(share)] = kind;
                                 }
                             });
}

LSTATUS ReadMacintosh(HKEY server, std::optional<PlatformMacintoshService>& service)
{
    iShareKey key;
    LSTATUS status = iShareOpenIfThere(server, L"Macintosh", key);
    if (status != ERROR_SUCCESS || !key) {
        return status;
    }
    PlatformMacintoshService read;
    status = iShareVisitValues(key.get(),
                               [&](const std::wstring& value, DWORD type, const std::vector<WCHAR>& data, DWORD size) {
                                   if (!iShareIsText(type)) {
                                       return;
                                   }
                                   if (PlatformNamesEqual(value, L"Name")) {
                                       read.name = iShareTextOf(data, size);
                                   } else if (PlatformNamesEqual(value, L"Zone")) {
                                       read.zone = iShareTextOf(data, size);
                                   }
                               });
    if (status == ERROR_SUCCESS) {
        status = ReadTextsBelow(key.get(), L"Volumes", [&](const std::wstring& volume, const std::wstring& path) {
            read.volumes.push_back({volume, path});
        });
    }
    if (status == ERROR_SUCCESS) {
        service = std::move(read);
    }
    return status;
}

}  // namespace

DWORD PlatformReadServerDetails(HKEY serverKey, bool thisComputer, PlatformServerDetails& details)
{
    LSTATUS status = ERROR_SUCCESS;
    if (!thisComputer) {
        status = ReadTextsBelow(serverKey, L"SharePaths", [&](const std::wstring& share, const std::wstring& path) {
            details.sharePaths[PlatformUpperCase(share)] = path;
        });
    }
    if (status == ERROR_SUCCESS) {
        status = ReadForkKinds(serverKey, details.forkKinds);
    }
    if (status == ERROR_SUCCESS) {
        status = ReadMacintosh(serverKey, details.macintosh);
    }
    return static_cast<DWORD>(status);
}
