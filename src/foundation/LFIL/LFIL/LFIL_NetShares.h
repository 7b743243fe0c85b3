#pragma once
// Enumerations over the Windows networking calls (shares, servers,
// networks, domains) and the mapping of this computer's UNC paths to the
// local paths behind their shares, with a cache read again whenever the
// share table changed. Results are Win32 or network status codes.
#include <vector>

#include "netapi/Winnetwk.h"
#include "rwtools/RWWString.h"
#include "win32/Win32Types.h"

// Names in the order the system gives them.
typedef std::vector<RWWString> LFIL_NameList;

DWORD LFIL_EnumShares(LFIL_NameList& shares, const wchar_t* server, bool useNetApi);
DWORD LFIL_EnumServerShares(LFIL_NameList& shares, const wchar_t* server, const wchar_t* provider);
DWORD LFIL_EnumNetResources(LFIL_NameList& names, NETRESOURCEW* container, DWORD typeFilter, DWORD displayTypeFilter);
DWORD LFIL_EnumNetworks(LFIL_NameList& networks);
DWORD LFIL_EnumNetworkDomains(LFIL_NameList& domains, const wchar_t* network);
DWORD LFIL_EnumServers(LFIL_NameList& servers, const wchar_t* domain, DWORD serverType, const wchar_t* provider);
DWORD LFIL_EnumDomainServers(LFIL_NameList& servers, const wchar_t* domain, const wchar_t* provider);
DWORD LFIL_GetSharePath(RWWString& path, const wchar_t* server, const wchar_t* share);
DWORD LFIL_GetServerDomain(RWWString& domain, const wchar_t* server);
DWORD LFIL_GetServerDomain(RWWString& domain);
// 2310 when no network holds this computer's domain.
DWORD LFIL_FindLocalDomainNetwork(RWWString& network);

// Rewrites \\<this computer>\share\rest to the share's local path plus
// \rest; true when rewritten. A path whose rest would climb out of the
// share with ".." is left alone (the file calls then refuse it).
bool LFIL_ShareToLocalPath(RWWString& path);
