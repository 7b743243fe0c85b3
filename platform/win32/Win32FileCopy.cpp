// Copying and moving files.
#include <fcntl.h>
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

#include "private/iWin32ArmedFault.h"
#include "private/iWin32FileObject.h"
#include "win32/Win32File.h"
#include "win32/Win32PathMap.h"
#include "win32/Win32Process.h"

namespace {

// Copies and moves files by building on Linux renames, and reports results through the Win32 last
// error. A copy first checks the target, then writes data, user attributes, times and mode to a
// temporary file in the target's folder, and finally renames that file over the target, so an
// unfinished copy does not appear under the target name. A move is a plain rename that falls back
// to copy and delete across file systems when the flags allow it. Moves and exchanges consult one
// shared armed fault before they rename; the rename that ends a copy does not.
DWORD ErrnoCode() { return Win32ErrorFromErrno(errno); }

// A file counts as read-only when owner, group and others all lack the write bit: 0444 does, 0644
// does not. Folders never count.
bool ReadOnlyFile(const struct stat& st) { return !S_ISDIR(st.st_mode) && (st.st_mode & 0222) == 0; }

// The temporary name of a copy: the prefix and the letters mkstemp and
// mkostemp choose, six of them.
constexpr char kCopyPrefix[] = ".~velmo-copy-";
// Drops the terminator that sizeof counts, which leaves 13 characters.
constexpr size_t kCopyPrefixLength = sizeof kCopyPrefix - 1;
constexpr size_t kCopyLetters = 6;

bool IsCopyLetter(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
}

DWORD CopyData(int from, int to)
{
    for (;;) {
        // Null offsets make the kernel read and advance both descriptors' own positions, so each
        // round goes on where the last one ended, at most 1 GiB at a time.
        ssize_t moved = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (moved == 0) {
            return ERROR_SUCCESS;
        }
        if (moved > 0 || errno == EINTR) {
            continue;
        }
        // These errors mean that this pair of files cannot be copied inside the kernel. The loop
        // below then takes over from the current positions, so bytes already moved are not copied
        // twice. Other errors end the copy.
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
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return ErrnoCode();
        }
        if (!PlatformWriteAll(to, buffer.data(), static_cast<size_t>(got))) {
            return ErrnoCode();
        }
    }
}

// Whether a target without extended attributes may go without this one:
// the DOS attribute, when it holds only what needs none.
bool MayDrop(const char* name, std::vector<char>& value, ssize_t length)
{
    if (std::strcmp(name, iWin32DosAttributeName) != 0) {
        return false;
    }
    value[static_cast<size_t>(length)] = '\0';
    // The value is read as hexadecimal text. With 20 (archive) neither tested bit is set and the
    // attribute may go; with 22 the hidden bit is set, so the copy has to fail rather than lose
    // it.
    unsigned long bits = std::strtoul(value.data(), nullptr, 16);
    return (bits & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) == 0;
}

DWORD CopyOneAttribute(int from, int to, const char* name)
{
    ssize_t length = ::fgetxattr(from, name, nullptr, 0);
    if (length < 0) {
        return ErrnoCode();
    }
    // The spare byte leaves room for the terminator that MayDrop writes before it parses the
    // value.
    std::vector<char> value(static_cast<size_t>(length) + 1);
    length = ::fgetxattr(from, name, value.data(), value.size());
    if (length < 0) {
        return ErrnoCode();
    }
    if (::fsetxattr(to, name, value.data(), static_cast<size_t>(length), 0) == 0) {
        return ERROR_SUCCESS;
    }
    // Decided before MayDrop runs, because the parsing there may change errno. For other errors
    // MayDrop is not called, so ErrnoCode still sees the error of fsetxattr.
    bool unsupported = errno == ENOTSUP || errno == EOPNOTSUPP;
    if (unsupported && MayDrop(name, value, length)) {
        return ERROR_SUCCESS;
    }
    return unsupported ? ERROR_NOT_SUPPORTED : ErrnoCode();
}

