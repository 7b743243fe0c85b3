#pragma once
// Files and folders: the Win32 file calls over POSIX. Paths are mapped as
// win32/Win32PathMap.h says. A file handle is a kernel object holding the
// descriptor; share modes hold between all handles of all processes that
// use this stand-in (open file description locks on bytes past any file's
// end), not against other Linux programs.
//
// Attributes: read-only is a file without write permission bits (a folder
// keeps it beside the others); hidden, system and archive live in the
// extended attribute "user.velmo.dosattrib" (hex text), which may also
// hold encrypted (0x4000: reported, never set here); a name starting
// with "." is hidden, always. Without that attribute a file reports archive
// and a folder nothing. A symbolic link reports FILE_ATTRIBUTE_REPARSE_POINT
// (and the folder bit when it leads to a folder) and is never followed by
// the calls that change or remove names. There are no 8.3 names.
//
// Times: creation time is the file's birth time where the file system
// records it (statx), else the earlier of its change and modification
// times; it cannot be set, and calls that would set it leave it alone.
// See docs/design.md, "Files and paths".
#include <cstddef>
#include <cstdio>

#include "win32/Win32Security.h"
#include "win32/Win32Time.h"
#include "win32/Win32Types.h"

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400
#define FILE_ATTRIBUTE_ENCRYPTED 0x00004000
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFF
#define IO_REPARSE_TAG_SYMLINK 0xA000000CL

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

#define DELETE 0x00010000L
#define FILE_READ_ATTRIBUTES 0x0080
#define FILE_WRITE_ATTRIBUTES 0x0100

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_FLAG_WRITE_THROUGH 0x80000000
#define FILE_FLAG_OVERLAPPED 0x40000000
#define FILE_FLAG_NO_BUFFERING 0x20000000
#define FILE_FLAG_RANDOM_ACCESS 0x10000000
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000
#define FILE_FLAG_POSIX_SEMANTICS 0x01000000
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER 0xFFFFFFFF
#define INVALID_FILE_SIZE 0xFFFFFFFF

#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_WRITE_THROUGH 0x00000008

// Positioned transfers: with a handle opened without FILE_FLAG_OVERLAPPED,
// ReadFile and WriteFile given one read or write at Offset/OffsetHigh and
// finish before they return, as on Windows.
struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
typedef OVERLAPPED* LPOVERLAPPED;

struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};
typedef BY_HANDLE_FILE_INFORMATION* LPBY_HANDLE_FILE_INFORMATION;

// The information classes of GetFileInformationByHandleEx: only
// FileBasicInfo is answered.
enum FILE_INFO_BY_HANDLE_CLASS { FileBasicInfo = 0 };
// Times in FILETIME units. ChangeTime is the file's status-change time: it
// moves with every change of the file, its data, attributes, named streams
// and names included, also one that leaves the last-write time as it was.
struct FILE_BASIC_INFO {
    LARGE_INTEGER CreationTime;
    LARGE_INTEGER LastAccessTime;
    LARGE_INTEGER LastWriteTime;
    LARGE_INTEGER ChangeTime;
    DWORD FileAttributes;
};

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard };
struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};

