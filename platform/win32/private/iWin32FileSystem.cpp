#include "private/iWin32FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "win32/Win32Error.h"
#include "win32/Win32File.h"

const char* const iWin32DosAttributeName = "user.velmo.dosattrib";

namespace {

// FILETIME of 1970-01-01 00:00 UTC.
const ULONGLONG kUnixEpoch = 116444736000000000ULL;
const DWORD kStoredBits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

std::string BaseName(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool HiddenByName(const std::string& path)
{
    std::string name = BaseName(path);
    return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

// The stored bits, or -1 when there are none (or none can be kept).
long ReadStoredBits(int fd, const std::string& path)
{
    char text[32] = {};
    ssize_t length = fd >= 0 ? ::fgetxattr(fd, iWin32DosAttributeName, text, sizeof(text) - 1)
                             : ::getxattr(path.c_str(), iWin32DosAttributeName, text, sizeof(text) - 1);
    if (length <= 0 && fd >= 0) {
        // An O_PATH descriptor cannot read attributes: ask by name.
        length = ::getxattr(path.c_str(), iWin32DosAttributeName, text, sizeof(text) - 1);
    }
    if (length <= 0) {
        return -1;
    }
    text[length] = '\0';
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 16);
    return end == text ? -1 : static_cast<long>(value & 0xFFFFFFFF);
}

struct timespec EarlierOf(const struct timespec& a, const struct timespec& b)
{
    if (a.tv_sec != b.tv_sec) {
        return a.tv_sec < b.tv_sec ? a : b;
    }
    return a.tv_nsec < b.tv_nsec ? a : b;
}

void FillFromStatx(const struct statx& sx, iWin32FileStatus& status)
{
    auto spec = [](const struct statx_timestamp& t) {
        struct timespec ts;
        ts.tv_sec = t.tv_sec;
        ts.tv_nsec = t.tv_nsec;
        return ts;
    };
    status.mode = sx.stx_mode;
    status.size = sx.stx_size;
    status.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    status.inode = sx.stx_ino;
    status.links = sx.stx_nlink;
    status.lastAccess = iWin32FileTimeOf(spec(sx.stx_atime));
    status.lastWrite = iWin32FileTimeOf(spec(sx.stx_mtime));
    struct timespec born = (sx.stx_mask & STATX_BTIME) != 0 ? spec(sx.stx_btime)
                                                            : EarlierOf(spec(sx.stx_ctime), spec(sx.stx_mtime));
    status.creation = iWin32FileTimeOf(born);
}

void Classify(int fd, const std::string& path, iWin32FileStatus& status)
{
    DWORD attributes = 0;
    status.isLink = S_ISLNK(status.mode);
    if (status.isLink) {
        struct stat target;
        status.isDirectory = ::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
        attributes = FILE_ATTRIBUTE_REPARSE_POINT | (status.isDirectory ? FILE_ATTRIBUTE_DIRECTORY : 0);
        status.size = 0;
    } else {
        status.isDirectory = S_ISDIR(status.mode);
        long stored = ReadStoredBits(fd, path);
        if (status.isDirectory) {
            attributes = FILE_ATTRIBUTE_DIRECTORY;
            if (stored >= 0) {
                attributes |= static_cast<DWORD>(stored) & (kStoredBits | FILE_ATTRIBUTE_READONLY);
            }
        } else {
            attributes = stored >= 0 ? static_cast<DWORD>(stored) & kStoredBits : FILE_ATTRIBUTE_ARCHIVE;
            if ((status.mode & 0222) == 0) {
                attributes |= FILE_ATTRIBUTE_READONLY;
            }
        }
    }
    if (HiddenByName(path)) {
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    }
    if (attributes == 0 && !status.isDirectory) {
        attributes = FILE_ATTRIBUTE_NORMAL;
    }
    status.attributes = attributes;
}

std::mutex& ShareMutex()
{
    static std::mutex* mutex = new std::mutex();
    return *mutex;
}

const off_t kShareMarkers = 0x7FFFFFFFFFFF0000LL;

off_t AccessMarker(int kind) { return kShareMarkers + kind; }
off_t DenyMarker(int kind) { return kShareMarkers + 3 + kind; }

// One byte's lock: asks (F_OFD_GETLK) whether another description holds
// one, or takes a shared one (F_OFD_SETLK).
bool MarkerLock(int fd, off_t marker, bool take)
{
    struct flock lock = {};
    lock.l_type = take ? F_RDLCK : F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = marker;
    lock.l_len = 1;
    if (::fcntl(fd, take ? F_OFD_SETLK : F_OFD_GETLK, &lock) != 0) {
        return false;
    }
    return take || lock.l_type != F_UNLCK;
}

bool MarkerHeld(int fd, off_t marker) { return MarkerLock(fd, marker, false); }

bool HoldMarker(int fd, off_t marker) { return MarkerLock(fd, marker, true); }

}  // namespace

FILETIME iWin32FileTimeOf(const struct timespec& time)
{
    long long ticks = static_cast<long long>(time.tv_sec) * 10000000LL + time.tv_nsec / 100;
    if (ticks < -static_cast<long long>(kUnixEpoch)) {
        return PlatformFileTimeFromValue(0);
    }
    return PlatformFileTimeFromValue(static_cast<ULONGLONG>(static_cast<long long>(kUnixEpoch) + ticks));
}

struct timespec iWin32TimespecOf(const FILETIME& time)
{
    long long ticks = static_cast<long long>(PlatformFileTimeValue(time)) - static_cast<long long>(kUnixEpoch);
    struct timespec spec;
    spec.tv_sec = ticks / 10000000LL;
    long long rest = ticks % 10000000LL;
    if (rest < 0) {
        rest += 10000000LL;
        spec.tv_sec -= 1;
    }
    spec.tv_nsec = static_cast<long>(rest * 100);
    return spec;
}

bool iWin32StatusOfPath(const std::string& path, bool follow, iWin32FileStatus& status)
{
    status = iWin32FileStatus();
    struct statx sx;
    int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
    if (::statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        return false;
    }
    FillFromStatx(sx, status);
    Classify(-1, path, status);
    return true;
}

bool iWin32StatusOfDescriptor(int fd, const std::string& path, iWin32FileStatus& status)
{
    status = iWin32FileStatus();
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        return false;
    }
    FillFromStatx(sx, status);
    Classify(fd, path, status);
    return true;
}