// Copies the user extended attributes.
DWORD CopyExtendedAttributes(int from, int to)
{
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size < 0) {
        // A source file system without extended attributes has nothing to copy, so this is a
        // success.
        return errno == ENOTSUP ? ERROR_SUCCESS : ErrnoCode();
    }
    std::vector<char> names(static_cast<size_t>(size) + 1);
    size = ::flistxattr(from, names.data(), names.size());
    if (size < 0) {
        return ErrnoCode();
    }
    // The list holds names that each end in a zero byte, so a step is the name's length plus one.
    // An empty list skips the loop.
    for (size_t at = 0; at < static_cast<size_t>(size); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        // Names in other namespaces, such as security or system, are left out and do not fail the
        // copy.
        if (std::strncmp(name, "user.", 5) != 0) {
            continue;
        }
        DWORD result = CopyOneAttribute(from, to, name);
        if (result != ERROR_SUCCESS) {
            return result;
        }
    }
    return ERROR_SUCCESS;
}

// Gives "/a" for "/a/b", "/" for "/b" and "." for a bare name, so the result can always be opened
// or joined with a further name.
std::string FolderOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the copy may go to the target: answers 0 or the reason it may not.
DWORD CheckTarget(const std::string& target, const struct stat& source, bool failIfExists)
{
    struct stat existing;
    if (::stat(target.c_str(), &existing) != 0) {
        return iWin32IsValidNewName(target) ? ERROR_SUCCESS : ERROR_INVALID_NAME;
    }
    if (failIfExists) {
        return ERROR_FILE_EXISTS;
    }
    // Device and inode are compared instead of paths, so a hard link or a symbolic link to the
    // source is also recognised as the source itself.
    if (existing.st_dev == source.st_dev && existing.st_ino == source.st_ino) {
        return ERROR_SHARING_VIOLATION;
    }
    if (S_ISDIR(existing.st_mode) || ReadOnlyFile(existing)) {
        return ERROR_ACCESS_DENIED;
    }
    // O_NONBLOCK keeps the open from waiting on a FIFO. A target that cannot be opened for reading
    // is not probed and passes this check.
    iWin32Descriptor probe(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    return probe.IsOpen() && iWin32ShareDenied(probe.Get(), iWin32ShareWrite) ? ERROR_SHARING_VIOLATION : ERROR_SUCCESS;
}

// Writes the copy under a temporary name beside the target: data, user
// extended attributes, times and permission bits, flushed to disk.
DWORD WriteTemporary(int from, const struct stat& source, const std::string& target, std::string& temporary)
{
    // The temporary lies in the target's own folder because a rename cannot cross file systems.
    temporary = FolderOf(target) + "/" + kCopyPrefix + std::string(kCopyLetters, 'X');
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    iWin32Descriptor to(::mkostemp(name.data(), O_CLOEXEC));
    if (!to.IsOpen()) {
        // An empty name tells CopyFileW that there is no file to remove. After later failures the
        // name stays set, and the caller unlinks it.
        temporary.clear();
        return iWin32MissingCode(errno);
    }
    temporary = name.data();
    DWORD result = CopyData(from, to.Get());
    if (result == ERROR_SUCCESS) {
        result = CopyExtendedAttributes(from, to.Get());
    }
    if (result != ERROR_SUCCESS) {
        return result;
    }
    struct timespec times[2] = {source.st_atim, source.st_mtim};
    // The order matters: writing data would change the modification time again, and setting user
    // attributes needs a file that is still writable, which the source's mode may take away. The
    // mask keeps permission and set-id bits only, so 0100644 becomes 0644.
    if (::futimens(to.Get(), times) != 0 || ::fchmod(to.Get(), source.st_mode & 07777) != 0 || ::fsync(to.Get()) != 0) {
        return ErrnoCode();
    }
    return ERROR_SUCCESS;
}

DWORD MoveIntoPlace(const std::string& temporary, const std::string& target, bool failIfExists)
{
    iWin32NoteFileChange();
    // RENAME_NOREPLACE repeats the existence check atomically, so a file that appeared after
    // CheckTarget is not overwritten. The plain rename replaces the target in one step.
    int renamed = failIfExists ? ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE)
                               : ::rename(temporary.c_str(), target.c_str());
    if (renamed == 0) {
        iWin32NoteRename();
        return ERROR_SUCCESS;
    }
    return errno == EEXIST ? ERROR_FILE_EXISTS : ErrnoCode();
}

// The armed rename fault of the tests: a name in a folder.
iWin32ArmedFault& RenameFault()
{
    // Lives as long as the process, so a fault armed by PlatformFailRenameTo is still there when a
    // later move asks for it.
    static iWin32ArmedFault fault;
    return fault;
}