// Security attributes with a descriptor give the new file's or folder's
// permission bits (PlatformSecurityDescriptorMode); FILE_ATTRIBUTE_READONLY,
// _HIDDEN and _SYSTEM among the flags are given to a file it creates.
// Folders open only with FILE_FLAG_BACKUP_SEMANTICS. Opening a read-only
// file for writing or deleting fails with ERROR_ACCESS_DENIED, also for
// root. CREATE_ALWAYS and OPEN_ALWAYS on an existing file succeed with the
// last error ERROR_ALREADY_EXISTS. With FILE_FLAG_DELETE_ON_CLOSE the name
// is removed when the handle closes, as long as it still names that file.
// With FILE_FLAG_OPEN_REPARSE_POINT a symbolic link is opened itself (a
// handle that neither reads nor writes), not what it leads to; asking such
// a link for write access or truncation (CREATE_ALWAYS) fails with
// ERROR_CANT_RESOLVE_FILENAME, so a writer that names its file with this
// flag never writes through a link put there. A path that
// exists as written costs one look-up: the open itself.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
// A regular file answers what it holds up to the size asked for; one read
// that answers less has met its end.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod);
DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);
// FileBasicInfo into a FILE_BASIC_INFO of size bytes (at least its size);
// any other class fails with ERROR_INVALID_PARAMETER. Asked first through
// a handle that opened an existing regular file, it costs no second look at
// the file for its times.
BOOL GetFileInformationByHandleEx(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID information, DWORD size);
BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite);
// The creation time cannot be set: a given one is accepted and left alone.
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite);
// TRUE when the name a file or folder handle was opened by is a symbolic
// link that the open followed: GetFileInformationByHandle then describes
// what it leads to, while GetFileAttributesW of the name describes the
// link. FALSE otherwise (also for a link opened itself).
BOOL PlatformOpenedThroughLink(HANDLE file);
// What a handle has open, as its open found it (no system call): a regular
// file (also through a symbolic link), a folder, or something else: a link
// opened itself, or the FIFO, socket or device that a name of a Linux file
// system may hold where Windows keeps only files and folders. The open of
// such a name never waits for a FIFO's other end, but a read of a FIFO that
// another program holds open waits for that program: a caller that must
// read only data asks first.
enum PlatformOpenedKind { PlatformOpenedFile, PlatformOpenedFolder, PlatformOpenedOther };
PlatformOpenedKind PlatformKindOfOpened(HANDLE file);
// SetFileAttributes on the file or folder a handle has open (whatever has
// become of its name); a handle of a link itself changes nothing.
BOOL PlatformSetFileAttributesByHandle(HANDLE file, DWORD attributes);

// The attributes of the name itself (a symbolic link is not followed).
DWORD GetFileAttributesW(LPCWSTR fileName);
BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID information);
// Read-only, hidden, system and archive; other bits are ignored. Hidden
// cannot be taken from a name starting with "."; a symbolic link keeps no
// attributes (the call succeeds and changes nothing). Hidden or system on a
// file system without extended attributes fails with ERROR_NOT_SUPPORTED.
BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes);

// A folder fails with ERROR_ACCESS_DENIED, a read-only file too, and a file
// that another handle holds without FILE_SHARE_DELETE with
// ERROR_SHARING_VIOLATION. A symbolic link is removed as a link.
BOOL DeleteFileW(LPCWSTR fileName);
// ERROR_ALREADY_EXISTS when the name exists, ERROR_PATH_NOT_FOUND when the
// parent does not.
BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES security);
// Removes an empty folder; a symbolic link to a folder is removed as a link
// and its target is left alone. A read-only folder fails with
// ERROR_ACCESS_DENIED.
BOOL RemoveDirectoryW(LPCWSTR pathName);
// Tests: the next `times` removals of the folder at pathName (the folder
// itself, whatever path or open folder it is removed by) fail with the
// error and leave it in place; times 0 disarms. One folder at a time; false
// when the folder cannot be examined.
BOOL PlatformFailRemoveDirectory(LPCWSTR pathName, DWORD error, int times);
// Copies data, permission bits, the user extended attributes (the DOS
// attributes among them) and the access and modification times. The copy is
// written under a temporary name in the target folder, flushed to disk and
// renamed into place, so that a failed copy leaves no partial target and an
// existing target unchanged.
BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists);
// Whether the name (one component of length units) has the form of the
// temporary file CopyFileW writes a copy under: ".~velmo-copy-" and the six
// letters or digits mkstemp chooses. No system call, no allocation.
BOOL PlatformIsCopyTemporaryName(LPCWSTR name, size_t length);
BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags);

