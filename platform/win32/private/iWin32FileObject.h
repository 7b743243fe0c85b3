#pragma once
// What the file calls share: the kernel object behind a file or folder
// handle, the one way those calls fail, and the names the calls relative to
// a folder handle take.
#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>

#include "private/iWin32Descriptor.h"
#include "private/iWin32FileSystem.h"
#include "private/iWin32FolderNames.h"
#include "win32/Win32Error.h"
#include "win32/Win32Handle.h"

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
    std::string name;         // the last component of the name it was opened by (hidden, messages)
    iWin32Descriptor parent;  // with delete on close: the folder that holds the name
    std::string entry;        // with delete on close: the name in that folder
    bool directory = false;
    bool regular = false;
    bool pathOnly = false;  // an O_PATH descriptor: nothing may be read or written through it
    bool throughLink = false;  // opened through a symbolic link at its name (the file it leads to)
    bool deleteOnClose = false;
    bool canRead = false;
    bool canWrite = false;
    bool overlapped = false;  // FILE_FLAG_OVERLAPPED: transfers answer through their OVERLAPPED record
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

// The descriptor behind a file handle or a standard handle, or -1 with
// ERROR_INVALID_HANDLE; object keeps a file handle's object alive meanwhile.
int iWin32DescriptorOf(HANDLE handle, std::shared_ptr<iWin32FileObject>& object);

// The name a call relative to a folder handle works on. name must be one
// component as listed (no separator, not "." or ".."); false with the last
// error set otherwise or when folder is no open folder. folderObject keeps
// the folder open meanwhile.
bool iWin32NameIn(HANDLE folder, LPCWSTR name, iWin32Name& out, std::shared_ptr<iWin32FileObject>& folderObject);
