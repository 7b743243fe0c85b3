#pragma once
// Restoring a file without ever leaving a damaged one under its online name.
// The backup writer writes to a temporary name in the online file's folder
// (so the writer for the folder's share and fork kind serves it, and the
// rename stays on one volume); only when the whole stream was read and its
// CRC equals the recorded one is the temporary file renamed over the online
// name, its fork companion ("._" AppleDouble file or Helios resource file)
// with it. Otherwise the temporary file and its companion are removed and
// the online file, with its forks, stays exactly as it was.
//
//   FLSY_RestoreTarget target(onlinePath);
//   writer = FLSY_BackupFactory::CreateWriter(target.GetTemporaryPath().c_str());
//   writer->Open(target.GetTemporaryPath().c_str(), ...); ...; writer->Finish();
//   writer.reset();                      // the handle must be closed first
//   switch (target.Finish(whole && !writerFailed, writer CRC, recorded CRC)) ...
//
// An object that is neither committed nor discarded removes its temporary
// file when it goes. Folders need none of this: they are opened in place.
//
// The online file may be a name in a folder the caller holds open
// (LFIL_FoldersBeneath) until the target is finished: then the temporary
// file is made, renamed and removed in that folder only, by name, and the
// companions in it (or in its ".rsrc" folder, opened there without
// passing a link), so nothing outside that folder is ever written, whatever
// becomes of its path meanwhile. The rename replaces a symbolic link at the
// online name as a name; it never writes through one.
#include <cstdint>
#include <string>

#include "FLSY/FLSY_BackupFactory.h"
#include "FLSY/FLSY_FileInfo.h"
#include "LCMN/LCMN_AutoHandles.h"
#include "LFIL/LFIL_NameAt.h"
#include "win32/Win32Types.h"

class iFLSY_Companions;

class FLSY_RestoreTarget {
public:
    enum Outcome {
        Restored = 0,       // the online name holds the restored file and forks
        Incomplete = 1,     // not a whole read: nothing changed online
        CrcMismatch = 2,    // the CRC differs from the recorded one: nothing changed online
        RenameFailed = 3,   // the rename failed (GetLastError): see Commit
        ForkNotWritten = 4  // the forks cannot be written or put in place
                            // (GetLastError, GetForkFault): nothing changed online
    };

    // The fork kind decides which companion travels with the file; the
    // first form asks the backup factory for the online path's kind.
    explicit FLSY_RestoreTarget(const std::wstring& onlinePath);
    FLSY_RestoreTarget(const std::wstring& onlinePath, FLSY_BackupFactory::Kind kind);
    FLSY_RestoreTarget(const LFIL_NameAt& online, FLSY_BackupFactory::Kind kind);
    ~FLSY_RestoreTarget();
    FLSY_RestoreTarget(const FLSY_RestoreTarget&) = delete;
    FLSY_RestoreTarget& operator=(const FLSY_RestoreTarget&) = delete;

    const std::wstring& GetOnlinePath() const { return m_online.path; }
    // ".~velmo-restore.<hash of the online name>" in the online file's
    // folder, made for this target (never through a link) and held open,
    // sharing reading only, until it is renamed or removed: a backup writer
    // that creates it writes through a new handle of that open file
    // (FLSY_BackupWrite) instead of opening it again. While another live
    // restore of the same name holds that name, the name with
    // ".<process id>.<serial>" added, which the writer opens itself
    // without following a link there. When the name is taken, a file of
    // that name a dead restore left is removed and the name made again;
    // on a kind with fork files (where it may hold the online file's own
    // fork) it stays until this restore's commit has put the file in place,
    // this restore taking the name with ".<process id>.<serial>" added.
    const std::wstring& GetTemporaryPath() const { return m_temporary.path; }
    const LFIL_NameAt& GetTemporary() const { return m_temporary; }

    // Commits when wholeRead is set and crc equals recordedCrc, else
    // discards; a writer that could not write the file's forks (it noted
    // why, FLSY_BackupWrite::ForkFileFault) discards too, whatever the
    // read. Call it once the writer's handle is closed. With restored,
    // a commit that puts the file in place reads its information through
    // the held temporary file right after the rename: that of the very file
    // now at the online name, without opening it again. When the file was
    // not held, or that read fails, restored is left unread (forgotten).
    [[nodiscard]] Outcome Finish(bool wholeRead, uint32_t crc, uint32_t recordedCrc,
                                 FLSY_FileInfo* restored = nullptr);