// Calls on a name in an open folder, for walks of whole trees. The folder
// handle is one CreateFileW or PlatformCreateFileAt opened with
// FILE_FLAG_BACKUP_SEMANTICS; the name is one component as a listing gives
// it, taken exactly as written (a separator, "." or ".." is
// ERROR_INVALID_NAME; a handle that is no folder ERROR_DIRECTORY). The name
// is looked up in that folder only, whatever has become of the folder's own
// path meanwhile, so a link swapped in for a folder on the way leads
// nowhere; the calls that change or remove names never follow a link. With
// a null folder handle each is the plain call on a path.
HANDLE PlatformCreateFileAt(HANDLE folder, LPCWSTR name, DWORD desiredAccess, DWORD shareMode,
                            LPSECURITY_ATTRIBUTES security, DWORD creationDisposition, DWORD flagsAndAttributes);
DWORD PlatformGetFileAttributesAt(HANDLE folder, LPCWSTR name);
BOOL PlatformSetFileAttributesAt(HANDLE folder, LPCWSTR name, DWORD attributes);
BOOL PlatformDeleteFileAt(HANDLE folder, LPCWSTR name);
// Removes a name as a rename over it would (MOVEFILE_REPLACE_EXISTING):
// the name goes, a link as a link, whatever the file's attributes or the
// handles open on it, in one unlink; a folder is refused with
// ERROR_ACCESS_DENIED. For a name that the caller itself moved out of the
// way of a rename, where a deletion's checks would cost more than the
// rename they stand for.
BOOL PlatformRemoveNameAt(HANDLE folder, LPCWSTR name);
BOOL PlatformRemoveDirectoryAt(HANDLE folder, LPCWSTR name);
// A file as a handle to it described it when a check read it, for the
// deletion of that very file: GetFileInformationByHandle's answer and the
// ChangeTime of GetFileInformationByHandleEx's FILE_BASIC_INFO (0: not
// compared).
struct PlatformExaminedFile {
    BY_HANDLE_FILE_INFORMATION information;
    LONGLONG changeTime;
};
// What the name (a link itself) holds now, as GetFileInformationByHandle
// and the ChangeTime of GetFileInformationByHandleEx's FILE_BASIC_INFO of a
// handle opened on it answer, without opening anything: a FIFO's writer is
// not woken, no device's driver called (one look at the name and one read
// of its attribute). A null folder takes name as a path, looked up as
// GetFileAttributesW looks one up. FALSE with the last error set.
BOOL PlatformExamineNameAt(HANDLE folder, LPCWSTR name, PlatformExaminedFile* examined);
// PlatformDeleteFileAt, but only while the name still names the file that
// expected describes: the same volume and file index and, unless expected
// describes a link itself (FILE_ATTRIBUTE_REPARSE_POINT), the same size and
// last-write time of what the name leads to. The name is moved aside within
// its folder under a name of its own, and what was moved is examined there
// and deleted or else moved back, never over a file that took the name
// meanwhile: that one stays, and the moved file stays under the name it was
// given, which setAside (at least MAX_PATH characters) receives when given
// (empty otherwise). That name tells the name the file came from and the
// process, so that what a process killed in the middle leaves is found and
// put back (PlatformPutBackSetAside). So a new version saved in the file's place at any
// moment (written under another name and renamed over it) is never deleted.
// With a companion, the file of the same folder that keeps the file's forks
// (its name, an AppleDouble "._" file; null when the check read no such
// file), both go, or nothing goes; a companion as the check examined it
// goes back only with its file (where another file took the file's name,
// it stays aside with it). companionExpected describes the
// companion as the check examined it, or is null when the check found none
// there: then any file under that name now is a fork saved since. A change
// time that is not 0 must still be the name's as it is looked at, before
// anything is done and again just before the name is moved aside (a move
// changes it; a change in between is not seen): a named stream written
// since, which leaves size and last-write time, keeps the file. A companion
// goes whatever its attributes, unless another handle keeps it from being
// deleted. Fails with ERROR_FILE_NOT_FOUND, doing nothing, when the file's
// name names nothing before it is moved, with ERROR_FILE_INVALID, deleting
// nothing, when either name names another file or one changed (a companion
// expected and missing at its move too: once the file was moved aside,
// nothing found missing is ever answered as "not found"), otherwise as
// PlatformDeleteFileAt;
// setAside receives the name a moved file was left under when it could not
// be put back (the file's before the companion's). companionInAnyCase: the
// check looked for the companion in every letter case and found it alone
// under its name, or none at all (the fork-file readers'
// beforeDeletion check); then a name that differs from the companion's only
// in letter case, in its folder once the file was moved aside, is a fork
// saved since too, and keeps both (ERROR_FILE_INVALID), as a file under the
// companion's own name does (one question to the folder's names, which are
// watched: PlatformCaselessNamesAt).
BOOL PlatformDeleteFileAtIfSame(HANDLE folder, LPCWSTR name, const PlatformExaminedFile& expected,
                                LPCWSTR companion = nullptr, const PlatformExaminedFile* companionExpected = nullptr,
                                LPWSTR setAside = nullptr, BOOL companionInAnyCase = FALSE);
