#include "private/iAQMW_MediumVerification.h"

#include <utility>

#include "AELM/AELM_ArchiveFileInstance.h"
#include "AELM/AELM_PhysicalArchives.h"
#include "AMDM/AMDM_Medium.h"
#include "AQMW/AQMW_Messages.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Exception.h"
#include "DBAR/DBAR_QueryRegisteredFilesInPhysicalArchive.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "SEQM/SEQM_StreamBuffer.h"
#include "diag/DIAG_Assert.h"
#include "locations/SEQM_IOStatistics.h"
#include "locations/SEQM_TapeLocationWithSize.h"
#include "private/iAQMW_Log.h"
#include "private/iAQMW_TaskText.h"
#include "private/iAQMW_VerifyProgress.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"
#include "win32/Win32Time.h"

namespace {

constexpr const wchar_t* kFile = L"AQMW_MediumVerify";
constexpr uint64_t kNone = ~uint64_t(0);

// A counter's growth since the scan began; 0 when it went down.
DWORD Growth(DWORD now, DWORD then) { return now >= then ? now - then : 0; }

}  // namespace

iAQMW_MediumVerification::iAQMW_MediumVerification(iAQMW_MediumHost& host, const COMN_Guid& mediumId,
                                                   const std::wstring& mediumName, const AELM_VerifyInfo& info,
                                                   const SearchSettings& settings)
    : m_host(host), m_mediumId(mediumId), m_mediumName(mediumName), m_info(info), m_settings(settings)
{
}

void iAQMW_MediumVerification::Send(int32_t code, std::initializer_list<std::wstring> parameters, bool abortTask)
{
    m_host.SendMediumMessage(iAQMW_Message(code, parameters), abortTask);
}

std::wstring iAQMW_MediumVerification::ThreadText() const { return iAQMW_Number(m_host.HostThreadId()); }

bool iAQMW_MediumVerification::VerifyArchive(AMDM_Medium& medium, AELM_ExistingArchive& archive,
                                             bool continueOnError)
{
    if (m_archive != nullptr) {
        DIAG_OnPreconditionFailure(L"0 == m_pExistingArchive", nullptr, kFile, __LINE__);
    }
    const std::wstring archiveId = archive.GetPhysicalArchiveId().ToUuidWString();
    if (iAQMW_SkipArchiveForRestart(m_mediumId, archiveId)) {
        ++m_skippedSaveSets;
        return true;
    }
    iAQMW_RecordArchiveProgress(m_mediumId, archiveId);
    if (m_skippedSaveSets > 0) {
        iAQMW_Log('I', kFile, __LINE__,
                  L"Verify restarted and skipped " + iAQMW_SignedNumber(m_skippedSaveSets) +
                      L" save-sets as requested by registry key.");
        m_skippedSaveSets = 0;
    }
    struct Listening {
        iAQMW_MediumVerification& self;
        AELM_ExistingArchive& archive;
        ~Listening()
        {
            archive.ClearCallback();
            self.m_archive = nullptr;
        }
    } listening{*this, archive};
    archive.SetCallback(this);
    m_archive = &archive;
    m_driveName = medium.GetDriveName();
    // The outcome reaches the service through the messages of the callback.
    static_cast<void>(medium.VerifyArchiveMedium(archive, false, continueOnError));
    return true;
}

