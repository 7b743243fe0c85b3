/*
 * Restores the files of one archive from a medium and then checks them against the catalogue.
 * Process sets up the state of the pass and calls ReadAndCheck; while the medium is read,
 * OnSaveSetProgress relays progress and file errors to the host and answers whether to go on.
 * Afterwards the files are examined one by one, and those that pass wait in m_passed until
 * CommitChecked has recorded their batch. The members describe the current archive, so one object
 * handles one archive at a time.
 */
#include "private/iAQMW_ArchiveRetrieval.h"

#include <algorithm>

#include "AELM/AELM_BlackList.h"
#include "AELM/AELM_FindFileInstance.h"
#include "AELM/AELM_Messages.h"
#include "AELM/AELM_PhysicalArchives.h"
#include "AMDM/AMDM_Medium.h"
#include "AQMW/AQMW_Messages.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_Win32Exception.h"
#include "DBAR/DBAR_RegisteredFileUpdates.h"
#include "DBIF/DBIF_DBException.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "DBIF/DBIF_UnRecoverableDBException.h"
#include "LFIL/LFIL_FoldersBeneath.h"
#include "TNOT/TNOT_NotificationAccumulatorForThread.h"
#include "private/iAQMW_Log.h"
#include "private/iAQMW_TaskText.h"
#include "win32/Win32Crt.h"
#include "win32/Win32Error.h"
#include "win32/Win32Process.h"

namespace {

constexpr const wchar_t* kFile = L"AQMW_MediumRetrieve";

// Folders the walk keeps open for the next archive at most: an eighth of
// the descriptors the process may hold (several media are read at once,
// each with a walk), never more than 1,024.
size_t FoldersKept()
{
    const size_t kMost = 1024;
    const int limit = _getmaxstdio();
    // A limit of 512 gives 64 folders, and one of 16,384 would give 2,048 and is cut to 1,024.
    // Without a usable limit the cap itself is returned.
    return limit <= 0 ? kMost : std::min<size_t>(kMost, static_cast<size_t>(limit) / 8);
}

std::wstring AccountName()
{
    wchar_t name[512] = {};
    // The size is counted in characters, not bytes. If the call fails, the name is empty.
    DWORD size = sizeof name / sizeof name[0];
    return GetUserNameW(name, &size) ? std::wstring(name) : std::wstring();
}

// Clears the save set's progress listener and the current archive however
// the pass ends.
class CurrentArchive {
public:
    CurrentArchive(AELM_ExistingArchive*& current, AELM_ExistingArchive& archive, AELM_SaveSetCallback* listener,
                   LFIL_FoldersBeneath& folders)
        : m_current(current), m_archive(archive)
    {
        m_current = &archive;
        archive.SetCallback(listener);
        archive.SetTargetFolders(&folders);
    }
    ~CurrentArchive()
    {
        // The archive belongs to the caller and outlives the pass. The walk may be replaced for
        // the next target root, so the archive must not keep a pointer to it.
        m_archive.SetTargetFolders(nullptr);
        m_archive.ClearCallback();
        m_current = nullptr;
    }

private:
    AELM_ExistingArchive*& m_current;
    AELM_ExistingArchive& m_archive;
};

// A file the pass restored, or failed, while the catalogue has it offline.
bool IsCheckedAgainstCatalogue(const AELM_ArchiveFileInstance& file)
{
    // Failed files count too: one that was not overwritten may already be the archived version on
    // disk. ReadAndCheck plans its searches with this same test, so that CheckFile finds them
    // prepared.
    return (file.isDone() || file.isFailed()) && file.GetOnlineStatus() == AELM_ArchiveFileInstance::kOffline;
}

}  // namespace

iAQMW_ArchiveRetrieval::iAQMW_ArchiveRetrieval(iAQMW_MediumHost& host, bool overwriteExisting, bool fastRetrieve)
    : m_host(host), m_overwriteExisting(overwriteExisting), m_fastRetrieve(fastRetrieve)
{
}

iAQMW_ArchiveRetrieval::~iAQMW_ArchiveRetrieval() = default;

LFIL_FoldersBeneath& iAQMW_ArchiveRetrieval::FoldersOf(const AELM_ExistingArchive& archive)
{
    // Archives with the same target root share one walk and the folders it holds open; another
    // root replaces it.
    if (!m_folders || m_folders->GetRoot() != archive.GetTargetRoot()) {
        m_folders = std::make_unique<LFIL_FoldersBeneath>(archive.GetTargetRoot(), FoldersKept());
    }
    return *m_folders;
}

