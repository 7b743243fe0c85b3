// Verifying a save set on a sequential medium, and the catalogue check the
// format asks for while it reads the set's trailer.
#include "AELM/AELM_SaveSet.h"
#include "AMDM/AMDM_SaveSetNotifyGuard.h"
#include "ARCH/ARCH_ErrorInjector.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_ScopeGuard.h"
#include "GLIB/GLIB_CaseFold.h"
#include "SEQM/SEQM_DiskFileIO.h"
#include "SEQM/SEQM_MediaIOScope.h"
#include "SEQM/SEQM_SequentialMediaIO.h"
#include "locations/SEQM_DiskFileLocation.h"
#include "locations/SEQM_TapeLocationWithSize.h"
#include "private/iSEQM_Log.h"
#include "private/iSEQM_MediaIO.h"
#include "win32/Win32Error.h"

namespace {
const wchar_t kFile[] = L"SEQM_SequentialMediaIOVerify";

void Log(char category, int line, const std::wstring& text) { iSEQM_Log(category, kFile, line, text); }
std::wstring Text(const ARCH_ErrorCode& status) { return iSEQM_StatusText(status.GetCode(), status.GetKind()); }

bool LostMedium(const ARCH_ErrorCode& status)
{
    return status.IsTapeError() &&
           (status.GetCode() == ERROR_MEDIA_CHANGED || status.GetCode() == ERROR_NO_MEDIA_IN_DRIVE);
}

// Whether a catalogue entry's location agrees with a file's.
bool SameItem(const AMDM_MediumLocation* entry, const AMDM_MediumLocation* file)
{
    if (entry == nullptr || file == nullptr) {
        return false;
    }
    // An item's location (what the catalogue check gives) is a tape
    // location too: one cast, not two, for it.
    const auto* entryItem = dynamic_cast<const SEQM_TapeLocationWithSize*>(entry);
    const auto* entryTape =
        entryItem != nullptr ? entryItem : dynamic_cast<const SEQM_TapeLocation*>(entry);
    const auto* fileItem = dynamic_cast<const SEQM_TapeLocationWithSize*>(file);
    if (entryTape == nullptr) {
        return false;
    }
    if (entry->type() == ARCH_TapeBlock) {
        if (file->type() == ARCH_TapeBlock) {
            return true;
        }
        return fileItem != nullptr && uint64_t(entryTape->GetBlock()) == fileItem->GetItemAddress();
    }
    return entryItem != nullptr && fileItem != nullptr && entry->type() == file->type() &&
           entryItem->GetItemAddress() == fileItem->GetItemAddress() &&
           entryItem->GetBlock() == fileItem->GetBlock();
}

// The block of a .bkf file behind the save set its location records (start
// and size), or none when the location is not a .bkf set's or records no
// size: reading the file stops there, however long it has grown.
uint64_t RecordedSetEnd(const AMDM_MediumLocation& location)
{
    const auto* set = dynamic_cast<const SEQM_DiskFileLocation*>(&location);
    if (set == nullptr || set->GetBlock() < 0 || set->GetSize() == 0 || set->GetBlockSize() == 0) {
        return iSEQM_MAX_LOCATION;
    }
    constexpr uint64_t kFileBlock = SEQM_DiskFileIO::kBlockSize;
    uint64_t bytes = 0;
    uint64_t end = 0;
    if (__builtin_mul_overflow(set->GetSize(), uint64_t{set->GetBlockSize()}, &bytes) ||
        __builtin_add_overflow(static_cast<uint64_t>(set->GetBlock()), bytes / kFileBlock + (bytes % kFileBlock != 0),
                               &end) ||
        end > uint64_t(INT64_MAX) / kFileBlock) {
        return iSEQM_MAX_LOCATION;
    }
    return end;
}
}  // namespace

ARCH_ErrorCode SEQM_SequentialMediaIO::FindSaveSetStart(AELM_SaveSet& saveSet, AMDM_MediumLocation::Ptr& held)
{
    held = saveSet.GetLocation();
    const AMDM_MediumLocation* location = held.Get();
    saveSet.SetBlockSize(m_format->blockSize());
    if (dynamic_cast<const SEQM_TapeLocation*>(location) == nullptr) {
        return ARCH_ErrorCode(ARCH_MSG_INVALID_LOCATION_RECORD, ARCH_KindLogic);
    }
    m_format->blockOf(*location, m_setStart);
    return ARCH_ErrorCode();
}

DWORD SEQM_SequentialMediaIO::PositionAtSetStart(ARCH_ErrorCode& status, const std::wstring& setNames)
{
    const DWORD result = m_stream.SetPosition(SEQM_StreamBuffer::kMethodWithinItem, m_setStart, 0, true);
    if (result != 0) {
        status.Set(result, ARCH_KindTape);
        Log('E', __LINE__, L"Position for read failed. Device " + m_deviceName + setNames + L"." + Text(status));
    }
    return result;
}

