/*
 * Answers network browsing from the share table as a walk through containers: the provider, the
 * workgroup, its servers, then a server's shares. WNetOpenEnumW reads the table once, builds the
 * whole list for one container and puts it behind a handle. WNetEnumResourceW copies as many
 * entries as fit into the caller's buffer and moves the list's cursor on; WNetCloseEnum releases
 * the handle. To go a level deeper, a caller passes a returned record back as the container of a
 * new enumeration.
 */
#include "netapi/Winnetwk.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "private/iNetTable.h"
#include "win32/Win32Error.h"
#include "win32/Win32Handle.h"

const wchar_t* const PlatformNetworkProviderName = L"Microsoft Windows Network";

namespace {

// One entry to be listed. It owns its name, because the table the name came from is gone once
// WNetOpenEnumW returns.
struct Resource {
    DWORD type;
    DWORD displayType;
    DWORD usage;
    std::wstring remoteName;
};

class Enumeration : public PlatformKernelObject {
public:
    std::vector<Resource> resources;
    // Index of the first entry not yet delivered; it reaches resources.size() when the list is
    // used up.
    size_t next = 0;
};

// Bytes one entry takes in the caller's buffer: the record, then the remote name, the provider's
// name and an empty comment, each with its terminator. For "\\SRV" that is 5+1, 25+1 and 1, so 33
// characters behind the record. It must agree with what WNetEnumResourceW writes, or the texts
// would run past the buffer.
size_t BytesOf(const Resource& resource)
{
    return sizeof(NETRESOURCEW) +
           (resource.remoteName.size() + 1 + std::wcslen(PlatformNetworkProviderName) + 1 + 1) * sizeof(wchar_t);
}

std::wstring WithoutBackslashes(const wchar_t* name)
{
    std::wstring text = name != nullptr ? name : L"";
    while (!text.empty() && text[0] == L'\\') {
        text.erase(0, 1);
    }
    return text;
}

}  // namespace