int32_t iAQMW_MediumVerification::OnSaveSetProgress(int32_t event, uint64_t value, ARCH_ErrorCode status,
                                                    const std::wstring&, AELM_ArchiveFileInstance* file)
{
    // Asked for at the save set's start and end only, not per file.
    const auto archiveId = [this] {
        return m_archive != nullptr ? m_archive->GetPhysicalArchiveId().ToUuidWString() : std::wstring();
    };
    const bool verbose = AQMW_DiagnosticControl().debugLevel() >= LCMN_DebugVerbose;
    switch (event) {
    case AELM_VerifyStarted:
        m_fileErrors = 0;
        m_filesCounted = 0;
        m_headerBad = status.IsError();
        if (m_headerBad || verbose) {
            iAQMW_Log('d', kFile, __LINE__,
                      L"Save-set header is " + std::wstring(m_headerBad ? L"bad" : L"OK") + L", medium name = " +
                          m_mediumName + L" save-set ID = " + archiveId() + L" of " +
                          iAQMW_Number(m_archive != nullptr ? m_archive->GetFileCount() : 0) + L" files.");
        }
        break;
    case AELM_FileVerified:
        if (status.IsError()) {
            iAQMW_Log('W', kFile, __LINE__,
                      L"Error while processing file:'" + (file != nullptr ? file->GetPath() : std::wstring()) +
                          L"' --" + PlatformUtf8ToWide(status.ToString()));
            ++m_fileErrors;
            if (file != nullptr && (status.GetCode() == ARCH_MSG_VERIFY_CRC_MISMATCH ||
                                    status.GetCode() == ARCH_MSG_VERIFY_SIZE_MISMATCH)) {
                RecordDamagedFile(*file);
            }
        } else {
            ++m_filesCounted;
        }
        m_host.PostStatusUpdate(value);
        break;
    case AELM_VerifyEnded:
        m_trailerBad = status.IsError();
        if (m_trailerBad || verbose) {
            const bool withErrors = status.IsError() && status.GetCode() != ARCH_MSG_ABORTED_BEFORE_START;
            iAQMW_Log('d', kFile, __LINE__,
                      L"Reached end of save-set " + std::wstring(withErrors ? L"with errors" : L"OK") +
                          L", medium name = " + m_mediumName + L" save-set ID = " + archiveId());
        }
        OnSaveSetEnd(status);
        break;
    default:
        iAQMW_Log('E', kFile, __LINE__,
                  L"Unexpected progress code = " + std::to_wstring(event) + L"." +
                      PlatformUtf8ToWide(status.ToString()));
        break;
    }
    return iAQMW_ConfirmPendingAbort(m_host) ? AELM_AbortPass : AELM_GoOn;
}

void iAQMW_MediumVerification::OnSaveSetEnd(const ARCH_ErrorCode&)
{
    const std::wstring archiveId = m_archive != nullptr ? m_archive->GetPhysicalArchiveId().ToUuidWString() : L"";
    const std::wstring jacket = m_archive != nullptr ? m_archive->GetJacketName().std() : L"";
    if (m_headerBad || m_trailerBad || m_fileErrors > 0) {
        ++m_badSaveSets;
        Send(AQMW_MSG_SAVE_SET_VERIFY_ERRORS, {iAQMW_SignedNumber(m_fileErrors), archiveId, jacket, m_mediumName});
        return;
    }
    ++m_goodSaveSets;
    Send(AQMW_MSG_SAVE_SET_VERIFIED, {iAQMW_SignedNumber(m_filesCounted), archiveId, jacket});
    const size_t count = m_archive != nullptr ? m_archive->GetFileCount() : 0;
    if (count != static_cast<size_t>(m_filesCounted)) {
        iAQMW_Log('E', kFile, __LINE__,
                  L"Incorrect counting of files in saveset during verify. Should be " + iAQMW_Number(count) +
                      L" files, but " + iAQMW_SignedNumber(m_filesCounted) + L" were counted.");
    }
}

int32_t iAQMW_MediumVerification::ReportStatistics(SEQM_IOStatistics& statistics)
{
    return m_host.ReportStatistics(statistics);
}

void iAQMW_MediumVerification::ReportTotals()
{
    if (m_goodSaveSets > 0 || m_badSaveSets > 0) {
        Send(AQMW_MSG_VERIFY_TOTALS,
             {m_mediumName, iAQMW_SignedNumber(m_goodSaveSets), iAQMW_SignedNumber(m_badSaveSets)});
    }
}

iAQMW_MediumVerification::Readings iAQMW_MediumVerification::Read(SEQM_StreamBuffer& stream)
{
    Readings readings;
    readings.status = stream.GetStatistics(false, &readings.bytes, &readings.corrected, &readings.uncorrected,
                                           &readings.reopens, &readings.retries, &readings.threshold);
    return readings;
}