bool iAQMW_ArchiveRetrieval::Process(AMDM_Medium& medium, AELM_ExistingArchive& archive, bool continueOnError)
{
    m_mediumName = medium.GetName();
    m_archiveIdText = archive.GetPhysicalArchiveId().ToUuidWString();
    // Otherwise a disk that filled up during an earlier archive would be named for this one.
    m_fullRoot.clear();
    // Declared outside the try block, so m_archive is still set while the handlers below run.
    CurrentArchive current(m_archive, archive, this, FoldersOf(archive));
    const std::wstring thread = iAQMW_Number(m_host.HostThreadId());
    try {
        return ReadAndCheck(medium, archive, continueOnError);
    } catch (const COMN_Exception& exception) {
        iAQMW_Log('E', kFile, __LINE__,
                  L"COMN_exception thrown while retrieving files in medium thread: '" + thread +
                      L"', retrieve failed - " + iAQMW_Report(exception));
        // Files not yet finished are closed off before the exception goes on to the caller. This
        // branch sends no message to the host, while the one for unknown exceptions does.
        archive.AbortUnfinishedFiles();
        throw;
    } catch (...) {
        iAQMW_Log('E', kFile, __LINE__,
                  L"Unexpected exception thrown while retrieving files in medium thread: '" + thread +
                      L"', retrieve failed.");
        archive.AbortUnfinishedFiles();
        m_host.SendMediumMessage(
            iAQMW_Message(AQMW_MSG_MEDIUM_THREAD_FAILED, {iAQMW_Number(archive.GetFileCount()), m_mediumName}), true);
        throw;
    }
}

bool iAQMW_ArchiveRetrieval::ReadAndCheck(AMDM_Medium& medium, AELM_ExistingArchive& archive, bool continueOnError)
{
    // Catalogue notifications raised while the files are examined go out
    // together when the scope ends.
    TNOT_NotificationAccumulatorForThread notifications;
    const ARCH_ErrorCode status = medium.ReadArchiveMedium(archive, m_overwriteExisting, continueOnError);
    // The listener is needed only while the medium is read. The destructor of CurrentArchive
    // clears it a second time, which has to stay harmless.
    archive.ClearCallback();
    // Counts the restored files before the checks below change their states.
    bool result = SendReadSummary(status, archive);

    AELM_FindFileInstance finder(AELM_BlackList::Ptr(new AELM_BlackList));
    // The copies of the files to be checked are read a batch at a time,
    // in this scope's transaction, not one statement per file.
    std::vector<COMN_Guid> checked;
    // The first of two passes over the files collects ids only. The iterator is then at its end
    // and must be reset again before the second.
    archive.ResetIterator();
    AELM_ArchiveFileInstance* file = nullptr;
    while (archive.NextFile(file)) {
        if (IsCheckedAgainstCatalogue(*file) && file->registrationKind() == AELM_ArchiveFileInstance::kRegistered) {
            checked.push_back(file->GetFileId());
        }
    }
    finder.PlanSearches(std::move(checked));
    // If an earlier archive ended with an exception, these lists may still hold pointers to its
    // files.
    m_checked.clear();
    m_passed.clear();
    DBAR_RegisteredFileBatch batch(DBIF_DatabaseFactory::GetDatabase());
    archive.ResetIterator();
    while (archive.NextFile(file)) {
        finder.Reset();
        // An abort first noticed here makes the result false but does not leave the loop, so the
        // files already read still get their final state.
        if (!m_host.IsAbortConfirmed() && m_host.IsAbortPending()) {
            m_host.ConfirmAbort();
            result = false;
        }
        CheckFile(finder, *file);
        // Counts the files checked against the catalogue, whether they passed or not; files
        // settled without it do not fill a batch.
        if (m_checked.size() >= kBatch) {
            CommitChecked(batch);
        }
    }
    // Commits the remainder that did not fill a batch. Without it those files would never be
    // confirmed.
    CommitChecked(batch);
    // A completion that fails fails the archive (the scope's own end would
    // only log it).
    notifications.Commit();
    return result;
}

