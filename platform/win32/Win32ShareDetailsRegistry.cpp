/*
 * Reads what the registry keeps about a server's shares below the key the caller hands in: local
 * paths, fork kinds and the Macintosh service. PlatformReadServerDetails runs the readers in turn
 * and stops at the first error. They open a subkey through OpenIfThere and walk its values with
 * VisitValues, whose callback keeps those of the expected type. Share names become upper-case map
 * keys, so look them up in upper case. An absent subkey counts as nothing recorded, not as a
 * failure.
 */
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "registry/Registry.h"
#include "win32/Win32Error.h"
#include "win32/Win32PathMap.h"
#include "win32/Win32ShareRegistry.h"

namespace {

// unique_ptr skips the deleter for a null handle, so an empty holder closes nothing.
struct KeyCloser {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using OpenKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

// Opens a key below another for reading; a missing key is no error and
// leaves the holder empty.
LSTATUS OpenIfThere(HKEY parent, const wchar_t* name, OpenKey& key)
{
    HKEY opened = nullptr;
    LSTATUS status = RegOpenKeyExW(parent, name, 0, KEY_READ, &opened);
    key.reset(status == ERROR_SUCCESS ? opened : nullptr);
    // Success alone does not mean there is a key: callers must test the holder as well before
    // using it.
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

// The size is in bytes, and stored text may or may not carry its terminator, so trailing nulls are
// dropped; an empty value gives an empty string.
std::wstring TextOf(const std::vector<WCHAR>& data, DWORD size)
{
    std::wstring text(data.data(), size / sizeof(WCHAR));
    while (!text.empty() && text.back() == L'\0') {
        text.pop_back();
    }
    return text;
}

// Calls visit(name, type, data, size) for every value of the key, in order.
using ValueVisitor = std::function<void(const std::wstring&, DWORD, const std::vector<WCHAR>&, DWORD)>;
LSTATUS VisitValues(HKEY key, const ValueVisitor& visit)
{
    DWORD values = 0;
    DWORD longestName = 0;
    DWORD longestData = 0;
    LSTATUS status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                                      &longestName, &longestData, nullptr, nullptr);
    // The longest name is given without its terminator, which RegEnumValueW also writes, hence one
    // more. The data length is in bytes; the division rounds down, and the extra WCHAR makes up
    // for the lost remainder.
    std::vector<WCHAR> name(longestName + 1);
    std::vector<WCHAR> data(longestData / sizeof(WCHAR) + 1);
    for (DWORD index = 0; status == ERROR_SUCCESS && index < values; ++index) {
        // Both lengths are overwritten by the call, so they go back to the full buffer sizes on
        // each round.
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD size = static_cast<DWORD>(data.size() * sizeof(WCHAR));
        DWORD type = REG_NONE;
        status = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type,
                               reinterpret_cast<BYTE*>(data.data()), &size);
        if (status == ERROR_SUCCESS) {
            visit(std::wstring(name.data(), nameLength), type, data, size);
        }
    }
    // A value deleted during the walk makes the index run out early, which counts as the end.
    return status == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : status;
}

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// The REG_SZ values of a key below the server's, by name; other types are
// passed over.
LSTATUS ReadTextsBelow(HKEY server, const wchar_t* name,
                       const std::function<void(const std::wstring&, const std::wstring&)>& take)
{
    OpenKey key;
    LSTATUS status = OpenIfThere(server, name, key);
    if (status != ERROR_SUCCESS || !key) {
        return status;
    }
    return VisitValues(key.get(), [&](const std::wstring& value, DWORD type, const std::vector<WCHAR>& data, DWORD size) {
        if (IsText(type)) {
            take(value, TextOf(data, size));
        }
    });
}

LSTATUS ReadForkKinds(HKEY server, std::map<std::wstring, DWORD>& kinds)
{
    OpenKey key;
    LSTATUS status = OpenIfThere(server, L"ForkKinds", key);
    if (status != ERROR_SUCCESS || !key) {
        return status;
    }
    return VisitValues(key.get(), [&](const std::wstring& share, DWORD type, const std::vector<WCHAR>& data, DWORD size) {
        if (type == REG_DWORD && size == sizeof(DWORD)) {
            DWORD kind = 0;
            // The buffer holds WCHARs, so the number is copied out rather than read through a cast
            // pointer.
            std::memcpy(&kind, data.data(), sizeof(kind));
            kinds[PlatformUpperCase(share)] = kind;
        }
    });
}

LSTATUS ReadMacintosh(HKEY server, std::optional<PlatformMacintoshService>& service)
{
    OpenKey key;
    LSTATUS status = OpenIfThere(server, L"Macintosh", key);
    if (status != ERROR_SUCCESS || !key) {
        return status;
    }
    // Filled in a local and handed over only at the end, so an error halfway leaves the caller's
    // service as it was.
    PlatformMacintoshService read;
    status = VisitValues(key.get(), [&](const std::wstring& value, DWORD type, const std::vector<WCHAR>& data, DWORD size) {
        if (!IsText(type)) {
            return;
        }
        if (PlatformNamesEqual(value, L"Name")) {
            read.name = TextOf(data, size);
        } else if (PlatformNamesEqual(value, L"Zone")) {
            read.zone = TextOf(data, size);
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
