#pragma once
// Reading one archive back from a mounted medium and judging each restored
// file: the work of the medium retrieve thread for one process-archive
// request. The medium's read restores the pending files (the media I/O
// replaces an online file only after a whole read with the recorded CRC);
// then every restored file that the catalogue knows as offline is checked
// against its latest archived copy: accepted, its last-modified time
// repaired, or failed with the status that says why. Online files are
// confirmed as they are.
//
// The catalogue updates of the checked files are written kBatch files at a
// time (DBAR_RegisteredFileBatch), and a file is confirmed (its progress
// and its outcome) only once its update is committed; a file whose update
// cannot be written is confirmed with a warning, as when each file's update
// was written alone. When the check ends by an exception, the files whose
// updates were not committed are left unconfirmed (the read's failure
// fails them) and their updates are never written.
//
// Messages go to the thread (iAQMW_MediumHost); the retrieve service reads
// each file's state and status when the archive comes back.
//
// The archives of one retrieval reach their files' folders through one walk
// from their target root, lent to each archive for its read
// (AELM_SaveSet::SetTargetFolders): the folders one archive left open are
// checked and used again by the next, up to a number of them, instead of
// being opened again by every archive.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AELM/AELM_SaveSetCallback.h"
#include "private/iAQMW_MediumHost.h"

class AELM_ArchiveFileInstance;
class AELM_ExistingArchive;
class AELM_FindFileInstance;
class AMDM_Medium;
class DBAR_RegisteredFileBatch;
class LFIL_FoldersBeneath;

class iAQMW_ArchiveRetrieval : public AELM_SaveSetCallback {
public:
    // fastRetrieve: the media I/O's CRC check while writing is the only
    // one; otherwise a restored offline file the catalogue does not accept
    // is read back for its CRC.
    iAQMW_ArchiveRetrieval(iAQMW_MediumHost& host, bool overwriteExisting, bool fastRetrieve);
    ~iAQMW_ArchiveRetrieval() override;

    static constexpr size_t kBatch = 256;

    // False when the read ended with 1054063, 1110 or 112, or an abort was
    // confirmed while the files were checked. COMN_Exception and other
    // exceptions of the read abort the archive's unfinished files and pass
    // on (the latter after 1054550).
    bool Process(AMDM_Medium& medium, AELM_ExistingArchive& archive, bool continueOnError);

    int32_t OnSaveSetProgress(int32_t event, uint64_t value, ARCH_ErrorCode status, const std::wstring& detail,
                              AELM_ArchiveFileInstance* file) override;
    int32_t ReportStatistics(SEQM_IOStatistics& statistics) override;

private:
    bool ReadAndCheck(AMDM_Medium& medium, AELM_ExistingArchive& archive, bool continueOnError);
    bool SendReadSummary(const ARCH_ErrorCode& status, AELM_ExistingArchive& archive);
    void CheckFile(AELM_FindFileInstance& finder, AELM_ArchiveFileInstance& file);
    void CheckRestoredFile(AELM_FindFileInstance& finder, AELM_ArchiveFileInstance& file);
    void Confirm(AELM_ArchiveFileInstance& file);
    // Commits the updates held for the files checked since the last commit,
    // then confirms those files that passed.
    void CommitChecked(DBAR_RegisteredFileBatch& batch);
    static void LogMismatch(AELM_ArchiveFileInstance& file);

    iAQMW_MediumHost& m_host;
    bool m_overwriteExisting;
    bool m_fastRetrieve;
    // The walk lent to the archives whose target root is its root (made
    // anew for another root).
    LFIL_FoldersBeneath& FoldersOf(const AELM_ExistingArchive& archive);

    AELM_ExistingArchive* m_archive = nullptr;
    std::unique_ptr<LFIL_FoldersBeneath> m_folders;
    std::wstring m_mediumName;
    std::wstring m_archiveIdText;
    // The root (share, drive) of the first file whose write met a full disk
    // in this archive's read; empty for none.
    std::wstring m_fullRoot;
    // Since the last commit: the files checked, and those to confirm.
    std::vector<AELM_ArchiveFileInstance*> m_checked;
    std::vector<AELM_ArchiveFileInstance*> m_passed;
};
