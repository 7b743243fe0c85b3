/*
 * Writes a new archive to a medium, optionally verifies it, enters it in the catalogue, and
 * removes it from the medium when the catalogue does not hold it. ProcessArchive drives this and
 * keeps the archive in m_pNewArchive meanwhile, which the callback and message methods rely on.
 * While the medium writes and verifies, OnSaveSetProgress counts failures, sends messages to the
 * parent and answers whether to go on. Failures travel as COMN_Exception up to ProcessArchive.
 * RemoveUnsettledArchives applies the same catalogue test to archives left over from before the
 * program last ended.
 */
#include "AQMW/AQMW_MediumArchive.h"

#include <sstream>

#include "AELM/AELM_Messages.h"
#include "AMDM/AMDM_Medium.h"
#include "AMDM/AMDM_StartedArchive.h"
#include "AQMW/AQMW_ArchivePlanning.h"
#include "AQMW/AQMW_Messages.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_Win32Exception.h"
#include "CORB/CORB_Failure.h"
#include "CORB/CORB_ObjectId.h"
#include "DBAR/DBAR_GetPhysicalArchiveInfo.h"
#include "DBAR/DBAR_Messages.h"
#include "DBAR/DBAR_PhysicalArchiveInfo.h"
#include "DBAR/DBAR_QueryArchive.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "MSGQ/MSGQ_FileError.h"
#include "MSGQ/MSGQ_MediumMessage.h"
#include "MSGQ/MSGQ_MediumProgressInfo.h"
#include "MSGQ/MSGQ_MediumStatusUpdate.h"
#include "diag/DIAG_Assert.h"
#include "locations/AMDM_MediumLocation.h"
#include "private/iAQMW_Log.h"
#include "win32/Win32Error.h"

namespace {

constexpr const wchar_t* kFile = L"AQMW_MediumArchive";
constexpr uint32_t kEndOfMedium = 1100;  // ERROR_END_OF_MEDIA
constexpr uint32_t kHardError = 23;      // ERROR_CRC

void Log(char category, int line, const std::wstring& text) { iAQMW_Log(category, kFile, line, text); }

// Only reports the failed condition. Code after it still runs if the handler returns, which is why
// ProcessArchive tests the pointer again.
void Require(bool condition, const wchar_t* expression, int line)
{
    if (!condition) DIAG_OnAssertFailure(expression, nullptr, kFile, line);
}

// Some files failed or carry warnings, but the archive itself goes on to be verified and recorded.
bool IsPartialSuccess(const ARCH_ErrorCode& status)
{
    return status.GetCode() == ARCH_MSG_SOME_FILES_FAILED || status.GetCode() == ARCH_MSG_SOME_FILES_WARNED;
}

// An error other than the partial successes.
bool IsFailure(const ARCH_ErrorCode& status) { return status.IsError() && !IsPartialSuccess(status); }

// The code alone is not enough: 23 on a tape error is a hard error, while 23 from another source
// is treated as an ordinary failure.
bool IsHardTapeError(const ARCH_ErrorCode& status) { return status.IsTapeError() && status.GetCode() == kHardError; }

std::wstring Report(const COMN_Exception& failure)
{
    std::wostringstream report;
    failure.PrintW(report);
    return report.str();
}

// Widens char by char without any code page, so only ASCII text is sure to come through unchanged.
std::wstring Narrow(const std::string& text) { return std::wstring(text.begin(), text.end()); }

XGEN_TaskMessageData Data(int32_t code, const std::vector<std::wstring>& parameters)
{
    XGEN_TaskMessageData data;
    data.SetCode(code);
    for (const std::wstring& parameter : parameters)
        data.AddParameter(parameter);
    return data;
}

}  // namespace

AQMW_MediumArchive::AQMW_MediumArchive(const MTHR_MessageQueue& parentMailbox, const AMDM_MediumPtr& medium,
                                       bool verifyAfterWrite)
    : AQMW_MediumThread(parentMailbox, L"Medium Archive Thread", medium), m_verifyAfterWrite(verifyAfterWrite)
{
}

