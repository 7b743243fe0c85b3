// Opening a folder below a root one component at a time, never through a
// symbolic link.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "private/iWin32FileObject.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32File.h"
#include "win32/Win32PathMap.h"
#include "win32/Win32Security.h"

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

// Makes the folder name in folder as CreateDirectoryW would; one that is
// there already (made meanwhile by another) is no failure: the open that
// follows tells what it is. made tells whether this call made it.
DWORD MakeFolderIn(int folder, const std::string& name, mode_t mode, bool& made)
{
    made = false;
    if (!iWin32IsValidNewName(name)) {
        return ERROR_INVALID_NAME;
    }
    if (::mkdirat(folder, name.c_str(), mode) == 0) {
        made = true;
        return ERROR_SUCCESS;
    }
    return errno == EEXIST ? ERROR_SUCCESS : iWin32MissingCode(errno);
}

// The exact permission bits the security attributes ask for, if any.
bool ExactMode(LPSECURITY_ATTRIBUTES security, DWORD& mode)
{
    return security != nullptr && security->lpSecurityDescriptor != nullptr &&
           PlatformSecurityDescriptorMode(security->lpSecurityDescriptor, &mode);
}

// Opens the next component, making it first when it is missing and create
// is set. A folder made here takes the security's permission bits through
// its own descriptor, never through its name.
DWORD OpenOrMakeComponent(int folder, const std::string& name, bool create, LPSECURITY_ATTRIBUTES security,
                          iWin32Descriptor& out, bool& pathOnly)
{
    DWORD status = OpenComponent(folder, name, out, pathOnly);
    if (status != ERROR_PATH_NOT_FOUND || !create) {
        return status;
    }
    DWORD exactMode = 0;
    const bool haveMode = ExactMode(security, exactMode);
    bool made = false;
    status = MakeFolderIn(folder, name, haveMode ? 0700 : 0777, made);
    if (status == ERROR_SUCCESS) {
        status = OpenFolderIn(folder, name, out, pathOnly);
    }
    if (status == ERROR_SUCCESS && made && haveMode && !pathOnly) {
        ::fchmod(out.Get(), static_cast<mode_t>(exactMode));
    }
    return status;
}

// Walks the components down from the open folder start.
DWORD WalkFrom(int start, const std::vector<std::string>& components, bool create, LPSECURITY_ATTRIBUTES security,
               iWin32Descriptor& folder, bool& pathOnly)
{
    int current = start;
    DWORD status = ERROR_SUCCESS;
    for (size_t i = 0; status == ERROR_SUCCESS && i < components.size(); ++i) {
        iWin32Descriptor next;
        status = OpenOrMakeComponent(current, components[i], create, security, next, pathOnly);
        folder = std::move(next);
        current = folder.Get();
    }
    return status;
}

// renames: iWin32Renames() read before the folder was opened.
HANDLE InsertFolder(iWin32Descriptor folder, std::string name, bool pathOnly, unsigned long long renames)
{
    auto object = std::make_shared<iWin32FileObject>();
    object->fd = std::move(folder);
    object->name.Set(std::move(name), renames, true);
    object->directory = true;
    object->pathOnly = pathOnly;
    SetLastError(ERROR_SUCCESS);
    return PlatformInsertHandle(object);
}

// The identity of an open folder, read once.
bool IdentityOf(iWin32FileObject& folder, dev_t& device, ino_t& inode)
{
    std::lock_guard<std::mutex> lock(folder.namesLock);
    if (!folder.identityKnown) {
        struct stat st;
        if (::fstat(folder.fd.Get(), &st) != 0) {
            return iWin32Fail(iWin32MissingCode(errno));
        }
        folder.device = st.st_dev;
        folder.inode = st.st_ino;
        folder.identityKnown = true;
    }
    device = folder.device;
    inode = folder.inode;
    return true;
}

