/*
 * Answers the share and server queries of the Windows network API from a share table that is read
 * afresh on each query. A query checks its arguments, reads the table, resolves the server or
 * filters the list, and then adds up the text its records need. PlatformPackRecords receives that
 * count along with a function that fills in the records and their strings. The caller ends up
 * owning one buffer and gives it back through NetApiBufferFree. The text counted beforehand must
 * cover what the fill functions put.
 */
#include "netapi/NetApi.h"

#include <algorithm>
#include <cstdlib>

#include "private/iNetTable.h"
#include "win32/Win32Error.h"

namespace {

// Counts the terminator too: "data" takes 5 characters and an empty string takes 1.
size_t Characters(const std::wstring& text) { return text.size() + 1; }

// The type of the record selects the overload, so PackShares can use the same loop for both
// levels. This one puts two strings, the name and the remark.
template <typename Put>
void FillShare(SHARE_INFO_1& record, const iNetShareRow& row, Put& put)
{
    record.shi1_netname = put(row.name);
    record.shi1_type = row.type;
    record.shi1_remark = put(row.remark);
}

// Puts four strings: name, remark, path and an empty password. The empty one still takes a
// terminator, which is the extra 1 in the text counts of the callers. A maximum of -1 is the API's
// value for no limit.
template <typename Put>
void FillShare(SHARE_INFO_2& record, const iNetShareRow& row, Put& put)
{
    record.shi2_netname = put(row.name);
    record.shi2_type = row.type;
    record.shi2_remark = put(row.remark);
    record.shi2_permissions = 0;
    record.shi2_max_uses = static_cast<DWORD>(-1);
    record.shi2_current_uses = 0;
    record.shi2_path = put(row.path);
    record.shi2_passwd = put(L"");
}

// Level 1 or 2 records of rows[from, from + count) in one block.
LPBYTE PackShares(DWORD level, const std::vector<iNetShareRow>& rows, size_t from, size_t count, size_t text)
{
    // Generic over the record type, because the two levels need different pointer types. The index
    // is shifted by from, so records[0] receives the first row of the page.
    auto fill = [&](auto* records, auto put) {
        for (size_t i = 0; i < count; ++i) {
            FillShare(records[i], rows[from + i], put);
        }
    };
    return level == 1 ? PlatformPackRecords<SHARE_INFO_1>(count, text, fill) : PlatformPackRecords<SHARE_INFO_2>(count, text, fill);
}

// The shares of the server named (this computer for null or empty).
NET_API_STATUS SharesOfServer(LPCWSTR serverName, std::vector<iNetShareRow>& rows)
{
    PlatformShareTableData table;
    NET_API_STATUS status = PlatformReadShareTable(table);
    if (status != NERR_Success) {
        return status;
    }
    std::wstring server = iNetServerName(table, serverName);
    // An empty name means the server could not be resolved from the table, which is reported as a
    // bad path instead of as an empty list.
    if (server.empty()) {
        return ERROR_BAD_NETPATH;
    }
    rows = iNetSharesOf(table, server);
    return NERR_Success;
}

}  // namespace

