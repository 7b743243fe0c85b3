#include "private/iWin32FileSystem.h"

#include <cstddef>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "private/iWin32Descriptor.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"

const char* const iWin32DosAttributeName = "user.velmo.dosattrib";

std::string iWin32Name::Last() const
{
    size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string iWin32DescriptorPath(int fd)
{
    char text[40];
    std::snprintf(text, sizeof(text), "/proc/self/fd/%d", fd);
    return text;
}

namespace {

// FILETIME of 1970-01-01 00:00 UTC.
const ULONGLONG kUnixEpoch = 116444736000000000ULL;
const DWORD kStoredBits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
// Reported when stored (a file another system encrypted), never set.
const DWORD kReportedBits = kStoredBits | FILE_ATTRIBUTE_ENCRYPTED;
const unsigned kStatxMask = STATX_BASIC_STATS | STATX_BTIME;
#ifdef SYS_getxattrat
const long kGetXattrAt = SYS_getxattrat;
#else
const long kGetXattrAt = 464;  // the same number on every architecture
#endif

bool HiddenByName(const std::string& name) { return !name.empty() && name[0] == '.' && name != "." && name != ".."; }

// The stored bits from an attribute read's answer, or -1 when there are none.
long StoredBits(char* text, ssize_t length)
{
    if (length <= 0) {
        return -1;
    }
    text[length] = '\0';
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 16);
    return end == text ? -1 : static_cast<long>(value & 0xFFFFFFFF);
}

long StoredBitsOfPath(const std::string& path, bool follow)
{
    char text[32];
    ssize_t length = follow ? ::getxattr(path.c_str(), iWin32DosAttributeName, text, sizeof(text) - 1)
                            : ::lgetxattr(path.c_str(), iWin32DosAttributeName, text, sizeof(text) - 1);
    return StoredBits(text, length);
}

// The attribute of a name in an open folder, read there (getxattrat, from
// Linux 6.13 on); false where the kernel lacks the call.
bool StoredBitsInFolder(int folder, const std::string& name, long& bits)
{
    static std::atomic<bool> missing{false};
    if (missing.load(std::memory_order_relaxed)) {
        return false;
    }
    struct {
        uint64_t value;
        uint32_t size;
        uint32_t flags;
    } request;
    char text[32];
    request.value = reinterpret_cast<uintptr_t>(text);
    request.size = sizeof(text) - 1;
    request.flags = 0;
    long length = ::syscall(kGetXattrAt, folder, name.c_str(), AT_SYMLINK_NOFOLLOW, iWin32DosAttributeName, &request,
                            sizeof(request));
    // A kernel without the call answers ENOSYS; a filter of system calls
    // that does not know it may answer EPERM, which reading a user
    // attribute never does.
    if (length < 0 && (errno == ENOSYS || errno == EPERM)) {
        missing.store(true, std::memory_order_relaxed);
        return false;
    }
    bits = StoredBits(text, length);
    return true;
}

// The stored bits of a name: in its folder, or by its path (for a name in an
// open folder, the folder's /proc entry and the name).
long StoredBitsOfName(int folder, const std::string& name, bool follow)
{
    long bits = -1;
    if (folder != AT_FDCWD && !follow && StoredBitsInFolder(folder, name, bits)) {
        return bits;
    }
    return StoredBitsOfPath(folder == AT_FDCWD ? name : iWin32DescriptorPath(folder) + "/" + name, follow);
}

long StoredBitsOfDescriptor(int fd, bool pathOnly)
{
    if (pathOnly) {
        // An O_PATH descriptor cannot read attributes: ask through its /proc entry.
        return StoredBitsOfPath(iWin32DescriptorPath(fd), true);
    }
    char text[32];
    return StoredBits(text, ::fgetxattr(fd, iWin32DosAttributeName, text, sizeof(text) - 1));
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
    status.change = iWin32FileTimeOf(spec(sx.stx_ctime));
    struct timespec born = (sx.stx_mask & STATX_BTIME) != 0 ? spec(sx.stx_btime)
                                                            : EarlierOf(spec(sx.stx_ctime), spec(sx.stx_mtime));
    status.creation = iWin32FileTimeOf(born);
}

// The attribute word of what is not a link, from its mode, the stored bits
// (-1 for none) and its name.
void Classify(long stored, const std::string& last, iWin32FileStatus& status)
{
    DWORD attributes = 0;
    status.isDirectory = S_ISDIR(status.mode);
    if (status.isDirectory) {
        attributes = FILE_ATTRIBUTE_DIRECTORY;
        if (stored >= 0) {
            attributes |= static_cast<DWORD>(stored) & (kReportedBits | FILE_ATTRIBUTE_READONLY);
        }
    } else {
        attributes = stored >= 0 ? static_cast<DWORD>(stored) & kReportedBits : FILE_ATTRIBUTE_ARCHIVE;
        if ((status.mode & 0222) == 0) {
            attributes |= FILE_ATTRIBUTE_READONLY;
        }
    }
    if (HiddenByName(last)) {
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    }
    if (attributes == 0 && !status.isDirectory) {
        attributes = FILE_ATTRIBUTE_NORMAL;
    }
    status.attributes = attributes;
}

// A link reports the reparse point, with the folder bit when it leads to one.
void ClassifyLink(int folder, const std::string& name, const std::string& last, iWin32FileStatus& status)
{
    struct stat target;
    status.isLink = true;
    status.isDirectory = ::fstatat(folder, name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode);
    status.attributes = FILE_ATTRIBUTE_REPARSE_POINT | (status.isDirectory ? FILE_ATTRIBUTE_DIRECTORY : 0);
    status.size = 0;
    if (HiddenByName(last)) {
        status.attributes |= FILE_ATTRIBUTE_HIDDEN;
    }
}

std::mutex& ShareMutex()
{
    static std::mutex* mutex = new std::mutex();
    return *mutex;
}

// Share modes live as open file description locks far past any file's end.
//
// The usual open, reading while sharing only reading (a reader), conflicts
// with every handle that writes, deletes or does not share reading, and
// with nothing else. Such handles each hold an exclusive lock on a slot of
// their own in the slot region; a reader takes a shared lock on the whole
// region in one call, which fails exactly when one of them is there, and
// stops any of them from coming while it holds it.
//
// Every other open checks and takes marker bytes: one per kind of access it
// has and one per kind it does not share. Readers take no markers: whoever
// conflicts with them meets them in the slot region. The markers lie so
// that the common requests take one check and one lock call: access read,
// deny write, deny delete, deny read, access write, access delete (what a
// request takes and what it checks mirror each other three bytes apart).
const off_t kShareMarkers = 0x7FFFFFFFFFFF0000LL;
const int kAccessMarker[3] = {0, 4, 5};
const int kDenyMarker[3] = {3, 1, 2};
const off_t kSlots = kShareMarkers + 8;
const int kSlotCount = 64;

bool IsReader(const iWin32ShareRequest& request)
{
    return request.access[iWin32ShareRead] && !request.access[iWin32ShareWrite] && !request.access[iWin32ShareDelete] &&
           !request.denied[iWin32ShareRead] && request.denied[iWin32ShareWrite] && request.denied[iWin32ShareDelete];
}

// Whether the request conflicts with readers, and so needs a slot.
bool NeedsSlot(const iWin32ShareRequest& request)
{
    return request.access[iWin32ShareWrite] || request.access[iWin32ShareDelete] || request.denied[iWin32ShareRead];
}

// The markers of a request as bits: what it takes, what it must find free.
void MarkersOf(const iWin32ShareRequest& request, unsigned& take, unsigned& check)
{
    take = 0;
    check = 0;
    for (int kind = 0; kind < 3; ++kind) {
        if (request.access[kind]) {
            take |= 1u << kAccessMarker[kind];
            check |= 1u << kDenyMarker[kind];
        }
        if (request.denied[kind]) {
            take |= 1u << kDenyMarker[kind];
            check |= 1u << kAccessMarker[kind];
        }
    }
}

// Calls each(first, count) for every run of set bits.
template <typename Each>
bool ForEachRun(unsigned bits, Each each)
{
    for (int first = 0; first < 6;) {
        if ((bits & (1u << first)) == 0) {
            ++first;
            continue;
        }
        int count = 0;
        while (first + count < 6 && (bits & (1u << (first + count))) != 0) {
            ++count;
        }
        if (!each(first, count)) {
            return false;
        }
        first += count;
    }
    return true;
}

struct flock LockOf(short type, off_t start, off_t length)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    return lock;
}