AQMW_MediumArchive::~AQMW_MediumArchive() = default;

// The flush comes first so that gathered status does not arrive after a later message. Outside
// ProcessArchive there is no current archive, and the message goes out under an empty jacket id.
void AQMW_MediumArchive::SendToParent(const MTHR_MessageBase& message)
{
    FlushStatusUpdate();
    SendTaskMessageToParent(m_pNewArchive != nullptr ? m_pNewArchive->GetJacketId() : COMN_Guid(), message);
}

void AQMW_MediumArchive::SendMediumMessage(int32_t code, const std::vector<std::wstring>& parameters, bool abortTask)
{
    SendToParent(MSGQ_MediumMessage(id(), Data(code, parameters), abortTask));
}

// Callers here pass class 1 for a file that was not found or had streams skipped, and class 2 for
// the other errors.
void AQMW_MediumArchive::SendFileError(int32_t code, const std::vector<std::wstring>& parameters, int32_t errorClass)
{
    SendToParent(MSGQ_FileError(id(), Data(code, parameters), errorClass));
}

void AQMW_MediumArchive::SendProgress(int32_t code, const std::vector<std::wstring>& parameters)
{
    SendToParent(MSGQ_MediumProgressInfo(id(), Data(code, parameters)));
}

// Needs m_pNewArchive to be set, so it can be called only while ProcessArchive is running.
std::wstring AQMW_MediumArchive::ArchiveId() const { return m_pNewArchive->GetPhysicalArchiveId().ToUuidWString(); }

bool AQMW_MediumArchive::ProcessArchive(AMDM_MediumAutoLock&, const AMDM_MediumPtr& medium,
                                        const AELM_ArchiveBase::Ptr& archive, bool)
{
    // One archive at a time: the previous call must have reset the pointer. It is a borrowed raw
    // pointer, kept alive by the caller's archive reference.
    Require(m_pNewArchive == nullptr, L"0 == m_pNewArchive", __LINE__);
    m_pNewArchive = dynamic_cast<AELM_NewArchive*>(archive.Get());
    Require(m_pNewArchive != nullptr, L"0 != m_pNewArchive", __LINE__);
    if (m_pNewArchive == nullptr) return false;

    // A medium without media I/O does not stop the archive. Verification is dropped with a
    // warning, and from here on the local flag counts, not the member.
    bool verify = m_verifyAfterWrite && medium->IsMediaIOReady();
    if (m_verifyAfterWrite && !verify) {
        Log('W', __LINE__, L"Medium: " + MediumName() + L" does not support archive verification, continuing");
        SendMediumMessage(AQMW_MSG_VERIFY_NOT_SUPPORTED, {MediumName()}, false);
    }
    const std::vector<std::wstring> header = AQMW_BuildArchiveHeader(*m_pNewArchive);
    m_pNewArchive->AddMetadata(header.begin(), header.end());
    m_pNewArchive->SetCallback(this);
    // Both counters belong to a single archive and are raised by the callbacks, so they must be
    // cleared before writing starts.
    m_failedFiles = 0;
    m_verifyFailures = 0;
    bool result = true;
    const std::wstring thread = std::to_wstring(id());
    try {
        result = WriteArchive(medium, verify);
    } catch (const COMN_Exception& failure) {
        // WriteArchive may have cleared the callback already, for example when a status check
        // threw after the medium was done. This call covers exceptions thrown earlier.
        m_pNewArchive->ClearCallback(this);
        m_pNewArchive->AbortUnfinishedFiles();
        Log('E', __LINE__,
            std::wstring(L"COMN_exception thrown while archiving files in ") + L"medium thread: '" + thread +
                L"' archive failed - " + Report(failure));
        SendOutage(failure.GetCode());
        SendMediumMessage(AQMW_MSG_ARCHIVE_FAILED, {MediumName()}, true);
        // The exception ends here and becomes a false result. m_pNewArchive stays set because the
        // discard step below still needs the archive.
        result = false;
    } catch (...) {
        m_pNewArchive->ClearCallback(this);
        m_pNewArchive->AbortUnfinishedFiles();
        Log('E', __LINE__,
            std::wstring(L"Unexpected exception thrown while archiving files in ") + L"medium thread: '" + thread +
                L"'");
        // Sent before the pointer is reset, since both the file count and the jacket id come from
        // the archive.
        SendMediumMessage(AQMW_MSG_MEDIUM_THREAD_FAILED, {std::to_wstring(m_pNewArchive->GetFileCount()), MediumName()},
                          true);
        m_pNewArchive = nullptr;
        throw;
    }
    // Runs after success and after a handled failure alike. The catalogue decides, not the result:
    // a failed verification, for instance, throws before the archive is recorded, so the catalogue
    // does not know it and it is removed.
    DiscardUnrecordedArchive(medium);
    // An abort confirmed during the callbacks turns a successful write into a false result, even
    // if the archive was recorded.
    if (result && IsAbortConfirmed()) result = false;
    m_pNewArchive = nullptr;
    return result;
}

