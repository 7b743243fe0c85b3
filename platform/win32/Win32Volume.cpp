// Volume information of the file system that holds a path.
#include "win32/Win32Volume.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "private/iWin32FileObject.h"
#include "win32/Win32PathMap.h"

namespace {

struct KnownFileSystem {
    unsigned long magic;
    const wchar_t* name;
};

// Matched against the type that statfs reports; a type not listed here is shown as a hex number by
// FileSystemName.
const KnownFileSystem kFileSystems[] = {
    {EXT4_SUPER_MAGIC, L"ext4"},  {TMPFS_MAGIC, L"tmpfs"},
    {XFS_SUPER_MAGIC, L"xfs"},    {BTRFS_SUPER_MAGIC, L"btrfs"},
    {NFS_SUPER_MAGIC, L"nfs"},    {0xFE534D42, L"smb2"},
    {0xFF534D42, L"cifs"},        {OVERLAYFS_SUPER_MAGIC, L"overlay"},
    {MSDOS_SUPER_MAGIC, L"vfat"}, {RAMFS_MAGIC, L"ramfs"},
    {0x5346544E, L"ntfs"},        {0x65735546, L"fuse"},
    {0x2FC12FC1, L"zfs"},
};

// A static inside a function is built on first use, so the hook can be set even while other static
// objects are still being constructed. FreeSpaceHook works the same way and must be touched just
// under this lock.
std::mutex& FreeSpaceHookLock()
{
    static std::mutex lock;
    return lock;
}

PlatformFreeSpaceHook& FreeSpaceHook()
{
    static PlatformFreeSpaceHook hook;
    return hook;
}

// The hook's answer for the caller's free bytes; ERROR_SUCCESS when there is none.
DWORD AskFreeSpaceHook(LPCWSTR path, ULONGLONG& freeToCaller)
{
    // The hook is copied under the lock but called without it. A slow hook then blocks nobody, and
    // a hook that calls PlatformSetFreeSpaceHook does not deadlock.
    PlatformFreeSpaceHook hook;
    {
        std::lock_guard<std::mutex> guard(FreeSpaceHookLock());
        hook = FreeSpaceHook();
    }
    return hook ? hook(path, freeToCaller) : ERROR_SUCCESS;
}

std::wstring FileSystemName(unsigned long magic)
{
    for (const KnownFileSystem& known : kFileSystems) {
        if (known.magic == magic) {
            return known.name;
        }
    }
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%lX", magic);
    return text;
}

// Asks for an attribute without writing one. A missing attribute is an error too, but it shows
// that the file system knows user attributes; just the two "not supported" codes count as no.
bool UserAttributesWork(const std::string& path)
{
    char probe;
    return ::getxattr(path.c_str(), "user.velmo.probe", &probe, sizeof probe) >= 0 ||
           (errno != ENOTSUP && errno != EOPNOTSUPP);
}

// Copies a name with its NUL; false when the buffer is too small.
bool CopyName(const std::wstring& name, LPWSTR buffer, DWORD size)
{
    // A null buffer means the caller does not want this name, which is no failure.
    if (buffer == nullptr) {
        return true;
    }
    // The size counts characters with the NUL: "ext4" needs 5, and even an empty name needs 1.
    if (name.size() + 1 > size) {
        return false;
    }
    name.copy(buffer, name.size());
    buffer[name.size()] = L'\0';
    return true;
}

// A volume that could not be looked at; the root of a share that is down
// answers as every other path on it does.
BOOL FailLook(PlatformMappedPath& mapped, int error)
{
    return iWin32Fail(mapped.isRoot ? iWin32RootLookCode(mapped, error) : iWin32MissingCode(error));
}

}  // namespace

