#pragma once
// The fork files a purge task must not take for litter: those made or
// changed after the task began. A Mac client may save a file's fork (its
// "._" companion, or its resource file in ".rsrc") while the purge deletes
// the file; what it saves was never archived, so the folder purge leaves it
// and reports it, and leaves its folder with it. Litter older than the task
// goes as before.
//
// The age of a fork file is its change time against the time the job
// folder's file system gave a change when the task began, both on that file
// system's clock (a share another machine serves stamps changes with that
// machine's clock). Renames move a change time too: a fork file the task's
// own sweep put back keeps the age it had (it is the companion a killed
// deletion had examined, litter once its file is gone), while one the
// deletion of its file put back counts as new: it is no litter either.
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "win32/Win32File.h"

class PQMW_NewForks {
public:
    // Until Begin succeeds every fork file counts as new.
    PQMW_NewForks() = default;

    // The task begins with the job folder (LFIL_ChangeTimeNow); false when
    // its file system's time cannot be read: every fork file then counts as
    // new, and none is deleted.
    bool Begin(const std::wstring& jobFolder);
    // A name the task's sweep put back, as the sweep saw it just after the
    // move (LFIL_SetAside::placed).
    void NotePutBack(const PlatformExaminedFile& placed);
    // Whether a fork file, examined now with its change time, was made or
    // changed after the task began (a change in the same step of the file
    // system's clock counts as after), and not just as the task's sweep put
    // it back.
    bool IsNew(const PlatformExaminedFile& examined) const;

    // A fork file that stays because it is new: reported once a task.
    void NoteStaying(const std::wstring& path);
    // The paths noted since the last call that were not handed out before.
    std::vector<std::wstring> TakeUnreported();

    // Whether the path names a fork file: a name starting with "._", or
    // anything below a ".rsrc" folder (any letter case).
    static bool IsForkFile(const std::wstring& path);
    // Whether a name is that of a ".rsrc" folder (any letter case).
    static bool IsResourceFolder(std::wstring_view name);
    // The file whose fork file the path (backslashes) names: NAME beside
    // "._NAME", and for NAME directly in a ".rsrc" folder (any letter case)
    // NAME in the folder that holds ".rsrc"; companion tells which. False
    // when the path names no fork file so.
    static bool FileOfForkFile(const std::wstring& path, std::wstring& file, bool& companion);

private:
    bool m_begun = false;
    LONGLONG m_start = 0;
    std::vector<PlatformExaminedFile> m_putBack;  // few: only what killed deletions left
    std::unordered_set<std::wstring> m_reported;
    std::vector<std::wstring> m_unreported;
};