void iAQMW_MediumVerification::ReportScanStatistics(SEQM_StreamBuffer& stream, SEQM_IOErrorKind errorKind,
                                                    uint64_t first, uint64_t end, uint64_t bytesRead,
                                                    const Readings& start, DWORD startTick)
{
    const Readings now = Read(stream);
    DWORD uncorrected = 0;
    DWORD reopens = 0;
    DWORD corrected = 0;
    DWORD retries = 0;
    const bool comparable = start.status == 0 && now.status == 0 && now.bytes >= start.bytes &&
                            now.corrected >= start.corrected && now.uncorrected >= start.uncorrected &&
                            now.reopens >= start.reopens && now.retries >= start.retries;
    if (comparable) {
        uncorrected = Growth(now.uncorrected, start.uncorrected);
        reopens = Growth(now.reopens, start.reopens);
        corrected = Growth(now.corrected, start.corrected);
        retries = Growth(now.retries, start.retries);
    }
    std::string identity;
    std::string address;
    stream.GetDeviceIdentity(identity, address);
    if (identity.empty()) {
        identity = "(unknown)";
    }
    SEQM_IOStatistics record(errorKind, SEQM_QuickVerifyOperation, identity, uncorrected, reopens, corrected, retries,
                             bytesRead, GetTickCount() - startTick);
    record.SetMediumId(m_mediumId);
    const uint64_t size = end >= first ? end - first : 0;
    record.SetLocation(AMDM_MediumLocation::Ptr(
        new SEQM_TapeLocationWithSize(static_cast<int64_t>(first), 0, size, stream.GetBlockSize())));
    record.SetSecondDriveText(address);
    record.SetOperationText(L"Medium verify");
    record.SetThreshold(now.status == 0 ? now.threshold : 0xFFFFFFFFu);
    m_host.ReportStatistics(record);
}

void iAQMW_MediumVerification::RecordDamagedFile(const AELM_ArchiveFileInstance& file)
{
    const std::string drive = m_driveName.empty() ? std::string("(unknown)") : PlatformWideToUtf8(m_driveName);
    SEQM_IOStatistics record(SEQM_ReadWithErrors, SEQM_QuickVerifyOperation, drive, 1, 0, 0, 0, file.fileSize(), 0);
    record.SetMediumId(m_mediumId);
    record.SetLocation(file.GetLocation());
    if (m_archive != nullptr) {
        record.SetPhysicalArchiveId(m_archive->GetPhysicalArchiveId());
    }
    record.SetOperationText(L"Medium verify");
    m_host.ReportStatistics(record);
}

void iAQMW_MediumVerification::ReportUnreadableArchive(const AELM_PhysicalArchiveEntry& entry)
{
    const std::wstring id = entry.GetPhysicalArchiveId().ToUuidWString();
    iAQMW_Log('I', kFile, __LINE__,
              L"Save-set unreadable on " + m_mediumName + L", Job = " + entry.GetJacketName().std() + L"(" +
                  entry.GetJacketId().ToAscii85WString() + L"), ArchiveId = " + id + L", ArchiveStartBlock = " +
                  iAQMW_Number(entry.GetStartBlock()) + L", SizeInBytes = " + iAQMW_Number(entry.GetSize()));
    Send(AQMW_MSG_SCAN_ARCHIVE_UNREADABLE, {id, entry.GetJacketName().std(), m_mediumName,
                                            iAQMW_Number(entry.GetSize()), iAQMW_Number(entry.GetStartBlock())});
}

void iAQMW_MediumVerification::AttributeRegion(const Entries& touched,
                                               std::optional<AELM_PhysicalArchiveEntry>& held,
                                               uint32_t& touchedCount)
{
    if (touched.empty()) {
        return;
    }
    touchedCount += static_cast<uint32_t>(touched.size());
    const auto same = [&](const AELM_PhysicalArchiveEntry& entry) {
        return held && held->GetPhysicalArchiveId() == entry.GetPhysicalArchiveId();
    };
    if (same(touched.front())) {
        --touchedCount;  // counted with the region before
    } else if (held) {
        ReportUnreadableArchive(*held);
        held.reset();
    }
    for (auto entry = touched.begin(); std::next(entry) != touched.end(); ++entry) {
        const bool wasHeld = same(*entry);
        ReportUnreadableArchive(*entry);
        if (wasHeld) {
            held.reset();
        }
    }
    // The data after the region may still belong to the last one.
    if (!held) {
        held = touched.back();
    }
}

