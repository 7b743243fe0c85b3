/*
 * Carries the state behind file and folder handles: duplicating them, deleting on close, following
 * a file's name through renames, and answering questions from what the open already learnt. Kept
 * names and statuses are checked against process-wide change counters and count as out of date
 * once the counter has moved. The helpers at the end turn handles and paths into descriptors and
 * names, and report failure through the last error.
 */
#include "private/iWin32FileObject.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cwchar>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "win32/Win32CodePage.h"
#include "win32/Win32PathMap.h"
#include "win32/Win32Process.h"
#include "win32/Win32Security.h"

namespace {

// Device and inode together identify a file. Links are not followed, so a symbolic link put in the
// file's place counts as another file even when it leads to this one.
bool IsOwnFile(int folder, const char* name, const void* context)
{
    const auto& own = *static_cast<const struct stat*>(context);
    struct stat named;
    return ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && own.st_dev == named.st_dev &&
           own.st_ino == named.st_ino;
}

// The length of a name that is one plain name: neither empty nor "." or
// "..", without a separator; 0 for any other. A loop of its own: wcspbrk
// looks for each letter through wcschr, about 40 instructions a letter,
// and every name taken in a folder comes here.
size_t PlainNameLength(const wchar_t* name)
{
    // Only the exact names "." and ".." are refused here; "..." and ".profile" go on to the loop.
    if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) {
        return 0;
    }
    size_t length = 0;
    for (; name[length] != L'\0'; ++length) {
        if (name[length] == L'\\' || name[length] == L'/') {
            return 0;
        }
    }
    return length;
}

}  // namespace

iWin32FileObject::~iWin32FileObject()
{
    if (!deleteOnClose || !parent.IsOpen()) {
        return;
    }
    // The name goes only while it still names the file of this handle: a
    // file put in its place meanwhile, before the look or after it, stays.
    struct stat own;
    if (::fstat(fd.Get(), &own) != 0 || !IsOwnFile(parent.Get(), entry.c_str(), &own)) {
        return;
    }
    iWin32RemoveIfSame({parent.Get(), entry}, directory ? AT_REMOVEDIR : 0, IsOwnFile, &own, nullptr);
}

std::shared_ptr<PlatformKernelObject> iWin32FileObject::Duplicate(DWORD access, bool sameAccess)
{
    if (deleteOnClose) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto copy = std::make_shared<iWin32FileObject>();
    // If one descriptor cannot be duplicated, those already made are closed when copy goes. The
    // statuses and folder names kept for look-ups are not carried over, so the copy learns its
    // own.
    for (auto [from, to] : {std::pair{&fd, &copy->fd}, std::pair{&readLockFd, &copy->readLockFd},
                            std::pair{&writeLockFd, &copy->writeLockFd}}) {
        if (from->IsOpen()) {
            to->Reset(::fcntl(from->Get(), F_DUPFD_CLOEXEC, 0));
            if (!to->IsOpen()) {
                SetLastError(Win32ErrorFromErrno(errno));
                return nullptr;
            }
        }
    }
    copy->name.CopyFrom(name);
    copy->directory = directory;
    copy->regular = regular;
    copy->pathOnly = pathOnly;
    copy->throughLink = throughLink;
    copy->overlapped = overlapped;
    // Access can only shrink: a read-only handle asked for GENERIC_READ and GENERIC_WRITE gives a
    // copy that reads and cannot write, without an error.
    copy->canRead = canRead && (sameAccess || (access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) != 0);
    copy->canWrite =
        canWrite && (sameAccess || (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0);
    return copy;
}

void iWin32HandleName::Set(std::string last, unsigned long long renames, bool follows)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_last = std::move(last);
    m_renames = renames;
    m_follows = follows;
}

void iWin32HandleName::CopyFrom(iWin32HandleName& other)
{
    // Takes both locks, so other must not be this object. The target is a copy no other thread
    // knows yet, so the order cannot deadlock.
    std::lock_guard<std::mutex> otherGuard(other.m_lock);
    std::lock_guard<std::mutex> guard(m_lock);
    m_last = other.m_last;
    m_renames = other.m_renames;
    m_follows = other.m_follows;
}

// Runs with m_lock held, taken by With.
void iWin32HandleName::Follow(int fd)
{
    const unsigned long long renames = iWin32Renames();
    if (renames == m_renames || !m_follows) {
        return;
    }
    // Stores the count read before the look, so that a rename made meanwhile is noticed next time.
    // It is stored even when the look fails, which saves repeating it until the next rename.
    m_renames = renames;
    char path[PATH_MAX];
    const ssize_t length = ::readlink(iWin32DescriptorPath(fd).c_str(), path, sizeof path);
    // readlink cuts a long path without saying so, hence a result that fills the buffer counts as
    // one that does not fit.
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof path) || path[0] != '/') {
        // No path to the file (a pipe, a socket) or none that fits: the
        // name stays.
        return;
    }
    const std::string_view now(path, static_cast<size_t>(length));
    // A file whose last name went is shown with that name and this mark; it
    // keeps the name the handle knew (the deletion may have moved it aside).
    constexpr std::string_view kDeleted = " (deleted)";
    if (now.size() > kDeleted.size() && now.substr(now.size() - kDeleted.size()) == kDeleted) {
        return;
    }
    m_last.assign(now.substr(now.find_last_of('/') + 1));
}

