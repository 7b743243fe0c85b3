#pragma once
// The "otherhosts" host file: section "/etc/otherhosts" names Macintosh
// servers that are not Windows servers, with the sfmhosts grammar (zone,
// Macintosh name, NT name); section "shares", read only when the first
// section has entries, lists which Macintosh share of such a host is which
// Windows share: an entry "NtHost=<NT name>" selects a host, the entries
// after it are "<Macintosh share>=<NT share>" pairs of that host.
#include <iosfwd>
#include <set>

#include "private/iPFIL_SFMHostsFile.h"

struct iPFIL_SharePair {
    RWWString ntShare;
    RWWString macShare;
};

// Pairs are ordered by Macintosh share, then NT share, without regard to case.
struct iPFIL_SharePairLess {
    bool operator()(const iPFIL_SharePair& a, const iPFIL_SharePair& b) const;
};

struct iPFIL_OtherHost : iPFIL_HostEntry {
    // Filled in place while the set of hosts is ordered by the other fields.
    mutable std::set<iPFIL_SharePair, iPFIL_SharePairLess> sharePairs;
};

class iPFIL_OtherHostsFile {
public:
    using Hosts = std::set<iPFIL_OtherHost, iPFIL_HostEntryLess>;

    static RWWString GetPath();
    void Load();
    void Clear() { m_hosts.clear(); }
    void Dump(std::wostream& out) const;
    const Hosts& GetHosts() const { return m_hosts; }
    // The first host of that NT name (without regard to case), or null.
    const iPFIL_OtherHost* FindHostByNTName(const RWWString& ntName) const;

private:
    Hosts m_hosts;
};