bool SEQM_SequentialMediaIO::OpenForReading(ARCH_ErrorCode& status, AELM_SaveSet& saveSet,
                                            const AMDM_MediumLocation& setLocation, SEQM_MediaIOScope& scope)
{
    if (m_stream.isOpen()) {
        return true;
    }
    m_stream.GetDevice()->SetEndOfDataForNextRead(RecordedSetEnd(setLocation));
    const std::wstring name = GetArchiveFileName(saveSet, false, true);
    // A file read tells its own block size.
    DWORD size = 0;
    const DWORD result = scope.OpenStream(name.c_str(), size);
    if (result != 0) {
        status.Set(result, ARCH_KindTape);
        Log('E', __LINE__, L"Open archive for read failed. File " + name + Text(status));
        return false;
    }
    saveSet.SetBlockSize(size);
    m_format->setBlockSize(size);
    return true;
}

ARCH_ErrorCode SEQM_SequentialMediaIO::VerifyArchive(AELM_SaveSet& saveSet, bool fullVerify,
                                                     bool continueAfterHardReadError)
{
    m_fullVerify = fullVerify;
    ARCH_ErrorCode status;
    AMDM_SaveSetNotifyGuard guard(&saveSet, &status, AELM_VerifyStarted, AELM_VerifyEnded);
    // Until every file was read back, none of the set counts as verified.
    COMN_ScopeGuard abort([&saveSet] { saveSet.AbortUnfinishedFiles(); });
    status = Unreachable();
    if (status.IsError()) {
        Log('E', __LINE__, L"Cannot verify on device " + m_deviceName + L"." + Text(status));
        return status;
    }
    const int32_t order = saveSet.GetSortOrder();
    const bool justWritten = saveSet.GetTotalBytes() == m_fileMarkBytes &&
                             (order == AELM_SaveSet::kByPath || order == AELM_SaveSet::kByArchivedPath);
    if (!justWritten) {
        saveSet.SortByLocation();
    }
    AMDM_MediumLocation::Ptr location;
    status = FindSaveSetStart(saveSet, location);
    if (status.IsError()) {
        return status;
    }
    m_injector->Delay(ARCH_DelayVerify).Wait();
    m_fileMarkBytes = 0;
    SEQM_MediaIOScope scope(m_stream, saveSet, fullVerify ? SEQM_FullVerifyOperation : SEQM_QuickVerifyOperation,
                            L"Verify", false, &m_fileMarkBytes);
    if (!OpenForReading(status, saveSet, *location, scope)) {
        return status;
    }
    const std::wstring medium = saveSet.GetMediumId().ToUuidWString();
    const std::wstring id = saveSet.GetPhysicalArchiveId().ToUuidWString();
    if (PositionAtSetStart(status, L", Archive ID " + id + L", medium " + medium) != 0) {
        return status;
    }
    scope.StartTiming();
    iSEQM_FileMarkListening listening(m_stream, this);

    PassCounts counts;
    status = m_format->ReadSaveSetHeader(*location, id);
    guard.StartSent();
    counts.answer =
        saveSet.NotifyProgress(AELM_VerifyStarted, saveSet.GetTotalBytes(), status, std::wstring(), nullptr);
    if (status.IsError()) {
        Log('W', __LINE__,
            L"Verify of save set header failed. Device " + m_deviceName + L", Archive ID " + id + L", medium " +
                medium + L"." + Text(status));
        if (counts.answer != AELM_GoOn || LostMedium(status)) {
            return status;
        }
        // Another archive where this one should start is no success, whatever
        // the files say.
        ++counts.errors;
    }
    VerifyFiles(saveSet, fullVerify, continueAfterHardReadError, medium, counts);
    if (counts.answer == AELM_AbortPass) {
        Log('i', __LINE__, L"Verify cancelled by user task abort.");
        status.Set(ARCH_MSG_ABORTED_BEFORE_START, ARCH_KindLogic);
        return status;
    }
    abort.Dismiss();
    if (counts.stop.IsError()) {
        status = counts.stop;
        return status;
    }
    status = VerifyTrailers(saveSet, fullVerify, medium);
    if (status.IsError()) {
        return status;
    }
    listening.Stop();
    int32_t report = AELM_SoftErrorsWithinLimits;
    // A close or flush error of a pass that only read changes nothing read.
    static_cast<void>(scope.Finish(&report));
    if (report == AELM_TooManySoftErrors && fullVerify) {
        status.Set(ARCH_MSG_TOO_MANY_IO_ERRORS, ARCH_KindTape);
        return status;
    }
    if (counts.errors > 0) {
        status.Set(ARCH_MSG_SOME_FILES_FAILED, ARCH_KindLogic);
    }
    guard.EndSent();
    saveSet.NotifyProgress(AELM_VerifyEnded, m_fileMarkBytes, status, std::wstring(), nullptr);
    return status;
}

