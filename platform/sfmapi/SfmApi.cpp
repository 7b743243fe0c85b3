/*
 * Serves the Macintosh administration calls from a copy of the service taken out of the share
 * table at connect time. AfpAdminConnect wraps that copy in a kernel object and hands out its
 * handle; the later calls turn the handle back into the object and do not read the table again.
 * Answers are packed into one buffer, whose text space has to be counted before the records are
 * filled.
 */
#include "sfmapi/SfmApi.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "win32/Win32Error.h"
#include "win32/Win32Handle.h"
#include "win32/Win32PathMap.h"
#include "win32/Win32RecordBlock.h"

namespace {

// A connection: the service as the table described it when connecting.
class Connection : public PlatformKernelObject {
public:
    // The service is held by value and const, so calls sharing a handle read it without a lock,
    // and later registry changes do not reach it.
    explicit Connection(PlatformMacintoshService service) : service(std::move(service)) {}
    const PlatformMacintoshService service;
};

// The callers take a null result to mean that the handle is not a connection.
std::shared_ptr<Connection> ConnectionOf(AFP_SERVER_HANDLE server)
{
    return PlatformReferenceHandleAs<Connection>(reinterpret_cast<HANDLE>(server));
}

// Counts the terminating zero as well.
size_t Characters(const std::wstring& text) { return text.size() + 1; }

// The size of one volume in the buffer: the record, then name, empty password and path. The lone 1
// is the password's terminator, so a name of 4 and a converted path of 7 characters need 5 + 1 + 8
// = 14 wide characters.
size_t VolumeBytes(const PlatformMacintoshVolume& volume)
{
    return sizeof(AFP_VOLUME_INFO) +
           (Characters(volume.name) + 1 + Characters(PlatformServerSidePath(volume.path))) * sizeof(wchar_t);
}

}  // namespace

DWORD AfpAdminConnect(LPWSTR serverName, PAFP_SERVER_HANDLE server)
{
    if (server == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *server = 0;
    PlatformShareTableData table;
    DWORD status = PlatformReadShareTable(table);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    std::wstring name = serverName != nullptr ? serverName : L"";
    // Accepts the UNC form: "\\\\SERVER" as a C literal is looked up as "SERVER".
    while (!name.empty() && name[0] == L'\\') {
        name.erase(0, 1);
    }
    const PlatformServerDetails* details =
        PlatformDetailsOfServer(table, name.empty() ? std::wstring(L"localhost") : name);
    // The details point into the local table, so the service must be copied into the connection
    // before this function returns.
    if (details == nullptr || !details->macintosh) {
        return RPC_S_SERVER_UNAVAILABLE;
    }
    *server = reinterpret_cast<AFP_SERVER_HANDLE>(PlatformInsertHandle(std::make_shared<Connection>(*details->macintosh)));
    return NO_ERROR;
}

void AfpAdminDisconnect(AFP_SERVER_HANDLE server)
{
    // Only a handle that proves to be a connection is closed here; another kind of handle is left
    // open.
    if (ConnectionOf(server)) {
        CloseHandle(reinterpret_cast<HANDLE>(server));
    }
}

void AfpAdminBufferFree(PVOID buffer) { std::free(buffer); }

DWORD AfpAdminServerGetInfo(AFP_SERVER_HANDLE server, LPBYTE* buffer)
{
    if (buffer == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *buffer = nullptr;
    std::shared_ptr<Connection> connection = ConnectionOf(server);
    if (!connection) {
        return ERROR_INVALID_HANDLE;
    }
    // The text space is the name with its terminator plus one character for the empty login
    // message.
    const std::wstring& name = connection->service.name;
    *buffer = PlatformPackRecords<AFP_SERVER_INFO>(1, Characters(name) + 1, [&](AFP_SERVER_INFO* record, auto put) {
        record->afpsrv_name = put(name);
        record->afpsrv_max_sessions = static_cast<DWORD>(-1);
        record->afpsrv_login_msg = put(L"");
    });
    return *buffer != nullptr ? NO_ERROR : ERROR_NOT_ENOUGH_MEMORY;
}

DWORD AfpAdminVolumeEnum(AFP_SERVER_HANDLE server, LPBYTE* buffer, DWORD preferredLength, LPDWORD entriesRead,
                         LPDWORD totalEntries, LPDWORD resumeHandle)
{
    if (buffer == nullptr || entriesRead == nullptr || totalEntries == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *buffer = nullptr;
    *entriesRead = 0;
    *totalEntries = 0;
    std::shared_ptr<Connection> connection = ConnectionOf(server);
    if (!connection) {
        return ERROR_INVALID_HANDLE;
    }
    const auto& volumes = connection->service.volumes;
    size_t from = resumeHandle != nullptr ? *resumeHandle : 0;
    *totalEntries = static_cast<DWORD>(volumes.size());
    // A first call on a service without volumes (from 0, size 0) goes on, while a resume position
    // at or past the end stops here. The total has been stored by then.
    if (from > volumes.size() || (from == volumes.size() && from > 0)) {
        return ERROR_NO_MORE_ITEMS;
    }
    auto cost = [&](size_t i) { return VolumeBytes(volumes[i]); };
    size_t count = PlatformPageSize(from, volumes.size(), preferredLength, cost);
    // PlatformPackRecords is given text space in characters, so the record size is taken off each
    // cost and the rest divided.
    size_t text = 0;
    for (size_t i = from; i < from + count; ++i) {
        text += (cost(i) - sizeof(AFP_VOLUME_INFO)) / sizeof(wchar_t);
    }
    *buffer = PlatformPackRecords<AFP_VOLUME_INFO>(count, text, [&](AFP_VOLUME_INFO* records, auto put) {
        for (size_t i = 0; i < count; ++i) {
            const PlatformMacintoshVolume& volume = volumes[from + i];
            records[i].afpvol_name = put(volume.name);
            // Numbered over the whole list and not per page: a page starting at 3 begins with id
            // 4.
            records[i].afpvol_id = static_cast<DWORD>(from + i + 1);
            records[i].afpvol_password = put(L"");
            records[i].afpvol_max_uses = static_cast<DWORD>(-1);
            records[i].afpvol_path = put(PlatformServerSidePath(volume.path));
        }
    });
    if (*buffer == nullptr) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *entriesRead = static_cast<DWORD>(count);
    // Moved on only after success, so a call that ran out of memory can be repeated from the same
    // place. With 5 volumes and room for 3, the first call stores 3 and answers ERROR_MORE_DATA;
    // the next stores 5 and answers NO_ERROR.
    if (resumeHandle != nullptr) {
        *resumeHandle = static_cast<DWORD>(from + count);
    }
    return from + count < volumes.size() ? ERROR_MORE_DATA : NO_ERROR;
}