DWORD iWin32SetAttributes(const std::string& path, DWORD attributes)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        return Win32ErrorFromErrno(errno);
    }
    if (S_ISLNK(st.st_mode)) {
        return ERROR_SUCCESS;
    }
    bool directory = S_ISDIR(st.st_mode);
    DWORD wanted = attributes & (directory ? (kStoredBits | FILE_ATTRIBUTE_READONLY) : kStoredBits);
    if (HiddenByName(path)) {
        wanted &= ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN);
    }
    long stored = ReadStoredBits(-1, path);
    DWORD fallback = directory ? 0 : FILE_ATTRIBUTE_ARCHIVE;
    bool storeNeeded = stored >= 0 ? static_cast<DWORD>(stored) != wanted : wanted != fallback;

    mode_t mode = st.st_mode & 07777;
    mode_t newMode = mode;
    if (!directory) {
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            newMode = mode & ~static_cast<mode_t>(0222);
        } else if ((mode & 0222) == 0) {
            mode_t mask = ::umask(0);
            ::umask(mask);
            newMode = mode | (0222 & ~mask) | S_IWUSR;
        }
    }
    // The owner may need write permission to keep the attribute; give it for
    // the moment when the file has none.
    bool lendWrite = storeNeeded && !directory && (mode & S_IWUSR) == 0;
    if (lendWrite && ::chmod(path.c_str(), mode | S_IWUSR) != 0) {
        return Win32ErrorFromErrno(errno);
    }
    DWORD result = ERROR_SUCCESS;
    if (storeNeeded) {
        char text[16];
        std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(wanted));
        if (::setxattr(path.c_str(), iWin32DosAttributeName, text, std::char_traits<char>::length(text), 0) != 0) {
            int error = errno;
            bool unsupported = error == ENOTSUP || error == EOPNOTSUPP;
            // Without extended attributes only what the name and the
            // permission bits say can be kept.
            if (!unsupported || (wanted & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) {
                result = unsupported ? ERROR_NOT_SUPPORTED : Win32ErrorFromErrno(error);
            }
        }
    }
    if (result == ERROR_SUCCESS && newMode != mode) {
        if (::chmod(path.c_str(), newMode) != 0) {
            result = Win32ErrorFromErrno(errno);
        }
    } else if (lendWrite) {
        ::chmod(path.c_str(), mode);
    }
    return result;
}

DWORD iWin32ShareAcquire(int lockFd, const iWin32ShareRequest& request)
{
    std::lock_guard<std::mutex> guard(ShareMutex());
    for (int kind = 0; kind < 3; ++kind) {
        if (request.access[kind] && MarkerHeld(lockFd, DenyMarker(kind))) {
            return ERROR_SHARING_VIOLATION;
        }
        if (request.denied[kind] && MarkerHeld(lockFd, AccessMarker(kind))) {
            return ERROR_SHARING_VIOLATION;
        }
    }
    for (int kind = 0; kind < 3; ++kind) {
        if (request.access[kind]) {
            HoldMarker(lockFd, AccessMarker(kind));
        }
        if (request.denied[kind]) {
            HoldMarker(lockFd, DenyMarker(kind));
        }
    }
    return ERROR_SUCCESS;
}

bool iWin32ShareDenied(int fd, iWin32ShareKind kind)
{
    std::lock_guard<std::mutex> guard(ShareMutex());
    return MarkerHeld(fd, DenyMarker(kind));
}

bool iWin32IsValidNewName(const std::string& path)
{
    std::string name = BaseName(path);
    for (unsigned char c : name) {
        if (c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*' ||
            c == '\\') {
            return false;
        }
    }
    return !name.empty();
}