// The same with the companion in a folder of its own, companionFolder (a
// folder handle, as PlatformOpenFolderBeneathAt opens the ".rsrc" folder
// that keeps a Helios volume's resource files beside the file): it is
// looked at, moved aside and deleted or put back there only, whatever
// becomes of that folder's name. A null companionFolder is the file's own
// folder (companion then a path when folder is null too).
BOOL PlatformDeleteFileAtIfSame(HANDLE folder, LPCWSTR name, const PlatformExaminedFile& expected,
                                HANDLE companionFolder, LPCWSTR companion,
                                const PlatformExaminedFile* companionExpected, LPWSTR setAside,
                                BOOL companionInAnyCase = FALSE);
// Tests: a hook that every deletion of a name "only while it is the same
// file" (PlatformDeleteFileAtIfSame, and the close of a handle opened with
// FILE_FLAG_DELETE_ON_CLOSE) calls with the name, when it has found the name
// and is about to move it aside (BeforeMove), once it moved the file's name
// aside (Moved, before a companion's), before it removes what it moved
// aside (Removing, once for each name, the file's first) and before it
// moves a name back (PuttingBack, once for each name), so that a test can
// put another file in its place, or end the process, at any of these
// moments; and every deletion (those above, PlatformDeleteFileAt and
// DeleteFileW) once it has looked at a name that holds a regular file and
// is about to open it to look for other handles on it (Opening: the file's
// name, then the companion's), so that a test can swap something else in
// between the look and the open. A null hook removes it.
enum class PlatformDeleteStep { BeforeMove, Moved, Removing, PuttingBack, Opening };
typedef void (*PlatformDeleteHook)(PlatformDeleteStep step, LPCWSTR name, void* context);
void PlatformSetDeleteHook(PlatformDeleteHook hook, void* context);

