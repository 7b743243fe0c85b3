/*
 * Finds what a share table records about a server and its shares, with this computer filed under
 * the empty key and other servers under their upper-case names. The lookup by names alone searches
 * a snapshot of the table through the overload that takes one.
 */
#include "win32/Win32ShareDetails.h"

#include "win32/Win32CodePage.h"
#include "win32/Win32PathMap.h"

std::wstring PlatformServerSidePath(const std::wstring& path)
{
    if (!path.empty() && path[0] == L'/') {
        return PlatformWindowsFormOfLinuxPath(PlatformWideToUtf8(path));
    }
    return path;
}

const PlatformServerDetails* PlatformDetailsOfServer(const PlatformShareTableData& table, const std::wstring& server)
{
    return PlatformDetailsOfServer(table, server, PlatformIsThisComputer(server));
}

const PlatformServerDetails* PlatformDetailsOfServer(const PlatformShareTableData& table, const std::wstring& server,
                                                     bool thisComputer)
{
    std::wstring key = thisComputer ? std::wstring() : PlatformUpperCase(server);
    // Details of a remote server count only while remoteShares has its key too; the empty key
    // skips this test.
    if (!key.empty() && table.remoteShares.count(key) == 0) {
        return nullptr;
    }
    auto found = table.details.find(key);
    // The pointer leads into the table, so it is good only while the caller keeps that table alive
    // and unchanged.
    return found != table.details.end() ? &found->second : nullptr;
}

DWORD PlatformShareForkKind(const std::wstring& server, const std::wstring& share)
{
    DWORD status = 0;
    std::shared_ptr<const PlatformShareTableData> table = PlatformShareTableSnapshot(status);
    // Without a snapshot the answer is 0, the same as for a share with no kind recorded; status is
    // not passed on.
    return table ? PlatformShareForkKind(*table, server, share) : 0;
}

DWORD PlatformShareForkKind(const PlatformShareTableData& table, const std::wstring& server, const std::wstring& share)
{
    const PlatformServerDetails* details = PlatformDetailsOfServer(table, server);
    if (details == nullptr) {
        return 0;
    }
    // Keys are upper case, so "Data" and "DATA" find the same entry.
    auto found = details->forkKinds.find(PlatformUpperCase(share));
    return found != details->forkKinds.end() ? found->second : 0;
}
