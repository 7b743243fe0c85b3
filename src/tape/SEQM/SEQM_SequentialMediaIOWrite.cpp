// Writing one save set behind the last one on a sequential medium.
#include <memory>

#include "AELM/AELM_SaveSet.h"
#include "AMDM/AMDM_SaveSetNotifyGuard.h"
#include "ARCH/ARCH_ErrorInjector.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Guid.h"
#include "COMN/COMN_ScopeGuard.h"
#include "LFIL/LFIL_DirectoryTree.h"
#include "LFIL/LFIL_FileUtils.h"
#include "LTIM/LTIM_FiletimeToRwtime.h"
#include "SEQM/SEQM_MediaIOScope.h"
#include "SEQM/SEQM_SequentialMediaIO.h"
#include "locations/SEQM_DiskFileLocation.h"
#include "private/iSEQM_Log.h"
#include "private/iSEQM_MediaIO.h"
#include "win32/Win32Error.h"
#include "win32/Win32Tape.h"
#include "win32/Win32Time.h"

namespace {
const wchar_t kFile[] = L"SEQM_SequentialMediaIOWrite";

void Log(char category, int line, const std::wstring& text) { iSEQM_Log(category, kFile, line, text); }
std::wstring Text(const ARCH_ErrorCode& status) { return iSEQM_StatusText(status.GetCode(), status.GetKind()); }

// The time value of a file time; out of range is clipped with the warning.
RWTime Clipped(const FILETIME& time, const wchar_t* what, const std::wstring& path)
{
    bool failed = false;
    RWTime value = LTIM_FiletimeToRwtime(time, &failed);
    if (failed) {
        Log('W', __LINE__,
            std::wstring(what) + L" time of file " + path + L" out of range. Clipping to nearest in-range value.");
    }
    return value;
}

// Where the next archive must start after the last recorded one, and
// whether that is exact (an item location) or a lower bound.
uint64_t NextAfter(const AMDM_MediumLocation& last, uint32_t formatBlockSize, bool& exact)
{
    exact = false;
    if (last.type() == ARCH_TapeItem) {
        const auto* item = dynamic_cast<const SEQM_TapeLocationWithSize*>(&last);
        if (item != nullptr && formatBlockSize != 0) {
            exact = true;
            return uint64_t(item->GetBlock()) + item->GetSize() * item->GetBlockSize() / formatBlockSize;
        }
        return 0;
    }
    if (last.type() == ARCH_TapeBlock) {
        const auto* tape = dynamic_cast<const SEQM_TapeLocation*>(&last);
        return tape != nullptr ? uint64_t(tape->GetBlock()) + 4 : 0;
    }
    return 0;
}
}  // namespace

ARCH_ErrorCode SEQM_SequentialMediaIO::WriteArchive(AELM_SaveSet& saveSet,
                                                    const AMDM_MediumLocation::Ptr& lastArchive)
{
    const ARCH_ErrorCode status = WriteSaveSet(saveSet, lastArchive);
    if (IsTape() && status.IsTapeError() && m_stream.isOpen()) {
        // The device drops what it held of the failed set itself; opening
        // it again also leaves no drive state of the failed stream behind
        // (block size, buffers, a position it may have lost).
        Log('W', __LINE__, L"Re-opening tape device " + m_deviceName + L" after a failed write." + Text(status));
        static_cast<void>(m_stream.Close());
        OpenTape(true);
    }
    return status;
}

ARCH_ErrorCode SEQM_SequentialMediaIO::DiscardArchive(AELM_SaveSet& saveSet)
{
    if (m_started.IsEmpty() || m_started.GetArchiveId() != saveSet.GetPhysicalArchiveId().ToUuidWString()) {
        return ARCH_ErrorCode();
    }
    const AMDM_StartedArchive started = std::move(m_started);
    m_started = AMDM_StartedArchive();
    if (m_stream.isOpen()) {
        static_cast<void>(m_stream.Close());  // the file goes
    }
    const ARCH_ErrorCode status = started.Discard();
    if (status.IsError()) {
        Log('E', __LINE__, L"Unable to remove the unrecorded archive file " + started.GetMade().path + Text(status));
    }
    return status;
}

