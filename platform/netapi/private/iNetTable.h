#pragma once
// The servers and shares the network calls answer, read from the share
// table.
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "win32/Win32PathMap.h"
#include "win32/Win32RecordBlock.h"
#include "win32/Win32Types.h"

struct iNetShareRow {
    std::wstring name;
    DWORD type;
    std::wstring remark;
    std::wstring path;  // Windows form of the Linux directory
};

// The workgroup of every server.
std::wstring iNetDomain(const PlatformShareTableData& table);
// This computer's name as the network calls give it.
std::wstring iNetThisComputer();
// The server named (null or empty: this computer) without leading
// backslashes, or empty when it is neither this computer nor in the table.
std::wstring iNetServerName(const PlatformShareTableData& table, LPCWSTR server);
// The shares a server offers (server as iNetServerName answers it).
std::vector<iNetShareRow> iNetSharesOf(const PlatformShareTableData& table, const std::wstring& server);
// The server type bits a server announces: workstation and server, and
// AFP (SV_TYPE_AFP) where the table gives it a Macintosh file service.
DWORD iNetServerType(const PlatformShareTableData& table, const std::wstring& server);
// This computer and the table's servers, sorted without regard to case.
std::vector<std::wstring> iNetServers(const PlatformShareTableData& table);
