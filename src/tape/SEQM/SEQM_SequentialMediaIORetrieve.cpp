// Retrieving a save set's files from a sequential medium. Each file's
// folder is reached from the save set's target root without passing a
// symbolic link, made where missing, and held open (LFIL_FoldersBeneath):
// everything of the file is written in that folder, by name. A file is read
// into a temporary name there and takes its online name only after a whole
// read whose CRC is the recorded one (FLSY_RestoreTarget): a bad read never
// replaces a good file. A folder takes its archived last-write time when
// the pass ends, after the files that came back into it.
#include <memory>
#include <optional>

#include "AELM/AELM_SaveSet.h"
#include "AMDM/AMDM_SaveSetNotifyGuard.h"
#include "ARCH/ARCH_ErrorInjector.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Guid.h"
#include "COMN/COMN_ScopeGuard.h"
#include "FLSY/FLSY_RestoreTarget.h"
#include "LFIL/LFIL_FolderTimes.h"
#include "LFIL/LFIL_FoldersBeneath.h"
#include "SEQM/SEQM_MediaIOScope.h"
#include "SEQM/SEQM_SequentialMediaIO.h"
#include "locations/SEQM_TapeLocation.h"
#include "private/iSEQM_Log.h"
#include "private/iSEQM_MediaIO.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"

namespace {
const wchar_t kFile[] = L"SEQM_SequentialMediaIORetrieve";

void Log(char category, int line, const std::wstring& text) { iSEQM_Log(category, kFile, line, text); }
std::wstring Text(const ARCH_ErrorCode& status) { return iSEQM_StatusText(status.GetCode(), status.GetKind()); }

bool TapeCode(const ARCH_ErrorCode& status, DWORD code) { return status.IsTapeError() && status.GetCode() == code; }

bool LostMedium(const ARCH_ErrorCode& status)
{
    return TapeCode(status, ERROR_MEDIA_CHANGED) || TapeCode(status, ERROR_NO_MEDIA_IN_DRIVE);
}

// The walk of the pass: the one lent with the save set for its target
// root, restarted so that the pass reaches every folder as a new walk
// would (those it kept checked first), else a walk of its own.
LFIL_FoldersBeneath& PassWalk(AELM_SaveSet& saveSet, std::optional<LFIL_FoldersBeneath>& own)
{
    LFIL_FoldersBeneath* lent = saveSet.GetTargetFolders();
    if (lent != nullptr && lent->GetRoot() == saveSet.GetTargetRoot()) {
        lent->Restart();
        return *lent;
    }
    return own.emplace(saveSet.GetTargetRoot());
}

void SetFolderTimes(LFIL_FolderTimes& folders)
{
    for (const LFIL_FolderTimes::Failure& failure : folders.Apply()) {
        Log('E', __LINE__,
            L"Restored folder " + failure.path + L", but couldn't set its last-write time." +
                iSEQM_StatusText(failure.error, ARCH_KindDisk));
    }
}
}  // namespace

void SEQM_SequentialMediaIO::RestoreFile(ARCH_ErrorCode& status, AELM_ArchiveFileInstance& file,
                                         const LFIL_NameAt& target, FLSY_BackupFactory::Kind forks, uint64_t& size,
                                         LFIL_FolderTimes& folders, std::wstring& forkFault)
{
    const AMDM_MediumLocation::Ptr location = file.GetLocation();
    if (location.Get() == nullptr) {
        status.Set(ARCH_MSG_INVALID_LOCATION_RECORD, ARCH_KindLogic);
        return;
    }
    const std::wstring archived = file.pathName().std();
    // Folders are opened in place: nothing of theirs is replaced.
    std::unique_ptr<FLSY_RestoreTarget> restore;
    if (file.IsFile()) {
        restore = std::make_unique<FLSY_RestoreTarget>(target, forks);
    }
    const LFIL_NameAt& destination = restore ? restore->GetTemporary() : target;
    SEQM_FileRead fileRead;
    status = m_format->ReadFile(*location, &m_setStart, archived, &destination, m_injector, true, fileRead);
    size = fileRead.size;
    const bool read = !status.IsError() && fileRead.isFile == file.IsFile();
    if (!status.IsError() && !read) {
        status.Set(ARCH_MSG_FILE_TYPE_MISMATCH, ARCH_KindLogic);
    }
    bool crcMatches = fileRead.crc == file.crcWhenArchived();
    if (restore) {
        switch (restore->Finish(read, fileRead.crc, file.crcWhenArchived(), &file.RestoredInfo())) {
        case FLSY_RestoreTarget::Restored:
            break;
        case FLSY_RestoreTarget::CrcMismatch:
            crcMatches = false;
            break;
        case FLSY_RestoreTarget::RenameFailed:
            if (!status.IsError()) {
                status.Set(restore->GetLastError(), ARCH_KindDisk);
            }
            break;
        case FLSY_RestoreTarget::ForkNotWritten:
            // The medium was read; the file's forks are what failed.
            status.Set(restore->GetLastError(), ARCH_KindDisk);
            forkFault = restore->GetForkFault();
            break;
        case FLSY_RestoreTarget::Incomplete:
            break;
        }
    }
    if (status.IsError()) {
        return;
    }
    if (!crcMatches) {
        status.Set(ARCH_MSG_RETRIEVED_CRC_MISMATCH, ARCH_KindLogic);
        return;
    }
    file.SetIncludesSecurity(fileRead.includesSecurity);
    if (restore) {
        file.KeepRestoredInfo();
    } else {
        folders.Record(target.path, fileRead.modifiedTime);
    }
}