// Records one batch and then confirms its files. A failure on a single file is logged as a warning
// and does not stop its confirmation, while an unreachable catalogue stops it for the whole batch.
void iAQMW_ArchiveRetrieval::CommitChecked(DBAR_RegisteredFileBatch& batch)
{
    int32_t unreachable = 0;
    for (const DBAR_RegisteredFileBatch::Failure& failure : batch.Commit()) {
        // A failure carries just the file id, so the batch is searched for the path to log.
        for (AELM_ArchiveFileInstance* file : m_checked) {
            if (CORB_ObjectId(file->GetFileId()) == failure.fileId) {
                iAQMW_Log('W', kFile, __LINE__,
                          L"Unable to update the archive/online status of file: '" + file->GetPath() + L"' - " +
                              failure.text);
                break;
            }
        }
        if (DBIF_IsCatalogueUnreachable(failure.code)) {
            unreachable = failure.code;
        }
    }
    if (unreachable != 0) {
        // The files are back, but the catalogue does not know it: they are
        // not confirmed, and the thread names the catalogue for the task.
        throw DBIF_UnRecoverableDBException(unreachable, L"The states of the restored files could not be recorded",
                                            DBIF_DBException::kNoFileContext, 0);
    }
    // Reached after the commit, so a file is reported as finished only when its batch did not end
    // with an unreachable catalogue.
    for (AELM_ArchiveFileInstance* file : m_passed) {
        file->setSkipped();
        m_host.PostStatusUpdate(file->fileSize());
    }
    m_checked.clear();
    m_passed.clear();
}

// Picks the message for the outcome of the read. The result is false for a wrong or changed medium
// and for a full disk, and stays true for other errors. With ARCH_MSG_SOME_FILES_FAILED, 3
// restored files give the partly finished message, while 0 restored leave the initial
// AQMW_MSG_RETRIEVE_FAILED.
bool iAQMW_ArchiveRetrieval::SendReadSummary(const ARCH_ErrorCode& status, AELM_ExistingArchive& archive)
{
    const size_t restored = archive.CountFilesInState2();
    const uint32_t code = status.GetCode();
    bool result = true;
    int32_t message = AQMW_MSG_RETRIEVE_FAILED;
    if (!status.IsError()) {
        message = AQMW_MSG_RETRIEVE_FINISHED;
    } else if ((code == ARCH_MSG_SOME_FILES_FAILED || code == ARCH_MSG_ABORTED_BEFORE_START ||
                code == ARCH_MSG_SOME_FILES_WARNED) &&
               restored > 0) {
        message = AQMW_MSG_RETRIEVE_PARTLY_FINISHED;
    } else if (code == ARCH_MSG_WRONG_MEDIUM || code == ERROR_MEDIA_CHANGED) {
        message = AQMW_MSG_MEDIUM_CHANGED;
        result = false;
    } else if (code == ERROR_DISK_FULL) {
        message = AQMW_MSG_RETRIEVE_DISK_FULL;
        result = false;
    }
    // Replaces the message but not the result: if some files failed on a full disk and others were
    // restored, the share is named and true is returned.
    if (status.IsError() && !m_fullRoot.empty()) {
        // The read stopped because the disk it wrote to is full, not
        // because of the medium: that disk's share is named.
        m_host.SendProgressInfo(
            iAQMW_Message(AQMW_MSG_RETRIEVE_TARGET_FULL, {iAQMW_Number(restored), m_mediumName, m_fullRoot}));
        return result;
    }
    m_host.SendProgressInfo(iAQMW_Message(message, {iAQMW_Number(restored), m_mediumName}));
    return result;
}

// Sorts a file into one of three cases: checked against the catalogue, left pending by the read
// and therefore failed, or done without needing a check. A failed file that is not offline matches
// none and keeps its status.
void iAQMW_ArchiveRetrieval::CheckFile(AELM_FindFileInstance& finder, AELM_ArchiveFileInstance& file)
{
    if (IsCheckedAgainstCatalogue(file)) {
        m_checked.push_back(&file);
        CheckRestoredFile(finder, file);
        return;
    }
    if (file.isPending()) {
        const std::wstring path = file.pathName().std();
        iAQMW_Log('E', kFile, __LINE__, L"Unprocessed file '" + path + L"', found after retrieve operation");
        file.setFailed(ARCH_ErrorCode(ARCH_MSG_FILE_UNPROCESSED, ARCH_KindLogic));
        m_host.SendFileError(iAQMW_Message(AELM_MSG_FILE_CHECK_ERROR, {path}), iAQMW_MediumHost::kFileError);
        return;
    }
    if (file.isDone()) {
        file.setSkipped();
    }
}