ARCH_ErrorCode SEQM_SequentialMediaIO::WriteSaveSet(AELM_SaveSet& saveSet, const AMDM_MediumLocation::Ptr& lastArchive)
{
    ARCH_ErrorCode status;
    AMDM_SaveSetNotifyGuard guard(&saveSet, &status, AELM_WriteStarted, AELM_WriteEnded);
    const std::wstring medium = saveSet.GetMediumId().ToUuidWString();
    const std::wstring job = saveSet.GetName();
    uint64_t pendingBytes = 0;
    if (saveSet.CountFilesAndBytes(AELM_ArchiveFileInstance::kPending, pendingBytes) == 0) {
        Log('E', __LINE__, L"Request to archive 0 files is not reasonable! Job " + job);
        status.Set(ARCH_MSG_ARCHIVE_NOT_CREATED, ARCH_KindLogic);
        return status;
    }
    // No file of a set that ends without its trailers counts as archived.
    COMN_ScopeGuard abort([&saveSet] { saveSet.AbortUnfinishedFiles(); });
    status = Unreachable();
    if (status.IsError()) {
        Log('E', __LINE__, L"Cannot write to device " + m_deviceName + L", job " + job + L"." + Text(status));
        return status;
    }
    saveSet.SortByArchivedPath();
    saveSet.SetBlockSize(m_format->blockSize());
    m_injector->Delay(ARCH_DelayArchive).Wait();

    m_fileMarkBytes = 0;
    SEQM_MediaIOScope scope(m_stream, saveSet, SEQM_ArchiveOperation, L"Archive", true, &m_fileMarkBytes);
    status = CreateArchiveFile(saveSet, scope);
    if (status.IsError()) {
        return status;
    }
    const std::wstring where = L". Device " + m_deviceName + L", medium " + medium + L", job " + job + L".";
    uint64_t endOfData = 0;
    status = FindEndOfData(endOfData, where);
    if (status.IsError()) {
        return status;
    }
    iSEQM_FlushOnExit flush(m_stream);
    status = CheckPlaceForSaveSet(saveSet, lastArchive, where);
    if (status.IsError()) {
        return status;
    }
    m_injector->Delay(ARCH_DelayFile).Wait();
    scope.StartTiming();

    AMDM_MediumLocation::Ptr setLocation(m_format->newLocation(true));
    if (auto* disk = dynamic_cast<SEQM_DiskFileLocation*>(setLocation.Get())) {
        disk->SetFileName(GetArchiveFileName(saveSet, true, false));
    }
    saveSet.SetLocation(setLocation);
    m_format->fillSaveSetLocation(m_setStart, *setLocation);
    status = PositionForSaveSet(endOfData);
    if (status.IsError()) {
        Log('E', __LINE__,
            L"Set position for save set header record failed, medium " + medium + L", job " + job + L"." +
                Text(status));
        return status;
    }

    iSEQM_FileMarkListening listening(m_stream, this);
    const COMN_Guid mediumId = saveSet.GetMediumId();
    status = m_format->WriteSaveSetHeader(
        saveSet.GetLogicalArchiveId().ToUuidWString(), saveSet.GetPhysicalArchiveId().ToUuidWString(),
        static_cast<const GUID&>(mediumId), job, saveSet.GetMetadata(), *setLocation, 1);
    if (status.IsError()) {
        Log('E', __LINE__,
            L"Failed to write save set header record." + Text(status) + L" Medium " + medium + L", job " + job);
        return status;
    }
    guard.StartSent();
    const PassCounts counts = WriteFiles(saveSet, medium);
    if (counts.stop.IsError()) {
        // No trailers: the next write finds the end of data unrecognised.
        status = counts.stop;
    } else {
        status = WriteTrailers(*setLocation, mediumId, medium, where);
        if (status.IsError()) {
            return status;
        }
        abort.Dismiss();
        // The trailers end an aborted set soundly, but it is no success.
        if (counts.aborted) {
            status.Set(ARCH_MSG_ABORTED_BEFORE_START, ARCH_KindLogic);
        } else if (counts.errors > 0) {
            status.Set(ARCH_MSG_SOME_FILES_FAILED, ARCH_KindLogic);
        } else if (counts.warnings > 0) {
            status.Set(ARCH_MSG_SOME_FILES_WARNED, ARCH_KindLogic);
        }
        guard.EndSent();
        saveSet.NotifyProgress(AELM_WriteEnded, m_fileMarkBytes, status, std::wstring(), nullptr);
        saveSet.SetTotalBytes(m_fileMarkBytes);
        Log('i', __LINE__,
            L"Archive info on medium " + medium + L", (type addr,offset,size,blksize) = " +
                setLocation->ToStoredForm() + L".");
    }
    listening.Stop();
    int32_t report = AELM_SoftErrorsWithinLimits;
    const DWORD result = scope.Finish(&report);
    if (report == AELM_TooManySoftErrors) {
        status.Set(ARCH_MSG_TOO_MANY_IO_ERRORS, ARCH_KindTape);
    }
    if (result != 0) {
        status.Set(result, ARCH_KindTape);
        Log('E', __LINE__,
            L"Failed to flush MediaIO. Device " + m_deviceName + L", medium " + medium + L"." + Text(status));
    }
    return status;
}