DWORD iAQMW_MediumVerification::FindReadablePosition(SEQM_StreamBuffer& stream, uint64_t failed, uint32_t blockSize,
                                                     uint64_t& next)
{
    uint64_t candidate = failed + 1;
    uint32_t step = blockSize == 0 ? 1 : m_settings.skipStart / blockSize;
    // A skip below one block would try the same block for ever.
    if (step == 0) {
        step = 1;
    }
    uint32_t attempts = 0;
    DWORD status = ERROR_CRC;
    while (status != 0) {
        if (m_host.IsAbortPending()) {
            m_host.ConfirmAbort();
            iAQMW_Log('I', kFile, __LINE__, L"Medium verify thread: " + ThreadText() + L" aborted");
            return ERROR_REQUEST_ABORTED;
        }
        if (++attempts >= m_settings.increasePositionIncrement) {
            attempts = 0;
            step <<= 1;
            iAQMW_DEBUG(L"Searching for readable block. Last good position = "
                        << failed << L" Current position = " << candidate << L" Increment doubled to " << step);
        }
        status = stream.SetPosition(1, candidate, SEQM_StreamBuffer::kUnknown, false);
        if (status == ERROR_NO_DATA_DETECTED || status == ERROR_END_OF_MEDIA) {
            iAQMW_Log('I', kFile, __LINE__, L"Reached EOD/EOM before position = " + iAQMW_Number(candidate));
            return status;
        }
        if (status == ERROR_MEDIA_CHANGED) {
            return status;
        }
        if (status == 0) {
            BYTE* buffer = nullptr;
            DWORD count = 0;
            SEQM_StreamBuffer::Loan loan;
            status = stream.LoanReadBuffer(&buffer, &count, loan);
            if (status == ERROR_NO_DATA_DETECTED || status == ERROR_END_OF_MEDIA) {
                iAQMW_Log('I', kFile, __LINE__, L"Reached EOD/EOM near position = " + iAQMW_Number(candidate));
                return status;
            }
            if (status == ERROR_MEDIA_CHANGED) {
                return status;
            }
            if (status == 0) {
                // The block stays unread: the scan reads it again.
                const DWORD returned = stream.ReturnLoan(loan, count);
                if (returned != 0) {
                    iAQMW_Log('E', kFile, __LINE__, L"Failed to give up bufferHandle, code = " + iAQMW_Number(returned));
                    return returned;
                }
                break;
            }
        }
        candidate += step;
    }
    return stream.GetPosition(&next);
}

bool iAQMW_MediumVerification::ScanMedium(SEQM_StreamBuffer& stream, const ScannedMedium& medium)
{
    const uint64_t start = iAQMW_TakeRestartBlock(m_mediumId, medium.reportedName);
    bool result = true;
    uint32_t readErrors = 0;
    uint32_t touchedCount = 0;
    uint64_t bytesRead = 0;
    uint64_t position = start;
    std::optional<AELM_PhysicalArchiveEntry> held;
    try {
        const DWORD positioned = stream.SetPosition(SEQM_StreamBuffer::kMethodWithinItem, start, 0, true);
        if (positioned != 0) {
            Send(AQMW_MSG_SCAN_POSITION_FAILED,
                 {medium.driveName, medium.reportedName, iAQMW_Number(positioned), iAQMW_SystemText(positioned)});
            return false;
        }
        const Readings startReadings = Read(stream);
        const DWORD startTick = GetTickCount();
        stream.SetBlockPacking(false);
        const uint32_t blockSize = medium.blockSize;
        bool go = true;
        while (go) {
            if (m_host.IsAbortPending()) {
                iAQMW_Log('I', kFile, __LINE__, L"Medium verify thread: " + ThreadText() + L" aborted");
                result = false;
                m_host.ConfirmAbort();
                stream.GetPosition(&position);
                break;
            }
            BYTE* buffer = nullptr;
            DWORD count = 0;
            SEQM_StreamBuffer::Loan loan;
            const DWORD status = stream.LoanReadBuffer(&buffer, &count, loan);
            if (status == 0) {
                const DWORD returned = stream.ReturnLoan(loan, 0);
                if (returned != 0) {
                    iAQMW_Log('E', kFile, __LINE__, L"Failed to give up bufferHandle, code = " + iAQMW_Number(returned));
                    return false;
                }
                m_host.PostStatusUpdate(count);
                bytesRead += count;
                continue;
            }
            if (status == ERROR_NO_DATA_DETECTED) {
                stream.GetPosition(&position);
                iAQMW_Log('I', kFile, __LINE__, L"Found EOD at position = " + iAQMW_Number(position));
                Send(AQMW_MSG_SCAN_END_OF_DATA, {iAQMW_Number(position)});
                break;
            }
            if (status == ERROR_MEDIA_CHANGED) {
                iAQMW_Log('E', kFile, __LINE__, L"Got media changed error at position = " + iAQMW_Number(position));
                Send(AQMW_MSG_MEDIUM_CHANGED, {L"0", m_mediumName});
                break;
            }
            ++readErrors;
            const DWORD located = stream.GetPosition(&position);
            if (located != 0) {
                iAQMW_Log('W', kFile, __LINE__,
                          L"Unable to get tape position of read error.  Read error = " + iAQMW_Number(status) +
                              L" Position error = " + iAQMW_Number(located));
                return false;
            }
            iAQMW_Log('I', kFile, __LINE__,
                      L"Encountered a read error, code = " + iAQMW_Number(status) + L" Position = " +
                          iAQMW_Number(position));
            uint64_t next = kNone;
            const DWORD found = FindReadablePosition(stream, position, blockSize, next);
            if (found == ERROR_REQUEST_ABORTED) {
                continue;
            }
            if (found != 0) {
                iAQMW_Log('W', kFile, __LINE__, L"Failed to find another valid position. Code = " + iAQMW_Number(found));
                go = false;
                next = kNone;
            }
            ReportScanStatistics(stream, SEQM_ReadWithErrors, position, next, bytesRead, startReadings, startTick);
            Entries touched;
            m_info.GetArchivesInBlockRange(position, next, blockSize, touched);
            Send(AQMW_MSG_SCAN_UNREADABLE_REGION, {iAQMW_Number(position),
                                                   next == kNone ? std::wstring(L"EOD") : iAQMW_Number(next),
                                                   m_mediumName, iAQMW_Number(touched.size())});
            AttributeRegion(touched, held, touchedCount);
        }
        if (held) {
            ReportUnreadableArchive(*held);
        }
        stream.GetPosition(&position);
        ReportScanStatistics(stream, SEQM_ReadWithoutErrors, 0, position, bytesRead, startReadings, startTick);
        Send(AQMW_MSG_SCAN_FINISHED, {m_mediumName, iAQMW_Number(touchedCount), iAQMW_Number(readErrors)});
    } catch (const COMN_Exception& exception) {
        iAQMW_Log('E', kFile, __LINE__,
                  L"COMN_exception thrown while verifying medium in medium thread: '" + ThreadText() +
                      L"', MediumVerify failed - " + iAQMW_Report(exception));
        result = false;
    } catch (...) {
        iAQMW_Log('E', kFile, __LINE__, L"caught unknown exception \n");
        iAQMW_Log('E', kFile, __LINE__,
                  L"Unexpected exception thrown while verifying medium in medium verify: '" + ThreadText() +
                      L"', verify failed.");
        Send(AQMW_MSG_MEDIUM_THREAD_FAILED, {m_mediumName}, true);
        throw;
    }
    iAQMW_RecordScanProgress(m_mediumId, position);
    return result;
}