// Only whether the lookup returns or throws matters; the information read is dropped. The
// not-found code is the one error taken as a definite no, and any other COMN_Exception gives
// Unknown. The failure text and code are filled in for Unknown alone.
AQMW_MediumArchive::Catalogued AQMW_MediumArchive::AskCatalogue(const std::wstring& archiveId, std::wstring& failure,
                                                                int32_t& code)
{
    try {
        DBAR_PhysicalArchiveInfo recorded;
        DBAR_GetPhysicalArchiveInfo(CORB_ObjectId(COMN_Guid(archiveId)), recorded);
        return Catalogued::Recorded;
    } catch (const COMN_Exception& error) {
        if (error.GetCode() == DBAR_MSG_PHYSICAL_ARCHIVE_NOT_FOUND) {
            return Catalogued::NotRecorded;
        }
        failure = Report(error);
        code = error.GetCode();
        return Catalogued::Unknown;
    }
}

// Deletes only on a definite answer that the catalogue lacks the archive. If it is recorded, the
// note of its start has served its purpose and is forgotten.
void AQMW_MediumArchive::DiscardUnrecordedArchive(const AMDM_MediumPtr& medium)
{
    const std::wstring id = ArchiveId();
    std::wstring failure;
    int32_t code = 0;
    switch (AskCatalogue(id, failure, code)) {
    case Catalogued::Recorded:
        AMDM_StartedArchive::Forget(id);
        return;
    case Catalogued::Unknown:
        // Whether the catalogue refers to it cannot be told: it stays, and
        // so does the record of its start.
        Log('W', __LINE__, L"Archive " + id + L" is kept on medium " + MediumName() + L": " + failure);
        return;
    case Catalogued::NotRecorded:
        break;
    }
    const ARCH_ErrorCode status = medium->DiscardArchive(*m_pNewArchive);
    // A failed removal is logged but does not change the outcome of ProcessArchive.
    if (status.IsError()) {
        Log('E', __LINE__,
            L"The unrecorded archive " + id + L" could not be removed from medium " + MediumName() + L" --" +
                Narrow(status.ToString()));
    }
}

