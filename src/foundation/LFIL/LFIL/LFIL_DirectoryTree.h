#pragma once
// Creating folders with their parents, deleting files in spite of
// attributes and brief sharing conflicts, removing folder trees and copying
// files with retries; the hidden "._" companion of a file goes along with
// it. Symbolic links are removed as links: their targets are never touched.
#include <string>
#include <vector>

#include "LCMN/LCMN_AutoHandles.h"
#include "rwtools/RWWString.h"
#include "win32/Win32File.h"
#include "win32/Win32Security.h"

struct LFIL_CheckedFile;
struct LFIL_NameAt;

bool LFIL_CreateDirectoryTree(const wchar_t* path, RWWString* failedPath = nullptr,
                              LPSECURITY_ATTRIBUTES security = nullptr);
// A folder is removed as a tree, a file (with its companion) deleted; false
// for a missing path.
bool LFIL_Delete(const wchar_t* path, RWWString* failedPath = nullptr);
bool LFIL_DeleteOnClose(const wchar_t* path);
// True once the name is gone (a missing file counts as deleted); the last
// error is 0 then, else the delete's error.
bool LFIL_DeleteFileWithRetry(const wchar_t* path, int tries, DWORD pauseMilliseconds);
// LFIL_DeleteFileWithRetry, then the same for the file's hidden companion;
// true only when both are gone.
bool ForceDeleteFile(const wchar_t* path, int tries, DWORD pauseMilliseconds);
// A name to delete that must not lead out of a root folder. Open finds the
// folder that holds it from the root one folder at a time, never through a
// symbolic link (PlatformOpenFolderBeneath), and holds it open: the calls
// given Folder() and Name() work on the name in that folder, so a link put
// in place of one of those folders, before the name was found or after,
// never leads them out of the root. Until it is opened it stands for the
// path itself (a null folder: the calls look the path up each time).
class LFIL_NameBeneath {
public:
    explicit LFIL_NameBeneath(const wchar_t* path);

    // path must be root or lie below it (as LFIL_PathBelow compares). For
    // root itself the folder above root is opened by its path (what lies
    // above root is not checked: a link in root's place is removed as a
    // link), and a drive or share root stays a path. False with the last
    // error set: ERROR_CANT_RESOLVE_FILENAME when path lies outside root or
    // a folder on the way, root included, is a symbolic link,
    // ERROR_PATH_NOT_FOUND when one is missing or no folder, else the open's
    // error.
    bool Open(const wchar_t* root);

    // What the name names now (a link itself), as GetFileInformationByHandle
    // answers it; false with the last error set.
    bool Examine(BY_HANDLE_FILE_INFORMATION& information) const;
    // The same with its change time, as a check before a deletion keeps it
    // (LFIL_ExamineHandle).
    bool Examine(PlatformExaminedFile& examined) const;

    HANDLE Folder() const { return m_folder.IsValid() ? m_folder.Get() : nullptr; }
    // The last component once opened, else the path.
    const RWWString& Name() const { return m_name; }
    const RWWString& Path() const { return m_path; }

private:
    LCMN_AutoHandle m_folder;
    RWWString m_name;
    RWWString m_path;
};
// What a name in a folder the caller holds open names now (a link itself),
// with its change time, as LFIL_NameBeneath::Examine answers; false with
// the last error set.
bool LFIL_ExamineAt(const LFIL_NameAt& name, PlatformExaminedFile& examined);
// ForceDeleteFile on such a name (the companion in the same folder), or on
// a name in a folder the caller holds open (LFIL_FoldersBeneath).
bool ForceDeleteFile(const LFIL_NameBeneath& name, int tries, DWORD pauseMilliseconds);
bool ForceDeleteFile(const LFIL_NameAt& name, int tries, DWORD pauseMilliseconds);
// The same, but the file goes only while the name still names the file that
// checked describes (GetFileInformationByHandle of a handle to it, or
// LFIL_NameBeneath::Examine), unchanged: whatever was put in its place since
// stays, and the call fails with ERROR_FILE_INVALID
// (PlatformDeleteFileAtIfSame; a file that could not be put back under its
// name is logged with the name it was left under). A handle that keeps the
// file from being deleted is waited for through the tries, never overcome by
// a deletion at its close, which could meet another file.
bool ForceDeleteCheckedFile(const LFIL_NameBeneath& name, const BY_HANDLE_FILE_INFORMATION& checked, int tries,
                            DWORD pauseMilliseconds);