// What those deletions left moved aside when their process ended before it
// removed or moved back what it had moved (killed, the power cut). The
// entry's name tells the name it came from and the process that moved it
// (docs/design/files.md, "Files and paths"). States:
// - PutBack: it is back under its name;
// - NameTaken: its name, in some letter case, holds another file now: it
//   stays where it is;
// - Unknown: its name tells no name it came from (the older form of the
//   deletion's names, or a folder of its own that is none or cannot be
//   read): it stays;
// - Failed: it could not be moved back (error), or a folder below could not
//   be looked into (aside empty, folder the one not looked into);
// - WithItsFile: a fork file ("._NAME", or NAME in a ".rsrc" folder, whose
//   file NAME lies beside the folder) stays aside with its file: NAME's own
//   entry stays aside (error: why, ERROR_FILE_EXISTS for its name taken),
//   or, NAME being no longer aside, NAME in any letter case holds a file
//   that need not be its own (ERROR_FILE_EXISTS, or why that cannot be
//   told).
enum class PlatformSetAsideState { PutBack, NameTaken, Unknown, Failed, WithItsFile };
struct PlatformSetAside {
    // The folder it lies in, below the one swept: "" for that one, else
    // names joined by "\".
    LPCWSTR folder;
    // Its name there: in a folder made for it, that folder's name, "\" and
    // its own name.
    LPCWSTR aside;
    // The name it came from in the same folder ("" when Unknown).
    LPCWSTR name;
    PlatformSetAsideState state;
    DWORD error;  // Failed: why
    // PutBack: what the name holds just after the move, as the sweep looked
    // at it (not following a link): identity, size, last-write time and the
    // change time the move gave it. Zero otherwise.
    PlatformExaminedFile placed;
};
typedef void (*PlatformSetAsideReport)(const PlatformSetAside& found, void* context);
// Puts back, each under the name it came from, what those deletions of
// processes that have ended left moved aside in the open folder and every
// folder below it, never passing a link, and calls report for each entry
// found that is not a running process's (those are left alone: their
// deletions go on). An entry whose name is taken, or that tells none,
// stays; nothing is ever removed but the empty folder a deletion made
// for one name. A fork file goes back only with its file, never beside
// another file that took its file's name (else it stays: WithItsFile). Its
// file is told by the names alone: where an entry of NAME lies aside (of
// any process), the fork file follows it; where none does (its file was
// unlinked, or its deletion had put it back), it goes back only while
// NAME holds nothing, or when its entry has the form a deletion gives a
// fork file it is putting back with its file, once that file is back.
// Sweeps of one folder may run at once (two programs or two
// tasks purging one job): an entry is reported only by the sweep that put
// it back, and as staying only while it is still there (one whose name
// another sweep just gave back to it is not). A process counts as ended when the machine was started
// again since, or no process of its id runs, or the one that does started
// at another moment (its id came back), or it has ended and waits to be
// reaped; when /proc cannot tell, as running. Costs one listing of each
// folder; only the entries of the deletions' forms (PlatformIsSetAsideName)
// are looked at further: any other name, whatever it begins with, is a
// file or folder of the job (a folder is walked). Answers 0 or the Win32
// error of listing the folder itself.
DWORD PlatformPutBackSetAside(HANDLE folder, PlatformSetAsideReport report, void* context);
// Whether the name (one component of length units) has the form of those
// a deletion moves a name aside under, of the folder of its own it makes
// for a long name, or the older form ".~velmo-delete-<id>-<serial>" that
// tells no name (reported by the sweep as Unknown): it and what lies in it
// are no one's litter. Any other name, whatever it begins with, is not.
// No system call, no allocation.
BOOL PlatformIsSetAsideName(LPCWSTR name, size_t length);
// The change time (as FILE_BASIC_INFO's ChangeTime) that the file system of
// the open folder gives a change made now, on its own clock and in its own
// steps: a file or folder changed after the call has a change time not
// below it, whatever the clock of this machine says (a share another
// machine serves stamps changes with that machine's clock). Read from a
// file made for it without a name where the file system makes those (none
// stays), else from a folder of the deletions' own form made in the folder
// and removed at once (the sweep removes one that a process ending in
// between leaves). False with the last error set when neither can be made.
BOOL PlatformChangeTimeNow(HANDLE folder, LONGLONG* changeTime);
// Tests: with refuse set, PlatformChangeTimeNow makes no file without a
// name, as on a file system that makes none.
void PlatformRefuseUnnamedFiles(BOOL refuse);