// What name holds in parent, or what the path name leads to with a null
// parent, not following a link at its end.
bool StatusOfName(HANDLE parent, LPCWSTR name, struct stat& st)
{
    if (parent == nullptr) {
        PlatformMappedPath mapped;
        const DWORD code = PlatformMapPathAsWritten(name, mapped);
        if (code != ERROR_SUCCESS || mapped.isDevice) {
            return iWin32Fail(code != ERROR_SUCCESS ? code : ERROR_DIRECTORY);
        }
        while (mapped.path.size() > 1 && mapped.path.back() == '/') {
            mapped.path.pop_back();
        }
        return ::fstatat(AT_FDCWD, mapped.path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
               iWin32Fail(iWin32MissingCode(errno));
    }
    iWin32Name inFolder;
    std::shared_ptr<iWin32FileObject> parentObject;
    return iWin32NameIn(parent, name, inFolder, parentObject) &&
           (::fstatat(inFolder.folder, inFolder.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
            iWin32Fail(iWin32MissingCode(errno)));
}

}  // namespace

BOOL PlatformIsHeldFolderAt(HANDLE parent, LPCWSTR name, HANDLE held)
{
    std::shared_ptr<iWin32FileObject> folder = PlatformReferenceHandleAs<iWin32FileObject>(held);
    if (!folder) {
        return FALSE;
    }
    if (!folder->directory || name == nullptr) {
        return iWin32Fail(folder->directory ? ERROR_INVALID_PARAMETER : ERROR_DIRECTORY);
    }
    dev_t device = 0;
    ino_t inode = 0;
    struct stat st;
    if (!IdentityOf(*folder, device, inode) || !StatusOfName(parent, name, st)) {
        return FALSE;
    }
    if (!S_ISDIR(st.st_mode) || st.st_dev != device || st.st_ino != inode) {
        return iWin32Fail(ERROR_FILE_INVALID);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

HANDLE PlatformOpenFolderBeneath(LPCWSTR root, LPCWSTR below)
{
    if (root == nullptr || below == nullptr) {
        return iWin32FailHandle(ERROR_INVALID_PARAMETER);
    }
    std::vector<std::string> components;
    if (!SplitComponents(below, components)) {
        return iWin32FailHandle(ERROR_INVALID_NAME);
    }
    const unsigned long long renames = iWin32Renames();
    PlatformMappedPath mapped;
    if (!iWin32MapExisting(root, mapped)) {
        return INVALID_HANDLE_VALUE;
    }
    if (mapped.isDevice) {
        return iWin32FailHandle(ERROR_DIRECTORY);
    }
    iWin32Descriptor rootFolder;
    bool pathOnly = false;
    DWORD status = OpenFolderIn(AT_FDCWD, mapped.path, rootFolder, pathOnly);
    iWin32Descriptor folder;
    if (status == ERROR_SUCCESS && !components.empty()) {
        status = WalkFrom(rootFolder.Get(), components, false, nullptr, folder, pathOnly);
    } else {
        folder = std::move(rootFolder);
    }
    if (status != ERROR_SUCCESS) {
        return iWin32FailHandle(status);
    }
    return InsertFolder(std::move(folder),
                        components.empty() ? iWin32Name{AT_FDCWD, mapped.path}.Last() : components.back(), pathOnly,
                        renames);
}

HANDLE PlatformOpenFolderBeneathAt(HANDLE folder, LPCWSTR below, BOOL create, LPSECURITY_ATTRIBUTES security)
{
    std::shared_ptr<iWin32FileObject> start = PlatformReferenceHandleAs<iWin32FileObject>(folder);
    if (!start) {
        return INVALID_HANDLE_VALUE;
    }
    if (!start->directory) {
        return iWin32FailHandle(ERROR_DIRECTORY);
    }
    std::vector<std::string> components;
    if (below == nullptr || !SplitComponents(below, components) || components.empty()) {
        return iWin32FailHandle(ERROR_INVALID_NAME);
    }
    const unsigned long long renames = iWin32Renames();
    iWin32Descriptor opened;
    bool pathOnly = false;
    const DWORD status = WalkFrom(start->fd.Get(), components, create != FALSE, security, opened, pathOnly);
    if (status != ERROR_SUCCESS) {
        return iWin32FailHandle(status);
    }
    return InsertFolder(std::move(opened), components.back(), pathOnly, renames);
}