// The type of a lock another open file description holds on the bytes
// (F_UNLCK for none).
short HeldLock(int fd, off_t start, off_t length)
{
    struct flock lock = LockOf(F_WRLCK, start, length);
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 ? lock.l_type : F_UNLCK;
}

bool TakeLock(int fd, short type, off_t start, off_t length)
{
    struct flock lock = LockOf(type, start, length);
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether no marker from the lowest bit to the highest is held (one call);
// false also when the bits make a single run, which the caller looks at.
bool SpanFree(int fd, unsigned bits)
{
    if (bits == 0) {
        return true;
    }
    const int first = __builtin_ctz(bits);
    const int last = 31 - __builtin_clz(bits);
    if (bits >> first == (1u << (last - first + 1)) - 1) {
        return false;
    }
    return HeldLock(fd, kShareMarkers + first, last - first + 1) == F_UNLCK;
}

// A slot of the handle's own; false when a reader holds the region.
bool TakeSlot(int fd)
{
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (TakeLock(fd, F_WRLCK, kSlots + slot, 1)) {
            return true;
        }
        if (HeldLock(fd, kSlots + slot, 1) == F_RDLCK) {
            return false;
        }
    }
    return false;
}

}  // namespace

DWORD iWin32VolumeSerialOf(dev_t device)
{
    const ULONGLONG value = static_cast<ULONGLONG>(device);
    return static_cast<DWORD>(value ^ (value >> 32));
}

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