BOOL GetVolumeInformationW(LPCWSTR rootPathName, LPWSTR volumeNameBuffer, DWORD volumeNameSize,
                           LPDWORD volumeSerialNumber, LPDWORD maximumComponentLength, LPDWORD fileSystemFlags,
                           LPWSTR fileSystemNameBuffer, DWORD fileSystemNameSize)
{
    if (rootPathName == nullptr) {
        return iWin32Fail(ERROR_INVALID_PARAMETER);
    }
    PlatformMappedPath mapped;
    if (!iWin32MapExisting(rootPathName, mapped)) {
        return FALSE;
    }
    struct statfs fs;
    struct stat st;
    // The second call is skipped when the first fails, so errno belongs to the call that failed.
    // FailLook gets it before anything else can change it.
    if (::statfs(mapped.path.c_str(), &fs) != 0 || ::stat(mapped.path.c_str(), &st) != 0) {
        return FailLook(mapped, errno);
    }
    DWORD flags =
        FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK | FILE_SUPPORTS_SPARSE_FILES;
    if (UserAttributesWork(mapped.path)) {
        flags |= FILE_NAMED_STREAMS;
    }
    // Tells of a read-only mount, whatever the permissions of the path are.
    if ((fs.f_flags & ST_RDONLY) != 0) {
        flags |= FILE_READ_ONLY_VOLUME;
    }
    // The label is reported as empty. Both names are copied before the numbers are stored, so a
    // short buffer leaves the numeric outputs untouched.
    if (!CopyName(L"", volumeNameBuffer, volumeNameSize) ||
        !CopyName(FileSystemName(static_cast<unsigned long>(fs.f_type)), fileSystemNameBuffer, fileSystemNameSize)) {
        return iWin32Fail(ERROR_BAD_LENGTH);
    }
    if (volumeSerialNumber != nullptr) {
        // Folds the device number into 32 bits so that its upper half counts too: 0x100000005
        // gives 5 ^ 1 = 4. Paths on the same device get the same serial number.
        ULONGLONG device = static_cast<ULONGLONG>(st.st_dev);
        *volumeSerialNumber = static_cast<DWORD>(device ^ (device >> 32));
    }
    if (maximumComponentLength != nullptr) {
        *maximumComponentLength = 255;
    }
    if (fileSystemFlags != nullptr) {
        *fileSystemFlags = flags;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, PULARGE_INTEGER freeBytesAvailableToCaller,
                         PULARGE_INTEGER totalNumberOfBytes, PULARGE_INTEGER totalNumberOfFreeBytes)
{
    if (directoryName == nullptr) {
        return iWin32Fail(ERROR_INVALID_PARAMETER);
    }
    PlatformMappedPath mapped;
    if (!iWin32MapExisting(directoryName, mapped)) {
        return FALSE;
    }
    struct statvfs vfs;
    if (::statvfs(mapped.path.c_str(), &vfs) != 0) {
        return FailLook(mapped, errno);
    }
    // statvfs counts blocks in fragments, so f_frsize is the unit; the block size steps in when it
    // is 0.
    ULONGLONG unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    // f_bavail is what an unprivileged user may still fill; f_bfree, used for the total free bytes
    // below, also holds the blocks reserved for root.
    ULONGLONG freeToCaller = unit * vfs.f_bavail;
    // The hook sees the path as the caller wrote it and may change the caller's free bytes in
    // place or fail the call. It runs before the outputs are written, so a failure leaves them as
    // they were; the two totals stay those of the file system.
    if (const DWORD hooked = AskFreeSpaceHook(directoryName, freeToCaller); hooked != ERROR_SUCCESS) {
        return iWin32Fail(hooked);
    }
    if (freeBytesAvailableToCaller != nullptr) {
        freeBytesAvailableToCaller->QuadPart = freeToCaller;
    }
    if (totalNumberOfBytes != nullptr) {
        totalNumberOfBytes->QuadPart = unit * vfs.f_blocks;
    }
    if (totalNumberOfFreeBytes != nullptr) {
        totalNumberOfFreeBytes->QuadPart = unit * vfs.f_bfree;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL GetDiskFreeSpaceW(LPCWSTR rootPathName, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD numberOfFreeClusters, LPDWORD totalNumberOfClusters)
{
    if (rootPathName == nullptr) {
        return iWin32Fail(ERROR_INVALID_PARAMETER);
    }
    PlatformMappedPath mapped;
    if (!iWin32MapExisting(rootPathName, mapped)) {
        return FALSE;
    }
    struct statvfs vfs;
    if (::statvfs(mapped.path.c_str(), &vfs) != 0) {
        return FailLook(mapped, errno);
    }
    // A sector is a fragment; clusters grow by powers of two until the
    // counts fit 32 bits (the product then rounds down to whole clusters).
    ULONGLONG sectors = 1;
    // With 0x280000000 blocks, 1 and 2 still leave too many, and 4 gives 0xA0000000 clusters,
    // which fits. The same divisor serves the free count, so both are in the same clusters.
    while ((vfs.f_blocks / sectors) > 0xFFFFFFFFull) {
        sectors *= 2;
    }
    const ULONGLONG unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    if (sectorsPerCluster != nullptr) {
        *sectorsPerCluster = static_cast<DWORD>(sectors);
    }
    if (bytesPerSector != nullptr) {
        *bytesPerSector = static_cast<DWORD>(unit);
    }
    // Counts the space open to unprivileged users, straight from statvfs; the free-space hook is
    // not asked here.
    if (numberOfFreeClusters != nullptr) {
        *numberOfFreeClusters = static_cast<DWORD>(vfs.f_bavail / sectors);
    }
    if (totalNumberOfClusters != nullptr) {
        *totalNumberOfClusters = static_cast<DWORD>(vfs.f_blocks / sectors);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

void PlatformSetFreeSpaceHook(PlatformFreeSpaceHook hook)
{
    std::lock_guard<std::mutex> guard(FreeSpaceHookLock());
    // An empty hook switches the asking off. A call that has already copied the old hook still
    // finishes with it.
    FreeSpaceHook() = std::move(hook);
}
