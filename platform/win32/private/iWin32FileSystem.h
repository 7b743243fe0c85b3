#pragma once
// What the file, find and copy calls share: the status of a name with its
// Windows attributes and times, the DOS attributes kept in an extended
// attribute, and share modes held as locks.
#include <sys/types.h>

#include <string>

#include "win32/Win32Time.h"
#include "win32/Win32Types.h"

// The extended attribute that keeps hidden, system and archive (and a
// folder's read-only) as hex text.
extern const char* const iWin32DosAttributeName;

struct iWin32FileStatus {
    DWORD attributes = 0;
    FILETIME creation{};
    FILETIME lastAccess{};
    FILETIME lastWrite{};
    ULONGLONG size = 0;
    dev_t device = 0;
    ino_t inode = 0;
    nlink_t links = 0;
    mode_t mode = 0;
    bool isLink = false;
    bool isDirectory = false;  // a folder, or a link that leads to one
};

// Fills the members that the attribute, information and find records share
// (a folder has size 0).
template <typename Record>
void iWin32FillRecord(const iWin32FileStatus& status, Record& record)
{
    record.dwFileAttributes = status.attributes;
    record.ftCreationTime = status.creation;
    record.ftLastAccessTime = status.lastAccess;
    record.ftLastWriteTime = status.lastWrite;
    ULONGLONG size = status.isDirectory ? 0 : status.size;
    record.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    record.nFileSizeLow = static_cast<DWORD>(size);
}

// The status of a path (a link itself unless follow is set); false with
// errno set when the name cannot be examined.
bool iWin32StatusOfPath(const std::string& path, bool follow, iWin32FileStatus& status);
// The status of an open descriptor, whose name (for hidden and the
// attributes of an O_PATH descriptor) is path.
bool iWin32StatusOfDescriptor(int fd, const std::string& path, iWin32FileStatus& status);

// Stores hidden, system, archive and, for a folder, read-only; sets the
// permission bits for a file's read-only. Answers 0 or a Win32 error.
DWORD iWin32SetAttributes(const std::string& path, DWORD attributes);

FILETIME iWin32FileTimeOf(const struct timespec& time);
struct timespec iWin32TimespecOf(const FILETIME& time);

// Share modes. Each open handle of a file holds shared locks on marker bytes
// far past any file's end: one per kind of access it has and one per kind
// it does not share. A new open conflicts with what the others hold.
enum iWin32ShareKind { iWin32ShareRead = 0, iWin32ShareWrite = 1, iWin32ShareDelete = 2 };
struct iWin32ShareRequest {
    bool access[3] = {false, false, false};
    bool denied[3] = {false, false, false};
};
// Checks the request against the other handles of the file and, when it
// fits, takes its locks on lockFd (a readable descriptor of the file).
// Answers 0 or ERROR_SHARING_VIOLATION.
DWORD iWin32ShareAcquire(int lockFd, const iWin32ShareRequest& request);
// Whether any handle of the file denies that kind of access (fd is any
// descriptor of the file; the check does not see fd's own locks).
bool iWin32ShareDenied(int fd, iWin32ShareKind kind);

// Windows refuses these characters in names it creates.
bool iWin32IsValidNewName(const std::string& path);