ARCH_ErrorCode SEQM_SequentialMediaIO::RetrieveArchive(AELM_SaveSet& saveSet, bool overwriteExisting,
                                                       bool continueAfterErrors)
{
    ARCH_ErrorCode status;
    AMDM_SaveSetNotifyGuard guard(&saveSet, &status, AELM_RetrieveStarted, AELM_RetrieveEnded);
    // A set that cannot be reached fails every file with the reason.
    COMN_ScopeGuard failAll([&saveSet, &status] { saveSet.FailAllFiles(status); });
    status = Unreachable();
    if (status.IsError()) {
        Log('E', __LINE__, L"Cannot retrieve from device " + m_deviceName + L"." + Text(status));
        return status;
    }
    saveSet.SortByLocation();
    AMDM_MediumLocation::Ptr location;
    status = FindSaveSetStart(saveSet, location);
    if (status.IsError()) {
        return status;
    }
    m_injector->Delay(ARCH_DelayRetrieve).Wait();
    uint64_t restored = 0;
    SEQM_MediaIOScope scope(m_stream, saveSet, SEQM_RetrieveOperation, L"Retrieve", false, &restored);
    if (!OpenForReading(status, saveSet, *location, scope)) {
        return status;
    }
    const std::wstring medium = saveSet.GetMediumId().ToUuidWString();
    const std::wstring id = saveSet.GetPhysicalArchiveId().ToUuidWString();
    const DWORD result = PositionAtSetStart(status, L", medium " + medium + L", archive ID " + id);
    if (result != 0 && result != ERROR_CRC) {
        return status;
    }
    failAll.Dismiss();
    scope.StartTiming();
    if (!status.IsTapeError()) {
        status = m_format->ReadSaveSetHeader(*location, id);
    }
    if (status.IsError() && !status.IsTapeError() && !CheckRetrieveMedium(saveSet, status, id)) {
        return status;
    }
    guard.StartSent();
    PassCounts counts;
    counts.answer = saveSet.NotifyProgress(AELM_RetrieveStarted, 0, status, std::wstring(), nullptr);
    const bool stop = LostMedium(status) || counts.answer == AELM_StopPass;
    if (!stop) {
        RetrieveFiles(saveSet, overwriteExisting, continueAfterErrors, medium, counts, restored);
    } else {
        saveSet.FailPendingFiles(status.IsError() ? status
                                                  : ARCH_ErrorCode(ARCH_MSG_ABORTED_BEFORE_START, ARCH_KindLogic));
    }
    const bool aborted = counts.answer == AELM_AbortPass;
    if (aborted) {
        status.Set(ARCH_MSG_ABORTED_BEFORE_START, ARCH_KindLogic);
        saveSet.FailPendingFiles(status);
    }
    // A close error of a pass that only read changes nothing restored.
    static_cast<void>(scope.Finish());
    if (!stop && !aborted) {
        status.Clear();
        if (counts.errors > 0) {
            status.Set(ARCH_MSG_SOME_FILES_FAILED, ARCH_KindLogic);
        } else if (counts.warnings > 0) {
            status.Set(ARCH_MSG_SOME_FILES_WARNED, ARCH_KindLogic);
        }
    }
    guard.EndSent();
    saveSet.NotifyProgress(AELM_RetrieveEnded, restored, status, std::wstring(), nullptr);
    return status;
}

bool SEQM_SequentialMediaIO::CheckRetrieveMedium(AELM_SaveSet& saveSet, ARCH_ErrorCode& status, const std::wstring& id)
{
    const std::wstring medium = saveSet.GetMediumId().ToUuidWString();
    Log('E', __LINE__,
        L"Verify of save set header failed. Device " + m_deviceName + L", medium " + medium + L", archive ID " + id +
            L"." + Text(status));
    GUID found{};
    ReadMediumId(found);
    if (COMN_Guid(found) == saveSet.GetMediumId()) {
        return true;
    }
    Log('E', __LINE__,
        L"Incorrect medium id. Found " + COMN_Guid(found).ToUuidWString() + L", expected " + medium + L", medium " +
            medium);
    status.Set(ARCH_MSG_WRONG_MEDIUM, ARCH_KindLogic);
    saveSet.FailPendingFiles(status);
    return false;
}