// Settles each archive whose start is still on record and carries on after a failure. Returns 0 if
// none failed, otherwise the code of the last failure: with codes 5 and then 7 the result is 7,
// and a later success does not reset it.
uint32_t AQMW_MediumArchive::RemoveUnsettledArchives()
{
    uint32_t result = 0;
    for (const AMDM_StartedArchive& started : AMDM_StartedArchive::Recorded()) {
        const std::wstring& id = started.GetArchiveId();
        std::wstring failure;
        int32_t code = 0;
        switch (AskCatalogue(id, failure, code)) {
        case Catalogued::Recorded:
            Log('i', __LINE__, L"Archive " + id + L", started before the program last ended, is recorded: it stays");
            AMDM_StartedArchive::Forget(id);
            break;
        case Catalogued::Unknown:
            Log('W', __LINE__,
                L"Archive " + id + L", started before the program last ended, is kept on " + started.GetMediumFolder() +
                    L" until the catalogue can tell whether it holds it: " + failure);
            // An undecided archive counts as a failure for the caller, although nothing is
            // deleted.
            result = static_cast<uint32_t>(code);
            break;
        case Catalogued::NotRecorded:
            Log('i', __LINE__,
                L"Archive " + id + L" was started before the program last ended and never recorded: removing " +
                    started.GetMade().path);
            if (const ARCH_ErrorCode status = started.Discard(); status.IsError()) {
                result = status.GetCode();
            }
            break;
        }
    }
    return result;
}

// The order matters: write, verify, detach the callback, settle the files, check the statuses,
// then record. Both status checks throw, so an archive with a failed write or verification never
// reaches RecordArchive. Partial successes pass through and return true.
bool AQMW_MediumArchive::WriteArchive(const AMDM_MediumPtr& medium, bool verify)
{
    AELM_NewArchive& archive = *m_pNewArchive;
    const uint64_t reserved = medium.GetReservedBytes();
    const AMDM_MediumLocation::Ptr last = FindLastArchiveLocation(GetMediumId());
    const ARCH_ErrorCode writeStatus = medium->CreateArchiveMedium(reserved, last, archive);
    ARCH_ErrorCode verifyStatus;
    // After a partial success, verification runs only if files are left to check: with
    // SOME_FILES_FAILED and a count of 7 it runs, with 0 it does not. When skipped, verifyStatus
    // keeps its default value.
    if (verify && (!writeStatus.IsError() || (IsPartialSuccess(writeStatus) && archive.CountFilesInState2() > 0))) {
        verifyStatus = medium->VerifyArchiveMedium(archive, true, true);
    }
    archive.ClearCallback(this);
    // Done before the checks below can throw, so that errors for unprocessed files are still sent.
    SettleFiles(verify);
    // If both passes failed, the write error wins, because this check throws before the other is
    // reached.
    if (IsFailure(writeStatus)) CheckWriteStatus(writeStatus);
    if (IsFailure(verifyStatus)) CheckVerifyStatus(verifyStatus);
    AMDM_MediumPtr holder = medium;
    holder.Unreserve(holder.GetReservedBytes());
    // Counted after SettleFiles, which changes file states. With a count of 0 nothing is recorded,
    // and ProcessArchive then removes the archive once the catalogue confirms it is not there.
    if (archive.CountFilesInState3() > 0) RecordArchive();
    return true;
}

// Gives files an end state after the medium is finished. One still pending was never handled and
// is failed with a logic error. One that is done becomes skipped if no verification was asked for,
// and is left as it is otherwise.
void AQMW_MediumArchive::SettleFiles(bool verified)
{
    AELM_ArchiveFileInstance* file = nullptr;
    m_pNewArchive->ResetIterator();
    while (m_pNewArchive->NextFile(file)) {
        if (file->isPending()) {
            Log('E', __LINE__, L"Unprocessed file '" + file->GetPath() + L"', found after archive operation");
            file->setFailed(ARCH_ErrorCode(ARCH_MSG_FILE_UNPROCESSED, ARCH_KindLogic));
            SendFileError(AELM_MSG_FILE_CHECK_ERROR, {file->GetPath()}, 2);
        } else if (file->isDone() && !verified) {
            file->setSkipped();
        }
    }
}

