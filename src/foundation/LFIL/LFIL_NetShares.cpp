/*
 * Lists shares, servers, domains and networks, and turns share paths of this computer into local
 * paths. The listings use the NetApi calls or walk network resources through
 * LFIL_EnumNetResources, which the thinner functions call with a container and filters. Buffers
 * the network calls return are freed after their texts are copied. LFIL_ShareToLocalPath uses a
 * process-wide cache of share names and local paths, guarded by s_cacheLock and rebuilt when the
 * share table or the computer's name changes.
 */
#include "LFIL/LFIL_NetShares.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "LCMN/LCMN_Assert.h"
#include "LCMN/LCMN_StaticCriticalSection.h"
#include "LCMN/LCMN_StaticCriticalSectionLock.h"
#include "LFIL/LFIL_FileUtils.h"
#include "LFIL/LFIL_PathText.h"
#include "netapi/NetApi.h"
#include "win32/Win32Error.h"
#include "win32/Win32PathMap.h"
#include "win32/Win32Process.h"

namespace {

const wchar_t* const kSource = L"LFIL_NetShares";

std::wstring Upper(const std::wstring& text) { return PlatformUpperCase(text); }

// Serves both the cache's keys and the lookup, so share names match whatever their case.
std::wstring Lower(const std::wstring& text)
{
    RWWString lower(text);
    lower.toLower();
    return lower.std();
}

// This computer's shares: share name in lower case to its local path, as
// the share table said it for the computer's name.
struct ShareCache {
    std::map<std::wstring, std::wstring> paths;
    // Compared by pointer to see whether the table changed. Holding a reference keeps the address
    // from being used again by a newer table, which would look unchanged.
    std::shared_ptr<const PlatformShareTableData> table;
    std::wstring computer;
};

LCMN_StaticCriticalSection s_cacheLock;

ShareCache& Cache()
{
    // Lives until exit; only touched under s_cacheLock.
    static ShareCache* cache = new ShareCache();
    return *cache;
}

// The caller holds s_cacheLock. The paths are made anew from the listing, so shares that are gone
// disappear from the cache.
void Rebuild(ShareCache& cache, const std::wstring& computer, std::shared_ptr<const PlatformShareTableData> table)
{
    LFIL_NameList shares;
    LFIL_EnumShares(shares, computer.c_str(), true);
    cache.paths.clear();
    for (const RWWString& share : shares) {
        RWWString path;
        if (LFIL_GetSharePath(path, computer.c_str(), share) != NERR_Success || path.isNull()) {
            // A share whose path cannot be read stays a UNC path.
            continue;
        }
        std::wstring local = path.std();
        if (local.size() > 1 && local.back() == L'\\') {
            local.pop_back();
        }
        cache.paths[Lower(share.std())] = local;
    }
    cache.table = std::move(table);
    cache.computer = computer;
}

// This computer's name in upper case, asked for again only when the host
// name changed (every open of a share path asks).
const std::wstring& ComputerName()
{
    // Each thread has its own copy, so no lock is needed, and the returned reference stays valid
    // while the thread lives.
    thread_local std::string host;
    thread_local std::wstring computer;
    std::string current = PlatformHostName();
    if (computer.empty() || current != host) {
        WCHAR name[MAX_PATH + 1];
        DWORD size = MAX_PATH + 1;
        // A failure leaves the name empty, which makes the next call ask again.
        computer = GetComputerNameW(name, &size) ? Upper(name) : std::wstring();
        host = std::move(current);
    }
    return computer;
}

// Whether the rest of a share path stays inside the share.
bool StaysInside(std::wstring_view rest)
{
    // Depth is tested at each step, not at the end: \a\..\b stays inside, while \..\a ends level
    // but leaves the share on the way.
    int depth = 0;
    size_t start = 0;
    // An empty rest passes as one empty part, which counts for nothing.
    while (start <= rest.size()) {
        size_t end = rest.find_first_of(L"\\/", start);
        if (end == std::wstring_view::npos) {
            end = rest.size();
        }
        const std::wstring_view part = rest.substr(start, end - start);
        if (part == L"..") {
            if (--depth < 0) {
                return false;
            }
        } else if (!part.empty() && part != L".") {
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

// The result points into remoteName and provider, so both must outlive it and stay unchanged while
// it is used.
NETRESOURCEW Container(DWORD type, DWORD displayType, DWORD usage, std::wstring& remoteName, const wchar_t* provider)
{
    NETRESOURCEW container = {};
    container.dwScope = RESOURCE_GLOBALNET;
    container.dwType = type;
    container.dwDisplayType = displayType;
    container.dwUsage = usage;
    container.lpRemoteName = remoteName.data();
    container.lpProvider = const_cast<LPWSTR>(provider);
    return container;
}

}  // namespace

// Asks NetShareEnum first when useNetApi is set, and falls back to the network resources when that
// ends with an error. The first way adds to what the list already holds; the fallback clears the
// list, partial results included.
DWORD LFIL_EnumShares(LFIL_NameList& shares, const wchar_t* server, bool useNetApi)
{
    if (server == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if (useNetApi) {
        NET_API_STATUS status;
        DWORD resume = 0;
        // The resume value carries the position from one round to the next while ERROR_MORE_DATA
        // says more is left.
        do {
            LPBYTE buffer = nullptr;
            DWORD read = 0;
            DWORD total = 0;
            status = NetShareEnum(const_cast<LPWSTR>(server), 1, &buffer, MAX_PREFERRED_LENGTH, &read, &total,
                                  &resume);
            if (status == NERR_Success || status == ERROR_MORE_DATA) {
                auto* entries = reinterpret_cast<SHARE_INFO_1*>(buffer);
                for (DWORD i = 0; i < read; ++i) {
                    std::wstring name = entries[i].shi1_netname != nullptr ? entries[i].shi1_netname : L"";
                    DWORD kind = entries[i].shi1_type & STYPE_MASK;
                    if (name.empty()) {
                        continue;
                    }
                    // The whole type is compared, so a plain disk share is taken at once. An
                    // administrative share such as C$ carries STYPE_SPECIAL as well and goes to
                    // the next test, where it counts only if its folder can be found.
                    if (entries[i].shi1_type == STYPE_DISKTREE) {
                        shares.push_back(name);
                    } else if (name.back() == L'$' && kind != STYPE_PRINTQ && kind != STYPE_DEVICE &&
                               kind != STYPE_IPC) {
                        // The backslashes are put in front here, so server is expected without
                        // them.
                        std::wstring path = L"\\\\" + std::wstring(server) + L"\\" + name;
                        if (LFIL_DirectoryExists(path.c_str())) {
                            shares.push_back(name);
                        }
                    }
                }
            }
            if (buffer != nullptr) {
                NetApiBufferFree(buffer);
            }
        } while (status == ERROR_MORE_DATA);
        if (status == NERR_Success) {
            return NERR_Success;
        }
    }
    return LFIL_EnumServerShares(shares, server, nullptr);
}

DWORD LFIL_EnumServerShares(LFIL_NameList& shares, const wchar_t* server, const wchar_t* provider)
{
    if (server == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::wstring name = server;
    // The container's remote name needs the leading backslashes; they are added only when the
    // caller left them out.
    if (name.compare(0, 2, L"\\\\") != 0) {
        name = L"\\\\" + name;
    }
    NETRESOURCEW container = Container(RESOURCETYPE_DISK, RESOURCEDISPLAYTYPE_SERVER,
                                       RESOURCEUSAGE_CONNECTABLE | RESOURCEUSAGE_CONTAINER, name, provider);
    DWORD status = LFIL_EnumNetResources(shares, &container, RESOURCETYPE_DISK, RESOURCEDISPLAYTYPE_SHARE);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    // The names arrive as server\share, their leading backslashes already stripped by
    // LFIL_EnumNetResources. Only the part after the separator is kept.
    for (RWWString& share : shares) {
        size_t slash = share.std().find(L'\\', 2);
        if (slash == std::wstring::npos) {
            LCMN_AssertionFailed(L"slashpos != RW_NPOS", kSource, __LINE__);
            continue;
        }
        share = share.std().substr(slash + 1);
    }
    return ERROR_SUCCESS;
}

// Lists what lies directly in the container, or the top of the network when it is null. A
// typeFilter of 0 and a displayTypeFilter of -1 let everything through. The list is cleared first,
// and a failure partway leaves the names found until then.
DWORD LFIL_EnumNetResources(LFIL_NameList& names, NETRESOURCEW* container, DWORD typeFilter, DWORD displayTypeFilter)
{
    names.clear();
    HANDLE enumeration = nullptr;
    DWORD status = WNetOpenEnumW(container != nullptr ? container->dwScope : RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0,
                                 container, &enumeration);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    DWORD records = 512;
    DWORD bytes = records * sizeof(NETRESOURCEW);
    auto* buffer = static_cast<NETRESOURCEW*>(std::calloc(1, bytes));
    bool grown = false;
    for (;;) {
        // A count of -1 asks for as many entries as fit. Both count and size are overwritten by
        // the call and so are set anew each round.
        DWORD count = static_cast<DWORD>(-1);
        DWORD size = bytes;
        status = WNetEnumResourceW(enumeration, &count, buffer, &size);
        if (status == ERROR_SUCCESS) {
            for (DWORD i = 0; i < count; ++i) {
                const NETRESOURCEW& entry = buffer[i];
                bool display = displayTypeFilter == static_cast<DWORD>(-1) || entry.dwDisplayType == displayTypeFilter;
                bool type = typeFilter == 0 || entry.dwType == typeFilter;
                if (display && type && entry.lpRemoteName != nullptr) {
                    std::wstring name = entry.lpRemoteName;
                    // Turns \\server\share into server\share; names without leading backslashes
                    // stay as they are.
                    for (int strip = 0; strip < 2 && !name.empty() && name[0] == L'\\'; ++strip) {
                        name.erase(0, 1);
                    }
                    names.push_back(name);
                }
            }
            continue;
        }
        if (status == ERROR_MORE_DATA && !grown) {
            // One entry is larger than the buffer: make room for it once.
            std::free(buffer);
            // The call left the needed bytes in size, and the extra record rounds up: with records
            // of 48 bytes, 40000 gives 834 records or 40032 bytes.
            records = size / sizeof(NETRESOURCEW) + 1;
            bytes = records * sizeof(NETRESOURCEW);
            buffer = static_cast<NETRESOURCEW*>(std::calloc(1, bytes));
            // A second ERROR_MORE_DATA ends the loop and is returned, so the buffer cannot grow
            // forever.
            grown = true;
            continue;
        }
        break;
    }
    std::free(buffer);
    DWORD closed = WNetCloseEnum(enumeration);
    // Running out of entries is the normal end, so only closing can still fail. After any other
    // end its error matters more than the result of closing.
    if (status == ERROR_NO_MORE_ITEMS) {
        return closed;
    }
    return status;
}

DWORD LFIL_EnumNetworks(LFIL_NameList& networks)
{
    return LFIL_EnumNetResources(networks, nullptr, 0, RESOURCEDISPLAYTYPE_NETWORK);
}

DWORD LFIL_EnumNetworkDomains(LFIL_NameList& domains, const wchar_t* network)
{
    // The network's name serves as both remote name and provider, and this copy keeps both
    // pointers valid during the call.
    std::wstring name = network != nullptr ? network : L"";
    NETRESOURCEW container = Container(RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_NETWORK,
                                       RESOURCEUSAGE_RESERVED | RESOURCEUSAGE_CONTAINER, name, name.c_str());
    return LFIL_EnumNetResources(domains, &container, 0, RESOURCEDISPLAYTYPE_DOMAIN);
}

// Gathers servers in rounds, each continuing from the last name of the one before. When no browser
// servers are found, the domain's network resources are listed instead.
DWORD LFIL_EnumServers(LFIL_NameList& servers, const wchar_t* domain, DWORD serverType, const wchar_t* provider)
{
    servers.clear();
    std::wstring first;
    bool continued = false;
    for (;;) {
        LPBYTE buffer = nullptr;
        DWORD read = 0;
        DWORD total = 0;
        NET_API_STATUS status = NetServerEnumEx(nullptr, 101, &buffer, 65536, &read, &total, serverType, domain,
                                                continued ? first.c_str() : nullptr);
        if (status == NERR_Success || status == ERROR_MORE_DATA) {
            auto* entries = reinterpret_cast<SERVER_INFO_101*>(buffer);
            // A continued round begins with the name it was given, which is already in the list:
            // after a round ending in C, the next starts at C and adds from its second entry on.
            for (DWORD i = continued ? 1 : 0; i < read; ++i) {
                servers.push_back(entries[i].sv101_name);
            }
            if (read > 0) {
                // The name is copied because the buffer holding it is freed before the next round
                // uses it.
                first = entries[read - 1].sv101_name;
            }
            NetApiBufferFree(buffer);
            if (read == total) {
                return NERR_Success;
            }
            if (read > total) {
                return status;
            }
            continued = true;
            continue;
        }
        if (buffer != nullptr) {
            NetApiBufferFree(buffer);
        }
        if (status == ERROR_NO_MORE_ITEMS) {
            return NERR_Success;
        }
        if (status == ERROR_NO_BROWSER_SERVERS_FOUND) {
            // The fallback clears the list and starts over. If it fails too, the caller gets the
            // browser error, not the fallback's own.
            return LFIL_EnumDomainServers(servers, domain, provider) == ERROR_SUCCESS
                       ? NERR_Success
                       : static_cast<DWORD>(ERROR_NO_BROWSER_SERVERS_FOUND);
        }
        return status;
    }
}

DWORD LFIL_EnumDomainServers(LFIL_NameList& servers, const wchar_t* domain, const wchar_t* provider)
{
    servers.clear();
    std::wstring name = domain != nullptr ? domain : L"";
    NETRESOURCEW container =
        Container(RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_DOMAIN, RESOURCEUSAGE_CONTAINER, name, provider);
    // Entries of every type and display type are taken, as both filters are open.
    return LFIL_EnumNetResources(servers, &container, 0, static_cast<DWORD>(-1));
}

// On failure path stays as it was. It can also stay so on success if no buffer came back, so a
// caller should test the path as well, as Rebuild does.
DWORD LFIL_GetSharePath(RWWString& path, const wchar_t* server, const wchar_t* share)
{
    LPBYTE buffer = nullptr;
    NET_API_STATUS status = NetShareGetInfo(const_cast<LPWSTR>(server), const_cast<LPWSTR>(share), 2, &buffer);
    if (status == NERR_Success && buffer != nullptr) {
        path = reinterpret_cast<SHARE_INFO_2*>(buffer)->shi2_path;
    }
    if (buffer != nullptr) {
        NetApiBufferFree(buffer);
    }
    return status;
}

// A null server means this computer. On failure domain is left unchanged.
DWORD LFIL_GetServerDomain(RWWString& domain, const wchar_t* server)
{
    LPBYTE buffer = nullptr;
    NET_API_STATUS status = NetServerGetInfo(const_cast<LPWSTR>(server), 503, &buffer);
    if (status == NERR_Success) {
        if (buffer == nullptr) {
            LCMN_AssertionFailed(L"pnsinfo != 0", kSource, __LINE__);
            return status;
        }
        domain = reinterpret_cast<SERVER_INFO_503*>(buffer)->sv503_domain;
    }
    if (buffer != nullptr) {
        NetApiBufferFree(buffer);
    }
    return status;
}

DWORD LFIL_GetServerDomain(RWWString& domain) { return LFIL_GetServerDomain(domain, nullptr); }

// Goes through the networks and their domains until one bears this computer's domain name. An
// error from any network listed before the match ends the search; network is set only on a match.
DWORD LFIL_FindLocalDomainNetwork(RWWString& network)
{
    RWWString domain;
    DWORD status = LFIL_GetServerDomain(domain);
    if (status != NERR_Success) {
        return status;
    }
    LFIL_NameList networks;
    status = LFIL_EnumNetworks(networks);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    for (const RWWString& candidate : networks) {
        LFIL_NameList domains;
        status = LFIL_EnumNetworkDomains(domains, candidate);
        if (status != ERROR_SUCCESS) {
            return status;
        }
        for (const RWWString& name : domains) {
            if (name.std() == domain.std()) {
                network = candidate;
                return ERROR_SUCCESS;
            }
        }
    }
    return NERR_NetNameNotFound;
}

// Replaces path only when it returns true. On computer PC1 with share Data at D:\data,
// \\pc1\Data\x\y.txt becomes D:\data\x\y.txt: the first 10 characters name the server and share,
// and the rest is appended to the local path.
bool LFIL_ShareToLocalPath(RWWString& path)
{
    if (path.length() < 2) {
        return false;
    }
    // Drive paths and other servers leave here, before any lock is taken.
    // The path is read in place: "\\server\share" and the rest after it,
    // backslashes only separating (the text's syntax, not the file calls').
    const std::wstring_view text(path.std());
    std::wstring_view server, shareName, below;
    if (!LFIL_SplitUNCPath(text, server, shareName, below) || server.empty()) {
        return false;
    }
    const std::wstring& computer = ComputerName();
    // Comparing lengths first spares most foreign servers the string copy and the full comparison.
    if (server.size() != computer.size() || !PlatformNamesEqual(std::wstring(server), computer)) {
        return false;
    }
    const std::wstring share = Lower(std::wstring(shareName));
    // The rest keeps its separator: "" or "\\...".
    const std::wstring_view rest = text.substr(2 + server.size() + 1 + shareName.size());
    // A path that climbs out of its share is not turned into a local path.
    if (!StaysInside(rest)) {
        return false;
    }

    // The table as the file calls see it now: any edit of it (in the
    // registry, by any process) or another table installed gives another,
    // so a share moved elsewhere counts from the next path as it does for
    // them.
    DWORD status = 0;
    // Taken before Rebuild lists the shares, so an edit made during the listing shows as a
    // different table on the next call and causes another rebuild.
    std::shared_ptr<const PlatformShareTableData> table = PlatformShareTableSnapshot(status);
    LCMN_StaticCriticalSectionLock lock(s_cacheLock);
    ShareCache& cache = Cache();
    // Without a table nothing proves the cache current, so it is rebuilt each time. The lock is
    // held throughout, and other threads wait for the finished map.
    if (!table || table != cache.table || computer != cache.computer) {
        Rebuild(cache, computer, std::move(table));
    }
    auto found = cache.paths.find(share);
    // A share that is unknown, or whose local path could not be read, keeps its UNC path.
    if (found == cache.paths.end()) {
        return false;
    }
    // The rest is a view into path itself, so the new text must be complete before path is
    // assigned. Appending to a copy also leaves the cached entry unchanged.
    path = std::wstring(found->second).append(rest);
    return true;
}