    // Puts the restored file in place with its forks, all or nothing: first
    // its companion over the online file's companion (the online file's
    // kept under a temporary name: swapped with the restored one's, or, when
    // the restored file has none, moved aside), then the temporary file over
    // the online name, and only then are the replaced forks removed. 0, or
    // the Win32 error of the failed step: the online file keeps its data and
    // its forks, the temporary file and its companion go. A failed data
    // rename takes the forks back; forks that cannot be put in place
    // (nor moved out of the way), or something at the online file's
    // companion name that came after the look, leave the data alone, with
    // GetForkFault naming the online file's fork file. The online file's
    // fork file is the one under its companion name, else the one name
    // there that differs from it only in letter case (several such names
    // fail the commit: which keeps the forks cannot be told). Nothing is
    // renamed either when the writer could not write the forks, or when
    // what lies under the online file's companion name is no file the
    // commit may replace (a folder, a FIFO, a socket or device, a link that
    // leads to no file or to itself, or a Helios ".rsrc" that is a link,
    // for a restored file with forks; one without forks needs no ".rsrc"
    // and comes back): it stays as it is. A file or a link to one there is
    // replaced as a name. The look, in every letter case, costs one
    // look-up a file on the kinds with companions (LFIL_NameAt::
    // FindInAnyCase: one read of the folder's change notices where its
    // names are watched, else a look-up of the name as written and, only
    // when it is missing so, that read; an open where something is there);
    // keeping the way back costs no more calls than renaming over the old
    // forks would (the restored fork file is moved in without a look at it
    // first, the replaced forks removed with one unlink).
    [[nodiscard]] DWORD Commit(FLSY_FileInfo* restored = nullptr);
    // Why the file's forks were not written or put in place, naming the
    // online file's fork file; empty otherwise.
    const std::wstring& GetForkFault() const { return m_forkFault; }
    // Removes the temporary file and its companion; touches nothing else.
    void Discard();
    DWORD GetLastError() const { return m_error; }

    // The moments of a commit at which a test can stop it, each right after
    // one of its renames: the online file's fork file swapped with the
    // restored one's (ForksSwapped), or moved aside, the restored file
    // having none (OnlineForksAside); the restored fork file moved to the
    // online file's fork file name, the online file having none
    // (ForksMovedIn); the data under the online name, before the replaced
    // fork file is removed (DataInPlace).
    enum CommitPoint { ForksSwapped = 0, OnlineForksAside = 1, ForksMovedIn = 2, DataInPlace = 3 };
    // Tests: a hook every commit calls at each of those points with the
    // online path; null removes it. Without one, a commit waits at the
    // delay point of that number of the error-injection entry "RESTORE"
    // (velmo-inject "set RESTORE --delay P", "hold RESTORE P"; only while
    // the setting "Archiver" "EnableErrorInjection" is 1 and the tool's
    // table names the entry before the process's first commit, which
    // attaches it for the life of the process), where a test or the soak
    // ends the program. A commit costs one look at a flag a point.
    typedef void (*CommitHook)(CommitPoint point, const std::wstring& onlinePath, void* context);
    static void SetCommitHook(CommitHook hook, void* context);

    // Removes the temporary file (and its companion) that a restore of the
    // online name which ended without finishing left in its folder: a
    // regular file that no live restore holds, nothing else. For a retrieve
    // that handles the name without writing it. 0 when no such file is
    // left, else the error (ERROR_SHARING_VIOLATION: a live restore's).
    static DWORD RemoveStaleTemporary(const LFIL_NameAt& online, FLSY_BackupFactory::Kind kind);

