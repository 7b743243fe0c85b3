// Opening files and folders, and the calls on an open handle: reading,
// writing, positioning, sizes, information and times.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "private/iWin32FileObject.h"
#include "private/iWin32Tape.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32File.h"
#include "win32/Win32PathMap.h"
#include "win32/Win32Process.h"

namespace {

struct OpenRequest {
    DWORD shareMode = 0;
    DWORD disposition = 0;
    DWORD flags = 0;
    LPSECURITY_ATTRIBUTES security = nullptr;
    bool read = false;
    bool write = false;
    bool remove = false;

    bool Backup() const { return (flags & FILE_FLAG_BACKUP_SEMANTICS) != 0; }
    bool NoFollow() const { return (flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0; }
    bool CreatesWhenMissing() const
    {
        return disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
    }
    bool Truncates() const { return disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING; }
    int AccessMode() const { return read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY; }
};

bool HasAccess(DWORD access, DWORD bits) { return (access & bits) != 0; }

OpenRequest RequestOf(DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags)
{
    OpenRequest request;
    request.shareMode = shareMode;
    request.disposition = disposition;
    request.flags = flags;
    request.security = security;
    request.read = HasAccess(access, GENERIC_READ | GENERIC_ALL | FILE_READ_DATA);
    request.write = HasAccess(access, GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
    request.remove = HasAccess(access, DELETE | GENERIC_ALL) || (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    return request;
}

iWin32ShareRequest ShareRequestOf(const OpenRequest& request)
{
    iWin32ShareRequest share;
    share.access[iWin32ShareRead] = request.read;
    share.access[iWin32ShareWrite] = request.write;
    share.access[iWin32ShareDelete] = request.remove;
    // An open without data or delete access neither checks nor holds.
    if (request.read || request.write || request.remove) {
        share.denied[iWin32ShareRead] = (request.shareMode & FILE_SHARE_READ) == 0;
        share.denied[iWin32ShareWrite] = (request.shareMode & FILE_SHARE_WRITE) == 0;
        share.denied[iWin32ShareDelete] = (request.shareMode & FILE_SHARE_DELETE) == 0;
    }
    return share;
}

// What an open found or made at the name.
struct Opened {
    iWin32Descriptor fd;
    mode_t mode = 0;
    uint64_t size = 0;
    iWin32FileStatus status;         // of an existing name: what the open's statx gave
    unsigned long long changes = 0;  // iWin32FileChanges() before it
    unsigned long long renames = 0;  // iWin32Renames() before the open
    bool pathOnly = false;
    bool existed = false;
    bool throughLink = false;  // the name is a symbolic link, followed
};

bool ReadOnlyFile(mode_t mode) { return !S_ISDIR(mode) && (mode & 0222) == 0; }

// Examines what was opened: its kind and size now, and the rest for the
// handle's first questions.
DWORD ModeOf(Opened& opened)
{
    opened.changes = iWin32FileChanges();
    if (!iWin32ExamineDescriptor(opened.fd.Get(), opened.status)) {
        return Win32ErrorFromErrno(errno);
    }
    opened.mode = opened.status.mode;
    opened.size = opened.status.size;
    return ERROR_SUCCESS;
}

// Opens what is at the name. The open is the look-up itself; it never
// blocks on a FIFO, which a regular file does not mind (Linux ignores the
// flag for regular files).
DWORD OpenExisting(const iWin32Name& name, const OpenRequest& request, Opened& opened)
{
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | request.AccessMode();
    flags |= (request.flags & FILE_FLAG_WRITE_THROUGH) != 0 ? O_DSYNC : 0;
    // The name is opened without following a link first, so that the
    // handle knows whether its name is one at no cost for names that are not.
    opened.fd.Reset(::openat(name.folder, name.name.c_str(), flags | O_NOFOLLOW));
    const bool link = !opened.fd.IsOpen() && errno == ELOOP && !request.NoFollow();
    if (link) {
        opened.fd.Reset(::openat(name.folder, name.name.c_str(), flags));
    }
    if (!opened.fd.IsOpen()) {
        int error = errno;
        int fallback = -1;
        if (error == EISDIR) {
            // A folder asked for with write access: its checks follow.
            fallback = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (request.NoFollow() ? O_NOFOLLOW : 0);
        } else if (error == ELOOP && request.NoFollow()) {
            // A link opened itself.
            fallback = O_PATH | O_NOFOLLOW | O_CLOEXEC;
        } else if (error == EACCES && !request.read && !request.write) {
            // No data access asked for: a file that may not be read still opens.
            fallback = O_PATH | O_CLOEXEC | (request.NoFollow() ? O_NOFOLLOW : 0);
        }
        if (fallback < 0) {
            return iWin32MissingCode(error);
        }
        opened.pathOnly = (fallback & O_PATH) != 0;
        opened.fd.Reset(::openat(name.folder, name.name.c_str(), fallback));
        if (!opened.fd.IsOpen()) {
            return iWin32MissingCode(errno);
        }
    }
    opened.existed = true;
    opened.throughLink = link;
    return ModeOf(opened);
}

DWORD CreateMissing(const iWin32Name& name, const OpenRequest& request, Opened& opened)
{
    if (!iWin32IsValidNewName(name.Last())) {
        return ERROR_INVALID_NAME;
    }
    DWORD exactMode = 0;
    bool haveMode = request.security != nullptr && request.security->lpSecurityDescriptor != nullptr &&
                    PlatformSecurityDescriptorMode(request.security->lpSecurityDescriptor, &exactMode);
    int flags = O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | request.AccessMode();
    flags |= (request.flags & FILE_FLAG_WRITE_THROUGH) != 0 ? O_DSYNC : 0;
    opened.fd.Reset(::openat(name.folder, name.name.c_str(), flags, haveMode ? 0600 : 0666));
    if (opened.fd.IsOpen()) {
        opened.mode = S_IFREG;
        if (haveMode) {
            ::fchmod(opened.fd.Get(), static_cast<mode_t>(exactMode));
        }
        return ERROR_SUCCESS;
    }
    if (errno != EEXIST) {
        return iWin32MissingCode(errno);
    }
    if (request.disposition != CREATE_NEW) {
        // It came meanwhile.
        return OpenExisting(name, request, opened);
    }
    struct stat st;
    bool folder = ::fstatat(name.folder, name.name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
    return folder && !request.Backup() ? ERROR_ACCESS_DENIED : ERROR_FILE_EXISTS;
}

// Keeps what delete on close needs: the folder holding the name and the name.
void KeepNameForDeletion(const iWin32Name& name, iWin32FileObject& object)
{
    if (name.folder != AT_FDCWD) {
        object.parent.Reset(::fcntl(name.folder, F_DUPFD_CLOEXEC, 0));
        object.entry = name.name;
        return;
    }
    size_t slash = name.name.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.name.substr(0, slash);
    object.parent.Reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    object.entry = name.Last();
}

HANDLE InsertFile(const iWin32Name& name, const OpenRequest& request, std::shared_ptr<iWin32FileObject> object,
                  DWORD lastError)
{
    object->deleteOnClose = (request.flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    if (object->deleteOnClose) {
        KeepNameForDeletion(name, *object);
    }
    SetLastError(lastError);
    return PlatformInsertHandle(object);
}

HANDLE FinishFolder(const iWin32Name& name, const OpenRequest& request, Opened& opened)
{
    if (!request.Backup() || request.Truncates()) {
        return iWin32FailHandle(ERROR_ACCESS_DENIED);
    }
    auto object = std::make_shared<iWin32FileObject>();
    object->fd = std::move(opened.fd);
    object->name.Set(name.Last(), opened.renames, !opened.throughLink);
    object->directory = true;
    object->pathOnly = opened.pathOnly;
    object->throughLink = opened.throughLink;
    return InsertFile(name, request, object, request.disposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : 0);
}

// A descriptor of the file the handle's own descriptor stands for, opened
// again with the given access; -1 when that may not be done.
int Reopen(const iWin32FileObject& object, int access, iWin32Descriptor& kept)
{
    kept.Reset(::open(iWin32DescriptorPath(object.fd.Get()).c_str(), access | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    return kept.Get();
}

// Takes the handle's share modes; a link opened itself takes none. made:
// the open created the file.
DWORD HoldShareModes(iWin32FileObject& object, const OpenRequest& request, bool link, bool made)
{
    if (link) {
        return ERROR_SUCCESS;
    }
    iWin32ShareRequest share = ShareRequestOf(request);
    int mode = request.AccessMode();
    int readFd = !object.pathOnly && mode != O_WRONLY ? object.fd.Get() : Reopen(object, O_RDONLY, object.readLockFd);
    if (readFd < 0) {
        return ERROR_SUCCESS;
    }
    int writeFd = -1;
    if (iWin32ShareNeedsSlot(share)) {
        writeFd = !object.pathOnly && mode != O_RDONLY ? object.fd.Get() : Reopen(object, O_RDWR, object.writeLockFd);
    }
    return iWin32ShareAcquire(readFd, writeFd, share, made);
}

// Gives a new file the attributes among the flags; false when it cannot
// keep them (the file is removed again).
DWORD GiveAttributes(const iWin32Name& name, const OpenRequest& request)
{
    DWORD given = request.flags & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    if (given == 0) {
        return ERROR_SUCCESS;
    }
    DWORD result = iWin32SetAttributes(name, given | FILE_ATTRIBUTE_ARCHIVE);
    if (result != ERROR_SUCCESS) {
        ::unlinkat(name.folder, name.name.c_str(), 0);
    }
    return result;
}

// Empties an opened file. One that is empty already only has its times
// changed, as the truncation would: ext4 takes a truncation to nothing for
// the start of a rewrite and writes out at the close all that was written
// through the descriptor, so a truncated empty file (a restore's temporary
// made first and then opened for writing) would cost a flush of every file.
bool TruncateToNothing(int fd, uint64_t size, bool writable)
{
    iWin32NoteDataChange();
    if (size != 0 || !writable) {
        return ::ftruncate(fd, 0) == 0;
    }
    const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    return ::futimens(fd, times) == 0;
}

HANDLE FinishFile(const iWin32Name& name, const OpenRequest& request, Opened& opened)
{
    bool truncate = opened.existed && request.Truncates();
    if (S_ISLNK(opened.mode) && (request.write || truncate)) {
        // A link opened itself holds no data to write.
        return iWin32FailHandle(ERROR_CANT_RESOLVE_FILENAME);
    }
    if (opened.existed && ReadOnlyFile(opened.mode) && (request.write || request.remove || truncate)) {
        return iWin32FailHandle(ERROR_ACCESS_DENIED);
    }
    auto object = std::make_shared<iWin32FileObject>();
    object->name.Set(name.Last(), opened.renames, !opened.throughLink);
    object->regular = S_ISREG(opened.mode);
    object->pathOnly = opened.pathOnly;
    object->throughLink = opened.throughLink;
    object->canRead = request.read && !opened.pathOnly;
    object->canWrite = request.write && !opened.pathOnly;
    object->overlapped = (request.flags & FILE_FLAG_OVERLAPPED) != 0;
    object->sequential = (request.flags & FILE_FLAG_SEQUENTIAL_SCAN) != 0;
    object->fd = std::move(opened.fd);
    if (object->regular && opened.existed && !truncate) {
        object->kept.Keep(opened.status, opened.changes);
    }
    if (!object->regular && !object->pathOnly) {
        // FIFOs and devices block as usual once open.
        ::fcntl(object->fd.Get(), F_SETFL, ::fcntl(object->fd.Get(), F_GETFL) & ~O_NONBLOCK);
    }
    DWORD share = HoldShareModes(*object, request, S_ISLNK(opened.mode), !opened.existed);
    if (share != ERROR_SUCCESS) {
        return iWin32FailHandle(share);
    }
    if (truncate && !TruncateToNothing(object->fd.Get(), opened.size, object->canWrite)) {
        return iWin32FailHandle(Win32ErrorFromErrno(errno));
    }
    DWORD given = opened.existed ? ERROR_SUCCESS : GiveAttributes(name, request);
    if (given != ERROR_SUCCESS) {
        return iWin32FailHandle(given);
    }
    bool existing = opened.existed && (request.disposition == CREATE_ALWAYS || request.disposition == OPEN_ALWAYS);
    return InsertFile(name, request, object, existing ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
}

HANDLE OpenName(const iWin32Name& name, const OpenRequest& request)
{
    Opened opened;
    opened.renames = iWin32Renames();
    DWORD status = request.disposition == CREATE_NEW ? ERROR_FILE_NOT_FOUND : OpenExisting(name, request, opened);
    if (status == ERROR_FILE_NOT_FOUND && request.CreatesWhenMissing()) {
        status = CreateMissing(name, request, opened);
    }
    if (status != ERROR_SUCCESS) {
        return iWin32FailHandle(status);
    }
    if (S_ISDIR(opened.mode)) {
        return FinishFolder(name, request, opened);
    }
    if (request.disposition == CREATE_NEW && opened.existed) {
        return iWin32FailHandle(ERROR_FILE_EXISTS);
    }
    return FinishFile(name, request, opened);
}

HANDLE OpenDevice(const std::string& path, const OpenRequest& request)
{
    const unsigned long long renames = iWin32Renames();
    iWin32Descriptor fd(::open(path.c_str(), request.AccessMode() | O_CLOEXEC | O_NOCTTY));
    if (!fd.IsOpen()) {
        return iWin32FailHandle(Win32ErrorFromErrno(errno));
    }
    auto object = std::make_shared<iWin32FileObject>();
    object->fd = std::move(fd);
    object->name.Set(iWin32Name{AT_FDCWD, path}.Last(), renames, true);
    object->canRead = request.read || !request.write;
    object->canWrite = request.write;
    object->overlapped = (request.flags & FILE_FLAG_OVERLAPPED) != 0;
    SetLastError(ERROR_SUCCESS);
    return PlatformInsertHandle(object);
}

off_t OffsetOf(const OVERLAPPED& overlapped)
{
    return static_cast<off_t>((static_cast<ULONGLONG>(overlapped.OffsetHigh) << 32) | overlapped.Offset);
}

// The descriptor a read or write goes to, positioned for a transfer at the
// offset of seekTo (none: where it stands); -1 with the last error set when
// the handle may not do it. object is the handle's file object (none for a
// standard handle).
int TransferDescriptor(int standard, const std::shared_ptr<iWin32FileObject>& object, LPOVERLAPPED seekTo,
                       bool writing)
{
    if (object && ((writing ? !object->canWrite : !object->canRead) || object->directory)) {
        iWin32Fail(ERROR_ACCESS_DENIED);
        return -1;
    }
    int fd = object ? object->fd.Get() : standard;
    if (seekTo != nullptr) {
        if (::lseek(fd, OffsetOf(*seekTo), SEEK_SET) < 0) {
            iWin32Fail(Win32ErrorFromErrno(errno));
            return -1;
        }
    }
    return fd;
}

// The most Linux moves in one read or write.
const size_t kLargestTransfer = 0x7FFFF000;

// Reads or writes until size bytes are moved; a read stops at the end of
// the data, and a read of a regular file that answers less than it asked
// for has met the end (a pipe or terminal answers what it has: untilFull
// is not set for them). done gets the count either way.
template <typename Buffer, typename Call>
bool Transfer(int fd, Buffer* data, DWORD size, LPDWORD done, bool untilFull, bool shortIsEnd, Call call, DWORD& total)
{
    total = 0;
    while (total < size) {
        size_t asked = std::min<size_t>(size - total, kLargestTransfer);
        ssize_t moved = call(fd, data + total, asked);
        if (moved < 0 && errno == EINTR) {
            continue;
        }
        if (moved < 0) {
            if (done != nullptr) {
                *done = total;
            }
            return iWin32Fail(Win32ErrorFromErrno(errno));
        }
        if (moved == 0) {
            break;
        }
        total += static_cast<DWORD>(moved);
        if (!untilFull || (shortIsEnd && static_cast<size_t>(moved) < asked)) {
            break;
        }
    }
    if (done != nullptr) {
        *done = total;
    }
    return true;
}

// A read or write through a handle: a write moves everything, a read of a
// file what the file holds, a read of a pipe or terminal what it has. call
// moves bytes where the descriptor stands, callAt (its pread or pwrite) at
// an offset.
template <typename Buffer, typename Call, typename CallAt>
BOOL HandleTransfer(HANDLE file, Buffer* buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped, bool writing,
                    Call call, CallAt callAt)
{
    if (done != nullptr) {
        *done = 0;
    }
    // The handle is looked up once: a standard handle, a file or a tape.
    int standard = PlatformStdHandleDescriptor(file);
    std::shared_ptr<PlatformKernelObject> any = standard >= 0 ? nullptr : PlatformReferenceHandle(file);
    std::shared_ptr<iWin32FileObject> object = std::dynamic_pointer_cast<iWin32FileObject>(any);
    BOOL tapeResult = FALSE;
    if (any && !object &&
        iWin32TapeTransfer(any, const_cast<char*>(buffer), size, done, overlapped, writing, tapeResult)) {
        return tapeResult;
    }
    if (standard < 0 && !object) {
        return iWin32Fail(ERROR_INVALID_HANDLE);
    }
    bool completes = overlapped != nullptr && object && object->overlapped;
    // A regular file opened for overlapped transfers keeps no file pointer
    // for them, as on Windows: each goes to its record's offset in one call.
    bool atOffset = completes && object->regular;
    int fd = TransferDescriptor(standard, object, atOffset ? nullptr : overlapped, writing);
    if (fd < 0) {
        return FALSE;
    }
    if (atOffset && OffsetOf(*overlapped) < 0) {
        return iWin32Fail(Win32ErrorFromErrno(EINVAL));  // as a seek there fails
    }
    if (object) {
        object->kept.Drop();
    }
    if (writing) {
        iWin32NoteDataChange();
    }
    DWORD total = 0;
    bool untilFull = writing || object != nullptr;
    bool shortIsEnd = !writing && object && object->regular;
    bool moved = false;
    if (atOffset) {
        const off_t offset = OffsetOf(*overlapped);
        auto at = [&](int to, Buffer* data, size_t count) { return callAt(to, data, count, offset + (data - buffer)); };
        moved = Transfer(fd, buffer, size, done, untilFull, shortIsEnd, at, total);
        if (!moved || total < size) {
            // Where a transfer that stopped short leaves the pointer is where
            // it stopped, as a seek and a transfer there would: the disk
            // file's recovery from a failed transfer asks for it.
            ::lseek(fd, offset + total, SEEK_SET);
        }
    } else {
        moved = Transfer(fd, buffer, size, done, untilFull, shortIsEnd, call, total);
    }
    DWORD status = moved ? ERROR_SUCCESS : GetLastError();
    if (status == ERROR_SUCCESS && overlapped != nullptr && !writing && total == 0 && size > 0) {
        status = ERROR_HANDLE_EOF;
    }
    if (completes) {
        return iWin32CompleteOverlapped(overlapped, status, total);
    }
    if (overlapped != nullptr) {
        overlapped->InternalHigh = total;
    }
    SetLastError(status);
    return status == ERROR_SUCCESS ? TRUE : FALSE;
}

// What a look at a name found: kind from its mode, and the status.
PlatformEntryKind KindOf(mode_t mode)
{
    return S_ISREG(mode)    ? PlatformEntryFile
           : S_ISDIR(mode)  ? PlatformEntryFolder
           : S_ISFIFO(mode) ? PlatformEntryFifo
           : S_ISSOCK(mode) ? PlatformEntrySocket
           : S_ISCHR(mode) || S_ISBLK(mode) ? PlatformEntryDevice
                                           : PlatformEntryNone;
}

// A name looked at without opening what it holds: an O_PATH descriptor of
// it, or of what it leads to when it is a symbolic link, and its statx.
struct Look {
    iWin32Descriptor fd;
    iWin32FileStatus status;
    unsigned long long changes = 0;  // iWin32FileChanges() before the statx
    PlatformEntryKind kind = PlatformEntryNone;
    bool link = false;
    int error = 0;  // errno of the first look when it found nothing
};

// Looks at the name; 0, or the Win32 error (look.kind None) when nothing
// can be examined there.
DWORD LookWithoutOpening(const iWin32Name& name, Look& look)
{
    look.fd.Reset(::openat(name.folder, name.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!look.fd.IsOpen()) {
        look.error = errno;
        return iWin32MissingCode(errno);
    }
    look.changes = iWin32FileChanges();
    if (!iWin32ExamineDescriptor(look.fd.Get(), look.status)) {
        return Win32ErrorFromErrno(errno);
    }
    if (S_ISLNK(look.status.mode)) {
        look.link = true;
        look.fd.Reset(::openat(name.folder, name.name.c_str(), O_PATH | O_CLOEXEC));
        if (!look.fd.IsOpen()) {
            look.kind = errno == ELOOP ? PlatformEntryLinkLoop : PlatformEntryNone;
            return errno == ELOOP ? ERROR_CANT_RESOLVE_FILENAME : iWin32MissingCode(errno);
        }
        look.changes = iWin32FileChanges();
        if (!iWin32ExamineDescriptor(look.fd.Get(), look.status)) {
            return Win32ErrorFromErrno(errno);
        }
    }
    look.kind = KindOf(look.status.mode);
    return ERROR_SUCCESS;
}

// What the folder a path's last component should lie in is, when a look
// said that it is no folder (ENOTDIR): found's folder fields.
void DescribeFolderOf(const std::string& path, PlatformFoundEntry& found)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        return;
    }
    const std::string folder = path.substr(0, slash);
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0) {
        return;
    }
    found.folderLink = S_ISLNK(st.st_mode) ? TRUE : FALSE;
    if (found.folderLink && ::stat(folder.c_str(), &st) != 0) {
        found.folderKind = errno == ELOOP ? PlatformEntryLinkLoop : PlatformEntryNone;
        return;
    }
    found.folderKind = S_ISDIR(st.st_mode) ? PlatformEntryNone : KindOf(st.st_mode);
}

// The text after a name's last separator ("\\" or "/"), as UTF-8.
std::string LastOfWindowsName(LPCWSTR name)
{
    const std::wstring_view text(name);
    const size_t separator = text.find_last_of(L"\\/");
    const std::wstring last(separator == std::wstring_view::npos ? text : text.substr(separator + 1));
    return PlatformWideToUtf8(last);
}

void SetFoundName(const std::string& last, PlatformFoundEntry& found)
{
    const std::wstring wide = PlatformUtf8ToWide(last);
    const size_t length = std::min<size_t>(wide.size(), MAX_PATH - 1);
    wide.copy(found.name, length);
    found.name[length] = L'\0';
}

// Looks at a path's last component, and again in its letter case on disk
// when it is missing as written (as CreateFileW finds an existing name);
// target receives the name looked at.
DWORD LookAtPath(LPCWSTR path, iWin32Name& target, Look& look, PlatformFoundEntry& found)
{
    PlatformMappedPath mapped;
    DWORD status = PlatformMapPathAsWritten(path, mapped);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    if (mapped.isDevice) {
        found.kind = PlatformEntryDevice;
        return ERROR_CANT_ACCESS_FILE;
    }
    if (mapped.parentMissing) {
        return ERROR_PATH_NOT_FOUND;
    }
    target = {AT_FDCWD, mapped.path};
    status = LookWithoutOpening(target, look);
    if (look.fd.IsOpen() || mapped.caseResolved || !iWin32IsMissing(status) || look.link) {
        return status;
    }
    const std::string written = mapped.path;
    const DWORD resolved = PlatformResolvePathCase(mapped);
    if (resolved != ERROR_SUCCESS) {
        return resolved;
    }
    if (mapped.parentMissing) {
        if (look.error == ENOTDIR) {
            DescribeFolderOf(written, found);
        }
        return ERROR_PATH_NOT_FOUND;
    }
    if (mapped.path == written) {
        return ERROR_FILE_NOT_FOUND;
    }
    target.name = std::move(mapped.path);
    return LookWithoutOpening(target, look);
}

// The error an open of what a look found fails with (it is no regular file).
DWORD RefusalOf(PlatformEntryKind kind)
{
    switch (kind) {
    case PlatformEntryFolder:
        return ERROR_ACCESS_DENIED;
    case PlatformEntryLinkLoop:
        return ERROR_CANT_RESOLVE_FILENAME;
    case PlatformEntryNone:
        return ERROR_FILE_NOT_FOUND;
    default:
        return ERROR_CANT_ACCESS_FILE;
    }
}

}  // namespace

HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flags, HANDLE)
{
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        return iWin32FailHandle(ERROR_INVALID_PARAMETER);
    }
    OpenRequest request = RequestOf(access, shareMode, security, disposition, flags);
    HANDLE tape = INVALID_HANDLE_VALUE;
    if (iWin32OpenTape(fileName, request.read, request.write, flags, tape)) {
        return tape;
    }
    PlatformMappedPath mapped;
    // A name to create is looked up first (another letter case may hold it);
    // an existing one is opened as written, and looked up only when missing.
    DWORD status =
        request.CreatesWhenMissing() ? PlatformMapPath(fileName, mapped) : PlatformMapPathAsWritten(fileName, mapped);
    if (status != ERROR_SUCCESS) {
        return iWin32FailHandle(status);
    }
    if (mapped.isDevice) {
        return OpenDevice(mapped.path, request);
    }
    if (mapped.parentMissing) {
        return iWin32FailHandle(ERROR_PATH_NOT_FOUND);
    }
    iWin32Name asWritten{AT_FDCWD, std::move(mapped.path)};
    HANDLE handle = OpenName(asWritten, request);
    if (handle != INVALID_HANDLE_VALUE || mapped.caseResolved || !iWin32IsMissing(GetLastError())) {
        return handle;
    }
    mapped.path = std::move(asWritten.name);
    std::string written = mapped.path;
    status = PlatformResolvePathCase(mapped);
    if (status != ERROR_SUCCESS || mapped.parentMissing) {
        return iWin32FailHandle(status != ERROR_SUCCESS ? status : ERROR_PATH_NOT_FOUND);
    }
    if (mapped.path == written) {
        return iWin32FailHandle(ERROR_FILE_NOT_FOUND);
    }
    return OpenName({AT_FDCWD, mapped.path}, request);
}

HANDLE PlatformCreateFileAt(HANDLE folder, LPCWSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                            DWORD disposition, DWORD flags)
{
    if (folder == nullptr) {
        return CreateFileW(name, access, shareMode, security, disposition, flags, nullptr);
    }
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        return iWin32FailHandle(ERROR_INVALID_PARAMETER);
    }
    iWin32Name inFolder;
    std::shared_ptr<iWin32FileObject> folderObject;
    if (!iWin32NameIn(folder, name, inFolder, folderObject)) {
        return INVALID_HANDLE_VALUE;
    }
    return OpenName(inFolder, RequestOf(access, shareMode, security, disposition, flags));
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped)
{
    return HandleTransfer(file, static_cast<char*>(buffer), bytesToRead, bytesRead, overlapped, false, ::read,
                          ::pread);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped)
{
    auto write = [](int to, const char* data, size_t size) { return ::write(to, data, size); };
    auto writeAt = [](int to, const char* data, size_t size, off_t at) { return ::pwrite(to, data, size, at); };
    return HandleTransfer(file, static_cast<const char*>(buffer), bytesToWrite, bytesWritten, overlapped, true, write,
                          writeAt);
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod)
{
    std::shared_ptr<iWin32FileObject> object;
    int fd = iWin32DescriptorOf(file, object);
    if (fd < 0) {
        return INVALID_SET_FILE_POINTER;
    }
    if (moveMethod > FILE_END) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    long long move = distanceHigh != nullptr
                         ? static_cast<long long>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                                  static_cast<DWORD>(distance))
                         : static_cast<long long>(distance);
    int whence = moveMethod == FILE_BEGIN ? SEEK_SET : moveMethod == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    off_t base = whence == SEEK_SET ? 0 : ::lseek(fd, 0, whence);
    if (base < 0 || base + move < 0) {
        SetLastError(base < 0 ? Win32ErrorFromErrno(errno) : ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    off_t position = ::lseek(fd, static_cast<off_t>(move), whence);
    if (position < 0) {
        SetLastError(Win32ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh != nullptr) {
        *distanceHigh = static_cast<LONG>(static_cast<ULONGLONG>(position) >> 32);
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(position);
}

DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh)
{
    std::shared_ptr<iWin32FileObject> object;
    int fd = iWin32DescriptorOf(file, object);
    iWin32FileStatus status;
    bool known = fd >= 0 && ((object && object->kept.Take(iWin32OpenStatus::Information, status)) ||
                             iWin32ExamineDescriptor(fd, status));
    if (!known) {
        if (fd >= 0) {
            SetLastError(Win32ErrorFromErrno(errno));
        }
        return INVALID_FILE_SIZE;
    }
    ULONGLONG size = S_ISDIR(status.mode) ? 0 : status.size;
    if (fileSizeHigh != nullptr) {
        *fileSizeHigh = static_cast<DWORD>(size >> 32);
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

BOOL SetEndOfFile(HANDLE file)
{
    std::shared_ptr<iWin32FileObject> object = PlatformReferenceHandleAs<iWin32FileObject>(file);
    if (!object) {
        return FALSE;
    }
    if (!object->canWrite) {
        return iWin32Fail(ERROR_ACCESS_DENIED);
    }
    object->kept.Drop();
    iWin32NoteDataChange();
    off_t position = ::lseek(object->fd.Get(), 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(object->fd.Get(), position) != 0) {
        return iWin32Fail(Win32ErrorFromErrno(errno));
    }
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file)
{
    std::shared_ptr<iWin32FileObject> object;
    int fd = iWin32DescriptorOf(file, object);
    if (fd < 0) {
        return FALSE;
    }
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        return iWin32Fail(Win32ErrorFromErrno(errno));
    }
    return TRUE;
}

namespace {

// The stored bits of a handle's file. A handle that will read the whole
// file reads the names of its attributes instead (one call either way when
// ours is not among them) and keeps them for the backup read's stream list;
// names kept already serve a second question.
long StoredBitsOf(iWin32FileObject& object)
{
    if (!object.sequential || object.pathOnly) {
        return iWin32StoredBitsOfDescriptor(object.fd.Get(), object.pathOnly);
    }
    std::string names;
    if (!object.kept.PeekNames(names)) {
        const unsigned long long changes = iWin32AttributeChanges();
        names = iWin32AttributeNamesOf(object.fd.Get());
        object.kept.KeepNames(names, changes);
    }
    return iWin32StoredBitsListed(object.fd.Get(), names);
}

// What the handle's file is now, attributes and all, for the question of
// one kind (the open's look when it is kept for that kind); false with the
// last error set.
bool ExamineOpenFile(iWin32FileObject& object, iWin32OpenStatus::Use use, iWin32FileStatus& status)
{
    if (!object.kept.Take(use, status) && !iWin32ExamineDescriptor(object.fd.Get(), status)) {
        return iWin32Fail(Win32ErrorFromErrno(errno)) != FALSE;
    }
    const long stored = S_ISLNK(status.mode) ? -1 : StoredBitsOf(object);
    object.name.With(object.fd.Get(), [&](const std::string& last) { iWin32ClassifyExamined(stored, last, status); });
    return true;
}

LARGE_INTEGER TimeValue(const FILETIME& time)
{
    LARGE_INTEGER value;
    value.QuadPart = static_cast<LONGLONG>(PlatformFileTimeValue(time));
    return value;
}

}  // namespace

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information)
{
    std::shared_ptr<iWin32FileObject> object = PlatformReferenceHandleAs<iWin32FileObject>(file);
    if (!object) {
        return FALSE;
    }
    if (information == nullptr) {
        return iWin32Fail(ERROR_INVALID_PARAMETER);
    }
    iWin32FileStatus status;
    if (!ExamineOpenFile(*object, iWin32OpenStatus::Information, status)) {
        return FALSE;
    }
    iWin32FillInformation(status, *information);
    return TRUE;
}

BOOL GetFileInformationByHandleEx(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID information, DWORD size)
{
    std::shared_ptr<iWin32FileObject> object = PlatformReferenceHandleAs<iWin32FileObject>(file);
    if (!object) {
        return FALSE;
    }
    if (infoClass != FileBasicInfo || information == nullptr || size < sizeof(FILE_BASIC_INFO)) {
        return iWin32Fail(ERROR_INVALID_PARAMETER);
    }
    iWin32FileStatus status;
    if (!ExamineOpenFile(*object, iWin32OpenStatus::Basic, status)) {
        return FALSE;
    }
    auto& basic = *static_cast<FILE_BASIC_INFO*>(information);
    basic.CreationTime = TimeValue(status.creation);
    basic.LastAccessTime = TimeValue(status.lastAccess);
    basic.LastWriteTime = TimeValue(status.lastWrite);
    basic.ChangeTime = TimeValue(status.change);
    basic.FileAttributes = status.attributes;
    return TRUE;
}

BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information)) {
        return FALSE;
    }
    if (creation != nullptr) {
        *creation = information.ftCreationTime;
    }
    if (lastAccess != nullptr) {
        *lastAccess = information.ftLastAccessTime;
    }
    if (lastWrite != nullptr) {
        *lastWrite = information.ftLastWriteTime;
    }
    return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME*, const FILETIME* lastAccess, const FILETIME* lastWrite)
{
    std::shared_ptr<iWin32FileObject> object = PlatformReferenceHandleAs<iWin32FileObject>(file);
    if (!object) {
        return FALSE;
    }
    struct timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    if (lastAccess != nullptr) {
        times[0] = iWin32TimespecOf(*lastAccess);
    }
    if (lastWrite != nullptr) {
        times[1] = iWin32TimespecOf(*lastWrite);
    }
    object->kept.Drop();
    iWin32NoteDataChange();
    int result = object->pathOnly ? ::utimensat(AT_FDCWD, iWin32DescriptorPath(object->fd.Get()).c_str(), times, 0)
                                  : ::futimens(object->fd.Get(), times);
    return result == 0 ? TRUE : iWin32Fail(Win32ErrorFromErrno(errno));
}

BOOL PlatformOpenedThroughLink(HANDLE file)
{
    std::shared_ptr<iWin32FileObject> object = PlatformReferenceHandleAs<iWin32FileObject>(file);
    return object && object->throughLink ? TRUE : FALSE;
}

PlatformOpenedKind PlatformKindOfOpened(HANDLE file)
{
    std::shared_ptr<iWin32FileObject> object = PlatformReferenceHandleAs<iWin32FileObject>(file);
    return !object               ? PlatformOpenedOther
           : object->regular     ? PlatformOpenedFile
           : object->directory   ? PlatformOpenedFolder
                                 : PlatformOpenedOther;
}

BOOL PlatformSetFileAttributesByHandle(HANDLE file, DWORD attributes)
{
    std::shared_ptr<iWin32FileObject> object = PlatformReferenceHandleAs<iWin32FileObject>(file);
    if (!object) {
        return FALSE;
    }
    const DWORD result = iWin32SetAttributesOf(object->fd.Get(), object->pathOnly, attributes);
    return result == ERROR_SUCCESS ? TRUE : iWin32Fail(result);
}

HANDLE PlatformOpenFileOnlyAt(HANDLE folder, LPCWSTR name, DWORD shareMode, PlatformFoundEntry* found)
{
    PlatformFoundEntry ignored;
    PlatformFoundEntry& entry = found != nullptr ? *found : ignored;
    entry = PlatformFoundEntry{};
    if (name == nullptr) {
        return iWin32FailHandle(ERROR_INVALID_PARAMETER);
    }
    const unsigned long long renames = iWin32Renames();
    iWin32Name target;
    std::shared_ptr<iWin32FileObject> folderObject;
    Look look;
    DWORD status = ERROR_SUCCESS;
    if (folder != nullptr) {
        if (!iWin32NameIn(folder, name, target, folderObject)) {
            return INVALID_HANDLE_VALUE;
        }
        status = LookWithoutOpening(target, look);
    } else {
        status = LookAtPath(name, target, look, entry);
    }
    SetFoundName(target.name.empty() ? LastOfWindowsName(name) : target.Last(), entry);
    entry.link = look.link ? TRUE : FALSE;
    if (entry.kind == PlatformEntryNone) {
        entry.kind = look.kind;
    }
    if (status != ERROR_SUCCESS) {
        return iWin32FailHandle(status);
    }
    if (look.kind != PlatformEntryFile) {
        return iWin32FailHandle(RefusalOf(look.kind));
    }
    // The regular file looked at, opened through the descriptor of the
    // look: whatever took the name since is not opened.
    Opened opened;
    opened.renames = renames;
    opened.fd.Reset(::open(iWin32DescriptorPath(look.fd.Get()).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!opened.fd.IsOpen()) {
        return iWin32FailHandle(iWin32MissingCode(errno));
    }
    look.fd.Reset();
    opened.status = look.status;
    opened.changes = look.changes;
    opened.mode = look.status.mode;
    opened.size = look.status.size;
    opened.existed = true;
    opened.throughLink = look.link;
    return FinishFile(target, RequestOf(GENERIC_READ, shareMode, nullptr, OPEN_EXISTING, 0), opened);
}