ARCH_ErrorCode SEQM_SequentialMediaIO::CreateArchiveFile(AELM_SaveSet& saveSet, SEQM_MediaIOScope& scope)
{
    m_started = AMDM_StartedArchive();
    if (m_stream.isOpen()) {
        return ARCH_ErrorCode();
    }
    const std::wstring name = GetArchiveFileName(saveSet, true, true);
    if (LFIL_Exists(name.c_str())) {
        Log('E', __LINE__, L"Archive file " + name + L" exists already.");
        return ARCH_ErrorCode(ARCH_MSG_ARCHIVE_EXISTS, ARCH_KindLogic);
    }
    // A new file's device chooses its block size (the format still holds
    // the size of the archive written before in this mount).
    DWORD size = 0;
    const DWORD result = scope.OpenStream(name.c_str(), size);
    if (result != 0) {
        const ARCH_ErrorCode status(result, ARCH_KindTape);
        Log('E', __LINE__, L"Open archive for write failed. File " + name + Text(status));
        return status;
    }
    RecordStart(saveSet, name);
    saveSet.SetBlockSize(size);
    m_format->setBlockSize(size);
    m_mediumInitialized = false;
    std::string label;
    const ARCH_ErrorCode status =
        InitializeMedium(saveSet.GetMediumId().ToAscii85WString(), saveSet.GetMediumId().ToUuidWString(), &label);
    if (status.IsError()) {
        Log('E', __LINE__, L"Unexpected error writing media label. " + Text(status));
    }
    return status;
}

void SEQM_SequentialMediaIO::RecordStart(const AELM_SaveSet& saveSet, const std::wstring& file)
{
    m_started = AMDM_StartedArchive(saveSet.GetPhysicalArchiveId().ToUuidWString(), m_deviceName);
    if (!m_started.SetMade(file)) {
        // Without its identity the file cannot be told from what another
        // put in its place: a discard then removes nothing.
        Log('W', __LINE__,
            L"Unable to examine the archive file " + file + L" just made" +
                Text(ARCH_ErrorCode(::GetLastError(), ARCH_KindDisk)));
        return;
    }
    m_started.Record();
}

ARCH_ErrorCode SEQM_SequentialMediaIO::FindEndOfData(uint64_t& endOfData, const std::wstring& where)
{
    m_setStart = iSEQM_MAX_LOCATION;
    DWORD result = m_stream.SetPosition(TAPE_SPACE_END_OF_DATA, 0);
    if (result != 0) {
        const ARCH_ErrorCode status(result, ARCH_KindTape);
        Log('E', __LINE__, L"Position for write failed" + where + Text(status));
        return status;
    }
    result = m_stream.GetPosition(&m_setStart);
    if (result != 0) {
        const ARCH_ErrorCode status(result, ARCH_KindTape);
        Log('E', __LINE__, L"Get position of end-of-data failed" + where + Text(status));
        return status;
    }
    endOfData = m_setStart;
    return ARCH_ErrorCode();
}

