/*
 * Reads the finer details of one server from the keys below its registry key: share paths, fork
 * kinds, mount points and the Macintosh service. Each reader opens its own key, treats a missing
 * one as nothing to add, and passes the values of the fitting type to a callback that fills the
 * details. PlatformReadServerDetails runs the readers in turn and stops at the first error, which
 * leaves the details partly filled, so a caller must not use them after a failure.
 */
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
    // Success with an empty key stands for a key that does not exist, so the return below then
    // reports success without calling take.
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

// The REG_DWORD values of a key below the server's, by share name; other
// types are passed over.
LSTATUS ReadNumbersBelow(HKEY server, const wchar_t* name, const std::function<void(const std::wstring&, DWORD)>& take)
{
    iShareKey key;
    LSTATUS status = iShareOpenIfThere(server, name, key);
    if (status != ERROR_SUCCESS || !key) {
        return status;
    }
    return iShareVisitValues(key.get(),
                             [&](const std::wstring& share, DWORD type, const std::vector<WCHAR>& data, DWORD size) {
                                 // The size is checked along with the type, so the copy below
                                 // neither reads past the data nor leaves part of the number
                                 // unset.
                                 if (type == REG_DWORD && size == sizeof(DWORD)) {
                                     DWORD number = 0;
                                     // The data is held as WCHAR units, so the number is copied
                                     // out bytewise and not read through a cast pointer.
                                     std::memcpy(&number, data.data(), sizeof(number));
                                     // Upper-cased here, so the callbacks can use the share name
                                     // as a key directly.
                                     take(PlatformUpperCase(share), number);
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
    // Filled apart from the result, so that an error halfway leaves service unset. A key that
    // exists but is empty still yields a service, one with an empty name and no volumes.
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
            // Volumes keep their spelling and the order in which the values are visited;
            // AfpAdminVolumeEnum derives the volume ids from that order.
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
    // For this computer the SharePaths key is not looked at, and sharePaths stays as it was.
    if (!thisComputer) {
        status = ReadTextsBelow(serverKey, L"SharePaths", [&](const std::wstring& share, const std::wstring& path) {
            // ReadTextsBelow passes names as written, so the upper-casing that ReadNumbersBelow
            // does itself is done here.
            details.sharePaths[PlatformUpperCase(share)] = path;
        });
    }
    if (status == ERROR_SUCCESS) {
        status = ReadNumbersBelow(serverKey, L"ForkKinds",
                                  [&](const std::wstring& share, DWORD kind) { details.forkKinds[share] = kind; });
    }
    if (status == ERROR_SUCCESS) {
        status = ReadNumbersBelow(serverKey, L"MountPoints", [&](const std::wstring& share, DWORD mark) {
            // A value of 0 counts the same as no value at all: the share is not a mount point.
            if (mark != 0) {
                details.mountPoints.insert(share);
            }
        });
    }
    if (status == ERROR_SUCCESS) {
        status = ReadMacintosh(serverKey, details.macintosh);
    }
    return static_cast<DWORD>(status);
}
