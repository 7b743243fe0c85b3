/*
 * Implements Win32 file calls on Linux system calls. A Windows name is mapped to a Linux path, the
 * call is made on that path, and errno is turned into a Win32 last-error code. CreateFileW puts
 * the descriptor, path and granted access into a FileObject behind a handle, and later handle
 * calls find that object again through DescriptorOf or PlatformReferenceHandleAs. Share modes are
 * kept as locks on the opened file itself, so CreateFileW, CopyFileW and DeleteFileW consult the
 * same state. Errno must be translated right after the failing call, before another call can
 * change it.
 */
#include "win32/Win32File.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "private/iWin32FileSystem.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"
#include "win32/Win32Handle.h"
#include "win32/Win32PathMap.h"
#include "win32/Win32Process.h"

namespace {

// State behind a file, directory or device handle. Callers hold it through a shared_ptr, so a
// transfer in progress keeps the descriptor open until its own reference goes away.
class FileObject : public PlatformKernelObject {
public:
    ~FileObject() override
    {
        // Removal goes by the path recorded at open time, and its result is ignored because a
        // destructor has nobody to report to. A directory needs rmdir, since unlink refuses
        // directories.
        if (deleteOnClose) {
            if (directory) {
                ::rmdir(path.c_str());
            } else {
                ::unlink(path.c_str());
            }
        }
        // For a readable file lockFd is the same number as fd. Closing it twice could close an
        // unrelated descriptor that has since been given that number.
        if (lockFd >= 0 && lockFd != fd) {
            ::close(lockFd);
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }

    int fd = -1;
    // Descriptor that carries the share locks: equal to fd when fd is readable, otherwise a second
    // one opened for reading. It stays -1 for devices and directories, which take no share here.
    int lockFd = -1;
    std::string path;
    bool directory = false;
    // Set only once an open has succeeded, so that a refused open does not delete the file when
    // its object is destroyed.
    bool deleteOnClose = false;
    // What the handle was granted, which can be less than the descriptor allows: an open asking
    // for no data access uses O_RDONLY, yet canRead stays false for a regular file.
    bool canRead = false;
    bool canWrite = false;
};

// The descriptor behind a file handle or a standard handle, or -1 with
// ERROR_INVALID_HANDLE.
int DescriptorOf(HANDLE handle, std::shared_ptr<FileObject>& object)
{
    // A standard handle has no FileObject, so object stays empty. Callers use that to tell a
    // standard stream from an opened file.
    int standard = PlatformStdHandleDescriptor(handle);
    if (standard >= 0) {
        return standard;
    }
    object = PlatformReferenceHandleAs<FileObject>(handle);
    return object ? object->fd : -1;
}

// The false result converts to FALSE, so BOOL functions can return this call directly.
bool Fail(DWORD code)
{
    SetLastError(code);
    return false;
}

HANDLE FailHandle(DWORD code)
{
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
}

// Reads errno at the moment of the call, so nothing that may change errno can stand between the
// failing call and this one.
DWORD ErrnoCode() { return Win32ErrorFromErrno(errno); }

// Maps a path for a call on an existing name; false with the last error set.
bool MapExisting(LPCWSTR name, PlatformMappedPath& mapped)
{
    DWORD status = PlatformMapPath(name, mapped);
    if (status != ERROR_SUCCESS) {
        return Fail(status);
    }
    // Mapping can succeed although the parent folder is absent. Windows reports that as a missing
    // path, not as a missing file, hence the separate code.
    if (mapped.parentMissing) {
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    return true;
}

// The code for a name that lstat could not find.
DWORD MissingCode(int error) { return error == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(error); }

// Maps a path and examines the name itself (a link is not followed).
bool MapAndExamine(LPCWSTR name, PlatformMappedPath& mapped, struct stat& st)
{
    if (!MapExisting(name, mapped)) {
        return false;
    }
    if (::lstat(mapped.path.c_str(), &st) != 0) {
        return Fail(MissingCode(errno));
    }
    return true;
}

// One matching bit is enough, so callers can pass a set of rights that each imply the same kind of
// access.
bool HasAccess(DWORD access, DWORD bits) { return (access & bits) != 0; }

iWin32ShareRequest RequestFor(bool read, bool write, bool remove, DWORD shareMode)
{
    // Access is what this open wants to do, and denied is what it forbids to others.
    // FILE_SHARE_READ alone therefore denies write and delete but not read.
    iWin32ShareRequest request;
    request.access[iWin32ShareRead] = read;
    request.access[iWin32ShareWrite] = write;
    request.access[iWin32ShareDelete] = remove;
    // An open without data or delete access neither checks nor holds.
    if (read || write || remove) {
        request.denied[iWin32ShareRead] = (shareMode & FILE_SHARE_READ) == 0;
        request.denied[iWin32ShareWrite] = (shareMode & FILE_SHARE_WRITE) == 0;
        request.denied[iWin32ShareDelete] = (shareMode & FILE_SHARE_DELETE) == 0;
    }
    return request;
}

// A descriptor of the same file that shared locks can be taken on, or -1.
int LockDescriptor(int fd, bool readable)
{
    if (readable) {
        return fd;
    }
    char self[64];
    // Opening through /proc/self/fd reaches the same file even if its name has been changed or
    // removed meanwhile, and gives an independent open file with read access. It fails, giving -1,
    // when the file may not be read.
    std::snprintf(self, sizeof(self), "/proc/self/fd/%d", fd);
    return ::open(self, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

// Read-only means that no write bit is set for owner, group or others: 0444 qualifies, 0644 does
// not. Directories are left out because their write bits govern the entries inside them.
bool ReadOnlyFile(const struct stat& st) { return !S_ISDIR(st.st_mode) && (st.st_mode & 0222) == 0; }

DWORD CopyData(int from, int to)
{
    for (;;) {
        // Null offsets make the kernel use and advance both file positions. If this method stops
        // being possible partway, the read loop below continues exactly where it left off.
        ssize_t moved = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (moved == 0) {
            return ERROR_SUCCESS;
        }
        if (moved > 0) {
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        // These errors mean that the kernel or the file systems cannot do this kind of copy, so
        // plain reads and writes take over. Other errors are real failures and end the copy.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
            return ErrnoCode();
        }
        break;
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got == 0) {
            return ERROR_SUCCESS;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return ErrnoCode();
        }
        // A read may return less than the buffer holds, so only the bytes actually received are
        // written.
        if (!PlatformWriteAll(to, buffer.data(), static_cast<size_t>(got))) {
            return ErrnoCode();
        }
    }
}

// Copies the user extended attributes. A target without extended attributes
// may go without the DOS attribute when it holds only what needs none.
DWORD CopyExtendedAttributes(int from, int to)
{
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size < 0) {
        // A source whose file system has no extended attributes has nothing to copy, which counts
        // as success.
        return errno == ENOTSUP ? ERROR_SUCCESS : ErrnoCode();
    }
    // The extra byte keeps the buffer from being empty. With an empty one, the second call would
    // ask for the size again instead of the names.
    std::vector<char> names(static_cast<size_t>(size) + 1);
    size = ::flistxattr(from, names.data(), names.size());
    if (size < 0) {
        return ErrnoCode();
    }
    // The list is a run of names, each ended by a zero byte. Stepping by the name's length plus
    // one lands on the next name.
    for (size_t at = 0; at < static_cast<size_t>(size); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        // Names outside the user namespace are skipped, so they neither reach the target nor make
        // the copy fail.
        if (std::strncmp(name, "user.", 5) != 0) {
            continue;
        }
        ssize_t length = ::fgetxattr(from, name, nullptr, 0);
        if (length < 0) {
            return ErrnoCode();
        }
        std::vector<char> value(static_cast<size_t>(length) + 1);
        length = ::fgetxattr(from, name, value.data(), value.size());
        if (length < 0) {
            return ErrnoCode();
        }
        if (::fsetxattr(to, name, value.data(), static_cast<size_t>(length), 0) != 0) {
            bool unsupported = errno == ENOTSUP || errno == EOPNOTSUPP;
            if (unsupported && std::strcmp(name, iWin32DosAttributeName) == 0) {
                value[static_cast<size_t>(length)] = '\0';
                // The attribute is hexadecimal text. For example, "0x20" has neither the hidden
                // bit (2) nor the system bit (4) and may be dropped, while "0x22" has the hidden
                // bit, so the copy fails with ERROR_NOT_SUPPORTED instead of losing it silently.
                unsigned long bits = std::strtoul(value.data(), nullptr, 16);
                if ((bits & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) == 0) {
                    continue;
                }
            }
            return unsupported ? ERROR_NOT_SUPPORTED : ErrnoCode();
        }
    }
    return ERROR_SUCCESS;
}

// Gives the folder part of a path: "/a/b" gives "/a", "/a" gives "/", and a name without a slash
// gives ".".
std::string FolderOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows the Win32 rule for returned text: the length without the terminator on success, or the
// needed size with it when the buffer is null or too small. For a text of 4 characters, a buffer
// of 5 returns 4 and a buffer of 4 returns 5 and is left untouched.
DWORD AnswerText(const std::wstring& text, DWORD bufferLength, LPWSTR buffer)
{
    if (buffer == nullptr || text.size() + 1 > bufferLength) {
        return static_cast<DWORD>(text.size() + 1);
    }
    std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(text.size());
}

// Opens a device without looking at disposition or share mode, since a device is neither created
// nor truncated.
HANDLE OpenDevice(const PlatformMappedPath& mapped, bool read, bool write)
{
    int flags = (read && write) ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    int fd = ::open(mapped.path.c_str(), flags | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return FailHandle(ErrnoCode());
    }
    auto object = std::make_shared<FileObject>();
    object->fd = fd;
    object->path = mapped.path;
    // An open that asks for neither access falls back to O_RDONLY above and may then read, unlike
    // the same open of a regular file.
    object->canRead = read || !write;
    object->canWrite = write;
    SetLastError(ERROR_SUCCESS);
    return PlatformInsertHandle(object);
}

// The descriptor a read or write goes to, positioned for an OVERLAPPED
// transfer; -1 with the last error set when the handle may not do it.
int TransferDescriptor(HANDLE file, LPDWORD done, LPOVERLAPPED overlapped, bool writing,
                       std::shared_ptr<FileObject>& object)
{
    if (done != nullptr) {
        *done = 0;
    }
    int fd = DescriptorOf(file, object);
    if (fd < 0) {
        return -1;
    }
    // Standard handles have no object and pass this check, leaving the kernel to refuse a wrong
    // direction. Directory handles hold a valid descriptor but may not transfer data.
    if (object && ((writing ? !object->canWrite : !object->canRead) || object->directory)) {
        Fail(ERROR_ACCESS_DENIED);
        return -1;
    }
    if (overlapped != nullptr) {
        // The two halves form one 64-bit offset: OffsetHigh 1 and Offset 16 give 4294967312. The
        // seek moves the handle's own position, so a later transfer without OVERLAPPED continues
        // after this one.
        off_t offset = static_cast<off_t>((static_cast<ULONGLONG>(overlapped->OffsetHigh) << 32) | overlapped->Offset);
        if (::lseek(fd, offset, SEEK_SET) < 0) {
            Fail(ErrnoCode());
            return -1;
        }
    }
    return fd;
}

// Reads or writes until size bytes are moved (or, reading, the end or a
// short answer when untilFull is not set); done gets the count either way.
template <typename Buffer, typename Call>
bool Transfer(int fd, Buffer* data, DWORD size, LPDWORD done, bool untilFull, Call call, DWORD& total)
{
    total = 0;
    while (total < size) {
        ssize_t moved = call(fd, data + total, size - total);
        // A signal arrived before anything was moved, so the same piece is tried again.
        if (moved < 0 && errno == EINTR) {
            continue;
        }
        if (moved < 0) {
            // Bytes moved before the error are still reported, so the caller can tell a partial
            // transfer from none.
            if (done != nullptr) {
                *done = total;
            }
            return Fail(ErrnoCode());
        }
        // Zero bytes is the end of the data when reading. It is not an error: the caller gets
        // success with a short count.
        if (moved == 0) {
            break;
        }
        total += static_cast<DWORD>(moved);
        // Without this stop, a read from a terminal or pipe would wait for the whole buffer
        // although an answer is already there.
        if (!untilFull) {
            break;
        }
    }
    if (done != nullptr) {
        *done = total;
    }
    return true;
}

}  // namespace

// The order of steps matters: name and existence checks first, then the open, then the share
// locks, and only then changes to content or attributes. From the moment the FileObject exists, an
// early return closes the descriptors through its destructor.
HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE)
{
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        return FailHandle(ERROR_INVALID_PARAMETER);
    }
    PlatformMappedPath mapped;
    DWORD status = PlatformMapPath(fileName, mapped);
    if (status != ERROR_SUCCESS) {
        return FailHandle(status);
    }
    // GENERIC_ALL appears in all three tests, so it asks for read, write and delete together.
    bool read = HasAccess(access, GENERIC_READ | GENERIC_ALL | FILE_READ_DATA);
    bool write = HasAccess(access, GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
    // Deleting on close is a form of delete access, so it has to pass the share check against
    // other holders even if DELETE was not requested.
    bool remove = HasAccess(access, DELETE | GENERIC_ALL) || (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    if (mapped.isDevice) {
        return OpenDevice(mapped, read, write);
    }
    if (mapped.parentMissing) {
        return FailHandle(ERROR_PATH_NOT_FOUND);
    }

    struct stat st;
    // stat follows links, so a link to a directory is handled as a directory and a link to a file
    // as that file.
    bool exists = ::stat(mapped.path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {
        return FailHandle(MissingCode(errno));
    }
    if (exists && S_ISDIR(st.st_mode)) {
        // Windows opens a directory only with FILE_FLAG_BACKUP_SEMANTICS, and a directory has no
        // content that could be replaced.
        if ((flags & FILE_FLAG_BACKUP_SEMANTICS) == 0 || disposition == CREATE_ALWAYS ||
            disposition == TRUNCATE_EXISTING) {
            return FailHandle(ERROR_ACCESS_DENIED);
        }
        if (disposition == CREATE_NEW) {
            return FailHandle(ERROR_FILE_EXISTS);
        }
        int fd = ::open(mapped.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return FailHandle(ErrnoCode());
        }
        // canRead and canWrite keep their false defaults, so this handle serves for information
        // and times but not for ReadFile or WriteFile.
        auto object = std::make_shared<FileObject>();
        object->fd = fd;
        object->path = mapped.path;
        object->directory = true;
        object->deleteOnClose = (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
        SetLastError(disposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
        return PlatformInsertHandle(object);
    }
    if (!exists && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)) {
        return FailHandle(ERROR_FILE_NOT_FOUND);
    }
    if (exists && disposition == CREATE_NEW) {
        return FailHandle(ERROR_FILE_EXISTS);
    }
    // Truncation is only noted here and done after the share check. O_TRUNC in the open would
    // empty a file that the share check then refuses.
    bool truncate = exists && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
    if (exists && ReadOnlyFile(st) && (write || remove || truncate)) {
        return FailHandle(ERROR_ACCESS_DENIED);
    }
    // Only new names are checked, so an existing file whose name breaks the Windows rules can
    // still be opened.
    if (!exists && !iWin32IsValidNewName(mapped.path)) {
        return FailHandle(ERROR_INVALID_NAME);
    }

    DWORD exactMode = 0;
    // A mode is taken from the security descriptor only if one was passed and could be converted.
    // Otherwise the process umask decides.
    bool haveMode = security != nullptr && security->lpSecurityDescriptor != nullptr &&
                    PlatformSecurityDescriptorMode(security->lpSecurityDescriptor, &exactMode);
    int openFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    openFlags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    if ((flags & FILE_FLAG_WRITE_THROUGH) != 0) {
        openFlags |= O_DSYNC;
    }
    if (!exists) {
        // O_EXCL makes the open fail if the name has appeared since the stat above, so a file made
        // by someone else is not mistaken for a new one. The EEXIST check below reports that case.
        openFlags |= O_CREAT | O_EXCL;
    }
    // With an exact mode to come, the file starts as 0600 so that others cannot open it before
    // fchmod runs. Without one, 0666 is reduced by the umask.
    int fd = ::open(mapped.path.c_str(), openFlags, haveMode ? 0600 : 0666);
    bool pathOnly = false;
    if (fd < 0 && errno == EACCES && !read && !write && exists) {
        // No data access asked for: a file that may not be read still opens.
        fd = ::open(mapped.path.c_str(), O_PATH | O_CLOEXEC);
        pathOnly = true;
    }
    if (fd < 0) {
        return FailHandle(errno == EEXIST ? ERROR_FILE_EXISTS : ErrnoCode());
    }
    // Reads and writes block as usual; the flag only kept the open from
    // hanging on a FIFO.
    if (!pathOnly) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    auto object = std::make_shared<FileObject>();
    object->fd = fd;
    object->path = mapped.path;
    // A descriptor opened with O_PATH or O_WRONLY cannot be read, so LockDescriptor has to open a
    // second one for the locks.
    bool readable = !pathOnly && (openFlags & O_ACCMODE) != O_WRONLY;
    object->canRead = read && readable;
    object->canWrite = write;
    object->lockFd = LockDescriptor(fd, readable);
    if (object->lockFd >= 0) {
        // Checks this request against the other holders of the file and registers it. On refusal
        // the handle is never created and the file's content has not been touched.
        DWORD share = iWin32ShareAcquire(object->lockFd, RequestFor(read, write, remove, shareMode));
        if (share != ERROR_SUCCESS) {
            return FailHandle(share);
        }
    }
    if (truncate && ::ftruncate(fd, 0) != 0) {
        return FailHandle(ErrnoCode());
    }
    if (!exists) {
        // fchmod is not subject to the umask, so the file ends up with exactly the requested mode.
        if (haveMode) {
            ::fchmod(fd, static_cast<mode_t>(exactMode));
        }
        // Attribute bits share the flags parameter with the FILE_FLAG bits. They are applied only
        // to a newly made file; an existing one keeps its attributes.
        DWORD given = flags & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        if (given != 0) {
            DWORD result = iWin32SetAttributes(mapped.path, given | FILE_ATTRIBUTE_ARCHIVE);
            if (result != ERROR_SUCCESS) {
                ::unlink(mapped.path.c_str());
                // The file was created by this call, so it is removed again when its attributes
                // cannot be stored, and no half-made file remains.
                return FailHandle(result);
            }
        }
    }
    object->deleteOnClose = (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    // ERROR_ALREADY_EXISTS accompanies a valid handle here. It is how a caller learns that
    // CREATE_ALWAYS or OPEN_ALWAYS met an existing file.
    SetLastError(exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                       : ERROR_SUCCESS);
    return PlatformInsertHandle(object);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped)
{
    std::shared_ptr<FileObject> object;
    int fd = TransferDescriptor(file, bytesRead, overlapped, false, object);
    if (fd < 0) {
        return FALSE;
    }
    // A pipe or terminal answers what it has; a file as much as it holds.
    DWORD total = 0;
    if (!Transfer(fd, static_cast<char*>(buffer), bytesToRead, bytesRead, object != nullptr, ::read, total)) {
        return FALSE;
    }
    if (overlapped != nullptr) {
        overlapped->InternalHigh = total;
        // At the end of the file, a read with OVERLAPPED fails with ERROR_HANDLE_EOF, while a
        // plain read succeeds with a count of zero. A request for zero bytes is not treated as the
        // end.
        if (total == 0 && bytesToRead > 0) {
            return Fail(ERROR_HANDLE_EOF);
        }
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped)
{
    std::shared_ptr<FileObject> object;
    int fd = TransferDescriptor(file, bytesWritten, overlapped, true, object);
    if (fd < 0) {
        return FALSE;
    }
    DWORD total = 0;
    auto write = [](int to, const char* data, size_t size) { return ::write(to, data, size); };
    if (!Transfer(fd, static_cast<const char*>(buffer), bytesToWrite, bytesWritten, true, write, total)) {
        return FALSE;
    }
    if (overlapped != nullptr) {
        overlapped->InternalHigh = total;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod)
{
    std::shared_ptr<FileObject> object;
    int fd = DescriptorOf(file, object);
    if (fd < 0) {
        return INVALID_SET_FILE_POINTER;
    }
    // With a high part, both halves form one signed 64-bit distance: high -1 and low -16 give -16.
    // Without it, the 32-bit distance keeps its own sign. The low half goes through DWORD so that
    // its sign does not spread into the high half.
    long long move = distanceHigh != nullptr
                         ? static_cast<long long>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                                  static_cast<DWORD>(distance))
                         : static_cast<long long>(distance);
    int whence = moveMethod == FILE_BEGIN ? SEEK_SET : moveMethod == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    if (moveMethod > FILE_END) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    off_t base = whence == SEEK_SET ? 0 : ::lseek(fd, 0, whence);
    // The start position is found first so that a target before the file's start gets its own
    // code: from position 10, a move of -20 gives -10 and so ERROR_NEGATIVE_SEEK.
    if (base < 0 || base + move < 0) {
        SetLastError(base < 0 ? ErrnoCode() : ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    off_t position = ::lseek(fd, static_cast<off_t>(move), whence);
    if (position < 0) {
        SetLastError(ErrnoCode());
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh != nullptr) {
        *distanceHigh = static_cast<LONG>(static_cast<ULONGLONG>(position) >> 32);
    }
    // The low half of a valid position can equal INVALID_SET_FILE_POINTER. Clearing the last error
    // lets the caller tell such a position from a failure.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(position);
}

DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh)
{
    std::shared_ptr<FileObject> object;
    int fd = DescriptorOf(file, object);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        // When fd is negative, DescriptorOf has already dealt with the error, and errno has
        // nothing to do with it.
        if (fd >= 0) {
            SetLastError(ErrnoCode());
        }
        return INVALID_FILE_SIZE;
    }
    // A directory reports size 0 instead of the file system's own figure. A file of 5368709120
    // bytes is returned as high part 1 and low part 1073741824.
    ULONGLONG size = S_ISDIR(st.st_mode) ? 0 : static_cast<ULONGLONG>(st.st_size);
    if (fileSizeHigh != nullptr) {
        *fileSizeHigh = static_cast<DWORD>(size >> 32);
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

BOOL SetEndOfFile(HANDLE file)
{
    std::shared_ptr<FileObject> object = PlatformReferenceHandleAs<FileObject>(file);
    if (!object) {
        return FALSE;
    }
    if (!object->canWrite) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    // The handle's current position becomes the new size, so callers place it with SetFilePointer
    // first. The file is cut if it is longer and extended with zeros if it is shorter.
    off_t position = ::lseek(object->fd, 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(object->fd, position) != 0) {
        return Fail(ErrnoCode());
    }
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file)
{
    std::shared_ptr<FileObject> object;
    int fd = DescriptorOf(file, object);
    if (fd < 0) {
        return FALSE;
    }
    // EINVAL comes from objects that cannot be synchronized, such as pipes and terminals, and
    // EROFS from read-only file systems. Neither has anything to flush, so both count as success.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        return Fail(ErrnoCode());
    }
    return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information)
{
    std::shared_ptr<FileObject> object = PlatformReferenceHandleAs<FileObject>(file);
    if (!object) {
        return FALSE;
    }
    if (information == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    iWin32FileStatus status;
    if (!iWin32StatusOfDescriptor(object->fd, object->path, status)) {
        return Fail(ErrnoCode());
    }
    iWin32FillRecord(status, *information);
    ULONGLONG device = static_cast<ULONGLONG>(status.device);
    // Folds the 64-bit device number into 32 bits so that both halves contribute:
    // 0x0000000100000002 becomes 3.
    information->dwVolumeSerialNumber = static_cast<DWORD>(device ^ (device >> 32));
    information->nNumberOfLinks = static_cast<DWORD>(status.links);
    // The inode number serves as the file index. Together with the volume number, it lets callers
    // check whether two handles refer to the same file.
    ULONGLONG index = static_cast<ULONGLONG>(status.inode);
    information->nFileIndexHigh = static_cast<DWORD>(index >> 32);
    information->nFileIndexLow = static_cast<DWORD>(index);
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

// The creation time parameter is unnamed and ignored. A null access or write time leaves that time
// as it is.
BOOL SetFileTime(HANDLE file, const FILETIME*, const FILETIME* lastAccess, const FILETIME* lastWrite)
{
    std::shared_ptr<FileObject> object = PlatformReferenceHandleAs<FileObject>(file);
    if (!object) {
        return FALSE;
    }
    struct timespec times[2];
    // UTIME_OMIT tells the kernel to skip the entry, and tv_sec is then not looked at, so it needs
    // no value.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    if (lastAccess != nullptr) {
        times[0] = iWin32TimespecOf(*lastAccess);
    }
    if (lastWrite != nullptr) {
        times[1] = iWin32TimespecOf(*lastWrite);
    }
    if (::futimens(object->fd, times) != 0) {
        // futimens gives EBADF for a descriptor opened with O_PATH, as CreateFileW makes for an
        // unreadable file. The recorded path is used instead in that case.
        if (errno != EBADF || ::utimensat(AT_FDCWD, object->path.c_str(), times, 0) != 0) {
            return Fail(ErrnoCode());
        }
    }
    return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR fileName)
{
    PlatformMappedPath mapped;
    if (!MapExisting(fileName, mapped)) {
        return INVALID_FILE_ATTRIBUTES;
    }
    iWin32FileStatus status;
    if (!iWin32StatusOfPath(mapped.path, mapped.isDevice, status)) {
        SetLastError(MissingCode(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    // Clears the last error on success, so an old code is not taken for the result of this call.
    SetLastError(ERROR_SUCCESS);
    return status.attributes;
}

BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID information)
{
    if (level != GetFileExInfoStandard || information == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    PlatformMappedPath mapped;
    if (!MapExisting(fileName, mapped)) {
        return FALSE;
    }
    iWin32FileStatus status;
    if (!iWin32StatusOfPath(mapped.path, mapped.isDevice, status)) {
        return Fail(MissingCode(errno));
    }
    iWin32FillRecord(status, *static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes)
{
    PlatformMappedPath mapped;
    struct stat st;
    // Examining the name first gives a missing file the proper not-found code before attributes
    // are written.
    if (!MapAndExamine(fileName, mapped, st)) {
        return FALSE;
    }
    DWORD result = iWin32SetAttributes(mapped.path, attributes);
    if (result != ERROR_SUCCESS) {
        return Fail(result);
    }
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR fileName)
{
    PlatformMappedPath mapped;
    struct stat st;
    if (!MapAndExamine(fileName, mapped, st)) {
        return FALSE;
    }
    // A link is removed as a name of its own, so neither the target's mode nor its open handles
    // matter.
    if (!S_ISLNK(st.st_mode)) {
        if (S_ISDIR(st.st_mode) || ReadOnlyFile(st)) {
            return Fail(ERROR_ACCESS_DENIED);
        }
        // The descriptor exists only to query the share locks. If the file cannot be opened for
        // reading, the check is skipped and unlink decides.
        int fd = ::open(mapped.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            bool denied = iWin32ShareDenied(fd, iWin32ShareDelete);
            ::close(fd);
            if (denied) {
                return Fail(ERROR_SHARING_VIOLATION);
            }
        }
    }
    if (::unlink(mapped.path.c_str()) != 0) {
        return Fail(MissingCode(errno));
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES security)
{
    PlatformMappedPath mapped;
    if (!MapExisting(pathName, mapped)) {
        return FALSE;
    }
    struct stat st;
    // lstat does not follow links, so a link with a missing target also counts as an existing
    // name.
    if (mapped.isRoot || ::lstat(mapped.path.c_str(), &st) == 0) {
        return Fail(ERROR_ALREADY_EXISTS);
    }
    if (!iWin32IsValidNewName(mapped.path)) {
        return Fail(ERROR_INVALID_NAME);
    }
    DWORD exactMode = 0;
    bool haveMode = security != nullptr && security->lpSecurityDescriptor != nullptr &&
                    PlatformSecurityDescriptorMode(security->lpSecurityDescriptor, &exactMode);
    // As with new files, the directory starts private when an exact mode follows, and chmod then
    // sets it free of the umask.
    if (::mkdir(mapped.path.c_str(), haveMode ? 0700 : 0777) != 0) {
        return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : MissingCode(errno));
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
    if (!MapExisting(pathName, mapped)) {
        return FALSE;
    }
    if (mapped.isRoot) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    iWin32FileStatus status;
    if (!iWin32StatusOfPath(mapped.path, false, status)) {
        return Fail(MissingCode(errno));
    }
    // For a link, only the link itself is removed and the target directory stays. A dangling link
    // is accepted too, because its target's type can no longer be known, while a link to an
    // existing file is refused.
    if (status.isLink) {
        struct stat target;
        bool dangling = ::stat(mapped.path.c_str(), &target) != 0;
        if (!status.isDirectory && !dangling) {
            return Fail(ERROR_DIRECTORY);
        }
        if (::unlink(mapped.path.c_str()) != 0) {
            return Fail(MissingCode(errno));
        }
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    if (!status.isDirectory) {
        return Fail(ERROR_DIRECTORY);
    }
    if ((status.attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    if (::rmdir(mapped.path.c_str()) != 0) {
        // File systems may report a directory that still has entries with either of these two
        // errors.
        return Fail(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : MissingCode(errno));
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Copies into a temporary file beside the target and renames it into place at the end. Until then
// an existing target keeps its old content, and a failed copy leaves it untouched.
BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists)
{
    PlatformMappedPath source;
    PlatformMappedPath target;
    if (!MapExisting(existingFileName, source) || !MapExisting(newFileName, target)) {
        return FALSE;
    }
    int from = ::open(source.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (from < 0) {
        return Fail(MissingCode(errno));
    }
    // Closes the source on each return path below. The descriptor also carries the share taken on
    // the source, so it has to stay open until the copy is finished.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closeSource{from};
    struct stat st;
    if (::fstat(from, &st) != 0) {
        return Fail(ErrnoCode());
    }
    if (S_ISDIR(st.st_mode)) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    // The source is read without letting others write it meanwhile.
    iWin32ShareRequest request;
    request.access[iWin32ShareRead] = true;
    request.denied[iWin32ShareWrite] = true;
    DWORD share = iWin32ShareAcquire(from, request);
    if (share != ERROR_SUCCESS) {
        return Fail(share);
    }

    struct stat existing;
    bool targetExists = ::stat(target.path.c_str(), &existing) == 0;
    if (targetExists) {
        if (failIfExists) {
            return Fail(ERROR_FILE_EXISTS);
        }
        // Equal device and inode numbers mean that both names lead to the same file, perhaps
        // through a link, and a file is not copied onto itself.
        if (existing.st_dev == st.st_dev && existing.st_ino == st.st_ino) {
            return Fail(ERROR_SHARING_VIOLATION);
        }
        if (S_ISDIR(existing.st_mode) || ReadOnlyFile(existing)) {
            return Fail(ERROR_ACCESS_DENIED);
        }
        // Asks whether a holder of the existing target forbids writing. The rename would not
        // notice such a holder by itself, because it replaces the name and does not write the old
        // file.
        int probe = ::open(target.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (probe >= 0) {
            bool denied = iWin32ShareDenied(probe, iWin32ShareWrite);
            ::close(probe);
            if (denied) {
                return Fail(ERROR_SHARING_VIOLATION);
            }
        }
    } else if (!iWin32IsValidNewName(target.path)) {
        return Fail(ERROR_INVALID_NAME);
    }

    // The temporary file must be in the target's folder, because rename works only within one file
    // system.
    std::string temporary = FolderOf(target.path) + "/.~velmo-copy-XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    int to = ::mkostemp(name.data(), O_CLOEXEC);
    if (to < 0) {
        return Fail(MissingCode(errno));
    }
    // mkostemp has replaced the X characters in the buffer with the name it chose, which the
    // rename and the cleanup need.
    temporary = name.data();
    DWORD result = CopyData(from, to);
    if (result == ERROR_SUCCESS) {
        result = CopyExtendedAttributes(from, to);
    }
    if (result == ERROR_SUCCESS) {
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        // Times are set after the data, since writing would change them again. The mode comes
        // after the extended attributes, because a read-only mode could stop them from being set.
        // fsync puts the content on disk before the rename makes it visible.
        if (::futimens(to, times) != 0 || ::fchmod(to, st.st_mode & 07777) != 0 || ::fsync(to) != 0) {
            result = ErrnoCode();
        }
    }
    ::close(to);
    if (result == ERROR_SUCCESS) {
        // The earlier existence check can be outdated by now. RENAME_NOREPLACE repeats it as part
        // of the rename, so a target created meanwhile is not overwritten when failIfExists is
        // set.
        int renamed = failIfExists ? ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.path.c_str(),
                                                 RENAME_NOREPLACE)
                                   : ::rename(temporary.c_str(), target.path.c_str());
        if (renamed != 0) {
            result = errno == EEXIST ? ERROR_FILE_EXISTS : ErrnoCode();
        }
    }
    if (result != ERROR_SUCCESS) {
        ::unlink(temporary.c_str());
        return Fail(result);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags)
{
    PlatformMappedPath source;
    PlatformMappedPath target;
    if (!MapExisting(existingFileName, source) || !MapExisting(newFileName, target)) {
        return FALSE;
    }
    struct stat st;
    // lstat describes the name itself, so a link is moved as a link, whatever it points to.
    if (::lstat(source.path.c_str(), &st) != 0) {
        return Fail(MissingCode(errno));
    }
    if (!iWin32IsValidNewName(target.path)) {
        return Fail(ERROR_INVALID_NAME);
    }
    bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
    // Without the replace flag, the kernel checks for an existing target and renames in one step,
    // leaving no gap between the two.
    int moved = replace ? ::rename(source.path.c_str(), target.path.c_str())
                        : ::renameat2(AT_FDCWD, source.path.c_str(), AT_FDCWD, target.path.c_str(), RENAME_NOREPLACE);
    if (moved == 0) {
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    // rename cannot cross file systems. The copy that stands in for it is limited to regular files
    // and needs the caller's permission; directories and links fail with the rename error.
    if (errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) != 0 && S_ISREG(st.st_mode)) {
        if (!CopyFileW(existingFileName, newFileName, !replace)) {
            return FALSE;
        }
        // The source goes only after the copy is complete. If it cannot be deleted, the call fails
        // although the new file already exists.
        return DeleteFileW(existingFileName);
    }
    return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : MissingCode(errno));
}

DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart)
{
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (*fileName == L'\0') {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    std::wstring full = PlatformFullPathText(fileName);
    DWORD answer = AnswerText(full, bufferLength, buffer);
    // Only a copied text returns exactly full.size(); a short buffer returns one more. The pointer
    // is therefore set only when the buffer holds the text.
    if (filePart != nullptr && answer == full.size()) {
        // For C:\dir\file.txt the last backslash is at index 6, so filePart points to index 7,
        // "file.txt". A path ending in a backslash has no file part and gives null.
        size_t slash = full.find_last_of(L'\\');
        *filePart = slash != std::wstring::npos && slash + 1 < full.size() ? buffer + slash + 1 : nullptr;
    }
    return answer;
}

namespace {

// Serves both the long and the short form: no separate short names are kept, so the name comes
// back as it was given once lstat has found it.
DWORD SameNameOnceFound(LPCWSTR in, LPWSTR out, DWORD bufferLength)
{
    PlatformMappedPath mapped;
    if (!MapExisting(in, mapped)) {
        return 0;
    }
    struct stat st;
    if (::lstat(mapped.path.c_str(), &st) != 0) {
        SetLastError(MissingCode(errno));
        return 0;
    }
    return AnswerText(in, bufferLength, out);
}

}  // namespace

DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD bufferLength)
{
    return SameNameOnceFound(shortPath, longPath, bufferLength);
}

DWORD GetShortPathNameW(LPCWSTR longPath, LPWSTR shortPath, DWORD bufferLength)
{
    return SameNameOnceFound(longPath, shortPath, bufferLength);
}

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer)
{
    char current[PATH_MAX];
    if (::getcwd(current, sizeof(current)) == nullptr) {
        SetLastError(ErrnoCode());
        return 0;
    }
    // The directory is returned in Windows form, because callers may pass it back to functions
    // that map Windows names.
    return AnswerText(PlatformWindowsFormOfLinuxPath(current), bufferLength, buffer);
}

BOOL SetCurrentDirectoryW(LPCWSTR pathName)
{
    PlatformMappedPath mapped;
    if (!MapExisting(pathName, mapped)) {
        return FALSE;
    }
    // The directory belongs to the whole process, so this changes how relative paths resolve in
    // all threads.
    if (::chdir(mapped.path.c_str()) != 0) {
        return Fail(MissingCode(errno));
    }
    return TRUE;
}

// As a C library function, this reports failure through a null result and errno, not through
// SetLastError.
FILE* _wfopen(const wchar_t* fileName, const wchar_t* mode)
{
    if (fileName == nullptr || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    PlatformMappedPath mapped;
    DWORD status = PlatformMapPath(fileName, mapped);
    if (status != ERROR_SUCCESS || mapped.parentMissing) {
        errno = status == ERROR_BAD_PATHNAME || status == ERROR_INVALID_PARAMETER ? EINVAL : ENOENT;
        return nullptr;
    }
    std::string narrow = PlatformWideToUtf8(mode);
    // Cuts off extras such as an encoding after a comma: "rt, ccs=UTF-8" becomes "rt", then "r"
    // below, and finally "re". Without a comma, find returns npos and the whole mode is kept.
    narrow = narrow.substr(0, narrow.find(','));
    std::string flags;
    for (char c : narrow) {
        // The text flag and blanks have no meaning for the Linux fopen, so no line-end translation
        // takes place.
        if (c != 't' && c != ' ') {
            flags += c;
        }
    }
    // In glibc, "e" opens the file close-on-exec, matching the O_CLOEXEC of the other opens here,
    // so child programs do not inherit it.
    flags += 'e';
    return std::fopen(mapped.path.c_str(), flags.c_str());
}
