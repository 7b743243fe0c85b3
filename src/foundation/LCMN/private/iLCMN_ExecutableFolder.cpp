/*
 * Returns the executable's path up to, but not including, its last slash.
 */
#include "private/iLCMN_ExecutableFolder.h"

#include "win32/Win32Process.h"

std::string iLCMN_ExecutableFolder()
{
    char path[MAX_PATH * 4] = {};
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    // A full buffer means a truncated path, treated as unknown.
    if (length == 0 || length >= sizeof(path)) {
        return std::string();
    }
    std::string folder(path, length);
    size_t slash = folder.rfind('/');
    return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}
