#pragma once
// The names of a folder, for a caller that looks many names up in it that
// are missing as written (a retrieve filling a folder): the folder is listed
// once and the kernel's change notices (inotify) keep the names up to date,
// so each further look-up costs one read of the notices instead of a listing
// that grows with the folder. The answer is the one a listing at that moment
// would give: every change any process made to the folder before the look-up
// is in the notices it reads. Only file systems whose changes all pass
// through this kernel are watched (not network file systems or FUSE);
// elsewhere, and whenever the notices cannot be kept (queue overflow: listed
// again; watch removed: given up), callers list as before.
//
// The process keeps one inotify instance, and a folder's names stay watched
// after its last handle closes, so that a folder opened again later (the
// next save set of a retrieve, which fills the same folders) is not listed
// again. The folders least recently asked about are let go beyond a bound
// on folders and on names kept.
#include <memory>
#include <string>
#include <vector>

#include "private/iWin32Descriptor.h"

class iWin32FolderNames {
public:
    // The names of the open folder (the descriptor must outlive the object):
    // watched and listed now, or taken from the process's watch of it;
    // nullptr when its file system is not watched or inotify refuses
    // (instances or watches used up).
    static std::unique_ptr<iWin32FolderNames> Watch(int folder);
    // The same, only when the process already watches the folder: nothing
    // is listed, nullptr otherwise.
    static std::unique_ptr<iWin32FolderNames> Watched(int folder);
    ~iWin32FolderNames();
    iWin32FolderNames(const iWin32FolderNames&) = delete;
    iWin32FolderNames& operator=(const iWin32FolderNames&) = delete;

    // The names equal to name without regard to case, as FindCaselessIn
    // answers them; false when the folder can no longer be watched (the
    // caller lists it instead and drops this object).
    bool FindCaseless(const std::string& name, std::vector<std::string>& found);

    struct Table;

private:
    iWin32FolderNames(int folder, std::shared_ptr<Table> table);
    static std::unique_ptr<iWin32FolderNames> Find(int folder, bool list);

    int m_folder;
    std::shared_ptr<Table> m_table;
};

// The same for folders looked up by path (a look-up of a name missing as
// written that is no held folder's), while a PlatformMissingNameScope lives
// on the thread: the few folder paths the thread most recently missed in
// are remembered, and one missed in a second time is opened and watched
// while it stays among them. Every answer first checks that the path
// still leads to the watched folder (one stat instead of an open and a
// listing). False when the path is not watched: the caller lists the
// folder itself and then tells iWin32NoteMissByPath, handing over the
// descriptor it listed (taken when the folder is watched from now on).
bool iWin32FindCaselessByPath(const std::string& folder, const std::string& name, std::vector<std::string>& found);
void iWin32NoteMissByPath(const std::string& folder, iWin32Descriptor& listed);

// A folder that a walk found missing as written (no name in any letter case)
// in a folder looked up by path, noted while a PlatformMissingNameScope
// lives: a later path beneath it is answered as beneath a missing folder
// as long as the folder above is watched, is still the one at its path and
// still holds no such name (one stat and one read of the notices, instead
// of the walk over every component). The most recent few are kept.
void iWin32NoteMissingFolder(const std::string& folder, const std::string& name);
bool iWin32BeneathMissingFolder(const std::string& path);
