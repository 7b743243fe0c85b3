#pragma once
// The share table kept in the registry, below the key
// HKEY_LOCAL_MACHINE\Software\Vesk\Velmo\Platform (REG_SZ values, each an
// absolute Linux folder):
//   Shares\<share>           this computer's shares
//   Servers\<SERVER>\<share> other servers' shares mounted here
//   Drives\<X> or <X:>       drive letters
//   Devices\<NAME>           \\.\NAME devices
//   value Workgroup          the workgroup (default WORKGROUP)
// and, below a server's key, its details (win32/Win32ShareDetails.h).
// Every look-up asks the store whether anything in it changed (a read of its
// change counter, no query) and reads the table again only then, so a
// change counts from the next file call without each call reading the
// whole table.
// This library sits above the file calls and the registry: linking it makes
// this table the default of every program (it installs itself while statics
// are initialised, PlatformSetDefaultShareTable), unless a table of its own
// is installed (PlatformSetShareTable); without the key only Linux paths map.
#include <mutex>
#include <string>

#include "registry/Registry.h"
#include "win32/Win32PathMap.h"

extern const wchar_t* const PlatformShareTableKey;

// Reads what a server's key (or, for this computer, the table's key) holds
// besides its shares: SharePaths (other servers only), ForkKinds and
// Macintosh (win32/Win32ShareDetails.h).
DWORD PlatformReadServerDetails(HKEY serverKey, bool thisComputer, PlatformServerDetails& details);

class PlatformRegistryShareTable : public PlatformShareTable {
public:
    DWORD Read(PlatformShareTableData& data) override;
    std::shared_ptr<const PlatformShareTableData> Snapshot(DWORD& status) override;

private:
    std::mutex m_mutex;
    std::string m_mark;  // the store's change mark when m_table was read
    std::shared_ptr<const PlatformShareTableData> m_table;
};