// Just notes the file. Its state and the progress count change in CommitChecked, once the
// catalogue update has gone through.
void iAQMW_ArchiveRetrieval::Confirm(AELM_ArchiveFileInstance& file) { m_passed.push_back(&file); }

void iAQMW_ArchiveRetrieval::LogMismatch(AELM_ArchiveFileInstance& file)
{
    iAQMW_Log('E', kFile, __LINE__,
              L"The restored version of the file does not match the latest archive." +
                  iAQMW_StatusText(file.GetStatus()));
}

// Accepts the file if the finder matches it with an archived copy. If not, the CRC and then the
// modified time are examined, and a time that alone is off is set back. What remains is failed as
// not being the latest version.
void iAQMW_ArchiveRetrieval::CheckRestoredFile(AELM_FindFileInstance& finder, AELM_ArchiveFileInstance& file)
{
    const std::wstring path = file.GetPath();
    try {
        // Times compare at the catalogue's whole second: a file this pass did
        // not write (one it was not allowed to overwrite) is the archived
        // version only when its CRC says so too, fast retrieve or not.
        const bool checkCrc = !m_fastRetrieve || file.isFailed();
        const AELM_CopyResult found =
            finder.CheckFileAgainstArchive(file, {}, AELM_FindFileInstance::kModeEveryPool, true, checkCrc);
        if (found.code == AELM_CopyAccepted) {
            Confirm(file);
            return;
        }
        // A file that failed during the read keeps its own error. A name mismatch alone does not
        // settle the matter, so such a file goes on to the comparisons below.
        if (file.isFailed() && file.GetStatus().GetCode() != ARCH_MSG_FILE_NAME_MISMATCH) {
            return;
        }
        // Compared here so that the time is not reset on a file whose content differs. A fast
        // retrieve skips this.
        if (!m_fastRetrieve && file.crcWhenArchived() != file.GetOnlineCrc()) {
            file.setFailed(ARCH_ErrorCode(ARCH_MSG_RETRIEVED_CRC_MISMATCH, ARCH_KindLogic));
            LogMismatch(file);
            return;
        }
        const RWTime archived = file.modifiedDateWhenArchived();
        if (file.IsModifiedSince(archived)) {
            // A time that differs from the recorded one in its whole seconds
            // (a time that differs only below them is the recorded one and
            // stays as restored).
            iAQMW_Log('W', kFile, __LINE__,
                      L"Resetting last-modified-date/time of file " + path + L" from " +
                          iAQMW_TimeText(file.GetModifiedTime()) + L" to " + iAQMW_TimeText(archived));
            // Set where the retrieve wrote it: never through a link put on its way since.
            file.SetModifiedTime(archived, LFIL_FoldersBeneath::RootOf(path, m_archive->GetTargetRoot()));
            m_host.SendFileError(iAQMW_Message(AQMW_MSG_RETRIEVED_TIME_RESET, {path}), iAQMW_MediumHost::kFileWarning);
            // Asks again after the reset, because the new time may not have taken hold on the
            // target.
            if (file.IsModifiedSince(archived)) {
                file.setFailed(ARCH_ErrorCode(ARCH_MSG_RETRIEVED_DATE_MISMATCH, ARCH_KindLogic));
                LogMismatch(file);
                return;
            }
            // The catalogue learns that the file is the archived version.
            finder.Reset();
            finder.CheckFileAgainstArchive(file, {}, AELM_FindFileInstance::kModeEveryPool, true, false);
            Confirm(file);
            return;
        }
        // A name mismatch keeps its more specific code.
        if (file.GetStatus().GetCode() != ARCH_MSG_FILE_NAME_MISMATCH) {
            file.setFailed(ARCH_ErrorCode(AQMW_MSG_RETRIEVED_NOT_LATEST_VERSION, ARCH_KindLogic));
        }
        LogMismatch(file);
    } catch (const COMN_Win32Exception& exception) {
        // The error from the read came first and stays, without a second message for the same
        // file.
        if (file.isFailed()) {
            return;
        }
        iAQMW_Log('E', kFile, __LINE__,
                  L"COMN_Win32Exception while verifying restored file: '" + path + L"' -- " +
                      iAQMW_Report(exception));
        file.setFailed(ARCH_ErrorCode(static_cast<uint32_t>(exception.GetCode()), ARCH_KindLogic));
        m_host.SendFileError(iAQMW_Message(AELM_MSG_FILE_CHECK_SYSTEM_ERROR, {path, exception.GetText()}),
                             iAQMW_MediumHost::kFileError);
    } catch (const COMN_Exception& exception) {
        iAQMW_Log('E', kFile, __LINE__,
                  L"COMN_Exception exception while verifying restored file: '" + path + L"' - " +
                      iAQMW_Report(exception));
        if (DBIF_IsCatalogueUnreachable(exception.GetCode())) {
            // No file after it can be checked either: the archive ends here,
            // and the thread names the catalogue for the task.
            throw;
        }
        // Other errors concern this file alone: it is failed and reported, and the loop in
        // ReadAndCheck goes on with the next.
        file.setFailed(ARCH_ErrorCode(static_cast<uint32_t>(exception.GetCode()), ARCH_KindLogic));
        m_host.SendFileError(iAQMW_Message(AELM_MSG_FILE_CHECK_ERROR, {path}), iAQMW_MediumHost::kFileError);
    }
}