// Opens a folder below root for the calls above without leaving root:
// below names it by its components (backslashes or slashes between them;
// empty for root itself), and each is opened inside the one before it,
// never through a symbolic link (openat with O_NOFOLLOW), starting from
// root, which is mapped as paths are and must be no link itself. So the
// handle holds the folder the path named at that moment, inside root, and
// the names given to the calls on it are looked up there and nowhere else,
// whatever becomes of the path; a folder on the way that may be passed but
// not listed still opens. A component missing as written is looked for
// without regard to case, as in paths. Fails with
// ERROR_CANT_RESOLVE_FILENAME when root or a component is a symbolic link,
// ERROR_INVALID_NAME for a "." or ".." component, ERROR_PATH_NOT_FOUND
// when one (or root) is missing or no folder, or as the mapping of root
// fails. The handle is a folder handle that shares
// everything and grants no data access.
HANDLE PlatformOpenFolderBeneath(LPCWSTR root, LPCWSTR below);
// The same walk from a folder handle (one PlatformOpenFolderBeneath or
// CreateFileW with FILE_FLAG_BACKUP_SEMANTICS opened) down below, which
// names one component or more. With create, a component missing in every
// letter case is made (as CreateDirectoryW makes it: its name checked, the
// security's permission bits given through the new folder's own
// descriptor) and then opened like the others, so a link swapped in for it
// meanwhile is refused too.
HANDLE PlatformOpenFolderBeneathAt(HANDLE folder, LPCWSTR below, BOOL create, LPSECURITY_ATTRIBUTES security);
// Whether a folder held open (held, one of the two calls above opened) is
// still the one a walk like theirs would open now: what name holds in the
// open folder parent, not following a link, or, with a null parent, what
// the path name leads to, itself no link (the folders on its way followed
// as paths are; name taken as written). One look-up; the held folder's
// identity is read when first asked for. FALSE with ERROR_FILE_INVALID when
// a link, another folder or no folder is there now, or the error of the
// look-up (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_BAD_NETPATH).
BOOL PlatformIsHeldFolderAt(HANDLE parent, LPCWSTR name, HANDLE held);
// Renames a name of an open folder to another name of the same folder, as
// MoveFileExW does with its paths (MOVEFILE_REPLACE_EXISTING replaces what
// the new name holds, a symbolic link as a link, atomically). Neither name
// is looked up anywhere but in that folder. A null folder takes both names
// as paths (MoveFileExW).
BOOL PlatformMoveFileAt(HANDLE folder, LPCWSTR existingName, LPCWSTR newName, DWORD flags);
// Swaps what two names of an open folder hold, atomically: each then holds
// what the other held (a symbolic link moves as a link, a folder as a
// folder). Linux's exchanging rename, which Windows lacks: a change that
// must keep a way back swaps, and swaps again to undo. Both names must be
// there (ERROR_FILE_NOT_FOUND); a file system that cannot swap answers
// ERROR_NOT_SUPPORTED. A null folder takes both names as paths.
BOOL PlatformExchangeNamesAt(HANDLE folder, LPCWSTR firstName, LPCWSTR secondName);
// Tests: the next `times` renames that give the name at newPathName a new
// entry (MoveFileExW, PlatformMoveFileAt, and PlatformExchangeNamesAt for
// its second name), by whatever path or open folder of that folder, fail
// with the error and change nothing; times 0 disarms. One name at a time;
// the folder must be there, the name need not.
BOOL PlatformFailRenameTo(LPCWSTR newPathName, DWORD error, int times);
// How name lies in an open folder, as paths find their last component:
// name itself when it is there as written, else the one name there that
// differs from it only in letter case (one listing of the folder). found
// (length wide characters with its NUL) receives it and kind what it is:
// FILE_ATTRIBUTE_DIRECTORY (a folder), FILE_ATTRIBUTE_REPARSE_POINT (a
// symbolic link, whatever it leads to) or FILE_ATTRIBUTE_NORMAL; one
// fstatat when the name is there as written. FALSE with
// ERROR_FILE_NOT_FOUND (found holding name as written) when there is no
// such name, ERROR_CANT_RESOLVE_FILENAME when several differ from it only
// in case, ERROR_INSUFFICIENT_BUFFER, or as the folder's listing fails.
BOOL PlatformFindNameAt(HANDLE folder, LPCWSTR name, LPWSTR found, DWORD length, LPDWORD kind);