bool iWin32StatusAt(int folder, const std::string& name, bool follow, iWin32FileStatus& status)
{
    status = iWin32FileStatus();
    struct statx sx;
    int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
    if (::statx(folder, name.c_str(), flags, kStatxMask, &sx) != 0) {
        return false;
    }
    FillFromStatx(sx, status);
    size_t slash = name.find_last_of('/');
    std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    if (S_ISLNK(status.mode)) {
        ClassifyLink(folder, name, last, status);
        return true;
    }
    Classify(StoredBitsOfName(folder, name, follow), last, status);
    return true;
}

bool iWin32StatusOfName(const iWin32Name& name, bool follow, iWin32FileStatus& status)
{
    return iWin32StatusAt(name.folder, name.name, follow, status);
}

bool iWin32ExamineDescriptor(int fd, iWin32FileStatus& status)
{
    status = iWin32FileStatus();
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH, kStatxMask, &sx) != 0) {
        return false;
    }
    FillFromStatx(sx, status);
    return true;
}

void iWin32ClassifyExamined(long stored, const std::string& name, iWin32FileStatus& status)
{
    if (S_ISLNK(status.mode)) {
        // An O_PATH descriptor of the link itself.
        status.isLink = true;
        status.attributes = FILE_ATTRIBUTE_REPARSE_POINT | (HiddenByName(name) ? FILE_ATTRIBUTE_HIDDEN : 0);
        status.size = 0;
        return;
    }
    Classify(stored, name, status);
}

long iWin32StoredBitsOfDescriptor(int fd, bool pathOnly) { return StoredBitsOfDescriptor(fd, pathOnly); }

std::string iWin32AttributeNamesOf(int fd)
{
    std::string names(1024, '\0');
    ssize_t size = ::flistxattr(fd, names.data(), names.size());
    while (size < 0 && errno == ERANGE) {
        size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            break;
        }
        names.resize(static_cast<size_t>(size) + 1);
        size = ::flistxattr(fd, names.data(), names.size());
    }
    names.resize(size > 0 ? static_cast<size_t>(size) : 0);
    return names;
}

long iWin32StoredBitsListed(int fd, const std::string& names)
{
    for (size_t at = 0; at < names.size();) {
        size_t end = std::min(names.find('\0', at), names.size());
        if (names.compare(at, end - at, iWin32DosAttributeName) == 0) {
            return StoredBitsOfDescriptor(fd, false);
        }
        at = end + 1;
    }
    return -1;
}

namespace {

std::atomic<unsigned long long> g_fileChanges{0};
std::atomic<unsigned long long> g_attributeChanges{0};
std::atomic<unsigned long long> g_renames{0};

}  // namespace

void iWin32NoteFileChange()
{
    g_attributeChanges.fetch_add(1, std::memory_order_relaxed);
    g_fileChanges.fetch_add(1, std::memory_order_relaxed);
}

unsigned long long iWin32FileChanges() { return g_fileChanges.load(std::memory_order_relaxed); }

void iWin32NoteDataChange() { g_fileChanges.fetch_add(1, std::memory_order_relaxed); }

unsigned long long iWin32AttributeChanges() { return g_attributeChanges.load(std::memory_order_relaxed); }

void iWin32NoteRename() { g_renames.fetch_add(1, std::memory_order_release); }

unsigned long long iWin32Renames() { return g_renames.load(std::memory_order_acquire); }

