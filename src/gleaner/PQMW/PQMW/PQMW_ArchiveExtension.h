#pragma once
// The call of the archive-extension script on the front end for a job
// folder: "rsh <server> -l tobroot" with the script line as one argument,
// started without a shell on this side. The front end's shell reads the
// script line, so the folder's local path goes into it single-quoted:
// nothing in a path changes what that shell runs.
#include <string>
#include <vector>

// The script line ("/tobrin/version/scripts/add_arch_ext.sh '<path>'") and
// the arguments of the rsh call. False when the server is not a plain host
// name (letters, digits, '.', '-', '_', not starting with '-').
bool PQMW_BuildArchiveExtensionCall(const std::wstring& server, const std::wstring& localPath, std::string& script,
                                    std::vector<std::string>& arguments);