// Called only for real failures and never returns normally. Tape end and hard errors are thrown as
// unrecoverable; other failures keep their own code, which ProcessArchive passes to SendOutage.
void AQMW_MediumArchive::CheckWriteStatus(const ARCH_ErrorCode& status)
{
    if (status.IsTapeError() && status.GetCode() == kEndOfMedium) {
        throw COMN_Exception(ARCH_MSG_UNRECOVERABLE, L"The physical end of the tape has been reached.", kFile,
                             __LINE__);
    }
    if (IsHardTapeError(status)) {
        SendMediumMessage(AQMW_MSG_HARD_WRITE_ERROR, {MediumName()}, true);
        throw COMN_Exception(ARCH_MSG_UNRECOVERABLE, L"A hard write error was encountered while writing to tape.",
                             kFile, __LINE__);
    }
    // Only adds a message: a wrong medium still goes on to the general log entry and throw below.
    if (status.GetCode() == ARCH_MSG_WRONG_MEDIUM)
        SendMediumMessage(AQMW_MSG_MEDIUM_CHANGED, {L"0", MediumName()}, false);
    Log('E', __LINE__,
        L"Error detected while creating archive on medium: " + MediumName() + L" --" + Narrow(status.ToString()));
    throw COMN_Exception(int32_t(status.GetCode()), L"Error detected while creating archive.", kFile, __LINE__);
}

// Always throws, which keeps the archive out of the catalogue. Files that merely failed their own
// check give a partial success and do not lead here; OnVerifyEnded reports those.
void AQMW_MediumArchive::CheckVerifyStatus(const ARCH_ErrorCode& status)
{
    if (IsHardTapeError(status)) {
        SendMediumMessage(AQMW_MSG_HARD_VERIFY_READ_ERROR, {MediumName()}, true);
        throw COMN_Exception(ARCH_MSG_UNRECOVERABLE, L"A hard read error was encountered while verifying tape.", kFile,
                             __LINE__);
    }
    SendMediumMessage(AQMW_MSG_VERIFY_ERROR, {ArchiveId(), MediumName()}, false);
    Log('E', __LINE__,
        L"Error detected while verifying archive on medium: " + MediumName() + L" --" + Narrow(status.ToString()));
    throw COMN_Exception(int32_t(status.GetCode()), L"Error detected while verifying archive.", kFile, __LINE__);
}

// Registration decides the fate of the archive, so its failure is sent as an abort and thrown on.
// The log entry comes second and is less important.
void AQMW_MediumArchive::RecordArchive()
{
    const std::wstring head = L"COMN_Exception thrown while archive information to the database in medium thread: '" +
                              std::to_wstring(id()) + L"' -- ";
    try {
        m_pNewArchive->RegisterArchive();
    } catch (const COMN_Exception& failure) {
        Log('E', __LINE__, head + Report(failure));
        m_pNewArchive->AbortUnfinishedFiles();
        SendMediumMessage(AQMW_MSG_CATALOGUE_RECORD_FAILED, {MediumName()}, true);
        throw;
    } catch (const CORB::idlFailure& failure) {
        // A catalogue failure ends this archive, not the process.
        const std::wstring text = CORB_Failure(failure).GetMessage().std();
        Log('E', __LINE__, head + text);
        m_pNewArchive->AbortUnfinishedFiles();
        SendMediumMessage(AQMW_MSG_CATALOGUE_RECORD_FAILED, {MediumName()}, true);
        // Thrown as a COMN_Exception so that ProcessArchive turns it into a false result. An
        // idlFailure would land in its catch-all handler and be thrown on to the caller.
        throw COMN_Exception(ARCH_MSG_UNRECOVERABLE, text.c_str(), kFile, __LINE__);
    }
    try {
        m_pNewArchive->WriteArchiveLogEntry(AQMW_ArchiveLogStatus(*m_pNewArchive));
    } catch (const COMN_Win32Exception& failure) {
        // The archive is already registered, so a Win32 failure to write the log only gives a
        // warning and the archive stands.
        const std::wstring path = AELM_GetArchiveLogPath().std();
        Log('W', __LINE__,
            std::wstring(L"COMN_Exception exception thrown while writing archive summary ") + L"to log file: '" + path +
                L"' - " + Report(failure));
        SendMediumMessage(AQMW_MSG_ARCHIVE_LOG_FAILED, {path, failure.GetText()}, false);
    }
}

