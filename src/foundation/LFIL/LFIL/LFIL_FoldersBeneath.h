#pragma once
// The names of a tree below a root folder, reached from that root one
// folder at a time and never through a symbolic link, for writes that must
// stay inside the tree (a retrieve into a job folder, a copy's workspace).
// A link in the place of the root or of a folder on the way refuses the
// name (ERROR_CANT_RESOLVE_FILENAME); a folder the walk holds open is
// written into whatever becomes of its path, so a link swapped in for it
// meanwhile leads nowhere. The root itself is trusted by its path: what
// lies above it is followed as paths are.
//
// The walk keeps the folders from the root down to the last one it reached
// open: the next name in the same folder costs no open, a name in another
// folder one open per folder level that differs (PlatformOpenFolderBeneath
// for the root, PlatformOpenFolderBeneathAt below it). A path that does not
// lie below the root, and every path when the root is empty, is reached
// from its own root: its share, its drive or "\". One thread uses a walk.
//
// A walk made to keep folders holds up to that many of the folders it left
// open as well (the first ones left, while there is room): when a name
// leads into one of them again, one look-up checks that its name in the
// folder above still leads to that very folder, no link (as
// PlatformIsHeldFolderAt), instead of opening it again; a folder removed,
// replaced or renamed since is let go of and reached as a new walk would.
// A retrieve whose save sets each hold files of every folder thus opens
// each folder once, not once per save set.
#include <string>
#include <unordered_map>
#include <vector>

#include "LFIL/LFIL_FileUtils.h"
#include "LFIL/LFIL_NameAt.h"
#include "win32/Win32Security.h"
#include "win32/Win32Types.h"

class LFIL_FoldersBeneath {
public:
    // keep: how many folders left behind stay open for a later name (0:
    // every folder left is closed).
    explicit LFIL_FoldersBeneath(const std::wstring& root = std::wstring(), size_t keep = 0);
    ~LFIL_FoldersBeneath();
    LFIL_FoldersBeneath(const LFIL_FoldersBeneath&) = delete;
    LFIL_FoldersBeneath& operator=(const LFIL_FoldersBeneath&) = delete;

    const std::wstring& GetRoot() const { return m_root; }
    // The root path is reached from: root when path is root or lies below
    // it, else the path's own root.
    static std::wstring RootOf(const std::wstring& path, const std::wstring& root);

    // The name of path in the folder that holds it. The folder is reached
    // from the root (the root made by its path and the folders below it
    // made on the way, with makeFolders) and stays open until the walk goes
    // elsewhere or ends; the name is the last component as written or, when
    // missing so, the one name there that differs from it only in letter
    // case (PlatformFindNameAt). kind, when given, receives what lies at the
    // name (FILE_ATTRIBUTE_DIRECTORY, _REPARSE_POINT for a link, _NORMAL)
    // or INVALID_FILE_ATTRIBUTES when nothing does. The root itself is
    // named in the folder above it, opened by its path; a share or drive
    // root stays a path (no folder). False with the last error set:
    // ERROR_CANT_RESOLVE_FILENAME when the root or a folder on the way is a
    // symbolic link or several names differ only in case,
    // ERROR_PATH_NOT_FOUND when one is missing (and not to be made) or no
    // folder, ERROR_INVALID_NAME for a "." or ".." component or one Windows
    // refuses, else the error of the open or look-up.
    bool OpenName(const std::wstring& path, bool makeFolders, LFIL_NameAt& name, DWORD* kind = nullptr);
    // OpenName of the name relative gives below the root, when the caller
    // has checked it is plain names (separated by backslashes or slashes;
    // no root, drive, empty, "." or ".." component): it is not made full
    // and tested against the root again. path is the whole path the name
    // reports. ERROR_INVALID_NAME for an empty relative or root.
    bool OpenBelowRoot(const std::wstring& relative, const std::wstring& path, bool makeFolders, LFIL_NameAt& name,
                       DWORD* kind = nullptr);
    // OpenName (no folder made) as a walk from the root would find the name
    // now, for deletions: the held folders are first checked to be still
    // what their names lead to, no link in the place of one
    // (PlatformIsHeldFolderAt: one look-up each), and from the first that
    // is not on they are opened again, so a link put in the place of a
    // held folder since is refused as in a new walk. Only for a path below
    // the root (not the root itself): ERROR_CANT_RESOLVE_FILENAME otherwise.
    bool OpenNameAsNow(const std::wstring& path, LFIL_NameAt& name, DWORD* kind = nullptr);
    // The folder path itself, reached the same way (made, with its parents,
    // when make is set: security gives the permission bits of the folders
    // made); the handle belongs to the walk and stays valid until its next
    // call. INVALID_HANDLE_VALUE with the last error set as above.
    HANDLE OpenFolder(const std::wstring& path, bool make, LPSECURITY_ATTRIBUTES security = nullptr);
    // Leaves the folders the walk stands in (kept, when there is room):
    // the next name is reached from the root as a new walk would reach it,
    // every folder kept checked first.
    void Restart();
    // Folders the walk holds open, those it stands in and those it keeps.
    size_t HeldFolders() const { return m_levels.size() + m_kept.size(); }

private:
    struct Level {
        std::wstring component;
        HANDLE folder;
        // The folder's path as the walk reached it: the root, then each
        // component after a backslash (its key among the kept folders).
        std::wstring path;
    };

    // The root path is reached from and its components below that root;
    // false with ERROR_INVALID_NAME when it has none.
    bool Locate(const std::wstring& path, std::wstring& root, std::vector<std::wstring>& components);
    // Holds the folders of root and the components below it open; false
    // with the last error set when one cannot be reached (the levels
    // reached stay held).
    bool Reach(const std::wstring& root, const std::vector<std::wstring>& components, bool make,
               LPSECURITY_ATTRIBUTES security);
    bool OpenRoot(const std::wstring& root, bool make);
    // OpenName of a path below root, given by its components (at least one).
    bool OpenBelow(const std::wstring& path, const std::wstring& root, std::vector<std::wstring> components,
                   bool makeFolders, LFIL_NameAt& name, DWORD* kind);
    // Leaves the levels from index on: kept while there is room (keep),
    // else closed.
    void Drop(size_t from, bool keep = true);
    // The kept folder of path, taken back when its name in parent (the
    // root's path with a null parent) still leads to it; null when none
    // is kept or it no longer does (then it is closed).
    HANDLE TakeKept(const std::wstring& path, HANDLE parent, const std::wstring& name);
    // The number of leading held levels that are still what their names
    // lead to.
    size_t StillHeld() const;
    // The name of the root itself, in the folder above it.
    bool NameOfRoot(const std::wstring& root, LFIL_NameAt& name, DWORD* kind);

    std::wstring m_root;
    // The root made full once: every name is tested against it.
    LFIL_FolderPrefix m_rootPrefix;
    std::wstring m_heldRoot;
    // The root's folder, then each folder below it down to the last reached.
    std::vector<Level> m_levels;
    HANDLE m_aboveRoot = nullptr;
    size_t m_keep;
    // Folders left and kept open, by path.
    std::unordered_map<std::wstring, HANDLE> m_kept;
};
