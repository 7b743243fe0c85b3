#include "win32/ProductRoot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

std::string PlatformProductRoot()
{
    std::string root;
    const char* env = std::getenv("VELMO_ROOT");
    const char* home = std::getenv("HOME");
    if (env != nullptr && *env != '\0') {
        root = env;
    } else if (home != nullptr && *home != '\0') {
        root = std::string(home) + "/.velmo";
    } else {
        root = "/tmp/velmo-" + std::to_string(::getuid());
    }
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    PlatformMakeDirectories(root);
    return root;
}

std::string PlatformProductPath(const std::string& relative, bool createParents)
{
    std::string path = PlatformProductRoot() + "/" + relative;
    if (createParents) {
        size_t slash = path.rfind('/');
        if (slash != std::string::npos && slash > 0) {
            PlatformMakeDirectories(path.substr(0, slash));
        }
    }
    return path;
}

bool PlatformMakeDirectories(const std::string& path)
{
    if (path.empty()) {
        return false;
    }
    // Callers ask on every log line: a folder that is there costs one stat.
    struct stat existing;
    if (::stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        return true;
    }
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            std::string prefix = path.substr(0, pos);
            if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