// Scans the medium's archives and keeps the furthest start location, so the row order does not
// matter: starts at 3, 9 and 5 give 9. Returns null if the medium has no archive with a usable
// location.
AMDM_MediumLocation::Ptr AQMW_MediumArchive::FindLastArchiveLocation(const COMN_Guid& mediumId)
{
    DBAR_QueryArchive query(DBIF_DatabaseFactory::GetDatabase(), CORB_ObjectId(mediumId).AsIdl(),
                            DBAR_QueryArchive::kByMedium);
    AMDM_MediumLocation::Ptr kept;
    for (DBAR_ArchiveRecord row; query.GetNext(&row);) {
        AMDM_MediumLocation::Ptr location = AMDM_MediumLocation::Create(row.startLocation.std());
        // A start location that yields no object is passed over rather than ending the search.
        if (location.Get() == nullptr) continue;
        if (kept.Get() == nullptr || kept->isBefore(*location)) kept = location;
    }
    return kept;
}

// Checking for an earlier confirmation first avoids sending a second one. The state is read again
// afterwards, so the call that confirms can already return true.
bool AQMW_MediumArchive::ConfirmPendingAbort()
{
    if (!IsAbortConfirmed() && IsAbortPending()) SendAbortConfirmation();
    return IsAbortConfirmed();
}

// The meaning of value depends on the event; for a written or verified file it is the byte count
// for the status update. Only a written file can change the answer. Other events, unknown ones
// included, let the pass go on.
int32_t AQMW_MediumArchive::OnSaveSetProgress(int32_t event, uint64_t value, ARCH_ErrorCode status,
                                              const std::wstring& detail, AELM_ArchiveFileInstance* file)
{
    int32_t answer = AELM_GoOn;
    switch (event) {
    case AELM_WriteStarted:
        SendProgress(AQMW_MSG_ARCHIVE_STARTED,
                     {std::to_wstring(m_pNewArchive->GetFileCount()), ArchiveId(), MediumName()});
        break;
    case AELM_FileWritten:
        OnFileWritten(value, status, detail, file, answer);
        break;
    case AELM_WriteEnded:
        // Only failed files select this message. A pass that ended with mere warnings is reported
        // as a normal end.
        if (status.GetCode() == ARCH_MSG_SOME_FILES_FAILED) {
            SendProgress(AQMW_MSG_ARCHIVE_ENDED_WITH_FAILURES,
                         {std::to_wstring(m_failedFiles), ArchiveId(), MediumName()});
        } else {
            SendProgress(AQMW_MSG_ARCHIVE_PASS_ENDED, {ArchiveId(), std::to_wstring(value)});
        }
        break;
    case AELM_VerifyStarted:
        Log('i', __LINE__,
            L"Verifying the data written in archive " + ArchiveId() + L" can be retrieved successfully.");
        SendProgress(AQMW_MSG_VERIFY_STARTED, {ArchiveId(), std::to_wstring(value)});
        break;
    case AELM_FileVerified:
        OnFileVerified(value, status, file);
        break;
    case AELM_VerifyEnded:
        OnVerifyEnded(value, status);
        break;
    default:
        Log('E', __LINE__, L"Invalid saveset progress callback received!");
        break;
    }
    return answer;
}