ARCH_ErrorCode SEQM_SequentialMediaIO::CheckPlaceForSaveSet(AELM_SaveSet& saveSet,
                                                            const AMDM_MediumLocation::Ptr& lastArchive,
                                                            const std::wstring& where)
{
    SEQM_EndOfData end;
    end.block = m_setStart;
    ARCH_ErrorCode status = m_format->PositionAtEndOfData(end);
    m_setStart = end.block;
    if (status.GetCode() == ARCH_MSG_TAPE_FORMAT_INVALID_NON_PERMANENT) {
        Log('W', __LINE__,
            L"Verify of tape trailer failed. Will append archive to EOD, or overwrite bad archive as appropriate" +
                where + Text(status));
        ReadMediumId(end.mediumId);
        status.Clear();
    } else if (status.IsError()) {
        Log('E', __LINE__, L"Verify of tape trailer failed" + where + Text(status));
        return status;
    }
    const COMN_Guid expected = saveSet.GetMediumId();
    if (COMN_Guid(end.mediumId) != expected) {
        Log('E', __LINE__,
            L"Incorrect medium id. Found " + COMN_Guid(end.mediumId).ToUuidWString() + L", expected " +
                expected.ToUuidWString() + L", medium " + expected.ToUuidWString());
        return ARCH_ErrorCode(ARCH_MSG_WRONG_MEDIUM, ARCH_KindLogic);
    }
    if (lastArchive.Get() == nullptr || m_stream.isPositioningStrange()) {
        return status;
    }
    bool exact = false;
    const uint64_t next = NextAfter(*lastArchive, m_format->blockSize(), exact);
    if (m_setStart < next) {
        Log('E', __LINE__,
            iSEQM_TEXT(L"Attempt to overwrite archive on medium. EOD at " << m_setStart << L", but next available at "
                                                                          << next << where));
        return ARCH_ErrorCode(ARCH_MSG_LOCATION_IN_USE, ARCH_KindLogic);
    }
    if (exact && m_setStart != next) {
        Log('W', __LINE__,
            iSEQM_TEXT(L"Medium contains extra data after last previous archive. EOD at "
                       << m_setStart << L", but expected at " << next << where));
    }
    return status;
}

ARCH_ErrorCode SEQM_SequentialMediaIO::PositionForSaveSet(uint64_t endOfData)
{
    DWORD result = 0;
    if (m_setStart == endOfData) {
        result = m_stream.SetPosition(TAPE_SPACE_END_OF_DATA, 0);
    }
    if (result == 0) {
        result = m_stream.SetPosition(SEQM_StreamBuffer::kMethodWithinItem, m_setStart, 0, true);
    }
    return ARCH_ErrorCode(result, ARCH_KindTape);
}