// Linux additions for a file that must be a regular file, such as the file
// that keeps another file's forks beside it: what may lie at a name where
// Windows keeps only files and folders, and an open that never opens
// anything but a regular file.
enum PlatformEntryKind {
    PlatformEntryNone,      // nothing (a missing name, or a link that leads nowhere)
    PlatformEntryFile,      // a regular file
    PlatformEntryFolder,
    PlatformEntryFifo,
    PlatformEntrySocket,
    PlatformEntryDevice,    // a character or block device
    PlatformEntryLinkLoop,  // a symbolic link that cannot be resolved (to itself, or too deep)
};
struct PlatformFoundEntry {
    // What the name leads to, and whether the name is a symbolic link.
    PlatformEntryKind kind;
    BOOL link;
    // When the name cannot be reached because the folder that should hold
    // it is no folder (a Helios ".rsrc" that is a file, say): what that
    // folder's name leads to, and whether it is a link; PlatformEntryNone
    // otherwise.
    PlatformEntryKind folderKind;
    BOOL folderLink;
    // The name's last component as it lies on disk (another letter case of
    // a path's last component found as paths find it), or as given when
    // nothing lies there.
    WCHAR name[MAX_PATH];
};
// Opens the name for reading (GENERIC_READ, the share mode given,
// OPEN_EXISTING), as PlatformCreateFileAt would, but only when it is a
// regular file or a symbolic link to one; found receives what lies there.
// Nothing else is ever opened, also not through a link: the name, and then
// what a link leads to, is first opened as a path only (O_PATH: no driver of
// a device is called, no FIFO's other end woken) and examined, and a regular
// file is then opened through that very descriptor, so a name swapped
// between the look and the open opens nothing else. Fails with
// ERROR_ACCESS_DENIED for a folder, ERROR_CANT_ACCESS_FILE for a FIFO, a
// socket or a device, ERROR_CANT_RESOLVE_FILENAME for a link that cannot
// be resolved or, for a path, several names that differ from the last
// component only in letter case, ERROR_FILE_NOT_FOUND or
// ERROR_PATH_NOT_FOUND (folderKind saying whether the folder is no folder)
// when nothing lies there, otherwise as PlatformCreateFileAt. Costs two
// system calls more than that open for a regular file (the open through the
// descriptor and its close), the same for a missing one.
HANDLE PlatformOpenFileOnlyAt(HANDLE folder, LPCWSTR name, DWORD shareMode, PlatformFoundEntry* found);
// The names in the folder of name (a path's folder when folder is null, or
// the open folder) that equal its last component without regard to case,
// the component itself among them when it is there, as a listing finds
// them: into names (length wide characters), each followed by a NUL and the
// last by a second one. Answers their count, 0 with ERROR_FILE_NOT_FOUND
// for none, or 0 with the error of the folder's listing (or
// ERROR_INSUFFICIENT_BUFFER). An open folder's names are watched from the
// first question (iWin32FolderNames); a path's folder is listed each time,
// except while a PlatformMissingNameScope lives on the thread, which keeps
// the few folders asked about most recently watched.
DWORD PlatformCaselessNamesAt(HANDLE folder, LPCWSTR name, LPWSTR names, DWORD length);
// Whether the names of the open folder are watched now (from a question
// above, or about a name missing as written): a question about its names
// then costs one read of its change notices and no look-up of a name. No
// system call; FALSE for a null handle or one that is no folder's.
BOOL PlatformFolderNamesWatched(HANDLE folder);

// Text only, as on Windows: see PlatformFullPathText. Answers the length
// without the NUL, or the size needed with it when the buffer is too small.
DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart);
// No 8.3 names exist: both answer the path as given once it is found.
DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD bufferLength);
DWORD GetShortPathNameW(LPCWSTR longPath, LPWSTR shortPath, DWORD bufferLength);
// The current folder in Windows form ("\home\user"); a relative path whose
// current folder is gone names nothing (ERROR_PATH_NOT_FOUND).
DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer);
BOOL SetCurrentDirectoryW(LPCWSTR pathName);

// The C run time's wide open: the path is mapped, the mode's characters are
// those of fopen (",ccs=..." is ignored). Failures set errno.
FILE* _wfopen(const wchar_t* fileName, const wchar_t* mode);