AELM_ArchiveBase::Ptr iAQMW_LoadArchiveToVerify(const AELM_PhysicalArchiveEntry& record)
{
    AELM_ArchiveBase::Ptr held;
    AELM_ExistingArchive* archive = nullptr;
    {
        // The rows as the catalogue's texts: the path goes into the file's
        // information as UTF-8 and the location is parsed from a text kept
        // from row to row, with no wide text made and copied per row between.
        // The registered file's id is left undecoded: nothing of the verify
        // reads it (the files are checked by path, location, size and CRC).
        DBAR_QueryRegisteredFileTextsInPhysicalArchive query(DBIF_DatabaseFactory::GetDatabase(),
                                                             record.GetPhysicalArchiveId());
        DBAR_ArchiveFileText row;
        if (!query.GetNext(&row)) {
            return held;
        }
        archive = new AELM_ExistingArchive(record.GetPhysicalArchiveId(), record.GetCreateTime(),
                                           record.GetJacketId(), 0, record.GetJacketName());
        held = AELM_ArchiveBase::Ptr(archive);
        do {
            AELM_ArchiveFileInstance file(true, AELM_ArchiveFileInstance::kRegistered);
            file.setPhysicalArchiveId(record.GetPhysicalArchiveId());
            file.InitFromCatalogueUtf8(COMN_Guid(), row.pathId, row.uncPath,
                                       row.pathKind == DBAR_ArchiveFile::kPathKindFile);
            file.setModifiedDateWhenArchived(row.modified);
            file.SetCrc(row.crc);
            file.setFileSize(row.size);
            file.SetLocationFromText(row.location);
            file.setDone();
            archive->AddFile(std::move(file));
        } while (query.GetNext(&row));
    }
    // The archive's own record (its medium) is read once the rows' query
    // has given its connection back: one connection serves both. Read
    // before the location is set, so that the record's location stays.
    archive->GetMediumId();
    if (record.GetStartLocation().Get() != nullptr) {
        archive->SetLocation(AMDM_MediumLocation::Create(record.GetStartLocation()->ToStoredForm()));
    }
    return held;
}