SEQM_SequentialMediaIO::PassCounts SEQM_SequentialMediaIO::WriteFiles(AELM_SaveSet& saveSet, const std::wstring& medium)
{
    PassCounts counts;
    counts.answer = saveSet.NotifyProgress(AELM_WriteStarted, 0, ARCH_ErrorCode(), std::wstring(), nullptr);
    if (counts.answer == AELM_AbortPass) {
        saveSet.FailPendingFiles(ARCH_ErrorCode(ARCH_MSG_ABORTED_BEFORE_START, ARCH_KindLogic));
    }
    counts.aborted = counts.answer == AELM_AbortPass;
    saveSet.ResetIterator();
    AELM_ArchiveFileInstance* file = nullptr;
    while (counts.answer == AELM_GoOn && !counts.stop.IsError() && saveSet.NextFile(file)) {
        if (!file->isPending()) {
            continue;
        }
        AMDM_MediumLocation::Ptr location(m_format->newLocation(false));
        file->SetLocation(location);
        SEQM_WrittenFile written;
        written.modifiedTime =
            PlatformFileTimeFromValue(file->HasCrc() ? LTIM_RwtimeToFiletime(file->modifiedDateWhenArchived()) : 0);
        const std::wstring path = file->GetPath();
        // The archived path is mostly the access path: compared, not made again.
        const bool archivedAsAccessed = file->PathNameIs(path);
        const std::wstring otherArchived = archivedAsAccessed ? std::wstring() : file->pathName().std();
        const std::wstring& archived = archivedAsAccessed ? path : otherArchived;
        ARCH_ErrorCode fileStatus = m_format->WriteFile(path, archived, file->IncludesSecurity(), file->IsFile(),
                                                        *location, &m_setStart, m_injector, written);
        const uint64_t size = written.archivedSize;
        if (fileStatus.IsError()) {
            file->setFailed(fileStatus);
            if (fileStatus.IsDiskError() && fileStatus.GetCode() == ERROR_FILE_NOT_FOUND && file->isIncluded()) {
                ++counts.warnings;
            } else {
                Log('E', __LINE__, L"Failed to archive file " + path + L" on medium " + medium + L"." + Text(fileStatus));
                ++counts.errors;
                if (fileStatus.IsTapeError()) {
                    if (fileStatus.GetCode() == ERROR_CRC) {
                        saveSet.SetMediumDataError();
                    }
                    saveSet.AbortUnfinishedFiles();
                    counts.stop = fileStatus;
                }
            }
        } else {
            const RWTime createdValue = Clipped(written.creationTime, L"Creation", path);
            const RWTime modifiedValue = Clipped(written.modifiedTime, L"Last modified", path);
            file->SetCreationDateWhenArchived(createdValue);
            file->setFileSize(size);
            file->setDone();
            if (file->HasCrc()) {
                if (written.crc != file->crcWhenArchived()) {
                    fileStatus.Set(ARCH_MSG_ARCHIVE_CRC_MISMATCH, ARCH_KindLogic);
                } else if (file->IsFile() && modifiedValue != file->modifiedDateWhenArchived()) {
                    fileStatus.Set(ARCH_MSG_ARCHIVE_DATE_MISMATCH, ARCH_KindLogic);
                }
                if (fileStatus.IsError()) {
                    Log('E', __LINE__,
                        L"File " + path + L" changed since it was archived before." + Text(fileStatus));
                    file->setFailed(fileStatus);
                    ++counts.errors;
                }
            } else {
                file->SetCrc(written.crc);
                file->setModifiedDateWhenArchived(modifiedValue);
            }
        }
        counts.answer = saveSet.NotifyProgress(AELM_FileWritten, size, fileStatus, std::wstring(), file);
        if (counts.answer == AELM_AbortPass) {
            saveSet.FailPendingFiles(ARCH_ErrorCode(ARCH_MSG_ABORTED_BEFORE_START, ARCH_KindLogic));
            counts.aborted = true;
        }
    }
    return counts;
}

ARCH_ErrorCode SEQM_SequentialMediaIO::WriteTrailers(AMDM_MediumLocation& setLocation, const COMN_Guid& mediumId,
                                                     const std::wstring& medium, const std::wstring& where)
{
    ARCH_ErrorCode status = m_format->WriteSaveSetTrailer(setLocation, m_injector);
    if (status.IsError()) {
        Log('E', __LINE__, L"Failed to create save set trailer on medium " + medium + L"." + Text(status));
        return status;
    }
    status = m_format->WriteTapeTrailer(static_cast<const GUID&>(mediumId));
    if (status.IsError()) {
        Log('E', __LINE__, L"Failed to create tape trailer on medium " + medium + L"." + Text(status));
        return status;
    }
    uint64_t position = 0;
    uint64_t itemBytes = 0;
    DWORD result = m_stream.Flush();
    if (result == 0) {
        result = m_stream.GetPosition(&position, nullptr, &itemBytes);
    }
    if (result != 0) {
        status.Set(result, ARCH_KindTape);
        Log('E', __LINE__, L"Get position of end of saveset failed" + where + Text(status));
        return status;
    }
    m_fileMarkBytes += itemBytes == SEQM_StreamBuffer::kUnknown ? 0 : itemBytes;
    return status;
}