void SEQM_SequentialMediaIO::VerifyFiles(AELM_SaveSet& saveSet, bool fullVerify, bool continueAfterHardReadError,
                                         const std::wstring& medium, PassCounts& counts)
{
    saveSet.ResetIterator();
    AELM_ArchiveFileInstance* file = nullptr;
    while (counts.answer == AELM_GoOn && !counts.stop.IsError() && saveSet.NextFile(file)) {
        if (!file->isDone()) {
            continue;
        }
        ARCH_ErrorCode fileStatus;
        SEQM_FileRead read;
        const AMDM_MediumLocation::Ptr fileLocation = file->GetLocation();
        const RWWString archivedPath = file->pathName();
        const std::wstring& archived = archivedPath.std();
        if (fileLocation.Get() == nullptr) {
            fileStatus.Set(ARCH_MSG_INVALID_LOCATION_RECORD, ARCH_KindLogic);
        } else {
            fileStatus = m_format->ReadFile(*fileLocation, &m_setStart, archived, nullptr, m_injector, false, read);
        }
        if (fileStatus.IsTapeError() && fileStatus.GetCode() == ERROR_CRC) {
            saveSet.SetMediumDataError();
            fileStatus.Set(ARCH_MSG_VERIFY_READ_ERROR, ARCH_KindTape);
        } else if (!fileStatus.IsError()) {
            file->setSkipped();
            if (read.isFile != file->IsFile()) {
                fileStatus.Set(ARCH_MSG_FILE_TYPE_MISMATCH, ARCH_KindLogic);
            } else if (fullVerify && read.size != file->fileSize()) {
                Log('W', __LINE__,
                    iSEQM_TEXT(L"Expected = " << file->fileSize() << L" but found archivedSize = " << read.size
                                              << L" for file = " << archived));
                fileStatus.Set(ARCH_MSG_VERIFY_SIZE_MISMATCH, ARCH_KindLogic);
            } else if (read.crc != file->crcWhenArchived()) {
                fileStatus.Set(ARCH_MSG_VERIFY_CRC_MISMATCH, ARCH_KindLogic);
            }
        }
        if (fileStatus.IsError()) {
            Log('E', __LINE__,
                L"Failed to verify file " + archived + L" on medium " + medium + L", device " + m_deviceName + L"." +
                    Text(fileStatus));
            file->setFailed(fileStatus);
            ++counts.errors;
            if (fileStatus.GetCode() == ARCH_MSG_VERIFY_READ_ERROR && !continueAfterHardReadError) {
                saveSet.FailPendingFiles(fileStatus);
                counts.stop = fileStatus;
            } else if (LostMedium(fileStatus) ||
                       (fileStatus.IsTapeError() && fileStatus.GetCode() == ERROR_DEVICE_REQUIRES_CLEANING)) {
                saveSet.FailPendingFiles(ARCH_ErrorCode(ARCH_MSG_ABORTED_BEFORE_START, ARCH_KindLogic));
                counts.stop = fileStatus;
            }
        }
        counts.answer = saveSet.NotifyProgress(AELM_FileVerified, file->fileSize(), fileStatus, std::wstring(), file);
    }
}

ARCH_ErrorCode SEQM_SequentialMediaIO::VerifyTrailers(AELM_SaveSet& saveSet, bool fullVerify,
                                                      const std::wstring& medium)
{
    m_catalogSaveSet = &saveSet;
    saveSet.ResetIterator();
    ARCH_ErrorCode status = m_format->ReadSaveSetTrailer(*this);
    if (!status.IsError() && fullVerify) {
        // Only its status counts: what follows the set is checked, not used.
        SEQM_TapeTrailer trailer;
        status = m_format->ReadTapeTrailer(trailer);
    }
    m_catalogSaveSet = nullptr;
    if (status.IsError()) {
        Log('E', __LINE__, L"Failed to verify saveset trailer/catalog on medium " + medium + L"." + Text(status));
        return status;
    }
    uint64_t position = 0;
    uint64_t itemBytes = 0;
    const DWORD result = m_stream.GetPosition(&position, nullptr, &itemBytes);
    if (result != 0) {
        status.Set(result, ARCH_KindTape);
        Log('E', __LINE__,
            L"Get position of end of saveset failed. Device " + m_deviceName + L", medium " + medium + L", job " +
                saveSet.GetName() + L"." + Text(status));
        return status;
    }
    m_fileMarkBytes += itemBytes == SEQM_StreamBuffer::kUnknown ? 0 : itemBytes;
    return status;
}

bool SEQM_SequentialMediaIO::CheckCatalogEntry(const SEQM_TapeCatalogEntry& entry, bool lenient)
{
    if (m_catalogSaveSet == nullptr) {
        return false;
    }
    AELM_ArchiveFileInstance* file = nullptr;
    while (m_catalogSaveSet->NextFile(file)) {
        // The same text, as a rule, before the letter-case-blind comparison.
        if (file->PathNameIs(entry.path) || GLIB_CompareNoCase(file->pathName().std(), entry.path) == 0) {
            return SameItem(entry.location.Get(), file->GetLocation().Get());
        }
        if ((!m_fullVerify && file->isSkipped()) || lenient) {
            m_catalogSaveSet->StepBack();
            return true;
        }
        if (file->isSkipped()) {
            return false;
        }
    }
    return false;
}
