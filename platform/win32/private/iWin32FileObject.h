#pragma once
// What the file calls share: the kernel object behind a file or folder
// handle, the one way those calls fail, and the names the calls relative to
// a folder handle take.
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "private/iWin32Descriptor.h"
#include "private/iWin32FileSystem.h"
#include "private/iWin32FolderNames.h"
#include "win32/Win32Error.h"
#include "win32/Win32Handle.h"

// What the open of an existing regular file learnt of it with its one
// statx, kept so that the first question of each kind through the handle
// (its information or size, its basic information with the change time;
// the backup read's start) costs no second one.
// It answers as at the open, and only while nothing was read or written
// through the handle (a read may change the access time) and this process
// changed no file through the file calls since (iWin32FileChanges). The
// names of the file's extended attributes, once read, are kept for the
// backup read's list of named streams while this process made no change
// that may move attributes (iWin32AttributeChanges): writes of data, cuts
// and new times, its own reads among them, leave them good.
class iWin32OpenStatus {
public:
    enum Use : unsigned { Information = 1, Backup = 2, Basic = 4 };

    // changes: iWin32FileChanges() read before the status was.
    void Keep(const iWin32FileStatus& status, unsigned long long changes);
    // The kept status for one use, once; false when it is not kept, was
    // taken for that use, was dropped or is out of date.
    bool Take(Use use, iWin32FileStatus& status);
    // Something was read or written through the handle.
    void Drop()
    {
        if (m_uses.load(std::memory_order_relaxed) != 0) {
            m_uses.store(0, std::memory_order_relaxed);
        }
    }
    // changes: iWin32AttributeChanges() read before the names were.
    void KeepNames(const std::string& names, unsigned long long changes);
    // The kept attribute names, once, while still up to date.
    bool TakeNames(std::string& names);
    // A copy of them, while still up to date, leaving them kept.
    bool PeekNames(std::string& names);

private:
    iWin32FileStatus m_status;
    unsigned long long m_changes = 0;
    std::atomic<unsigned> m_uses{0};
    std::mutex m_namesLock;
    std::string m_names;
    unsigned long long m_namesChanges = 0;
    bool m_namesKept = false;
};

// The last component of the name of a handle's file, for what depends on
// it (a name starting with "." is hidden). As on Windows, where a handle's
// information follows its file and not a name, it follows the renames this
// process makes through the file calls: while none was made since it was
// last learnt, it is the name kept (no system call); after one, the
// descriptor's /proc entry tells where the file is now (one readlink). A
// rename by another program is not seen; a deleted file keeps the name
// the handle knew, and a handle opened through a symbolic link the link's.
class iWin32HandleName {
public:
    // last: of the name the handle was opened by; renames: iWin32Renames()
    // read before that open; follows: false for a name that is a link
    // the open followed.
    void Set(std::string last, unsigned long long renames, bool follows);
    void CopyFrom(iWin32HandleName& other);
    // Calls use with the last component of the name of the file open at fd
    // now (a const std::string&) and answers what it answers.
    template <typename Use>
    decltype(auto) With(int fd, Use&& use)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Follow(fd);
        return use(static_cast<const std::string&>(m_last));
    }

private:
    void Follow(int fd);

    std::mutex m_lock;
    std::string m_last;
    unsigned long long m_renames = 0;
    bool m_follows = false;
};

// A file, folder or device opened by CreateFileW or PlatformCreateFileAt.
class iWin32FileObject : public PlatformKernelObject {
public:
    // With delete on close, removes the name the handle was opened by, as
    // long as it still names this file.
    ~iWin32FileObject() override;
    // DuplicateHandle: another handle of the same open file (its
    // descriptors duplicated, so the share modes stay held until the last
    // handle closes), with the access asked for within this one's. A
    // handle that deletes on close is not duplicated (ERROR_NOT_SUPPORTED).
    std::shared_ptr<PlatformKernelObject> Duplicate(DWORD access, bool sameAccess) override;

    iWin32Descriptor fd;
    // Further descriptors of the file for share-mode locks, where fd cannot
    // carry them: one open for reading, one open for writing.
    iWin32Descriptor readLockFd;
    iWin32Descriptor writeLockFd;
    iWin32HandleName name;    // the last component of its file's name (hidden)
    iWin32Descriptor parent;  // with delete on close: the folder that holds the name
    std::string entry;        // with delete on close: the name in that folder
    bool directory = false;
    bool regular = false;
    bool pathOnly = false;     // an O_PATH descriptor: nothing may be read or written through it
    bool throughLink = false;  // opened through a symbolic link at its name (the file it leads to)
    bool deleteOnClose = false;
    bool canRead = false;
    bool canWrite = false;
    bool overlapped = false;  // FILE_FLAG_OVERLAPPED: transfers answer through their OVERLAPPED record
    // FILE_FLAG_SEQUENTIAL_SCAN: the whole file will be read (a backup
    // read), so its information question reads the attribute names, which
    // the stream list then takes.
    bool sequential = false;
    iWin32OpenStatus kept;
    // A folder's names kept for look-ups of names missing as written
    // (iWin32ResolveCaseInHeld), under namesLock.
    std::mutex namesLock;
    std::unique_ptr<iWin32FolderNames> names;
    unsigned namesMissed = 0;
    bool namesGivenUp = false;
    // A folder's identity, read when first asked for
    // (PlatformIsHeldFolderAt), under namesLock.
    bool identityKnown = false;
    dev_t device = 0;
    ino_t inode = 0;
};

// The file object of a handle, as for any kind: an object of this very
// class (every file's) without a search of its classes, several times a
// file a task reads or writes.
template <>
std::shared_ptr<iWin32FileObject> PlatformReferenceHandleAs<iWin32FileObject>(HANDLE handle);

// Sets the last error and answers FALSE, or INVALID_HANDLE_VALUE.
BOOL iWin32Fail(DWORD code);
HANDLE iWin32FailHandle(DWORD code);
// The code for a name that could not be found or examined: a missing folder
// on the way (ENOTDIR) is ERROR_PATH_NOT_FOUND, the rest as errno says.
DWORD iWin32MissingCode(int error);
bool iWin32IsMissing(DWORD code);

struct PlatformMappedPath;
// Maps a path for a call on an existing name (PlatformMapPath); false with
// the last error set, ERROR_PATH_NOT_FOUND when a folder on the way is missing.
bool iWin32MapExisting(LPCWSTR path, PlatformMappedPath& mapped);
// The code for a root (mapped.isRoot, which PlatformMapPath does not look
// at) that a call could not look at (errno's error): a share's root that is
// missing is a share that is down, ERROR_BAD_NETPATH as every other path on
// it answers (PlatformResolvePathCase); else as iWin32MissingCode.
DWORD iWin32RootLookCode(PlatformMappedPath& mapped, int error);

// The descriptor behind a file handle or a standard handle, or -1 with
// ERROR_INVALID_HANDLE; object keeps a file handle's object alive meanwhile.
int iWin32DescriptorOf(HANDLE handle, std::shared_ptr<iWin32FileObject>& object);

// The name a call relative to a folder handle works on. name must be one
// component as listed (no separator, not "." or ".."); false with the last
// error set otherwise or when folder is no open folder. folderObject keeps
// the folder open meanwhile.
bool iWin32NameIn(HANDLE folder, LPCWSTR name, iWin32Name& out, std::shared_ptr<iWin32FileObject>& folderObject);