NET_API_STATUS NetShareEnum(LPWSTR serverName, DWORD level, LPBYTE* buffer, DWORD preferredLength,
                            LPDWORD entriesRead, LPDWORD totalEntries, LPDWORD resumeHandle)
{
    if (buffer == nullptr || entriesRead == nullptr || totalEntries == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *buffer = nullptr;
    *entriesRead = 0;
    *totalEntries = 0;
    if (level != 1 && level != 2) {
        return ERROR_INVALID_LEVEL;
    }
    std::vector<iNetShareRow> rows;
    NET_API_STATUS status = SharesOfServer(serverName, rows);
    if (status != NERR_Success) {
        return status;
    }
    // The resume handle is a plain row index. It is clamped to the list, so a handle of 12 for 10
    // rows starts at the end instead of beyond it.
    size_t from = resumeHandle != nullptr ? std::min<size_t>(*resumeHandle, rows.size()) : 0;
    size_t recordSize = level == 1 ? sizeof(SHARE_INFO_1) : sizeof(SHARE_INFO_2);
    // The size of one row in bytes, record and text together. At level 2 a share "data" with no
    // remark and the path "C:\data" needs 5 + 1 + 8 + 1 = 15 characters on top of the record.
    auto cost = [&](size_t i) {
        const iNetShareRow& row = rows[i];
        size_t text = Characters(row.name) + Characters(row.remark) + (level == 2 ? Characters(row.path) + 1 : 0);
        return recordSize + text * sizeof(wchar_t);
    };
    size_t count = PlatformPageSize(from, rows.size(), preferredLength, cost);
    size_t text = 0;
    for (size_t i = from; i < from + count; ++i) {
        // Takes the record size off again to get back to characters, so the page size and the text
        // block rest on the same count.
        text += (cost(i) - recordSize) / sizeof(wchar_t);
    }
    *buffer = PackShares(level, rows, from, count, text);
    if (*buffer == nullptr) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *entriesRead = static_cast<DWORD>(count);
    *totalEntries = static_cast<DWORD>(rows.size() - from);
    // The total counts from the resume position, not from the start of the list. With 10 rows, a
    // start at 4 and 3 rows returned, the caller sees 3 read, 6 in total, a new handle of 7 and
    // ERROR_MORE_DATA.
    if (resumeHandle != nullptr) {
        *resumeHandle = static_cast<DWORD>(from + count);
    }
    return from + count < rows.size() ? ERROR_MORE_DATA : NERR_Success;
}

NET_API_STATUS NetShareGetInfo(LPWSTR serverName, LPWSTR netName, DWORD level, LPBYTE* buffer)
{
    if (buffer == nullptr || netName == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *buffer = nullptr;
    if (level != 1 && level != 2) {
        return ERROR_INVALID_LEVEL;
    }
    std::vector<iNetShareRow> rows;
    NET_API_STATUS status = SharesOfServer(serverName, rows);
    if (status != NERR_Success) {
        return status;
    }
    for (const iNetShareRow& row : rows) {
        if (!PlatformNamesEqual(row.name, netName)) {
            continue;
        }
        // Counts the level 2 strings, which also covers the smaller need of level 1.
        size_t text = Characters(row.name) + Characters(row.remark) + Characters(row.path) + 1;
        *buffer = PackShares(level, {row}, 0, 1, text);
        return *buffer != nullptr ? NERR_Success : ERROR_NOT_ENOUGH_MEMORY;
    }
    return NERR_NetNameNotFound;
}

NET_API_STATUS NetServerGetInfo(LPWSTR serverName, DWORD level, LPBYTE* buffer)
{
    if (buffer == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *buffer = nullptr;
    PlatformShareTableData table;
    NET_API_STATUS status = PlatformReadShareTable(table);
    if (status != NERR_Success) {
        return status;
    }
    std::wstring server = iNetServerName(table, serverName);
    if (server.empty()) {
        return ERROR_BAD_NETPATH;
    }
    std::wstring domain = iNetDomain(table);
    // The level is checked only here, so an unreadable table or an unknown server is reported
    // ahead of an unsupported level.
    switch (level) {
    case 100:
        *buffer = PlatformPackRecords<SERVER_INFO_100>(1, Characters(server), [&](SERVER_INFO_100* record, auto put) {
            record->sv100_platform_id = PLATFORM_ID_NT;
            record->sv100_name = put(server);
        });
        break;
    // The added 1 is the terminator of the empty comment.
    case 101:
        *buffer = PlatformPackRecords<SERVER_INFO_101>(1, Characters(server) + 1, [&](SERVER_INFO_101* record, auto put) {
            record->sv101_platform_id = PLATFORM_ID_NT;
            record->sv101_name = put(server);
            record->sv101_version_major = 10;
            record->sv101_type = iNetServerType(table, server);
            record->sv101_comment = put(L"");
        });
        break;
    case 503:
        *buffer = PlatformPackRecords<SERVER_INFO_503>(1, Characters(domain), [&](SERVER_INFO_503* record, auto put) {
            record->sv503_domain = put(domain);
        });
        break;
    default:
        return ERROR_INVALID_LEVEL;
    }
    return *buffer != nullptr ? NERR_Success : ERROR_NOT_ENOUGH_MEMORY;
}

// The unnamed first parameter is ignored. There is no resume handle either: a caller continues by
// passing the name to start from.
NET_API_STATUS NetServerEnumEx(LPCWSTR, DWORD level, LPBYTE* buffer, DWORD preferredLength, LPDWORD entriesRead,
                               LPDWORD totalEntries, DWORD serverType, LPCWSTR domain, LPCWSTR firstNameToReturn)
{
    if (buffer == nullptr || entriesRead == nullptr || totalEntries == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *buffer = nullptr;
    *entriesRead = 0;
    *totalEntries = 0;
    if (level != 100 && level != 101) {
        return ERROR_INVALID_LEVEL;
    }
    PlatformShareTableData table;
    NET_API_STATUS status = PlatformReadShareTable(table);
    if (status != NERR_Success) {
        return status;
    }
    // Only the table's own domain can be listed; null or an empty string stands for it.
    if (domain != nullptr && *domain != L'\0' && !PlatformNamesEqual(domain, iNetDomain(table))) {
        return ERROR_NO_BROWSER_SERVERS_FOUND;
    }
    std::vector<std::wstring> servers;
    std::wstring first = firstNameToReturn != nullptr ? PlatformUpperCase(firstNameToReturn) : L"";
    for (const std::wstring& server : iNetServers(table)) {
        // Both names are in upper case, so letter case does not affect the comparison. The
        // starting name itself is included, and an empty one lets all names through. One common
        // bit in the type mask is enough, while a mask of 0 matches no server.
        if (PlatformUpperCase(server) >= first && (iNetServerType(table, server) & serverType) != 0) {
            servers.push_back(server);
        }
    }
    size_t recordSize = level == 100 ? sizeof(SERVER_INFO_100) : sizeof(SERVER_INFO_101);
    // The extra character is for the empty comment of level 101. Level 100 reserves it as well
    // without using it, which keeps one formula for both.
    auto cost = [&](size_t i) { return recordSize + (Characters(servers[i]) + 1) * sizeof(wchar_t); };
    size_t count = servers.empty() ? 0 : PlatformPageSize(0, servers.size(), preferredLength, cost);
    size_t text = 0;
    for (size_t i = 0; i < count; ++i) {
        text += Characters(servers[i]) + 1;
    }
    if (level == 100) {
        *buffer = PlatformPackRecords<SERVER_INFO_100>(count, text, [&](SERVER_INFO_100* records, auto put) {
            for (size_t i = 0; i < count; ++i) {
                records[i].sv100_platform_id = PLATFORM_ID_NT;
                records[i].sv100_name = put(servers[i]);
            }
        });
    } else {
        *buffer = PlatformPackRecords<SERVER_INFO_101>(count, text, [&](SERVER_INFO_101* records, auto put) {
            for (size_t i = 0; i < count; ++i) {
                records[i].sv101_platform_id = PLATFORM_ID_NT;
                records[i].sv101_name = put(servers[i]);
                records[i].sv101_version_major = 10;
                records[i].sv101_type = iNetServerType(table, servers[i]);
                records[i].sv101_comment = put(L"");
            }
        });
    }
    if (*buffer == nullptr) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *entriesRead = static_cast<DWORD>(count);
    *totalEntries = static_cast<DWORD>(servers.size());
    // The total covers the servers left after filtering, so names before the starting one are not
    // counted.
    return count < servers.size() ? ERROR_MORE_DATA : NERR_Success;
}

// Releases with free, so buffers handed out by these functions must come from the malloc family.
// The strings lie in the same block as the records and must not be freed separately. Null is
// accepted.
NET_API_STATUS NetApiBufferFree(LPVOID buffer)
{
    std::free(buffer);
    return NERR_Success;
}