void SEQM_SequentialMediaIO::RetrieveFiles(AELM_SaveSet& saveSet, bool overwriteExisting, bool continueAfterErrors,
                                           const std::wstring& medium, PassCounts& counts, uint64_t& restored)
{
    bool halted = false;
    std::optional<LFIL_FoldersBeneath> own;
    LFIL_FoldersBeneath& targets = PassWalk(saveSet, own);
    LFIL_FolderTimes folders(&targets);
    saveSet.ResetIterator();
    AELM_ArchiveFileInstance* file = nullptr;
    while (!halted && counts.answer == AELM_GoOn && saveSet.NextFile(file)) {
        if (!file->isPending()) {
            continue;
        }
        ARCH_ErrorCode fileStatus;
        const std::wstring path = file->GetPath();
        uint64_t size = 0;
        LFIL_NameAt target;
        DWORD kind = INVALID_FILE_ATTRIBUTES;
        if (!targets.OpenName(path, true, target, &kind)) {
            fileStatus.Set(GetLastError(), ARCH_KindDisk);
            if (!fileStatus.IsError()) {
                fileStatus.Set(ERROR_PATH_NOT_FOUND, ARCH_KindDisk);
            }
            Log('E', __LINE__,
                L"Not restoring " + path + L": its folder cannot be reached or made inside " +
                    LFIL_FoldersBeneath::RootOf(path, targets.GetRoot()) + L" without passing a link." +
                    Text(fileStatus));
            file->setFailed(fileStatus);
            ++counts.errors;
            counts.answer =
                saveSet.NotifyProgress(AELM_FileRetrieved, file->fileSize(), fileStatus, std::wstring(), file);
            continue;
        }
        const FLSY_BackupFactory::Kind forks = FLSY_BackupFactory::GetFileSystemKind(path.c_str());
        const FLSY_RestoreTarget::InTheWay inTheWay =
            overwriteExisting ? FLSY_RestoreTarget::NothingInTheWay
                              : FLSY_RestoreTarget::FindInTheWay(target, kind, forks, file->IsFile());
        if (inTheWay != FLSY_RestoreTarget::NothingInTheWay) {
            const bool forkFile = inTheWay == FLSY_RestoreTarget::ForkFileInTheWay;
            const std::wstring online =
                forkFile ? L"fork file " + FLSY_RestoreTarget::CompanionPath(path, forks) : std::wstring(L"file");
            Log('W', __LINE__,
                L"Cannot write to file " + path + L" because the online " + online +
                    L" already exists and overwrite is disabled"
                    L" (probably because the file was created since task started).");
            file->setOverwriteDenied(forkFile);
            fileStatus = file->GetStatus();
            ++counts.warnings;
            counts.answer =
                saveSet.NotifyProgress(AELM_FileRetrieved, file->fileSize(), fileStatus, std::wstring(), file);
            continue;
        }
        if (kind == FILE_ATTRIBUTE_DIRECTORY) {
            iSEQM_DEBUG(L"Found folder that must have been at least partially restored by an earlier save-set of "
                        L"this task.");
        }
        std::wstring forkFault;
        RestoreFile(fileStatus, *file, target, forks, size, folders, forkFault);
        if (fileStatus.IsError()) {
            Log('E', __LINE__,
                L"Failed to get file " + file->pathName().std() + L" from medium " + medium + L", device " +
                    m_deviceName + L"." + Text(fileStatus) + (forkFault.empty() ? L"" : L" Its forks: " + forkFault));
            if (forkFault.empty()) {
                file->setFailed(fileStatus);
            } else {
                file->setForkNotWritten(fileStatus, forkFault);
            }
            ++counts.errors;
            if (TapeCode(fileStatus, ERROR_CRC)) {
                saveSet.SetMediumDataError();
            }
            if ((fileStatus.IsDiskError() && fileStatus.GetCode() == ERROR_DISK_FULL) || LostMedium(fileStatus) ||
                TapeCode(fileStatus, ERROR_DEVICE_REQUIRES_CLEANING) ||
                (fileStatus.IsTapeError() && !continueAfterErrors)) {
                saveSet.FailPendingFiles(fileStatus);
                halted = true;
            }
        } else {
            file->setDone();
            restored += size;
        }
        counts.answer = saveSet.NotifyProgress(AELM_FileRetrieved, file->fileSize(), fileStatus, std::wstring(), file);
    }
    SetFolderTimes(folders);
}
