// The calls on names: attributes, deleting files, making and removing
// folders, by path or relative to an open folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "private/iWin32Descriptor.h"
#include "private/iWin32ArmedFault.h"
#include "private/iWin32FileObject.h"
#include "private/iWin32SetAside.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32File.h"
#include "win32/Win32PathMap.h"
#include "win32/Win32Process.h"

namespace {

bool IsMissingErrno(int error) { return error == ENOENT || error == ENOTDIR; }

bool ReadOnlyFile(const struct stat& st) { return !S_ISDIR(st.st_mode) && (st.st_mode & 0222) == 0; }

// The test hook of the deletions (PlatformSetDeleteHook).
struct DeleteHookState {
    std::mutex mutex;
    std::atomic<bool> armed{false};
    PlatformDeleteHook hook = nullptr;
    void* context = nullptr;
};

DeleteHookState& DeleteHook()
{
    static DeleteHookState state;
    return state;
}

void RunDeleteHook(PlatformDeleteStep step, const iWin32Name& name)
{
    DeleteHookState& state = DeleteHook();
    if (!state.armed.load(std::memory_order_relaxed)) {
        return;
    }
    PlatformDeleteHook hook = nullptr;
    void* context = nullptr;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        hook = state.hook;
        context = state.context;
    }
    if (hook != nullptr) {
        hook(step, PlatformUtf8ToWide(name.Last()).c_str(), context);
    }
}

// What a name holds (not following a link), looked at through a
// descriptor of the name itself as a path only (O_PATH: no device's driver
// is called, no FIFO's writer woken), so that a deletion that then opens it
// to look for other handles opens the very file looked at.
struct NameLook {
    struct stat st {};
    iWin32Descriptor path;
};