void iWin32OpenStatus::Keep(const iWin32FileStatus& status, unsigned long long changes)
{
    m_status = status;
    m_changes = changes;
    m_uses.store(Information | Backup | Basic, std::memory_order_relaxed);
}

bool iWin32OpenStatus::Take(Use use, iWin32FileStatus& status)
{
    // Clears the bit of this use and tests its old value in one step, so only one caller gets it.
    // From 7, taking Backup (2) leaves 5, and a second try finds the bit gone. The bit is used up
    // even when the status is out of date.
    if ((m_uses.fetch_and(~static_cast<unsigned>(use), std::memory_order_relaxed) & use) == 0 ||
        iWin32FileChanges() != m_changes) {
        return false;
    }
    status = m_status;
    return true;
}

void iWin32OpenStatus::KeepNames(const std::string& names, unsigned long long changes)
{
    std::lock_guard<std::mutex> guard(m_namesLock);
    m_names = names;
    m_namesChanges = changes;
    m_namesKept = true;
}

bool iWin32OpenStatus::TakeNames(std::string& names)
{
    std::lock_guard<std::mutex> guard(m_namesLock);
    // The exchange marks the names as taken first, so names that are out of date are given up as
    // well.
    if (!std::exchange(m_namesKept, false) || iWin32AttributeChanges() != m_namesChanges) {
        return false;
    }
    names = std::move(m_names);
    return true;
}

bool iWin32OpenStatus::PeekNames(std::string& names)
{
    std::lock_guard<std::mutex> guard(m_namesLock);
    if (!m_namesKept || iWin32AttributeChanges() != m_namesChanges) {
        return false;
    }
    names = m_names;
    return true;
}

BOOL iWin32Fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

HANDLE iWin32FailHandle(DWORD code)
{
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
}

DWORD iWin32MissingCode(int error) { return error == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(error); }

bool iWin32IsMissing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

bool iWin32MapExisting(LPCWSTR path, PlatformMappedPath& mapped)
{
    DWORD status = PlatformMapPath(path, mapped);
    if (status != ERROR_SUCCESS) {
        return iWin32Fail(status);
    }
    if (mapped.parentMissing) {
        return iWin32Fail(ERROR_PATH_NOT_FOUND);
    }
    return true;
}

DWORD iWin32RootLookCode(PlatformMappedPath& mapped, int error)
{
    const DWORD missing = iWin32MissingCode(error);
    // Only a missing root needs the further look; any other error is already the answer.
    if (!iWin32IsMissing(missing)) {
        return missing;
    }
    const DWORD code = PlatformResolvePathCase(mapped);
    return code != ERROR_SUCCESS ? code : missing;
}

template <>
std::shared_ptr<iWin32FileObject> PlatformReferenceHandleAs<iWin32FileObject>(HANDLE handle)
{
    std::shared_ptr<PlatformKernelObject> object = PlatformReferenceHandle(handle);
    // An exact type match allows the cheap static cast; objects of derived classes take the slower
    // dynamic cast below.
    if (object && typeid(*object) == typeid(iWin32FileObject)) {
        return std::static_pointer_cast<iWin32FileObject>(std::move(object));
    }
    std::shared_ptr<iWin32FileObject> file = std::dynamic_pointer_cast<iWin32FileObject>(std::move(object));
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return file;
}

// The descriptor stays owned by its handle, so the caller must not close it. For a file handle it
// is good only while object is held; for a standard handle object is left untouched.
int iWin32DescriptorOf(HANDLE handle, std::shared_ptr<iWin32FileObject>& object)
{
    int standard = PlatformStdHandleDescriptor(handle);
    if (standard >= 0) {
        return standard;
    }
    object = PlatformReferenceHandleAs<iWin32FileObject>(handle);
    return object ? object->fd.Get() : -1;
}

bool iWin32NameIn(HANDLE folder, LPCWSTR name, iWin32Name& out, std::shared_ptr<iWin32FileObject>& folderObject)
{
    folderObject = PlatformReferenceHandleAs<iWin32FileObject>(folder);
    if (!folderObject) {
        return false;
    }
    if (!folderObject->directory) {
        return iWin32Fail(ERROR_DIRECTORY);
    }
    if (name == nullptr) {
        return iWin32Fail(ERROR_INVALID_PARAMETER);
    }
    const size_t length = PlainNameLength(name);
    if (length == 0) {
        return iWin32Fail(ERROR_INVALID_NAME);
    }
    // Borrowed from folderObject, so out may be used only as long as the caller keeps that
    // reference.
    out.folder = folderObject->fd.Get();
    out.name.clear();
    // A lower bound only, since a letter outside ASCII takes more than one byte in UTF-8.
    out.name.reserve(length);
    PlatformAppendUtf8(out.name, name, length);
    return true;
}
