// Opening a folder below a root one component at a time, never through a
// symbolic link.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "private/iWin32FileObject.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32File.h"
#include "win32/Win32PathMap.h"

namespace {

// The components of below; false for a "." or "..", which could lead out.
bool SplitComponents(const std::wstring& below, std::vector<std::string>& components)
{
    size_t start = 0;
    while (start <= below.size()) {
        size_t end = below.find_first_of(L"\\/", start);
        end = end == std::wstring::npos ? below.size() : end;
        const std::wstring name = below.substr(start, end - start);
        if (name == L"." || name == L"..") {
            return false;
        }
        if (!name.empty()) {
            components.push_back(PlatformWideToUtf8(name));
        }
        start = end + 1;
    }
    return true;
}

// Opens the folder at name in folder (AT_FDCWD with a whole path) without
// following a link; a folder that may be passed but not listed opens for
// look-ups only.
DWORD OpenFolderIn(int folder, const std::string& name, iWin32Descriptor& out, bool& pathOnly)
{
    pathOnly = false;
    out.Reset(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!out.IsOpen() && errno == EACCES) {
        pathOnly = true;
        out.Reset(::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (out.IsOpen()) {
        return ERROR_SUCCESS;
    }
    const int error = errno;
    struct stat st;
    if ((error == ELOOP || error == ENOTDIR) && ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode)) {
        return ERROR_CANT_RESOLVE_FILENAME;
    }
    return error == ENOENT ? ERROR_PATH_NOT_FOUND : iWin32MissingCode(error);
}

// Opens the next component inside the folder, as written or, when missing
// so, in the one letter case it has on disk.
DWORD OpenComponent(int folder, std::string name, iWin32Descriptor& out, bool& pathOnly)
{
    DWORD status = OpenFolderIn(folder, name, out, pathOnly);
    if (status != ERROR_PATH_NOT_FOUND) {
        return status;
    }
    bool missing = false;
    const std::string written = name;
    DWORD resolved = iWin32ResolveCaseIn(folder, name, missing);
    if (resolved != ERROR_SUCCESS) {
        return resolved;
    }
    return missing || name == written ? ERROR_PATH_NOT_FOUND : OpenFolderIn(folder, name, out, pathOnly);
}

}  // namespace

HANDLE PlatformOpenFolderBeneath(LPCWSTR root, LPCWSTR below)
{
    if (root == nullptr || below == nullptr) {
        return iWin32FailHandle(ERROR_INVALID_PARAMETER);
    }
    std::vector<std::string> components;
    if (!SplitComponents(below, components)) {
        return iWin32FailHandle(ERROR_INVALID_NAME);
    }
    PlatformMappedPath mapped;
    if (!iWin32MapExisting(root, mapped)) {
        return INVALID_HANDLE_VALUE;
    }
    if (mapped.isDevice) {
        return iWin32FailHandle(ERROR_DIRECTORY);
    }
    iWin32Descriptor folder;
    bool pathOnly = false;
    DWORD status = OpenFolderIn(AT_FDCWD, mapped.path, folder, pathOnly);
    for (size_t i = 0; status == ERROR_SUCCESS && i < components.size(); ++i) {
        iWin32Descriptor next;
        status = OpenComponent(folder.Get(), components[i], next, pathOnly);
        folder = std::move(next);
    }
    if (status != ERROR_SUCCESS) {
        return iWin32FailHandle(status);
    }
    auto object = std::make_shared<iWin32FileObject>();
    object->fd = std::move(folder);
    object->name = components.empty() ? iWin32Name{AT_FDCWD, mapped.path}.Last() : components.back();
    object->directory = true;
    object->pathOnly = pathOnly;
    SetLastError(ERROR_SUCCESS);
    return PlatformInsertHandle(object);
}