// 0, or the errno of the look.
int LookAtName(const iWin32Name& name, NameLook& look)
{
    look.path.Reset(::openat(name.folder, name.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!look.path.IsOpen()) {
        return errno;
    }
    return ::fstat(look.path.Get(), &look.st) == 0 ? 0 : errno;
}

// Whether another handle keeps the regular file that look found from being
// deleted. That file is opened through the look's descriptor
// (/proc/self/fd/N), never by its name again: a FIFO or a device renamed
// into the name since is not opened. With probe the open descriptor is left
// there, for the caller to close once it moved the name (so that the close
// is not one of the name's).
bool DeletionDenied(const iWin32Name& name, NameLook& look, iWin32Descriptor* probe = nullptr)
{
    RunDeleteHook(PlatformDeleteStep::Opening, name);
    iWin32Descriptor fd(
        ::open(iWin32DescriptorPath(look.path.Get()).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    look.path.Reset();
    const bool denied = fd.IsOpen() && iWin32ShareDenied(fd.Get(), iWin32ShareDelete);
    if (probe != nullptr) {
        *probe = std::move(fd);
    }
    return denied;
}

// The checks of DeleteName on what the name holds, as look found it: 0, or
// the error a deletion of it meets.
DWORD DeletionRefusal(const iWin32Name& name, NameLook& look, iWin32Descriptor* probe = nullptr)
{
    const struct stat& st = look.st;
    if (S_ISLNK(st.st_mode)) {
        return ERROR_SUCCESS;
    }
    if (S_ISDIR(st.st_mode) || ReadOnlyFile(st)) {
        return ERROR_ACCESS_DENIED;
    }
    // Only a regular file is opened to look for other handles: a FIFO,
    // socket or device is not (a device's open has effects of its own; a
    // FIFO's would wake its writer).
    return S_ISREG(st.st_mode) && DeletionDenied(name, look, probe) ? ERROR_SHARING_VIOLATION : ERROR_SUCCESS;
}

// The same on what the name holds now.
DWORD DeletionRefusal(const iWin32Name& name)
{
    NameLook look;
    if (const int error = LookAtName(name, look); error != 0) {
        return iWin32MissingCode(error);
    }
    return DeletionRefusal(name, look);
}

BOOL DeleteName(const iWin32Name& name)
{
    if (const DWORD refused = DeletionRefusal(name); refused != ERROR_SUCCESS) {
        return iWin32Fail(refused);
    }
    // The name is removed, never what a link leads to.
    iWin32NoteFileChange();
    if (::unlinkat(name.folder, name.name.c_str(), 0) != 0) {
        return iWin32Fail(iWin32MissingCode(errno));
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

bool DescribesLink(const BY_HANDLE_FILE_INFORMATION& expected)
{
    return (expected.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Whether st (of a link itself when expected describes one, else of what
// the name leads to) is the file that expected describes; with withChange
// its change time too, where expected holds one.
bool Describes(const struct stat& st, const PlatformExaminedFile& examined, bool withChange)
{
    const BY_HANDLE_FILE_INFORMATION& expected = examined.information;
    const bool link = DescribesLink(expected);
    if (link != S_ISLNK(st.st_mode)) {
        return false;
    }
    const ULONGLONG index = static_cast<ULONGLONG>(st.st_ino);
    if (iWin32VolumeSerialOf(st.st_dev) != expected.dwVolumeSerialNumber ||
        static_cast<DWORD>(index >> 32) != expected.nFileIndexHigh ||
        static_cast<DWORD>(index) != expected.nFileIndexLow) {
        return false;
    }
    if (withChange && examined.changeTime != 0 &&
        static_cast<LONGLONG>(PlatformFileTimeValue(iWin32FileTimeOf(st.st_ctim))) != examined.changeTime) {
        return false;
    }
    if (link) {
        return true;
    }
    const ULONGLONG size = S_ISDIR(st.st_mode) ? 0 : static_cast<ULONGLONG>(st.st_size);
    const FILETIME written = iWin32FileTimeOf(st.st_mtim);
    return size == ((static_cast<ULONGLONG>(expected.nFileSizeHigh) << 32) | expected.nFileSizeLow) &&
           written.dwLowDateTime == expected.ftLastWriteTime.dwLowDateTime &&
           written.dwHighDateTime == expected.ftLastWriteTime.dwHighDateTime;
}

// What a guarded deletion finds under a name: 0 when it holds the examined
// file (a link in its place is followed, unless a link was examined),
// ERROR_FILE_INVALID when it holds another file or the file changed, else
// the look's error. st receives what the name itself holds.
// With look, the look is LookAtName's, kept for an open of what it found.
DWORD LookAt(const iWin32Name& name, const PlatformExaminedFile& expected, bool withChange, struct stat& st,
             NameLook* look = nullptr)
{
    if (look != nullptr) {
        if (const int error = LookAtName(name, *look); error != 0) {
            return iWin32MissingCode(error);
        }
        st = look->st;
    } else if (::fstatat(name.folder, name.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return iWin32MissingCode(errno);
    }
    if (!S_ISLNK(st.st_mode) || DescribesLink(expected.information)) {
        return Describes(st, expected, withChange) ? ERROR_SUCCESS : ERROR_FILE_INVALID;
    }
    struct stat target;
    return ::fstatat(name.folder, name.name.c_str(), &target, 0) == 0 && Describes(target, expected, withChange)
               ? ERROR_SUCCESS
               : ERROR_FILE_INVALID;
}

BOOL RemoveLinkName(const iWin32Name& name, const iWin32FileStatus& status)
{
    struct stat target;
    bool dangling = ::fstatat(name.folder, name.name.c_str(), &target, 0) != 0;
    if (!status.isDirectory && !dangling) {
        return iWin32Fail(ERROR_DIRECTORY);
    }
    if (::unlinkat(name.folder, name.name.c_str(), 0) != 0) {
        return iWin32Fail(iWin32MissingCode(errno));
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// The length of the folder part of a name ("" for a plain name): what
// it is moved aside to lies in the same folder.
size_t FolderLength(const iWin32Name& name)
{
    const size_t slash = name.name.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// A name of its own in the name's folder for the file moved aside, without
// the name it comes from: ".~velmo-delete-<mark>-<serial>"
// (private/iWin32SetAside.h).
std::string AsideStem(const iWin32Name& name, const std::string& mark = iWin32AsideMark())
{
    return name.name.substr(0, FolderLength(name)) + iWin32AsideStem(mark);
}

// Moves from to to unless to names something: 0, EEXIST, or another errno.
int MoveUnlessTaken(int fromFolder, const std::string& from, int toFolder, const std::string& to)
{
    if (::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL) {
        return errno;
    }
    // The file system cannot refuse to replace: the name must be free.
    struct stat st;
    if (::fstatat(toFolder, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return EEXIST;
    }
    return ::renameat(fromFolder, from.c_str(), toFolder, to.c_str()) == 0 ? 0 : errno;
}

// Where a name was moved aside to: path as seen from the name's folder
// part (the aside name, or the folder made for it, "/" and the name), and
// that folder held open, so that nothing put in its place leads the
// deletion's later steps anywhere else.
struct Aside {
    std::string path;
    iWin32Descriptor own;

    // The entry, as the calls on it take it.
    iWin32Name Of(const iWin32Name& name) const
    {
        return own.IsOpen() ? iWin32Name{own.Get(), name.Last()} : iWin32Name{name.folder, path};
    }
    // The folder made for it, by its name in the name's folder ("" without one).
    std::string OwnFolder(const iWin32Name& name) const
    {
        return own.IsOpen() ? path.substr(0, path.find('/', FolderLength(name))) : std::string();
    }
};

// A name too long to carry the mark goes under its own name into a folder
// made for it.
int MoveIntoOwnFolder(const iWin32Name& name, const std::string& stem, Aside& aside)
{
    if (::mkdirat(name.folder, stem.c_str(), 0700) != 0) {
        return errno;
    }
    aside.own.Reset(::openat(name.folder, stem.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const int moved =
        aside.own.IsOpen() ? MoveUnlessTaken(name.folder, name.name, aside.own.Get(), name.Last()) : errno;
    if (moved != 0) {
        aside.own.Reset();
        ::unlinkat(name.folder, stem.c_str(), AT_REMOVEDIR);
        return moved;
    }
    aside.path = stem + "/" + name.Last();
    return 0;
}

// Moves the name to a free aside name in its folder that tells the name
// (and the process): the move itself is the record of where the file
// belongs. The move is no rename for the handles of the file
// (iWin32NoteRename): it is on its way out, and a handle of a deleted file
// keeps the name it knew.
DWORD MoveAside(const iWin32Name& name, Aside& aside)
{
    constexpr int kAttempts = 16;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::string stem = AsideStem(name);
        aside.path = stem + "-" + name.Last();
        int moved = MoveUnlessTaken(name.folder, name.name, name.folder, aside.path);
        if (moved == ENAMETOOLONG) {
            moved = MoveIntoOwnFolder(name, stem, aside);
        }
        if (moved == 0) {
            return ERROR_SUCCESS;
        }
        if (moved != EEXIST) {
            return iWin32MissingCode(moved);
        }
    }
    return ERROR_FILE_EXISTS;
}

// What the name was moved aside to, as seen from its folder.
std::string AsideInFolder(const iWin32Name& name, const Aside& aside) { return aside.path.substr(FolderLength(name)); }

// Renames the entry (or the folder made for it) in the name's folder to the
// stem given (with "-<name>" for an entry of its own); when that fails it
// stays as it is.
void RenameAside(const iWin32Name& name, Aside& aside, std::string stem)
{
    const std::string own = aside.OwnFolder(name);
    if (own.empty()) {
        stem += "-" + name.Last();
    }
    if (MoveUnlessTaken(name.folder, own.empty() ? aside.path : own, name.folder, stem) == 0) {
        aside.path = own.empty() ? stem : stem + "/" + name.Last();
    }
}

// What could not be moved back (another file took its name, or its file's)
// stays aside under the mark of no process, so that the next sweep, also
// one of this process, reports it instead of taking it for a deletion under
// way.
void Abandon(const iWin32Name& name, Aside& aside) { RenameAside(name, aside, AsideStem(name, iWin32AbandonedMark())); }

// Removes the folder that MoveIntoOwnFolder made for the name, once empty.
void DropOwnFolder(const iWin32Name& name, Aside& aside)
{
    const std::string own = aside.OwnFolder(name);
    if (!own.empty()) {
        aside.own.Reset();
        ::unlinkat(name.folder, own.c_str(), AT_REMOVEDIR);
    }
}

// Removes what the name was moved aside to (flags as unlinkat): 0 or the
// errno.
int RemoveAside(const iWin32Name& name, Aside& aside, int flags)
{
    RunDeleteHook(PlatformDeleteStep::Removing, name);
    const iWin32Name entry = aside.Of(name);
    if (::unlinkat(entry.folder, entry.name.c_str(), flags) != 0) {
        return errno;
    }
    DropOwnFolder(name, aside);
    return 0;
}

// Moves the file back under its name unless another file took it meanwhile.
bool MoveBack(const iWin32Name& name, Aside& aside)
{
    RunDeleteHook(PlatformDeleteStep::PuttingBack, name);
    const iWin32Name entry = aside.Of(name);
    if (iWin32MoveBackUnlessTaken(entry.folder, entry.name, name.folder, name.name) != 0) {
        return false;
    }
    DropOwnFolder(name, aside);
    return true;
}

// Moves the file back, or else leaves it under the mark of no process; the
// name it stays under, as seen from its folder, or "" once it is back.
std::string MoveBackOrAbandon(const iWin32Name& name, Aside& aside)
{
    if (MoveBack(name, aside)) {
        return std::string();
    }
    Abandon(name, aside);
    return AsideInFolder(name, aside);
}

// One name of a guarded deletion: the file, or the companion that keeps its
// forks. expected is null for a companion the check did not find: the name
// must hold nothing then.
struct Guarded {
    Guarded(const iWin32Name& name, const PlatformExaminedFile* expected, bool companion)
        : name(name), expected(expected), companion(companion)
    {
    }

    iWin32Name name;
    const PlatformExaminedFile* expected;
    bool companion;
    // A companion the check looked for in every letter case: no other name
    // in its folder may differ from it only in letter case (anyCase), its
    // folder's names kept by folderObject (null for a path).
    bool anyCase = false;
    iWin32FileObject* folderObject = nullptr;
    // The look for other handles opened the name: the file itself, whatever
    // becomes of the name, held until the name was moved.
    iWin32Descriptor probe;
    Aside aside;  // where it was moved aside to
    bool moved = false;
};

// Whether the named streams of the file, read through its probe, are to be
// compared across the move: only for a file examined with its change time,
// whose streams the move's own change of that time would hide.
bool WatchesStreams(const Guarded& part)
{
    return part.expected != nullptr && part.expected->changeTime != 0 && part.probe.IsOpen();
}

// Whether the name holds what the check found (LookAt, with look when
// given); a companion the check read counts as changed when it is gone.
DWORD Confirm(const Guarded& part, bool withChange, struct stat& st, NameLook* look = nullptr)
{
    if (part.expected == nullptr) {
        if (::fstatat(part.name.folder, part.name.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            return ERROR_FILE_INVALID;
        }
        return IsMissingErrno(errno) ? ERROR_SUCCESS : iWin32MissingCode(errno);
    }
    const DWORD found = LookAt(part.name, *part.expected, withChange, st, look);
    return part.companion && (found == ERROR_FILE_NOT_FOUND || found == ERROR_PATH_NOT_FOUND) ? ERROR_FILE_INVALID
                                                                                              : found;
}

// Whether a companion the check found none of is still missing (Confirm).
bool Missing(const Guarded& part)
{
    struct stat st;
    return Confirm(part, false, st) == ERROR_SUCCESS;
}

// What a name was moved aside to is still the file examined.
bool ConfirmAside(const Guarded& part)
{
    struct stat st;
    return LookAt(part.aside.Of(part.name), *part.expected, false, st) == ERROR_SUCCESS;
}

DWORD MoveGuardedAside(Guarded& part)
{
    if (part.expected == nullptr) {
        return ERROR_SUCCESS;
    }
    const DWORD moved = MoveAside(part.name, part.aside);
    part.moved = moved == ERROR_SUCCESS;
    return moved;
}

// Whether the companion is what the check found, once the file was moved
// aside: what it was moved aside to is still the file examined, or, where
// the check found none, its name holds nothing. Where the check looked in
// every letter case (anyCase), its folder must also hold no name that
// differs from the companion's only in letter case: a fork file saved there
// under another letter case since the check is a change as one under the
// companion's own name is. One question to the folder's names answers both
// for a companion the check found none of (its own name among them). What
// comes under the name of a companion already moved aside is saved after
// the file's move: not looked at, as before.
bool CompanionAsChecked(const Guarded& companion)
{
    if (companion.moved && !ConfirmAside(companion)) {
        return false;
    }
    if (!companion.anyCase) {
        return companion.moved || Missing(companion);
    }
    std::vector<std::string> found;
    if (iWin32CaselessNamesOf(companion.folderObject, companion.name, found) != ERROR_SUCCESS) {
        return false;  // what lies there cannot be told
    }
    const std::string own = companion.name.Last();
    return std::none_of(found.begin(), found.end(),
                        [&](const std::string& name) { return !companion.moved || name != own; });
}

// Puts back what was moved, the file first; leftAside names the first file
// that could not be put back (another file took its name). The companion
// the check examined goes back only with its file: where the file stays
// aside, so does it (a companion saved since goes back, as any new fork
// does). Before the file goes back the companion takes the name that tells
// the sweep it follows its file (iWin32FollowsStem): a kill between the two
// moves back then leaves it to go back beside its file, not to stay as the
// fork of a file whose name another took.
void PutBack(Guarded& file, Guarded* companion, std::string& leftAside)
{
    const bool withCompanion = companion != nullptr && companion->moved;
    if (withCompanion && file.moved) {
        RenameAside(companion->name, companion->aside,
                    companion->name.name.substr(0, FolderLength(companion->name)) + iWin32FollowsStem());
    }
    if (file.moved) {
        leftAside = MoveBackOrAbandon(file.name, file.aside);
    }
    if (!withCompanion) {
        return;
    }
    if (!leftAside.empty() && ConfirmAside(*companion)) {
        Abandon(companion->name, companion->aside);
        return;
    }
    const std::string left = MoveBackOrAbandon(companion->name, companion->aside);
    if (leftAside.empty()) {
        leftAside = left;
    }
}

// The companion of a file already removed goes back under its name as a
// fork without its file, unless a file took its file's name meanwhile:
// then it stays aside (leftAside: where).
void PutBackCompanionOfRemoved(const Guarded& file, Guarded& companion, std::string& leftAside)
{
    struct stat st;
    if (::fstatat(file.name.folder, file.name.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        Abandon(companion.name, companion.aside);
        leftAside = AsideInFolder(companion.name, companion.aside);
        return;
    }
    leftAside = MoveBackOrAbandon(companion.name, companion.aside);
}

// Removes the file and its companion together (see
// PlatformDeleteFileAtIfSame): the names are looked at once more with
// their change times, each file is moved aside within its folder, what was
// moved is examined there (with no change time: the move changed it), and
// all of it is deleted or all of it put back, never over a file that took
// a name meanwhile.
DWORD RemoveGuarded(Guarded& file, Guarded* companion, std::string& leftAside)
{
    iWin32NoteFileChange();
    // A stream written between the last look and the move leaves no trace
    // in the change time the move sets: the streams read before that look
    // must still be the file's after the move.
    const uint64_t streams = WatchesStreams(file) ? iWin32NamedStreamsDigest(file.probe.Get()) : 0;
    struct stat st;
    DWORD result = Confirm(file, true, st);
    if (result == ERROR_SUCCESS && companion != nullptr) {
        result = Confirm(*companion, true, st);
    }
    if (result != ERROR_SUCCESS) {
        return result;
    }
    RunDeleteHook(PlatformDeleteStep::BeforeMove, file.name);
    result = MoveGuardedAside(file);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    RunDeleteHook(PlatformDeleteStep::Moved, file.name);
    if (companion != nullptr) {
        result = MoveGuardedAside(*companion);
    }
    if (result == ERROR_SUCCESS) {
        const bool same = ConfirmAside(file) &&
                          (!WatchesStreams(file) || iWin32NamedStreamsDigest(file.probe.Get()) == streams) &&
                          (companion == nullptr || CompanionAsChecked(*companion));
        result = same ? ERROR_SUCCESS : ERROR_FILE_INVALID;
    }
    if (result == ERROR_SUCCESS) {
        if (const int removed = RemoveAside(file.name, file.aside, 0); removed != 0) {
            result = iWin32MissingCode(removed);
        }
    }
    if (result != ERROR_SUCCESS) {
        PutBack(file, companion, leftAside);
        // The file was there when this deletion moved it: a companion found
        // missing at its move (removed, or renamed away by a save in two
        // steps) or anything else gone meanwhile is a change, never a sign
        // that the file is gone, for the file is back (or stays aside).
        return iWin32IsMissing(result) ? ERROR_FILE_INVALID : result;
    }
    if (companion != nullptr && companion->moved) {
        if (const int removed = RemoveAside(companion->name, companion->aside, 0); removed != 0) {
            // The file is gone; its companion goes back under its name.
            result = iWin32MissingCode(removed);
            PutBackCompanionOfRemoved(file, *companion, leftAside);
        }
    }
    return result;
}

// companion: null, or the companion's part of the deletion.
BOOL DeleteNameIfSame(const iWin32Name& name, const PlatformExaminedFile& expected, Guarded* companion, LPWSTR setAside)
{
    // Another file under either name is left alone before anything is done
    // to it; then the file must be one that may be deleted, and no other
    // handle may keep its companion. What a name holds is looked at once:
    // only a link in the place of a file is followed too. The looks for
    // other handles open the names; those descriptors close only once the
    // names were moved (or the deletion gave up), so that the last close of
    // the file under its name stays the check's own, not one just before the
    // move.
    Guarded file(name, &expected, false);
    NameLook look;
    DWORD result = Confirm(file, true, look.st, &look);
    if (result == ERROR_SUCCESS) {
        result = DeletionRefusal(name, look, &file.probe);
    }
    if (result == ERROR_SUCCESS && companion != nullptr) {
        const bool examined = companion->expected != nullptr;
        NameLook companionLook;
        result = Confirm(*companion, true, companionLook.st, examined ? &companionLook : nullptr);
        if (result == ERROR_SUCCESS && examined && S_ISREG(companionLook.st.st_mode) &&
            DeletionDenied(companion->name, companionLook, &companion->probe)) {
            result = ERROR_SHARING_VIOLATION;
        }
    }
    std::string aside;
    if (result == ERROR_SUCCESS) {
        result = RemoveGuarded(file, companion, aside);
    }
    if (setAside != nullptr) {
        std::wstring wide = PlatformUtf8ToWide(aside).substr(0, MAX_PATH - 1);
        std::replace(wide.begin(), wide.end(), L'/', L'\\');
        std::wcscpy(setAside, wide.c_str());
    }
    if (result != ERROR_SUCCESS) {
        return iWin32Fail(result);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// The armed removal fault of the tests: a folder.
iWin32ArmedFault& RemovalFault()
{
    static iWin32ArmedFault fault;
    return fault;
}

BOOL RemoveFolderName(const iWin32Name& name)
{
    iWin32FileStatus status;
    if (!iWin32StatusOfName(name, false, status)) {
        return iWin32Fail(iWin32MissingCode(errno));
    }
    if (status.isLink) {
        return RemoveLinkName(name, status);
    }
    if (!status.isDirectory) {
        return iWin32Fail(ERROR_DIRECTORY);
    }
    if ((status.attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return iWin32Fail(ERROR_ACCESS_DENIED);
    }
    if (const DWORD fault = RemovalFault().Take(status.device, status.inode); fault != ERROR_SUCCESS) {
        return iWin32Fail(fault);
    }
    if (::unlinkat(name.folder, name.name.c_str(), AT_REMOVEDIR) != 0) {
        return iWin32Fail(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : iWin32MissingCode(errno));
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetNameAttributes(const iWin32Name& name, DWORD attributes)
{
    DWORD result = iWin32SetAttributes(name, attributes);
    return result == ERROR_SUCCESS ? TRUE : iWin32Fail(result);
}

DWORD AttributesOfName(const iWin32Name& name)
{
    iWin32FileStatus status;
    if (!iWin32StatusOfName(name, false, status)) {
        SetLastError(iWin32MissingCode(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    SetLastError(ERROR_SUCCESS);
    return status.attributes;
}

// Runs a call on a name in a folder, or on a path when folder is null.
template <typename Result, typename OnName, typename OnPath>
Result AtOrPath(HANDLE folder, LPCWSTR name, Result failed, OnName onName, OnPath onPath)
{
    if (folder == nullptr) {
        return onPath(name);
    }
    iWin32Name inFolder;
    std::shared_ptr<iWin32FileObject> folderObject;
    if (!iWin32NameIn(folder, name, inFolder, folderObject)) {
        return failed;
    }
    return onName(inFolder);
}

// A name in an open folder (its folder object held while the name is used),
// or, with no folder, a path mapped as it exists.
struct HeldName {
    iWin32Name name;
    std::shared_ptr<iWin32FileObject> folderObject;

    bool Take(HANDLE folder, LPCWSTR text)
    {
        if (folder != nullptr) {
            return iWin32NameIn(folder, text, name, folderObject);
        }
        PlatformMappedPath mapped;
        if (!iWin32MapExisting(text, mapped)) {
            return false;
        }
        name = {AT_FDCWD, std::move(mapped.path)};
        return true;
    }
};

DWORD ExaminePath(LPCWSTR path, iWin32FileStatus& status)
{
    PlatformMappedPath mapped;
    DWORD code = PlatformMapPathAsWritten(path, mapped);
    return code != ERROR_SUCCESS ? code : iWin32ExamineMapped(mapped, status);
}

}  // namespace

DWORD iWin32ExamineMapped(PlatformMappedPath& mapped, iWin32FileStatus& status)
{
    if (iWin32StatusOfName({AT_FDCWD, mapped.path}, mapped.isDevice, status)) {
        return ERROR_SUCCESS;
    }
    int error = errno;
    if (!IsMissingErrno(error) || mapped.isDevice) {
        return iWin32MissingCode(error);
    }
    if (mapped.isRoot) {
        return iWin32RootLookCode(mapped, error);
    }
    std::string written = mapped.path;
    DWORD code = PlatformResolvePathCase(mapped);
    if (code != ERROR_SUCCESS || mapped.parentMissing) {
        return code != ERROR_SUCCESS ? code : ERROR_PATH_NOT_FOUND;
    }
    if (mapped.path == written) {
        return ERROR_FILE_NOT_FOUND;
    }
    return iWin32StatusOfName({AT_FDCWD, mapped.path}, false, status) ? ERROR_SUCCESS : iWin32MissingCode(errno);
}

DWORD iWin32RemoveIfSame(const iWin32Name& name, int flags, iWin32SameFile same, const void* context,
                         std::string* leftAside)
{
    iWin32NoteFileChange();
    if (leftAside != nullptr) {
        leftAside->clear();
    }
    RunDeleteHook(PlatformDeleteStep::BeforeMove, name);
    Aside aside;
    if (const DWORD moved = MoveAside(name, aside); moved != ERROR_SUCCESS) {
        return moved;
    }
    RunDeleteHook(PlatformDeleteStep::Moved, name);
    DWORD result = ERROR_FILE_INVALID;
    const iWin32Name entry = aside.Of(name);
    if (same(entry.folder, entry.name.c_str(), context)) {
        const int removed = RemoveAside(name, aside, flags);
        if (removed == 0) {
            return ERROR_SUCCESS;
        }
        result = removed == ENOTEMPTY || removed == EEXIST ? ERROR_DIR_NOT_EMPTY : iWin32MissingCode(removed);
    }
    const std::string left = MoveBackOrAbandon(name, aside);
    if (leftAside != nullptr) {
        *leftAside = left;
    }
    return result;
}

DWORD GetFileAttributesW(LPCWSTR fileName)
{
    iWin32FileStatus status;
    DWORD code = ExaminePath(fileName, status);
    if (code != ERROR_SUCCESS) {
        SetLastError(code);
        return INVALID_FILE_ATTRIBUTES;
    }
    SetLastError(ERROR_SUCCESS);
    return status.attributes;
}

BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID information)
{
    if (level != GetFileExInfoStandard || information == nullptr) {
        return iWin32Fail(ERROR_INVALID_PARAMETER);
    }
    iWin32FileStatus status;
    DWORD code = ExaminePath(fileName, status);
    if (code != ERROR_SUCCESS) {
        return iWin32Fail(code);
    }
    iWin32FillRecord(status, *static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes)
{
    PlatformMappedPath mapped;
    if (!iWin32MapExisting(fileName, mapped)) {
        return FALSE;
    }
    return SetNameAttributes({AT_FDCWD, mapped.path}, attributes);
}

BOOL DeleteFileW(LPCWSTR fileName)
{
    PlatformMappedPath mapped;
    if (!iWin32MapExisting(fileName, mapped)) {
        return FALSE;
    }
    return DeleteName({AT_FDCWD, mapped.path});
}

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES security)
{
    PlatformMappedPath mapped;
    if (!iWin32MapExisting(pathName, mapped)) {
        return FALSE;
    }
    struct stat st;
    if (mapped.isRoot || ::lstat(mapped.path.c_str(), &st) == 0) {
        return iWin32Fail(ERROR_ALREADY_EXISTS);
    }
    if (!iWin32IsValidNewName(mapped.path)) {
        return iWin32Fail(ERROR_INVALID_NAME);
    }
    DWORD exactMode = 0;
    bool haveMode = security != nullptr && security->lpSecurityDescriptor != nullptr &&
                    PlatformSecurityDescriptorMode(security->lpSecurityDescriptor, &exactMode);
    if (::mkdir(mapped.path.c_str(), haveMode ? 0700 : 0777) != 0) {
        return iWin32Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : iWin32MissingCode(errno));
    }
    if (haveMode) {
        ::chmod(mapped.path.c_str(), static_cast<mode_t>(exactMode));
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

namespace {

// Removes the name a path maps to with remove; a share's root is never removed.
BOOL RemoveMappedPath(LPCWSTR path, BOOL (*remove)(const iWin32Name&))
{
    PlatformMappedPath mapped;
    if (!iWin32MapExisting(path, mapped)) {
        return FALSE;
    }
    if (mapped.isRoot) {
        return iWin32Fail(ERROR_ACCESS_DENIED);
    }
    return remove({AT_FDCWD, mapped.path});
}

}  // namespace

BOOL RemoveDirectoryW(LPCWSTR pathName) { return RemoveMappedPath(pathName, RemoveFolderName); }

BOOL PlatformFailRemoveDirectory(LPCWSTR pathName, DWORD error, int times)
{
    PlatformMappedPath mapped;
    if (!iWin32MapExisting(pathName, mapped)) {
        return FALSE;
    }
    iWin32FileStatus status;
    if (!iWin32StatusOfName({AT_FDCWD, mapped.path}, false, status)) {
        return iWin32Fail(iWin32MissingCode(errno));
    }
    RemovalFault().Arm(status.device, status.inode, std::string(), error, times);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL PlatformExamineNameAt(HANDLE folder, LPCWSTR name, PlatformExaminedFile* examined)
{
    if (name == nullptr || examined == nullptr) {
        return iWin32Fail(ERROR_INVALID_PARAMETER);
    }
    iWin32FileStatus status;
    DWORD code = ERROR_SUCCESS;
    if (folder == nullptr) {
        code = ExaminePath(name, status);
    } else {
        iWin32Name inFolder;
        std::shared_ptr<iWin32FileObject> folderObject;
        if (!iWin32NameIn(folder, name, inFolder, folderObject)) {
            return FALSE;
        }
        code = iWin32StatusOfName(inFolder, false, status) ? ERROR_SUCCESS : iWin32MissingCode(errno);
    }
    if (code != ERROR_SUCCESS) {
        return iWin32Fail(code);
    }
    iWin32FillInformation(status, examined->information);
    examined->changeTime = static_cast<LONGLONG>(PlatformFileTimeValue(status.change));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL PlatformDeleteFileAtIfSame(HANDLE folder, LPCWSTR name, const PlatformExaminedFile& expected, LPCWSTR companion,
                                const PlatformExaminedFile* companionExpected, LPWSTR setAside, BOOL companionInAnyCase)
{
    return PlatformDeleteFileAtIfSame(folder, name, expected, nullptr, companion, companionExpected, setAside,
                                      companionInAnyCase);
}

BOOL PlatformDeleteFileAtIfSame(HANDLE folder, LPCWSTR name, const PlatformExaminedFile& expected,
                                HANDLE companionFolder, LPCWSTR companion,
                                const PlatformExaminedFile* companionExpected, LPWSTR setAside, BOOL companionInAnyCase)
{
    if (setAside != nullptr) {
        *setAside = L'\0';
    }
    HeldName file;
    HeldName companionName;
    if (!file.Take(folder, name) ||
        (companion != nullptr &&
         !companionName.Take(companionFolder != nullptr ? companionFolder : folder, companion))) {
        return FALSE;
    }
    if (companion == nullptr) {
        return DeleteNameIfSame(file.name, expected, nullptr, setAside);
    }
    Guarded companionPart(companionName.name, companionExpected, true);
    companionPart.anyCase = companionInAnyCase != FALSE;
    companionPart.folderObject = companionName.folderObject.get();
    return DeleteNameIfSame(file.name, expected, &companionPart, setAside);
}

void PlatformSetDeleteHook(PlatformDeleteHook hook, void* context)
{
    DeleteHookState& state = DeleteHook();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.hook = hook;
    state.context = context;
    state.armed = hook != nullptr;
}

DWORD PlatformGetFileAttributesAt(HANDLE folder, LPCWSTR name)
{
    return AtOrPath(folder, name, static_cast<DWORD>(INVALID_FILE_ATTRIBUTES), AttributesOfName, GetFileAttributesW);
}

BOOL PlatformSetFileAttributesAt(HANDLE folder, LPCWSTR name, DWORD attributes)
{
    return AtOrPath(
        folder, name, static_cast<BOOL>(FALSE),
        [&](const iWin32Name& inFolder) { return SetNameAttributes(inFolder, attributes); },
        [&](LPCWSTR path) { return SetFileAttributesW(path, attributes); });
}

BOOL PlatformDeleteFileAt(HANDLE folder, LPCWSTR name)
{
    return AtOrPath(folder, name, static_cast<BOOL>(FALSE), DeleteName, DeleteFileW);
}

namespace {

BOOL RemoveNameOnly(const iWin32Name& name)
{
    iWin32NoteFileChange();
    if (::unlinkat(name.folder, name.name.c_str(), 0) != 0) {
        return iWin32Fail(errno == EISDIR ? ERROR_ACCESS_DENIED : iWin32MissingCode(errno));
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL RemovePathOnly(LPCWSTR path) { return RemoveMappedPath(path, RemoveNameOnly); }

}  // namespace

BOOL PlatformRemoveNameAt(HANDLE folder, LPCWSTR name)
{
    return AtOrPath(folder, name, static_cast<BOOL>(FALSE), RemoveNameOnly, RemovePathOnly);
}

BOOL PlatformRemoveDirectoryAt(HANDLE folder, LPCWSTR name)
{
    return AtOrPath(folder, name, static_cast<BOOL>(FALSE), RemoveFolderName, RemoveDirectoryW);
}

BOOL PlatformFindNameAt(HANDLE folder, LPCWSTR name, LPWSTR found, DWORD length, LPDWORD kind)
{
    iWin32Name inFolder;
    std::shared_ptr<iWin32FileObject> folderObject;
    if (found == nullptr || !iWin32NameIn(folder, name, inFolder, folderObject)) {
        return found == nullptr ? iWin32Fail(ERROR_INVALID_PARAMETER) : FALSE;
    }
    struct stat st;
    bool there = ::fstatat(inFolder.folder, inFolder.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!there && errno != ENOENT) {
        return iWin32Fail(iWin32MissingCode(errno));
    }
    bool missing = false;
    if (!there) {
        const DWORD resolved = folderObject != nullptr
                                   ? iWin32ResolveCaseInHeld(*folderObject, inFolder.folder, inFolder.name, missing)
                                   : iWin32ResolveCaseIn(inFolder.folder, inFolder.name, missing);
        if (resolved != ERROR_SUCCESS) {
            return iWin32Fail(resolved);
        }
        if (!missing && ::fstatat(inFolder.folder, inFolder.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return iWin32Fail(iWin32MissingCode(errno));
        }
    }
    const std::wstring text = missing ? std::wstring(name) : PlatformUtf8ToWide(inFolder.name);
    if (text.size() >= length) {
        return iWin32Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    text.copy(found, text.size());
    found[text.size()] = L'\0';
    if (kind != nullptr) {
        *kind = missing               ? FILE_ATTRIBUTE_NORMAL
                : S_ISLNK(st.st_mode) ? FILE_ATTRIBUTE_REPARSE_POINT
                : S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY
                                      : FILE_ATTRIBUTE_NORMAL;
    }
    return missing ? iWin32Fail(ERROR_FILE_NOT_FOUND) : (SetLastError(ERROR_SUCCESS), TRUE);
}