// The same on a name in a folder the caller holds open (LFIL_FoldersBeneath),
// for a file as the check before its deletion read it: its change time, when
// the check read one, must be the file's still (a named stream written since
// leaves size and last-write time), and its companion (the "._" file, or the
// Helios resource file of the same name in the ".rsrc" folder beside it)
// goes with it only as the check found it (LFIL_CheckedFile): a companion
// saved, replaced or removed since keeps the file, and so does one there
// when the check found none; file and companion go together or not at all.
// The ".rsrc" folder is opened inside the file's folder, never through a
// symbolic link: a link there fails the deletion with
// ERROR_CANT_RESOLVE_FILENAME, deleting nothing. The companion is taken
// under the name the check found it by (LFIL_CheckedFile::companionName).
// When the deletion must clear the file's protecting attributes, it holds
// to the change time its own change left. Nothing under the file's name
// counts as the file gone only at the first try: once a try met the file
// there and failed, a later try that finds the name empty fails with
// ERROR_FILE_INVALID (the file may lie under an aside name, or be between
// the two renames of a save), and a try that left it under an aside name
// is the last.
bool ForceDeleteCheckedFile(const LFIL_NameAt& name, const LFIL_CheckedFile& checked, int tries,
                            DWORD pauseMilliseconds);
// What a deletion whose process ended left moved aside below a folder
// (PlatformPutBackSetAside), by path.
struct LFIL_SetAside {
    std::wstring path;   // the name it came from ("" when it tells none)
    std::wstring aside;  // where it lies (Failed with no aside: the folder not looked into)
    PlatformSetAsideState state;
    DWORD error;
    PlatformExaminedFile placed;  // PutBack: what its name holds just after the move
};
// Puts back what deletions of processes that have ended left moved aside in
// the folder and every folder below it, each under the name it came from
// (PlatformPutBackSetAside): found receives every entry met that no running
// process's deletion holds. The folder is opened as a root of
// LFIL_NameBeneath (not when a link stands in its place). False with the
// last error set when it cannot be opened or listed.
bool LFIL_PutBackSetAside(const wchar_t* folder, std::vector<LFIL_SetAside>& found);
// The change time that the folder's file system gives a change made now
// (PlatformChangeTimeNow), the folder opened as a root of LFIL_NameBeneath;
// false with the last error set.
bool LFIL_ChangeTimeNow(const wchar_t* folder, LONGLONG& changeTime);
// LFIL_Delete on such a name: a link removed as a link, a folder as a tree
// walked from that name, a file with its companion.
bool LFIL_Delete(const LFIL_NameBeneath& name, RWWString* failedPath = nullptr);
// The same on a name in a folder the caller holds open (LFIL_FoldersBeneath),
// so that many names of one folder cost no open of it each.
bool LFIL_Delete(const LFIL_NameAt& name, RWWString* failedPath = nullptr);
// True when the tree is gone (or was not there); the failed path names the
// first file or folder that could not be removed.
bool LFIL_RemoveDirectoryTree(const wchar_t* path, RWWString* failedPath = nullptr);
// Copies with up to tries + 1 attempts, then the hidden companion to the
// target's companion path; true only when both copies succeeded.
bool LFIL_CopyFile(const wchar_t* source, const wchar_t* target, bool failIfExists, int tries,
                   DWORD pauseMilliseconds);
