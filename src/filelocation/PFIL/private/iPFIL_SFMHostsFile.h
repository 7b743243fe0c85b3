#pragma once
// The host files in the product's etc folder. "sfmhosts", section
// "/etc/sfmhosts", maps Macintosh servers to the Windows servers whose
// Macintosh file service publishes them, one entry "zone:name=ntname" each
// (zone and name must not be empty; the name may hold further ":"). Keys
// and values lose one pair of surrounding double quotes; \uXXXX escapes are
// decoded before an entry is split. Malformed entries are passed over. A
// file is loaded for one look-up and cleared after it.
#include <iostream>
#include <set>

#include "private/iPFIL_ServerQuery.h"
#include "rwtools/RWWString.h"

struct iPFIL_HostEntry {
    RWWString ntName;
    RWWString macName;
    RWWString zone;

    // The Macintosh name without regard to case, and the zone unless the
    // query asks for any zone. An entry's own zone "*" is an ordinary zone.
    bool Matches(const iPFIL_ServerQuery& query) const;
};

// The order of the loaded set: NT name, Macintosh name, zone, all without
// regard to case; entries equal in all three are one.
struct iPFIL_HostEntryLess {
    bool operator()(const iPFIL_HostEntry& a, const iPFIL_HostEntry& b) const;
};

// Reads one entry of the host grammar; false for a malformed one.
bool iPFIL_ParseHostEntry(const RWWString& rawKey, const RWWString& rawValue, iPFIL_HostEntry& entry);

// Writes "dumping file <path>" and the file's lines to the wide console
// when verbose output is on.
template <typename File>
void iPFIL_DumpWhenVerbose(const File& file, const RWWString& path);

// The path of a host file below the home directory ("\etc\" + name), made
// once per process.
RWWString iPFIL_HostFilePath(const wchar_t* name);

void iPFIL_DumpHeading(const RWWString& path);
bool iPFIL_DumpWanted();

template <typename File>
void iPFIL_DumpWhenVerbose(const File& file, const RWWString& path)
{
    if (iPFIL_DumpWanted()) {
        iPFIL_DumpHeading(path);
        file.Dump(std::wcout);
    }
}

class iPFIL_SFMHostsFile {
public:
    using Entries = std::set<iPFIL_HostEntry, iPFIL_HostEntryLess>;

    static RWWString GetPath();
    void Load();
    void Clear() { m_entries.clear(); }
    void Dump(std::wostream& out) const;
    const Entries& GetEntries() const { return m_entries; }

private:
    Entries m_entries;
};