// The error of an armed fault for a rename that gives to a new entry, or
// ERROR_SUCCESS.
DWORD RenameFaultFor(const iWin32Name& to)
{
    if (!RenameFault().IsArmed()) {
        return ERROR_SUCCESS;
    }
    const size_t slash = to.name.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : to.name.substr(0, slash);
    struct stat st;
    // The folder is matched by device and inode, so another spelling of its path still meets the
    // fault. If it cannot be examined, no fault applies and the rename reports its own error.
    if (::fstatat(to.folder, folder.c_str(), &st, 0) != 0) {
        return ERROR_SUCCESS;
    }
    return RenameFault().Take(st.st_dev, st.st_ino, slash == std::string::npos ? to.name : to.name.substr(slash + 1));
}

// Fails with an armed fault for to (errno EIO, the last error the
// fault's); false when none is armed.
bool FailedByFault(const iWin32Name& to)
{
    const DWORD error = RenameFaultFor(to);
    if (error == ERROR_SUCCESS) {
        return false;
    }
    iWin32Fail(error);
    // EIO is not EXDEV, so MoveFileExW does not answer an injected failure by copying the file.
    errno = EIO;
    return true;
}

// Renames from to to (names relative to folders, or whole mapped paths);
// the last error is set either way. errno is kept for the caller.
BOOL MoveName(const iWin32Name& from, const iWin32Name& to, DWORD flags)
{
    if (!iWin32IsValidNewName(to.name)) {
        return iWin32Fail(ERROR_INVALID_NAME);
    }
    if (FailedByFault(to)) {
        return FALSE;
    }
    bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
    iWin32NoteFileChange();
    int moved = replace ? ::renameat(from.folder, from.name.c_str(), to.folder, to.name.c_str())
                        : ::renameat2(from.folder, from.name.c_str(), to.folder, to.name.c_str(), RENAME_NOREPLACE);
    if (moved == 0) {
        iWin32NoteRename();
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    // Saved because iWin32Fail may change errno, and MoveFileExW reads it afterwards to recognise
    // a move across file systems.
    const int error = errno;
    iWin32Fail(error == EEXIST ? ERROR_ALREADY_EXISTS : iWin32MissingCode(error));
    errno = error;
    return FALSE;
}

}  // namespace

BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists)
{
    PlatformMappedPath source;
    PlatformMappedPath target;
    if (!iWin32MapExisting(existingFileName, source) || !iWin32MapExisting(newFileName, target)) {
        return FALSE;
    }
    iWin32Descriptor from(::open(source.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!from.IsOpen()) {
        return iWin32Fail(iWin32MissingCode(errno));
    }
    struct stat st;
    if (::fstat(from.Get(), &st) != 0) {
        return iWin32Fail(ErrnoCode());
    }
    if (S_ISDIR(st.st_mode)) {
        return iWin32Fail(ERROR_ACCESS_DENIED);
    }
    // The source is read without letting others write it meanwhile.
    iWin32ShareRequest request;
    request.access[iWin32ShareRead] = true;
    request.denied[iWin32ShareWrite] = true;
    DWORD result = iWin32ShareAcquire(from.Get(), -1, request);
    // The target is checked before any data is written, so a refused copy leaves no temporary
    // behind.
    if (result == ERROR_SUCCESS) {
        result = CheckTarget(target.path, st, failIfExists != FALSE);
    }
    if (result != ERROR_SUCCESS) {
        return iWin32Fail(result);
    }
    std::string temporary;
    result = WriteTemporary(from.Get(), st, target.path, temporary);
    if (result == ERROR_SUCCESS) {
        result = MoveIntoPlace(temporary, target.path, failIfExists != FALSE);
    }
    if (result != ERROR_SUCCESS) {
        if (!temporary.empty()) {
            ::unlink(temporary.c_str());
        }
        return iWin32Fail(result);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL PlatformIsCopyTemporaryName(LPCWSTR name, size_t length)
{
    // The exact length, 13 + 6 = 19, is required first, which also keeps both loops within the
    // given name; it needs no terminator.
    if (length != kCopyPrefixLength + kCopyLetters) {
        return FALSE;
    }
    for (size_t i = 0; i < kCopyPrefixLength; ++i) {
        if (name[i] != static_cast<wchar_t>(kCopyPrefix[i])) {
            return FALSE;
        }
    }
    for (size_t i = kCopyPrefixLength; i < length; ++i) {
        if (!IsCopyLetter(name[i])) {
            return FALSE;
        }
    }
    return TRUE;
}

BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags)
{
    PlatformMappedPath source;
    PlatformMappedPath target;
    if (!iWin32MapExisting(existingFileName, source) || !iWin32MapExisting(newFileName, target)) {
        return FALSE;
    }
    struct stat st;
    // lstat describes a symbolic link itself, so the S_ISREG test below keeps links and folders
    // out of the copy fallback.
    if (::lstat(source.path.c_str(), &st) != 0) {
        return iWin32Fail(iWin32MissingCode(errno));
    }
    if (MoveName({AT_FDCWD, source.path}, {AT_FDCWD, target.path}, flags)) {
        return TRUE;
    }
    if (errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) != 0 && S_ISREG(st.st_mode)) {
        // The copy's failIfExists is the reverse of the replace flag, so both ways treat an
        // existing target alike. If the deletion then fails, the move fails although the copy
        // stays in place.
        if (!CopyFileW(existingFileName, newFileName, (flags & MOVEFILE_REPLACE_EXISTING) == 0)) {
            return FALSE;
        }
        return DeleteFileW(existingFileName);
    }
    return FALSE;
}

BOOL PlatformMoveFileAt(HANDLE folder, LPCWSTR existingName, LPCWSTR newName, DWORD flags)
{
    if (folder == nullptr) {
        return MoveFileExW(existingName, newName, flags);
    }
    iWin32Name from;
    iWin32Name to;
    // These references keep the folder objects alive until MoveName has finished with the
    // descriptors in from and to.
    std::shared_ptr<iWin32FileObject> fromFolder;
    std::shared_ptr<iWin32FileObject> toFolder;
    if (!iWin32NameIn(folder, existingName, from, fromFolder) || !iWin32NameIn(folder, newName, to, toFolder)) {
        return FALSE;
    }
    return MoveName(from, to, flags);
}

BOOL PlatformExchangeNamesAt(HANDLE folder, LPCWSTR firstName, LPCWSTR secondName)
{
    iWin32Name first;
    iWin32Name second;
    std::shared_ptr<iWin32FileObject> firstFolder;
    std::shared_ptr<iWin32FileObject> secondFolder;
    PlatformMappedPath firstPath;
    PlatformMappedPath secondPath;
    if (folder == nullptr) {
        if (!iWin32MapExisting(firstName, firstPath) || !iWin32MapExisting(secondName, secondPath)) {
            return FALSE;
        }
        first = {AT_FDCWD, firstPath.path};
        second = {AT_FDCWD, secondPath.path};
    } else if (!iWin32NameIn(folder, firstName, first, firstFolder) ||
               !iWin32NameIn(folder, secondName, second, secondFolder)) {
        return FALSE;
    }
    // Only the second name is compared with the armed fault, since it plays the part of a move's
    // target.
    if (FailedByFault(second)) {
        return FALSE;
    }
    iWin32NoteFileChange();
    // Swaps the two names atomically; both must exist. EINVAL is reported as not supported because
    // file systems without exchange answer with it.
    if (::renameat2(first.folder, first.name.c_str(), second.folder, second.name.c_str(), RENAME_EXCHANGE) != 0) {
        return iWin32Fail(errno == EINVAL ? ERROR_NOT_SUPPORTED : iWin32MissingCode(errno));
    }
    iWin32NoteRename();
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL PlatformFailRenameTo(LPCWSTR newPathName, DWORD error, int times)
{
    PlatformMappedPath mapped;
    if (!iWin32MapExisting(newPathName, mapped)) {
        return FALSE;
    }
    const size_t slash = mapped.path.find_last_of('/');
    // A path without a folder part or without a last name cannot be matched later, so it is
    // refused.
    if (slash == std::string::npos || slash + 1 == mapped.path.size()) {
        return iWin32Fail(ERROR_INVALID_NAME);
    }
    struct stat st;
    if (::stat(slash == 0 ? "/" : mapped.path.substr(0, slash).c_str(), &st) != 0) {
        return iWin32Fail(iWin32MissingCode(errno));
    }
    // For "/d/x" this arms the device and inode of "/d" with the name "x". The folder must exist
    // already, while the name need not.
    RenameFault().Arm(st.st_dev, st.st_ino, mapped.path.substr(slash + 1), error, times);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
