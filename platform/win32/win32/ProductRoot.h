#pragma once
// The product root: the one folder that holds "etc", the logs, the registry
// store and the default catalogue. It is $VELMO_ROOT when set, else
// $HOME/.velmo, else /tmp/velmo-<uid>; it is created on first use.
#include <string>

// The root as a UTF-8 path without trailing slash.
std::string PlatformProductRoot();
// A path below the root ("logs", "etc/HLOG.properties"); its parent folders
// are created when createParents is set.
std::string PlatformProductPath(const std::string& relative, bool createParents = true);
// Creates a folder and its parents (mode 0755 less the umask); true when it exists afterwards.
bool PlatformMakeDirectories(const std::string& path);
