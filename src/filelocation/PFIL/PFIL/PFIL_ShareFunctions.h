#pragma once
// The shares of servers and the shares behind Macintosh volume names, as
// the job-ticket paths need them.
#include <functional>

#include "rwtools/RWWString.h"

// Whether the server offers a share of that name, hidden shares included,
// compared without regard to case. A server whose shares cannot be listed
// throws COMN_Exception PFIL_MSG_SERVER_NOT_AVAILABLE ("Server "<name>" not
// available").
bool PFIL_IsServerShare(const RWWString& serverName, const RWWString& shareName);

// The UNC root (\\server\share) of the share that serves a Macintosh
// volume; false when no share is known for it.
bool PFIL_ResolveMacVolume(RWWString& uncRoot, const RWWString& volumeName);

// What answers PFIL_ResolveMacVolume. None is installed by default (no
// volume is known); tests install their own. Answers the one it replaces.
using PFIL_MacVolumeResolver = std::function<bool(RWWString& uncRoot, const RWWString& volumeName)>;
PFIL_MacVolumeResolver PFIL_SetMacVolumeResolver(PFIL_MacVolumeResolver resolver);

// Lets the job-ticket path conversions resolve volume and share names with
// PFIL_ResolveMacVolume and PFIL_IsServerShare. Programs call it once at
// start, before they read tickets.
void PFIL_InstallTicketPathResolver();