DWORD WNetOpenEnumW(DWORD scope, DWORD, DWORD, LPNETRESOURCEW container, HANDLE* enumeration)
{
    if (enumeration == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *enumeration = nullptr;
    if (scope != RESOURCE_GLOBALNET) {
        return ERROR_NOT_SUPPORTED;
    }
    PlatformShareTableData table;
    DWORD status = PlatformReadShareTable(table);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    auto list = std::make_shared<Enumeration>();
    const DWORD container_usage = RESOURCEUSAGE_CONTAINER;
    if (container == nullptr) {
        list->resources.push_back({RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_NETWORK,
                                   container_usage | RESOURCEUSAGE_RESERVED, PlatformNetworkProviderName});
    } else if (container->dwDisplayType == RESOURCEDISPLAYTYPE_NETWORK) {
        if (!PlatformNamesEqual(WithoutBackslashes(container->lpRemoteName), PlatformNetworkProviderName)) {
            return ERROR_BAD_NETPATH;
        }
        list->resources.push_back({RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_DOMAIN, container_usage, iNetDomain(table)});
    } else if (container->dwDisplayType == RESOURCEDISPLAYTYPE_DOMAIN) {
        if (!PlatformNamesEqual(WithoutBackslashes(container->lpRemoteName), iNetDomain(table))) {
            return ERROR_BAD_NETPATH;
        }
        for (const std::wstring& server : iNetServers(table)) {
            list->resources.push_back(
                {RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_SERVER, container_usage, L"\\\\" + server});
        }
    } else if (container->dwDisplayType == RESOURCEDISPLAYTYPE_SERVER) {
        std::wstring server = WithoutBackslashes(container->lpRemoteName);
        std::wstring known = iNetServerName(table, server.c_str());
        // An empty name has to be refused separately, since iNetServerName answers it with this
        // computer.
        if (server.empty() || known.empty()) {
            return ERROR_BAD_NETPATH;
        }
        for (const iNetShareRow& share : iNetSharesOf(table, known)) {
            // Administrative shares are hidden from browsing, as on Windows.
            if (share.type == 0) {
                list->resources.push_back({RESOURCETYPE_DISK, RESOURCEDISPLAYTYPE_SHARE, RESOURCEUSAGE_CONNECTABLE,
                                           L"\\\\" + known + L"\\" + share.name});
            }
        }
    } else {
        return ERROR_BAD_NETPATH;
    }
    *enumeration = PlatformInsertHandle(list);
    return ERROR_SUCCESS;
}

DWORD WNetEnumResourceW(HANDLE handle, LPDWORD count, LPVOID buffer, LPDWORD bufferSize)
{
    std::shared_ptr<Enumeration> list = PlatformReferenceHandleAs<Enumeration>(handle);
    if (!list) {
        return ERROR_INVALID_HANDLE;
    }
    if (count == nullptr || bufferSize == nullptr || (buffer == nullptr && *bufferSize != 0)) {
        return ERROR_INVALID_PARAMETER;
    }
    if (list->next >= list->resources.size()) {
        *count = 0;
        return ERROR_NO_MORE_ITEMS;
    }
    DWORD wanted = *count;
    size_t fitting = 0;
    size_t bytes = 0;
    // Counts the entries before writing any: the texts start behind the last record, so their
    // place depends on how many records there will be.
    while (list->next + fitting < list->resources.size() && (wanted == static_cast<DWORD>(-1) || fitting < wanted)) {
        size_t more = BytesOf(list->resources[list->next + fitting]);
        if (bytes + more > *bufferSize) {
            break;
        }
        bytes += more;
        ++fitting;
    }
    // Not even the next entry fits. Its size is reported and the cursor stays put, so a second
    // call with a larger buffer goes on from the same entry.
    if (fitting == 0) {
        *bufferSize = static_cast<DWORD>(BytesOf(list->resources[list->next]));
        return ERROR_MORE_DATA;
    }
    // Records first, their texts after them, all inside the caller's buffer.
    auto* records = static_cast<NETRESOURCEW*>(buffer);
    auto* text = reinterpret_cast<wchar_t*>(records + fitting);
    // Appends a text with its terminator and answers where it starts; the records point into the
    // caller's buffer, so they stay valid after the handle is closed.
    auto put = [&text](const std::wstring& value) {
        wchar_t* at = text;
        std::wmemcpy(at, value.c_str(), value.size() + 1);
        text += value.size() + 1;
        return at;
    };
    for (size_t i = 0; i < fitting; ++i) {
        const Resource& resource = list->resources[list->next + i];
        NETRESOURCEW& record = records[i];
        record.dwScope = RESOURCE_GLOBALNET;
        record.dwType = resource.type;
        record.dwDisplayType = resource.displayType;
        record.dwUsage = resource.usage;
        record.lpLocalName = nullptr;
        record.lpRemoteName = put(resource.remoteName);
        record.lpComment = put(L"");
        record.lpProvider = put(PlatformNetworkProviderName);
    }
    // Moved only after the records are written, so an answer with an error skips no entry.
    list->next += fitting;
    *count = static_cast<DWORD>(fitting);
    return ERROR_SUCCESS;
}

DWORD WNetCloseEnum(HANDLE handle)
{
    // The typed lookup comes first so that a handle to another kind of object is refused instead
    // of closed.
    if (!PlatformReferenceHandleAs<Enumeration>(handle)) {
        return ERROR_INVALID_HANDLE;
    }
    CloseHandle(handle);
    return ERROR_SUCCESS;
}

DWORD WNetGetLastErrorW(LPDWORD error, LPWSTR errorText, DWORD errorTextSize, LPWSTR providerName,
                        DWORD providerNameSize)
{
    if (error == nullptr || (errorText == nullptr && errorTextSize != 0) ||
        (providerName == nullptr && providerNameSize != 0)) {
        return ERROR_INVALID_PARAMETER;
    }
    *error = 0;
    if (errorTextSize > 0) {
        errorText[0] = L'\0';
    }
    if (providerNameSize > 0) {
        providerName[0] = L'\0';
    }
    return ERROR_SUCCESS;
}
