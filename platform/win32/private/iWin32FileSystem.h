#pragma once
// What the file, find and copy calls share: names relative to a folder, the
// status of a name with its Windows attributes and times, the DOS
// attributes kept in an extended attribute, and share modes held as locks.
#include <fcntl.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "win32/Win32Time.h"
#include "win32/Win32Types.h"

// The extended attribute that keeps hidden, system and archive (and a
// folder's read-only) as hex text.
extern const char* const iWin32DosAttributeName;

// A name the calls work on: relative to an open folder (the walks, which
// never look a path up again) or, for a path, the whole mapped Linux path
// (folder AT_FDCWD).
struct iWin32Name {
    int folder = AT_FDCWD;
    std::string name;

    // The last component.
    std::string Last() const;
};

// Every name in the open folder fd (with "." and ".."), read through the
// descriptor in large batches; 0 or a Win32 error.
DWORD iWin32ReadNames(int fd, std::vector<std::string>& names);
// The same without keeping them: each(name, length) for every name, from
// the batch it came in.
template <typename Each>
DWORD iWin32ForEachName(int fd, Each each);
// The same with each name's type as the folder gives it (DT_REG, DT_DIR,
// DT_LNK, ...; DT_UNKNOWN where the file system does not say):
// each(name, length, type).
template <typename Each>
DWORD iWin32ForEachEntry(int fd, Each each);

// The name in the open folder that a component missing as written stands
// for, as paths are resolved: the one name that differs from it only in
// case (missing when there is none; several are ERROR_CANT_RESOLVE_FILENAME).
// 0 or a Win32 error (the folder cannot be listed).
DWORD iWin32ResolveCaseIn(int folder, std::string& name, bool& missing);
// The same with the folder's names kept by the folder's handle object once
// a second name is missing in it (iWin32FolderNames), so that a folder being
// filled is not listed again for every new name.
class iWin32FileObject;
DWORD iWin32ResolveCaseInHeld(iWin32FileObject& folderObject, int folder, std::string& name, bool& missing);
// The names in the folder of name that equal its last component without
// regard to case (the component itself among them when it is there), as a
// listing finds them at that moment: for a name in an open folder from the
// names its handle object keeps (folderObject, watched from this first
// question on; listed where it is null or cannot be watched), for a path's
// last component in the path's folder (ERROR_PATH_NOT_FOUND when that
// folder is missing). 0 or a Win32 error.
DWORD iWin32CaselessNamesOf(iWin32FileObject* folderObject, const iWin32Name& name, std::vector<std::string>& found);
// Counts one name read by a listing for the letter case (PlatformCaseListedNames).
void iWin32CountListedName();

// The folder descriptor's path in /proc/self/fd (it stands for the open
// folder itself, whatever its name has become).
std::string iWin32DescriptorPath(int fd);

struct iWin32FileStatus {
    DWORD attributes = 0;
    FILETIME creation{};
    FILETIME lastAccess{};
    FILETIME lastWrite{};
    FILETIME change{};  // the status-change time: any change of the file, its attributes and streams included
    ULONGLONG size = 0;
    dev_t device = 0;
    ino_t inode = 0;
    nlink_t links = 0;
    mode_t mode = 0;
    bool isLink = false;
    bool isDirectory = false;  // a folder, or a link that leads to one
};

struct PlatformMappedPath;

// Examines the name a mapped path names: as written, and only when it is
// missing so, again once the letter case of its components was looked up
// (mapped then names what was found). 0 or the Win32 error.
DWORD iWin32ExamineMapped(PlatformMappedPath& mapped, iWin32FileStatus& status);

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

DWORD iWin32VolumeSerialOf(dev_t device);
// The information GetFileInformationByHandle answers for a status (a
// BY_HANDLE_FILE_INFORMATION).
template <typename Information>
void iWin32FillInformation(const iWin32FileStatus& status, Information& information)
{
    iWin32FillRecord(status, information);
    information.dwVolumeSerialNumber = iWin32VolumeSerialOf(status.device);
    information.nNumberOfLinks = static_cast<DWORD>(status.links);
    const ULONGLONG index = static_cast<ULONGLONG>(status.inode);
    information.nFileIndexHigh = static_cast<DWORD>(index >> 32);
    information.nFileIndexLow = static_cast<DWORD>(index);
}

// The status of a name (a link itself unless follow is set): one statx and,
// for what is not a link, one read of the DOS attribute (in the name's open
// folder where the kernel offers that, else through the folder's /proc
// entry); false with errno set when the name cannot be examined.
bool iWin32StatusOfName(const iWin32Name& name, bool follow, iWin32FileStatus& status);
bool iWin32StatusAt(int folder, const std::string& name, bool follow, iWin32FileStatus& status);
// The status of an open descriptor in two steps: what one statx of it gives
// (no attribute word yet; false with errno set), then the attribute word
// from the stored bits (-1 for none) and the last component of its file's
// name (for hidden).
bool iWin32ExamineDescriptor(int fd, iWin32FileStatus& status);
void iWin32ClassifyExamined(long stored, const std::string& name, iWin32FileStatus& status);
// The stored bits of an open descriptor (-1 for none); pathOnly tells an
// O_PATH descriptor, whose attribute is read through /proc/self/fd.
long iWin32StoredBitsOfDescriptor(int fd, bool pathOnly);
// The names of the extended attributes of an open descriptor, as flistxattr
// gives them (each ends with a zero byte); empty where there are none or the
// file system keeps none.
std::string iWin32AttributeNamesOf(int fd);
// The named streams of the file open at fd, their attribute names and
// values in name order, as one value: for a test whether any stream was
// written, added or removed between two looks (a value that cannot be read
// counts as such).
uint64_t iWin32NamedStreamsDigest(int fd);
// The stored bits of an open descriptor whose attribute names are known:
// the attribute is read only when they hold its name.
long iWin32StoredBitsListed(int fd, const std::string& names);

