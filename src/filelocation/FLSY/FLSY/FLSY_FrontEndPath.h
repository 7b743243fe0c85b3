#pragma once
// Paths as the front end sees them: the equivalent path through the
// virtual servers and the front-end hosts that serve them, the path on the
// virtual server itself, and the front end's local path of a file (for a
// script run on the front end), plus the switch of that script.
#include <string>

#include "rwtools/RWWString.h"

// The path through a front-end host that serves it now (flag 1 of the
// front-end mapping); false: callers keep their own path.
bool FLSY_GetEquivalentPath(const RWWString& uncPath, RWWString& outPath);
// The path on the virtual server of a path on a front-end host.
bool FLSY_GetVirtualServerPath(const RWWString& uncPath, RWWString& outPath);
// True when neither of the two above changes the path (its server and
// share name no virtual server): the path is its own equivalent and
// virtual-server path. False decides nothing.
bool FLSY_PathNeedsNoTranslation(const RWWString& uncPath);

// The front end's local path of a UNC path: the equivalent path (or the
// path itself) as an smb:// URL of the server's address, share and path
// (percent-encoded), converted by the server's reporting-server proxy.
// serverName gets the server of that path. False when the server has no
// address (result: "Could not translate IP address for server '<server>'")
// or the proxy fails (result unchanged). A path that is not a UNC path
// throws COMN_Exception PFIL_MSG_BAD_UNC_PATH.
bool FLSY_TranslateToFrontEndLocalPath(const RWWString& uncPath, RWWString& serverName, RWWString& result);

// "RunMangleScript" of section "Archiver" (default 0), read at every call.
bool FLSY_IsRunMangleScriptEnabled();

// The text of a front end's archive-extension script run on a local path:
// "/tobrin/version/scripts/" + script + " " + the path in ASCII (other
// characters become '?'), as the task messages name it.
std::string FLSY_FrontEndScriptText(const char* script, const RWWString& localPath);
// Runs the script on the front end host over the remote shell, as the user
// "tobroot": "rsh HOST -l tobroot COMMAND", started without a local command
// processor; the remote shell receives the local path as one quoted word,
// so no character of the host or the path can change what either shell
// runs. A host that is not a plain host name (letters, digits, '.', '-',
// '_', not beginning with '-') runs nothing. The script's result is not
// looked at; answers false when nothing could be started.
bool FLSY_RunFrontEndScript(const RWWString& host, const char* script, const RWWString& localPath);
