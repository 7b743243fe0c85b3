#pragma once
// The shares of servers and the shares behind Macintosh volume names.
#include <vector>

#include "idl/PFIL.hh"
#include "rwtools/RWWString.h"

// The names of a server's Windows shares in the server's order (hidden ones,
// ending in '$', only with includeHidden), each cut to 80 units. A server that
// cannot be found throws COMN_Exception PFIL_MSG_NT_SERVER_NOT_AVAILABLE
// ("Server "<name>" not available"); a server whose shares cannot be listed
// has none.
void PFIL_GetServerShareNames(const RWWString& serverName, std::vector<PFIL::idlShareName>& out, bool includeHidden);

// Whether the server offers a share of that name, hidden shares included,
// compared without regard to case. Failures are thrown as above.
bool PFIL_IsServerShare(const RWWString& serverName, const RWWString& shareName);

// The UNC root (\\server\share) of the Windows share that serves a Macintosh
// volume, from the host files or the domains as the resolver settings allow;
// false when none is found. Names found are kept for the life of the process.
// Throws COMN_UnrecoverableException PFIL_MSG_NO_NAME_RESOLUTION when no
// look-up method is enabled.
bool PFIL_ResolveMacVolume(RWWString& uncRoot, const RWWString& volumeName);

// Lets the job-ticket path conversions resolve volume and share names with
// PFIL_ResolveMacVolume and PFIL_IsServerShare. Programs call it once at
// start, before they read tickets.
void PFIL_InstallTicketPathResolver();
