// The calls on names: attributes, deleting files, making and removing
// folders, by path or relative to an open folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string>

#include "private/iWin32FileObject.h"
#include "win32/Win32File.h"
#include "win32/Win32PathMap.h"

namespace {

bool IsMissingErrno(int error) { return error == ENOENT || error == ENOTDIR; }

bool ReadOnlyFile(const struct stat& st) { return !S_ISDIR(st.st_mode) && (st.st_mode & 0222) == 0; }

// Whether another handle keeps the file from being deleted.
bool DeletionDenied(const iWin32Name& name)
{
    iWin32Descriptor fd(
        ::openat(name.folder, name.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    return fd.IsOpen() && iWin32ShareDenied(fd.Get(), iWin32ShareDelete);
}

BOOL DeleteName(const iWin32Name& name)
{
    struct stat st;
    if (::fstatat(name.folder, name.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return iWin32Fail(iWin32MissingCode(errno));
    }
    if (!S_ISLNK(st.st_mode)) {
        if (S_ISDIR(st.st_mode) || ReadOnlyFile(st)) {
            return iWin32Fail(ERROR_ACCESS_DENIED);
        }
        if (DeletionDenied(name)) {
            return iWin32Fail(ERROR_SHARING_VIOLATION);
        }
    }
    // The name is removed, never what a link leads to.
    if (::unlinkat(name.folder, name.name.c_str(), 0) != 0) {
        return iWin32Fail(iWin32MissingCode(errno));
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL RemoveLinkName(const iWin32Name& name, const iWin32FileStatus& status)
{
    struct stat target;
    bool dangling = ::fstatat(name.folder, name.name.c_str(), &target, 0) != 0;
    if (!status.isDirectory && !dangling) {
        return iWin32Fail(ERROR_DIRECTORY);
    }
    if (::unlinkat(name.folder, name.name.c_str(), 0) != 0) {
        return iWin32Fail(iWin32MissingCode(errno));
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// The armed removal fault of the tests.
struct RemovalFault {
    std::mutex mutex;
    std::atomic<int> times{0};
    dev_t device = 0;
    ino_t inode = 0;
    DWORD error = ERROR_SUCCESS;
};

RemovalFault& Fault()
{
    static RemovalFault fault;
    return fault;
}

// The error of an armed fault for this folder, or ERROR_SUCCESS.
DWORD RemovalFaultFor(const iWin32FileStatus& status)
{
    RemovalFault& fault = Fault();
    if (fault.times.load(std::memory_order_relaxed) == 0) {
        return ERROR_SUCCESS;
    }
    std::lock_guard<std::mutex> lock(fault.mutex);
    if (fault.times == 0 || fault.device != status.device || fault.inode != status.inode) {
        return ERROR_SUCCESS;
    }
    --fault.times;
    return fault.error;
}

BOOL RemoveFolderName(const iWin32Name& name)
{
    iWin32FileStatus status;
    if (!iWin32StatusOfName(name, false, status)) {
        return iWin32Fail(iWin32MissingCode(errno));
    }
    if (status.isLink) {
        return RemoveLinkName(name, status);
    }
    if (!status.isDirectory) {
        return iWin32Fail(ERROR_DIRECTORY);
    }
    if ((status.attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return iWin32Fail(ERROR_ACCESS_DENIED);
    }
    if (const DWORD fault = RemovalFaultFor(status); fault != ERROR_SUCCESS) {
        return iWin32Fail(fault);
    }
    if (::unlinkat(name.folder, name.name.c_str(), AT_REMOVEDIR) != 0) {
        return iWin32Fail(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : iWin32MissingCode(errno));
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetNameAttributes(const iWin32Name& name, DWORD attributes)
{
    DWORD result = iWin32SetAttributes(name, attributes);
    return result == ERROR_SUCCESS ? TRUE : iWin32Fail(result);
}

DWORD AttributesOfName(const iWin32Name& name)
{
    iWin32FileStatus status;
    if (!iWin32StatusOfName(name, false, status)) {
        SetLastError(iWin32MissingCode(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    SetLastError(ERROR_SUCCESS);
    return status.attributes;
}

// Runs a call on a name in a folder, or on a path when folder is null.
template <typename Result, typename OnName, typename OnPath>
Result AtOrPath(HANDLE folder, LPCWSTR name, Result failed, OnName onName, OnPath onPath)
{
    if (folder == nullptr) {
        return onPath(name);
    }
    iWin32Name inFolder;
    std::shared_ptr<iWin32FileObject> folderObject;
    if (!iWin32NameIn(folder, name, inFolder, folderObject)) {
        return failed;
    }
    return onName(inFolder);
}

DWORD ExaminePath(LPCWSTR path, iWin32FileStatus& status)
{
    PlatformMappedPath mapped;
    DWORD code = PlatformMapPathAsWritten(path, mapped);
    return code != ERROR_SUCCESS ? code : iWin32ExamineMapped(mapped, status);
}

}  // namespace

DWORD iWin32ExamineMapped(PlatformMappedPath& mapped, iWin32FileStatus& status)
{
    if (iWin32StatusOfName({AT_FDCWD, mapped.path}, mapped.isDevice, status)) {
        return ERROR_SUCCESS;
    }
    int error = errno;
    if (!IsMissingErrno(error) || mapped.isDevice) {
        return iWin32MissingCode(error);
    }
    if (mapped.isRoot) {
        DWORD code = PlatformResolvePathCase(mapped);
        return code != ERROR_SUCCESS ? code : iWin32MissingCode(error);
    }
    std::string written = mapped.path;
    DWORD code = PlatformResolvePathCase(mapped);
    if (code != ERROR_SUCCESS || mapped.parentMissing) {
        return code != ERROR_SUCCESS ? code : ERROR_PATH_NOT_FOUND;
    }
    if (mapped.path == written) {
        return ERROR_FILE_NOT_FOUND;
    }
    return iWin32StatusOfName({AT_FDCWD, mapped.path}, false, status) ? ERROR_SUCCESS : iWin32MissingCode(errno);
}

DWORD GetFileAttributesW(LPCWSTR fileName)
{
    iWin32FileStatus status;
    DWORD code = ExaminePath(fileName, status);
    if (code != ERROR_SUCCESS) {
        SetLastError(code);
        return INVALID_FILE_ATTRIBUTES;
    }
    SetLastError(ERROR_SUCCESS);
    return status.attributes;
}

BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID information)
{
    if (level != GetFileExInfoStandard || information == nullptr) {
        return iWin32Fail(ERROR_INVALID_PARAMETER);
    }
    iWin32FileStatus status;
    DWORD code = ExaminePath(fileName, status);
    if (code != ERROR_SUCCESS) {
        return iWin32Fail(code);
    }
    iWin32FillRecord(status, *static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes)
{
    PlatformMappedPath mapped;
    if (!iWin32MapExisting(fileName, mapped)) {
        return FALSE;
    }
    return SetNameAttributes({AT_FDCWD, mapped.path}, attributes);
}

BOOL DeleteFileW(LPCWSTR fileName)
{
    PlatformMappedPath mapped;
    if (!iWin32MapExisting(fileName, mapped)) {
        return FALSE;
    }
    return DeleteName({AT_FDCWD, mapped.path});
}

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES security)
{
    PlatformMappedPath mapped;
    if (!iWin32MapExisting(pathName, mapped)) {
        return FALSE;
    }
    struct stat st;
    if (mapped.isRoot || ::lstat(mapped.path.c_str(), &st) == 0) {
        return iWin32Fail(ERROR_ALREADY_EXISTS);
    }
    if (!iWin32IsValidNewName(mapped.path)) {
        return iWin32Fail(ERROR_INVALID_NAME);
    }
    DWORD exactMode = 0;
    bool haveMode = security != nullptr && security->lpSecurityDescriptor != nullptr &&
                    PlatformSecurityDescriptorMode(security->lpSecurityDescriptor, &exactMode);
    if (::mkdir(mapped.path.c_str(), haveMode ? 0700 : 0777) != 0) {
        return iWin32Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : iWin32MissingCode(errno));
    }
    if (haveMode) {
        ::chmod(mapped.path.c_str(), static_cast<mode_t>(exactMode));
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR pathName)
{
    PlatformMappedPath mapped;
    if (!iWin32MapExisting(pathName, mapped)) {
        return FALSE;
    }
    if (mapped.isRoot) {
        return iWin32Fail(ERROR_ACCESS_DENIED);
    }
    return RemoveFolderName({AT_FDCWD, mapped.path});
}

BOOL PlatformFailRemoveDirectory(LPCWSTR pathName, DWORD error, int times)
{
    PlatformMappedPath mapped;
    if (!iWin32MapExisting(pathName, mapped)) {
        return FALSE;
    }
    iWin32FileStatus status;
    if (!iWin32StatusOfName({AT_FDCWD, mapped.path}, false, status)) {
        return iWin32Fail(iWin32MissingCode(errno));
    }
    RemovalFault& fault = Fault();
    std::lock_guard<std::mutex> lock(fault.mutex);
    fault.device = status.device;
    fault.inode = status.inode;
    fault.error = error;
    fault.times = times;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

DWORD PlatformGetFileAttributesAt(HANDLE folder, LPCWSTR name)
{
    return AtOrPath(folder, name, static_cast<DWORD>(INVALID_FILE_ATTRIBUTES), AttributesOfName, GetFileAttributesW);
}

BOOL PlatformSetFileAttributesAt(HANDLE folder, LPCWSTR name, DWORD attributes)
{
    return AtOrPath(
        folder, name, static_cast<BOOL>(FALSE),
        [&](const iWin32Name& inFolder) { return SetNameAttributes(inFolder, attributes); },
        [&](LPCWSTR path) { return SetFileAttributesW(path, attributes); });
}

BOOL PlatformDeleteFileAt(HANDLE folder, LPCWSTR name)
{
    return AtOrPath(folder, name, static_cast<BOOL>(FALSE), DeleteName, DeleteFileW);
}

BOOL PlatformRemoveDirectoryAt(HANDLE folder, LPCWSTR name)
{
    return AtOrPath(folder, name, static_cast<BOOL>(FALSE), RemoveFolderName, RemoveDirectoryW);
}