// Counts the changes this process made to files through the file calls
// (data, size, times, attributes, streams, names). What an open keeps of
// its file for later questions stays good only while the count stands.
void iWin32NoteFileChange();
unsigned long long iWin32FileChanges();
// A change of data, size or times only (a write through a handle, a cut,
// new times): counted as a change, but not among the changes that may move
// a file's extended attributes, which the kept attribute names follow.
void iWin32NoteDataChange();
// The changes counted so far that were not data changes.
unsigned long long iWin32AttributeChanges();
// Counts the names this process moved through the file calls, noted once
// each rename is done. A handle's name stays good only while the count
// stands (iWin32HandleName).
void iWin32NoteRename();
unsigned long long iWin32Renames();

// Stores hidden, system, archive and, for a folder, read-only; sets the
// permission bits for a file's read-only. A link keeps no attributes. The
// name is opened without following a link and changed through that
// descriptor. Answers 0 or a Win32 error.
DWORD iWin32SetAttributes(const iWin32Name& name, DWORD attributes);
// The same for the file open at fd (an O_PATH descriptor is changed
// through its /proc entry). Hidden is stored under a dot name too (which
// reports hidden anyway), so that it stays with the file when the file is
// renamed to a plain name: a restore sets the archived attributes on its
// dot-named temporary file.
DWORD iWin32SetAttributesOf(int fd, bool pathOnly, DWORD attributes);

// The volume serial number GetFileInformationByHandle answers for a device.
DWORD iWin32VolumeSerialOf(dev_t device);

// Removes the name (flags 0 or AT_REMOVEDIR, as unlinkat) only while it
// names the file that same(folder, name) accepts: the name is moved aside
// within its folder under a name of its own first, what was moved is
// examined and removed there, or else moved back, never over a file that
// took the name meanwhile (the moved one then stays under the aside name,
// which leftAside receives as seen from the name's folder). Answers 0,
// ERROR_FILE_INVALID when same() refused what it found (nothing removed), or
// the Win32 error of a move or of the removal (the file back under its name).
typedef bool (*iWin32SameFile)(int folder, const char* name, const void* context);
DWORD iWin32RemoveIfSame(const iWin32Name& name, int flags, iWin32SameFile same, const void* context,
                         std::string* leftAside);

FILETIME iWin32FileTimeOf(const struct timespec& time);
struct timespec iWin32TimespecOf(const FILETIME& time);

// Share modes, held as open file description locks far past any file's end
// so that they bind every handle of every process that uses the stand-in
// (see iWin32FileSystem.cpp for the layout). The usual open, reading while
// sharing only reading, costs one lock call.
enum iWin32ShareKind { iWin32ShareRead = 0, iWin32ShareWrite = 1, iWin32ShareDelete = 2 };
struct iWin32ShareRequest {
    bool access[3] = {false, false, false};
    bool denied[3] = {false, false, false};
};
// Whether the request holds a slot, which takes a descriptor of the file
// open for writing (one that writes, deletes or does not share reading).
bool iWin32ShareNeedsSlot(const iWin32ShareRequest& request);
// Checks the request against the other handles of the file and, when it
// fits, takes its locks: on readFd (a readable descriptor of the file) and,
// for a slot, on writeFd (one open for writing, or -1 when the process may
// not write the file: then later readers do not see this handle). Answers 0
// or ERROR_SHARING_VIOLATION. made: the open made the file (an exclusive
// create), so no other handle had it open before; its markers are taken
// without looking (another open that comes between the creation and the
// taking is a race like any two opens whose check comes before the
// other's taking).
DWORD iWin32ShareAcquire(int readFd, int writeFd, const iWin32ShareRequest& request, bool made = false);
// Whether any handle of the file denies that kind of access (fd is any
// descriptor of the file; the check does not see fd's own locks).
bool iWin32ShareDenied(int fd, iWin32ShareKind kind);

// Windows refuses these characters in names it creates.
bool iWin32IsValidNewName(const std::string& name);

// ---- templates -----------------------------------------------------------------------

DWORD iWin32ErrorOfErrno(int error);
long iWin32ReadEntries(int fd, char* buffer, size_t size);

template <typename Each>
DWORD iWin32ForEachName(int fd, Each each)
{
    return iWin32ForEachEntry(fd, [&each](const char* name, size_t length, unsigned char) { each(name, length); });
}

template <typename Each>
DWORD iWin32ForEachEntry(int fd, Each each)
{
    alignas(8) char buffer[32768];
    for (;;) {
        const long got = iWin32ReadEntries(fd, buffer, sizeof(buffer));
        if (got == 0) {
            return 0;
        }
        if (got < 0) {
            return iWin32ErrorOfErrno(static_cast<int>(-got));
        }
        for (long at = 0; at < got;) {
            // struct dirent64: inode (8), offset (8), record length (2), type (1), name.
            const char* name = buffer + at + 19;
            unsigned short length = 0;
            __builtin_memcpy(&length, buffer + at + 16, sizeof length);
            each(name, __builtin_strlen(name), static_cast<unsigned char>(buffer[at + 18]));
            at += length;
        }
    }
}
