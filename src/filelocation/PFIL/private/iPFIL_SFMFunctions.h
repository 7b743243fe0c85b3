#pragma once
// Questions to the Macintosh file service of a Windows server (its
// administration calls) and to the AppleTalk network. Results are 0 or a
// Win32 / service error code; outputs are set only on success.
#include <vector>

#include "rwtools/RWWString.h"
#include "win32/Win32Types.h"

using iPFIL_NameList = std::vector<RWWString>;

// The Macintosh server name of an NT server.
DWORD iPFIL_NetGetSFMServerName(RWWString& macName, const RWWString& ntServer);
// The Macintosh name and the volumes with their local paths (lists cleared
// first, same order).
DWORD iPFIL_NetGetSFMServerInfo(RWWString& macName, iPFIL_NameList& volumeNames, iPFIL_NameList& volumePaths,
                                const RWWString& ntServer);
DWORD iPFIL_NetGetSFMVolumes(iPFIL_NameList& volumeNames, iPFIL_NameList& volumePaths, const RWWString& ntServer);
// The AppleTalk zone of a server (null: this computer): this computer's from
// its AppleTalk node when it answers, else the server's registry value
// "DesiredZone" of the AppleTalk parameters. The buffer holds length
// characters with the terminator.
DWORD iPFIL_NetGetSFMServerZoneName(const wchar_t* ntServer, wchar_t* zone, DWORD length);
DWORD iPFIL_NetGetSFMServerZoneName(RWWString& zone, const wchar_t* ntServer);
// This computer's zone from its AppleTalk node into a narrow buffer of
// more than 32 bytes (UTF-8); 0, or -1 with the socket error set.
int iPFIL_GetLocalAppleTalkZone(char* zone, int length);