DWORD iWin32SetAttributes(const iWin32Name& name, DWORD attributes)
{
    iWin32Descriptor fd(::openat(name.folder, name.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.IsOpen()) {
        return Win32ErrorFromErrno(errno);
    }
    return iWin32SetAttributesOf(fd.Get(), true, attributes);
}

namespace {

// The calls that change the file open at fd: on an O_PATH descriptor
// through its /proc entry, which reaches this very file whatever has
// become of its name meanwhile; else on the descriptor itself.
struct FileChanges {
    int fd;
    bool pathOnly;
    std::string self;

    FileChanges(int descriptor, bool onlyPath)
        : fd(descriptor), pathOnly(onlyPath), self(onlyPath ? iWin32DescriptorPath(descriptor) : std::string())
    {
    }
    int Chmod(mode_t mode) const { return pathOnly ? ::chmod(self.c_str(), mode) : ::fchmod(fd, mode); }
    int Store(const char* text, size_t length) const
    {
        return pathOnly ? ::setxattr(self.c_str(), iWin32DosAttributeName, text, length, 0)
                        : ::fsetxattr(fd, iWin32DosAttributeName, text, length, 0);
    }
};

}  // namespace

DWORD iWin32SetAttributesOf(int descriptor, bool pathOnly, DWORD attributes)
{
    struct stat st;
    if (::fstat(descriptor, &st) != 0) {
        return Win32ErrorFromErrno(errno);
    }
    if (S_ISLNK(st.st_mode)) {
        return ERROR_SUCCESS;
    }
    iWin32NoteFileChange();
    const FileChanges file(descriptor, pathOnly);
    bool directory = S_ISDIR(st.st_mode);
    DWORD wanted = attributes & (directory ? (kStoredBits | FILE_ATTRIBUTE_READONLY) : kStoredBits);
    long stored = StoredBitsOfDescriptor(descriptor, pathOnly);
    // Encryption is not an attribute one sets: a stored one stays.
    if (stored >= 0) {
        wanted |= static_cast<DWORD>(stored) & FILE_ATTRIBUTE_ENCRYPTED;
    }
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
    if (lendWrite && file.Chmod(mode | S_IWUSR) != 0) {
        return Win32ErrorFromErrno(errno);
    }
    DWORD result = ERROR_SUCCESS;
    if (storeNeeded) {
        char text[16];
        std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(wanted));
        if (file.Store(text, std::char_traits<char>::length(text)) != 0) {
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
        if (file.Chmod(newMode) != 0) {
            result = Win32ErrorFromErrno(errno);
        }
    } else if (lendWrite) {
        file.Chmod(mode);
    }
    return result;
}

bool iWin32ShareNeedsSlot(const iWin32ShareRequest& request) { return NeedsSlot(request) && !IsReader(request); }

DWORD iWin32ShareAcquire(int readFd, int writeFd, const iWin32ShareRequest& request, bool made)
{
    if (IsReader(request)) {
        return TakeLock(readFd, F_RDLCK, kSlots, kSlotCount) ? ERROR_SUCCESS : ERROR_SHARING_VIOLATION;
    }
    unsigned take = 0;
    unsigned check = 0;
    MarkersOf(request, take, check);
    std::lock_guard<std::mutex> guard(ShareMutex());
    // Markers of several runs are looked at one run at a time only when some
    // marker from the first run's start to the last run's end is held (a
    // new file's has none): one call instead of one per run.
    bool free = made || SpanFree(readFd, check) || ForEachRun(check, [&](int first, int count) {
                    return HeldLock(readFd, kShareMarkers + first, count) == F_UNLCK;
                });
    if (free && NeedsSlot(request)) {
        // Without a descriptor open for writing no slot can be held; readers
        // there now are still met.
        free = writeFd >= 0 ? TakeSlot(writeFd) : HeldLock(readFd, kSlots, kSlotCount) != F_RDLCK;
    }
    if (!free) {
        return ERROR_SHARING_VIOLATION;
    }
    ForEachRun(take, [&](int first, int count) {
        TakeLock(readFd, F_RDLCK, kShareMarkers + first, count);
        return true;
    });
    return ERROR_SUCCESS;
}

bool iWin32ShareDenied(int fd, iWin32ShareKind kind)
{
    std::lock_guard<std::mutex> guard(ShareMutex());
    // Readers deny writing and deleting; a writer's slot means none is there.
    bool reader = kind != iWin32ShareRead && HeldLock(fd, kSlots, kSlotCount) == F_RDLCK;
    return reader || HeldLock(fd, kShareMarkers + kDenyMarker[kind], 1) != F_UNLCK;
}

bool iWin32IsValidNewName(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (unsigned char c : name) {
        if (c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*' ||
            c == '\\') {
            return false;
        }
    }
    return !name.empty();
}

DWORD iWin32ErrorOfErrno(int error) { return Win32ErrorFromErrno(error); }

long iWin32ReadEntries(int fd, char* buffer, size_t size)
{
    static_assert(offsetof(struct dirent64, d_reclen) == 16 && offsetof(struct dirent64, d_name) == 19,
                  "the layout iWin32ForEachName reads");
    const ssize_t got = ::getdents64(fd, buffer, size);
    return got < 0 ? -static_cast<long>(errno) : static_cast<long>(got);
}

DWORD iWin32ReadNames(int fd, std::vector<std::string>& names)
{
    return iWin32ForEachName(fd, [&names](const char* name, size_t length) { names.emplace_back(name, length); });
}