// Called back while the medium is read. The return value steers the reader: once the host has
// confirmed an abort, the answer is AELM_AbortPass, whatever the event was.
int32_t iAQMW_ArchiveRetrieval::OnSaveSetProgress(int32_t event, uint64_t value, ARCH_ErrorCode status,
                                                  const std::wstring& detail, AELM_ArchiveFileInstance* file)
{
    switch (event) {
    case AELM_RetrieveStarted:
        if (m_archive != nullptr) {
            m_host.SendProgressInfo(iAQMW_Message(AQMW_MSG_RETRIEVE_STARTED,
                                                  {iAQMW_Number(m_archive->GetFileCount()), m_archiveIdText,
                                                   m_mediumName}));
        }
        break;
    case AELM_FileRetrieved:
        if (!status.IsError()) {
            m_host.PostStatusUpdate(value);
        } else {
            // The event may come without a file; the texts are then empty.
            const std::wstring path = file != nullptr ? file->GetPath() : std::wstring();
            const std::wstring name = file != nullptr ? file->pathName().std() : std::wstring();
            // Only logged, since CheckRestoredFile decides later whether an offline file with this
            // status is the archived version after all.
            if (status.GetCode() == ARCH_MSG_FILE_NAME_MISMATCH) {
                iAQMW_Log('W', kFile, __LINE__,
                          L"Error while processing online file:'" + path + L"' --" + iAQMW_StatusText(status));
            } else if (status.GetCode() == ERROR_INVALID_OWNER) {
                m_host.SendFileError(iAQMW_Message(AQMW_MSG_RETRIEVE_OWNER_NOT_SET, {path, AccountName()}),
                                     iAQMW_MediumHost::kFileWarning);
            } else if (status.GetCode() == ARCH_MSG_STREAMS_SKIPPED) {
                m_host.SendFileError(iAQMW_Message(AQMW_MSG_STREAMS_SKIPPED, {path, detail}),
                                     iAQMW_MediumHost::kFileWarning);
            } else {
                // Keeps the share of the first full disk for SendReadSummary; later ones do not
                // replace it.
                if (status.IsDiskError() && status.GetCode() == ERROR_DISK_FULL && m_fullRoot.empty()) {
                    m_fullRoot = iAQMW_ShareOf(path);
                }
                iAQMW_Log('E', kFile, __LINE__,
                          L"Error encountered while processing '" + name + L"' --" + iAQMW_StatusText(status));
            }
        }
        // Looks for an abort after every file, good or bad, so that the return below can end the
        // pass between two files.
        iAQMW_ConfirmPendingAbort(m_host);
        break;
    case AELM_RetrieveEnded:
        // A pass that ended with an error is not announced here; SendReadSummary reports it from
        // the status of the read.
        if (!status.IsError()) {
            m_host.SendProgressInfo(iAQMW_Message(AQMW_MSG_ARCHIVE_PASS_ENDED, {m_archiveIdText, iAQMW_Number(value)}));
        }
        break;
    default:
        iAQMW_Log('E', kFile, __LINE__,
                  L"Unrecognized progress code = " + std::to_wstring(event) + L"." + iAQMW_StatusText(status));
        break;
    }
    return m_host.IsAbortConfirmed() ? AELM_AbortPass : AELM_GoOn;
}

int32_t iAQMW_ArchiveRetrieval::ReportStatistics(SEQM_IOStatistics& statistics)
{
    return m_host.ReportStatistics(statistics);
}
