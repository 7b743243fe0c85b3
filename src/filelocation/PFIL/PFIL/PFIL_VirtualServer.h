#pragma once
// Virtual servers: file-server names that no Windows server answers to,
// whose volumes the front-end hosts publish as shares named
// <server>.<volume>. The registry declares them below the release
// configuration key, "System\NonMorrantServers\<server>" each, with the
// REG_DWORD "DirectConnect" and the key "MappedVolumes" (published volume
// name -> the server's own share name). The table is read again at most
// every "VirtualServerRefreshTimeout" seconds (section "PFIL", default 10).
// Only the Pellimor edition has virtual servers: elsewhere no name is one
// and nothing is read. Registry failures are thrown (COMN_Exception).
#include <vector>

#include "rwtools/RWWString.h"

class CNFG_Registry;

struct PFIL_VirtualServerInfo {
    RWWString name;  // as the registry writes it
    bool directConnect = false;
};

bool PFIL_IsVirtualServer(const RWWString& serverName);
// Copies the entry of that name (without regard to case); false when there
// is none, without touching the table outside the Pellimor edition or for
// an empty name.
bool PFIL_GetVirtualServer(const RWWString& serverName, PFIL_VirtualServerInfo& info);
// Brings the table up to date when it is older than the timeout.
void PFIL_RefreshVirtualServers();
// The server's "DirectConnect" value, read from the registry.
bool PFIL_GetDirectConnectFlag(const RWWString& serverName);
// Splits <virtual server>.<share> (the server without regard to case; the
// share may be empty); with DirectConnect the share is translated through
// the server's "MappedVolumes" where a non-empty value names it.
bool PFIL_SplitVirtualServerShare(const RWWString& name, RWWString& server, RWWString& share);

// A REG_SZ value of the virtual servers' keys: its text up to the first
// NUL, at most 2048 bytes (a value with more data is no entry).
struct PFIL_RegistryValue {
    RWWString name;
    RWWString data;
};
// The values of the current key, in registry order.
std::vector<PFIL_RegistryValue> PFIL_GetRegistryValues(CNFG_Registry& key);
// The values of the server's "MappedVolumes" subkey (its name compared
// without regard to case); false when there is no such subkey. The
// server's key is created when missing.
bool PFIL_GetMappedVolumes(const RWWString& serverName, std::vector<PFIL_RegistryValue>& values);