void AQMW_MediumArchive::OnFileWritten(uint64_t bytes, const ARCH_ErrorCode& status, const std::wstring& detail,
                                       AELM_ArchiveFileInstance* file, int32_t& answer)
{
    PostStatusUpdate(bytes);
    const uint32_t code = status.GetCode();
    // Files failing with one of these codes get no message of their own here and are not added to
    // m_failedFiles.
    const bool unreported = code == ARCH_MSG_UNRECOVERABLE || code == ARCH_MSG_ARCHIVE_CRC_MISMATCH ||
                            code == ARCH_MSG_ARCHIVE_DATE_MISMATCH;
    if (file != nullptr && file->isFailed() && !unreported) {
        // A miscellaneous file that has vanished is not counted as failed, but the message
        // selection below still runs for it.
        if (file->IsMiscellaneous() && code == ERROR_FILE_NOT_FOUND) {
            Log('W', __LINE__,
                L"The miscellaneous file '" + file->GetPath() + L"' " + L"was not found in the job folder. " +
                    L"The file may have been a temporary one that was deleted before " +
                    L"the archive process could write it to tape.");
        } else {
            ++m_failedFiles;
        }
        // The file's own status, not the one passed to the callback, selects the message. The
        // order runs from specific causes to the general system error.
        const ARCH_ErrorCode own = file->GetStatus();
        if (own.GetCode() == ERROR_FILE_NOT_FOUND) {
            SendFileError(AQMW_MSG_FILE_WRITE_WARNING, {file->GetPath(), own.ToWString()}, 1);
        } else if (IsHardTapeError(own)) {
            Log('E', __LINE__, L"A hard write error was encountered while writing to tape.");
            SendFileError(AQMW_MSG_HARD_WRITE_ERROR, {MediumName()}, 2);
        } else if (own.GetCode() == kEndOfMedium) {
            Log('E', __LINE__, L"The physical end of the tape has been reached.");
            SendFileError(AQMW_MSG_END_OF_TAPE, {}, 2);
        } else if (own.GetCode() == ERROR_DISK_FULL) {
            // What is full is the medium's disk, not the job's file.
            SendFileError(AQMW_MSG_MEDIUM_FULL, {file->pathName().std(), MediumName(), own.ToWString()}, 2);
        } else {
            SendFileError(AELM_MSG_FILE_CHECK_SYSTEM_ERROR, {file->pathName().std(), own.ToWString()}, 2);
        }
    } else if (file != nullptr && code == ARCH_MSG_STREAMS_SKIPPED) {
        SendFileError(AQMW_MSG_STREAMS_SKIPPED, {file->GetPath(), detail}, 1);
    }
    // Asked last, so the file just handled is fully reported before the pass is told to stop.
    answer = ConfirmPendingAbort() ? AELM_AbortPass : AELM_GoOn;
}

void AQMW_MediumArchive::OnFileVerified(uint64_t bytes, const ARCH_ErrorCode& status, AELM_ArchiveFileInstance* file)
{
    if (file != nullptr && status.IsError()) {
        Log('E', __LINE__,
            L"Verified failed for file " + file->pathName().std() + L" in archive " + ArchiveId() + L"." +
                status.ToWString());
        SendFileError(AQMW_MSG_FILE_VERIFY_FAILED, {file->pathName().std()}, 2);
        // Only counted here; OnVerifyEnded turns the count into one summary for the archive.
        ++m_verifyFailures;
    }
    PostStatusUpdate(bytes);
    // The result is not needed: the answer stays to go on, and ProcessArchive sees the confirmed
    // abort afterwards and returns false.
    ConfirmPendingAbort();
}

void AQMW_MediumArchive::OnVerifyEnded(uint64_t bytes, const ARCH_ErrorCode& status)
{
    // With zero bytes nothing was read back, so success must not be announced. A real failure is
    // left to CheckVerifyStatus, which WriteArchive calls later.
    if (bytes == 0 || IsFailure(status)) return;
    if (m_verifyFailures > 0) {
        Log('W', __LINE__,
            L"Verify failed for " + std::to_wstring(m_verifyFailures) + L" files in archive " + ArchiveId());
        SendProgress(AQMW_MSG_VERIFY_FAILURES, {std::to_wstring(m_verifyFailures), ArchiveId(), MediumName()});
    } else {
        Log('i', __LINE__, L"Verified that the data written in archive " + ArchiveId() + L" is retrievable.");
        SendProgress(AQMW_MSG_ARCHIVE_VERIFIED, {ArchiveId()});
    }
}
