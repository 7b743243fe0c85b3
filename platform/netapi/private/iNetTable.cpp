/*
 * Turns the share table into the servers and share rows that the network calls list. A caller
 * first resolves a name with iNetServerName and passes the answer to iNetSharesOf, which takes
 * this computer's shares from the local lists and another server's from remoteShares. That map is
 * looked up by upper-case server name, so names are converted before each search.
 */
#include "private/iNetTable.h"

#include <algorithm>

#include "netapi/NetApi.h"
#include "win32/Win32Process.h"

namespace {

const DWORD kAdministrative = 0x80000000;  // STYPE_SPECIAL

}  // namespace

std::wstring iNetDomain(const PlatformShareTableData& table)
{
    return table.domain.empty() ? L"WORKGROUP" : table.domain;
}

std::wstring iNetThisComputer()
{
    WCHAR name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    return GetComputerNameW(name, &size) ? std::wstring(name) : std::wstring(L"LOCALHOST");
}

// Two results look alike but differ: an empty argument means this computer, while an empty answer
// means an unknown server. A table server comes back in upper case, so "\\nas" gives "NAS".
std::wstring iNetServerName(const PlatformShareTableData& table, LPCWSTR server)
{
    std::wstring name = server != nullptr ? server : L"";
    while (!name.empty() && (name[0] == L'\\' || name[0] == L'/')) {
        name.erase(0, 1);
    }
    if (name.empty() || PlatformIsThisComputer(name)) {
        return iNetThisComputer();
    }
    std::wstring upper = PlatformUpperCase(name);
    return table.remoteShares.count(upper) != 0 ? upper : std::wstring();
}

std::vector<iNetShareRow> iNetSharesOf(const PlatformShareTableData& table, const std::wstring& server)
{
    std::vector<iNetShareRow> rows;
    if (PlatformIsThisComputer(server)) {
        for (const PlatformShare& share : table.localShares) {
            rows.push_back({share.name, 0, share.remark, PlatformWindowsFormOfLinuxPath(share.directory)});
        }
        // A drive mapped as C is offered as "C$".
        for (const auto& [letter, directory] : table.drives) {
            rows.push_back({std::wstring(1, letter) + L"$", kAdministrative, L"Default share",
                            PlatformWindowsFormOfLinuxPath(directory)});
        }
        // The type combines the administrative bit with 3, giving 0x80000003; callers that want
        // plain shares test for type 0.
        rows.push_back({L"IPC$", kAdministrative | 3, L"Remote IPC", L""});
        return rows;
    }
    auto found = table.remoteShares.find(PlatformUpperCase(server));
    if (found == table.remoteShares.end()) {
        return rows;
    }
    const PlatformServerDetails* details = PlatformDetailsOfServer(table, server);
    for (const PlatformShare& share : found->second) {
        // The share's path on its server where the table gives one, else
        // the Windows form of the folder it is mounted on here.
        std::wstring path = PlatformWindowsFormOfLinuxPath(share.directory);
        if (details != nullptr) {
            // Share names are looked up in upper case too; a share without an entry keeps the path
            // derived from its directory.
            auto written = details->sharePaths.find(PlatformUpperCase(share.name));
            if (written != details->sharePaths.end()) {
                path = written->second;
            }
        }
        rows.push_back({share.name, 0, share.remark, path});
    }
    return rows;
}

DWORD iNetServerType(const PlatformShareTableData& table, const std::wstring& server)
{
    const PlatformServerDetails* details = PlatformDetailsOfServer(table, server);
    bool macintosh = details != nullptr && details->macintosh.has_value();
    return SV_TYPE_WORKSTATION | SV_TYPE_SERVER | (macintosh ? SV_TYPE_AFP : 0);
}

std::vector<std::wstring> iNetServers(const PlatformShareTableData& table)
{
    std::vector<std::wstring> servers{iNetThisComputer()};
    for (const auto& [server, shares] : table.remoteShares) {
        // This computer is already in the list, so a table entry for it is left out to avoid a
        // duplicate.
        if (!PlatformIsThisComputer(server)) {
            servers.push_back(server);
        }
    }
    // Both sides are converted so that "alpha" sorts before "BETA"; by character code the capitals
    // would come first.
    std::sort(servers.begin(), servers.end(), [](const std::wstring& a, const std::wstring& b) {
        return PlatformUpperCase(a) < PlatformUpperCase(b);
    });
    return servers;
}
