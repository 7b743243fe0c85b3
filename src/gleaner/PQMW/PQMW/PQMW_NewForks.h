#pragma once
// The fork files a purge task must not take for litter: those made or
// changed after the task began, and those without their file that changed
// after the last archive of that file. A Mac client may save a file's fork
// (its "._" companion, or its resource file in ".rsrc") while the purge
// deletes the file; what it saves was never archived, so the folder purge
// leaves it and reports it, and leaves its folder with it; every later
// purge of the job does the same, until someone removes it or its file
// comes back. Litter older than the task goes as before, and so does an
// orphan fork file whose content an archive holds or that belongs to no
// file the catalogue holds for the job.
//
// The age of a fork file is its change time against the time the job
// folder's file system gave a change when the task began, both on that file
// system's clock (a share another machine serves stamps changes with that
// machine's clock). Renames move a change time too: a fork file the task's
// own sweep put back keeps the age it had (it is the companion a killed
// deletion had examined, litter once its file is gone), while one the
// deletion of its file put back counts as new: it is no litter either.
//
// Against an archive the change time is read on the clock of the computer
// that archived: the archive's start is the instant, to the second, the
// catalogue keeps without a zone, so the zones of the two programs do not
// matter; an archive recorded without it (by an earlier build, or in a
// catalogue not upgraded to keep it) has only its local start, written in
// the zone of the computer that archived, and counts from the earliest
// instant that can stand for (DBAR_QueryLatestArchives): such an archive
// can make a fork file look changed after it, never before. The file
// system's clock, found behind this computer's when the task began, counts
// as that much later, and a margin covers the clocks of two computers of
// one site.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "COMN/COMN_Guid.h"
#include "win32/Win32File.h"

class PQMW_NewForks {
public:
    // The time by which the clock of the computer that archived and this
    // computer's may differ: five minutes, as far as the computers of a
    // Windows domain may (its default for Kerberos).
    static constexpr LONGLONG kClockMargin = 5LL * 60 * 10000000;

    // Until Begin succeeds every fork file counts as new.
    PQMW_NewForks() = default;

    // The task begins with the job folder (LFIL_ChangeTimeNow) of the
    // jacket (a null id: the catalogue holds no file for the job); false
    // when its file system's time cannot be read: every fork file then
    // counts as new, and none is deleted.
    bool Begin(const std::wstring& jobFolder, const COMN_Guid& jacket = COMN_Guid());
    // A name the task's sweep put back, as the sweep saw it just after the
    // move (LFIL_SetAside::placed).
    void NotePutBack(const PlatformExaminedFile& placed);
    // Whether a fork file, examined now with its change time, was made or
    // changed after the task began (a change in the same step of the file
    // system's clock counts as after), and not just as the task's sweep put
    // it back.
    bool IsNew(const PlatformExaminedFile& examined) const;
    // Whether a fork file without its file (catalogPath: its path in the
    // catalogue's form), examined now, changed after the start of the
    // latest archive of its file, or of a file whose name differs from its
    // file's only in letter case, that the catalogue holds for the job
    // (less the margin): archived receives that file's path as archived.
    // False when the catalogue holds no such file. The job's archives are
    // read once a task, at the first call.
    bool ChangedSinceArchived(const std::wstring& catalogPath, const PlatformExaminedFile& examined,
                              std::wstring& archived);

    // A fork file that stays because it is new: reported once a task.
    void NoteStaying(const std::wstring& path);
    // A fork file that stays because it changed after the last archive of
    // its file (archived: that file's path): reported once a task.
    void NoteUnarchived(const std::wstring& path, const std::wstring& archived);
    // Whether the fork file was noted.
    bool IsNoted(const std::wstring& path) const { return m_reported.count(path) != 0; }
    // A fork file noted: its path, and the archived file it changed after
    // (empty when it is new).
    struct Staying {
        std::wstring path;
        std::wstring archived;
    };
    // The fork files noted since the last call that were not handed out
    // before.
    std::vector<Staying> TakeUnreported();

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
    struct Archived {
        std::wstring path;
        LONGLONG started;  // FILETIME
    };
    // The latest archive of each file the catalogue holds for the job, by
    // the key of its location (case-folded).
    const std::unordered_map<std::string, Archived>& Archives();

    bool m_begun = false;
    LONGLONG m_start = 0;
    // How far the file system's clock was behind this computer's as the
    // task began (0 when it was not).
    LONGLONG m_behind = 0;
    COMN_Guid m_jacket;
    std::optional<std::unordered_map<std::string, Archived>> m_archives;
    std::vector<PlatformExaminedFile> m_putBack;  // few: only what killed deletions left
    std::unordered_set<std::wstring> m_reported;
    std::vector<Staying> m_unreported;
};