    // What keeps a retrieve that may not overwrite from restoring a file
    // (isFile) or folder at online, looked at right before its restore
    // begins: the online name itself (found, what the look-up of that name
    // gave: PlatformFindNameAt's kind, INVALID_FILE_ATTRIBUTES for nothing;
    // a folder is filled in place and keeps nothing out), or else a file's
    // fork file, the companion of the kind (CompanionPath), which without
    // its data file may hold a fork saved since the archive (a purge took
    // the file as the fork was saved). Whatever holds the fork file's name
    // counts, a link as itself, a folder or a fifo too, and so does a name
    // that cannot be looked at, or a ".rsrc" folder that cannot be entered
    // unless it is a link (through which no fork file is read or written:
    // a file without forks needs none, and one with forks fails at its
    // writer, naming the link). When something is in the way, the
    // temporary file a killed restore of the name left goes
    // (RemoveStaleTemporary), except on the kinds with fork files, where
    // it may be a commit cut short that the online file's own fork lies in
    // (FLSY_UnfinishedRestores): it stays. A file on a kind with fork files
    // costs one look-up of a name more (on Helios the ".rsrc" folder's open
    // too); others none.
    enum InTheWay { NothingInTheWay = 0, DataFileInTheWay = 1, ForkFileInTheWay = 2 };
    static InTheWay FindInTheWay(const LFIL_NameAt& online, DWORD found, FLSY_BackupFactory::Kind kind, bool isFile);

    // The companion path of a file for a fork kind; empty for kinds whose
    // forks travel inside the file.
    static std::wstring CompanionPath(const std::wstring& path, FLSY_BackupFactory::Kind kind);

private:
    static std::wstring TemporaryNameOf(const LFIL_NameAt& online);
    void ChooseTemporaryName();
    // Makes the file at m_temporary and holds it; false when it cannot.
    bool HoldTemporary();
    // Stops lending the held file to writers and closes it.
    void ReleaseHolder();
    // The information of the held file, or restored forgotten (see Finish).
    void ReadRestored(FLSY_FileInfo& restored) const;
    // Takes the writer's note of forks it could not write: true (the
    // temporary file discarded, the error and fault kept) when there is one.
    bool TakeForkFault();
    // What the commit did with the fork files, so that it can be undone.
    struct ForkMoves {
        LFIL_NameAt online;    // the online file's companion name
        LFIL_NameAt restored;  // the temporary file's
        LFIL_NameAt aside;     // where the online file's went, moved aside
        bool swapped = false;     // online and restored swapped
        bool movedIn = false;     // restored moved to the online name
        bool movedAside = false;  // online moved to aside
    };
    void AtCommitPoint(CommitPoint point) const;
    // "resource file" or "AppleDouble file".
    const wchar_t* ForkFileKind() const;
    // 0 when the online file's companion name holds a file, a link to one
    // or nothing (a file it may not read counts as a file: the rename is
    // the folder's matter), held telling whether something is there; else
    // the error, with the fault. onlineCompanion receives that name, as it
    // lies in its folder: in another letter case when only such a name is
    // there (several such names and none its own fail the commit,
    // ERROR_CANT_RESOLVE_FILENAME, the fault naming them; empty: the kind
    // keeps none, or its folder cannot be reached:
    // a ".rsrc" that is a link is such a folder for a restored file whose
    // writer wrote no fork file, forksWritten false).
    [[nodiscard]] DWORD CheckOnlineCompanion(iFLSY_Companions& companions, bool forksWritten,
                                             LFIL_NameAt& onlineCompanion, bool& held);
    // What lies under the fork file's name, as CheckOnlineCompanion answers.
    [[nodiscard]] DWORD CheckOnlineForkFile(const LFIL_NameAt& onlineCompanion, bool& held);
    // Puts the temporary file's companion in place of the online file's,
    // which waits under a temporary name (or moves the online file's out of
    // the way when the restored file has none); 0, or the error with the
    // fault and nothing changed.
    [[nodiscard]] DWORD PutForksInPlace(iFLSY_Companions& companions, bool onlineForks, ForkMoves& forks);
    // Undoes what PutForksInPlace did (logged when a step fails).
    void TakeBackForks(ForkMoves& forks);
    // Removes the online file's former forks once the data is in place.
    void DropReplacedForks(const ForkMoves& forks);
    // The fault of the forks' step: error, with the fault naming the online
    // file's fork file and what (" cannot be put in place: ").
    DWORD FailForks(DWORD error, const ForkMoves& forks, const wchar_t* what);

    LFIL_NameAt m_online;
    LFIL_NameAt m_temporary;
    bool m_ownName = false;  // m_temporary is not the online name's own temporary name
    LCMN_AutoHandle m_holder;  // the temporary file, writing and deletion not shared
    FLSY_BackupFactory::Kind m_kind;
    bool m_done = false;
    DWORD m_error = 0;
    std::wstring m_forkFault;
};
