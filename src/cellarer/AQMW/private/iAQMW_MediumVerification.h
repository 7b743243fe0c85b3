#pragma once
// The work of the medium verify thread: reading archives back through the
// medium's verify operation and counting their files and save sets, and
// scanning a whole medium block by block for readable data, stepping over
// unreadable stretches with a step that grows and reporting each one and
// the archives it touches. Both honour the operator's restart values
// (iAQMW_VerifyProgress). Messages go to the thread (iAQMW_MediumHost).
#include <cstdint>
#include <list>
#include <optional>
#include <string>

#include "AELM/AELM_MediumInfo.h"
#include "AELM/AELM_PhysicalArchives.h"
#include "AELM/AELM_SaveSetCallback.h"
#include "COMN/COMN_Guid.h"
#include "locations/SEQM_IOStatistics.h"
#include "private/iAQMW_MediumHost.h"
#include "win32/Win32Types.h"

class AELM_ArchiveBase;
class AELM_ExistingArchive;
class AMDM_Medium;
class SEQM_StreamBuffer;

class iAQMW_MediumVerification : public AELM_SaveSetCallback {
public:
    // The registry values of the search: "VerifySkipStart" (bytes) and
    // "VerifyIncreasePositionIncrement".
    struct SearchSettings {
        uint32_t skipStart = 262144;
        uint32_t increasePositionIncrement = 4;
    };
    // What the scan needs of its medium.
    struct ScannedMedium {
        std::wstring reportedName;  // the name the medium reports now
        std::wstring driveName;
        uint32_t blockSize = 0;
    };
    // The stream's read counters at one moment.
    struct Readings {
        DWORD status = 1;
        uint64_t bytes = 0;
        DWORD corrected = 0;
        DWORD uncorrected = 0;
        DWORD reopens = 0;
        DWORD retries = 0;
        DWORD threshold = 0xFFFFFFFFu;
    };

    // mediumName: the name the thread holds for its messages.
    iAQMW_MediumVerification(iAQMW_MediumHost& host, const COMN_Guid& mediumId, const std::wstring& mediumName,
                             const AELM_VerifyInfo& info, const SearchSettings& settings);

    // Always true: the outcome goes out through the messages.
    bool VerifyArchive(AMDM_Medium& medium, AELM_ExistingArchive& archive, bool continueOnError);
    // False when the scan could not start or finish its reading, or was
    // aborted.
    bool ScanMedium(SEQM_StreamBuffer& stream, const ScannedMedium& medium);
    // The next readable block at or after failed + 1 (0, and next set), or
    // the error that ended the search: 1104, 1100 at the end, 1110 for a
    // changed medium, 1235 when an abort came, a loan's return failure.
    DWORD FindReadablePosition(SEQM_StreamBuffer& stream, uint64_t failed, uint32_t blockSize, uint64_t& next);
    // The totals of the save sets, when any was counted (1054631).
    void ReportTotals();

    int32_t OnSaveSetProgress(int32_t event, uint64_t value, ARCH_ErrorCode status, const std::wstring& detail,
                              AELM_ArchiveFileInstance* file) override;
    int32_t ReportStatistics(SEQM_IOStatistics& statistics) override;

    int32_t GetSaveSetsWithoutErrors() const { return m_goodSaveSets; }
    int32_t GetSaveSetsWithErrors() const { return m_badSaveSets; }

private:
    typedef std::list<AELM_PhysicalArchiveEntry> Entries;

    void OnSaveSetEnd(const ARCH_ErrorCode& status);
    void ReportUnreadableArchive(const AELM_PhysicalArchiveEntry& entry);
    void AttributeRegion(const Entries& touched, std::optional<AELM_PhysicalArchiveEntry>& held,
                         uint32_t& touchedCount);
    void ReportScanStatistics(SEQM_StreamBuffer& stream, SEQM_IOErrorKind errorKind, uint64_t first, uint64_t end,
                              uint64_t bytesRead, const Readings& start, DWORD startTick);
    // A file whose data read back other than written: the medium's
    // input/output error record (a read with one permanent error at the
    // file's location), as for a block that cannot be read.
    void RecordDamagedFile(const AELM_ArchiveFileInstance& file);
    static Readings Read(SEQM_StreamBuffer& stream);
    void Send(int32_t code, std::initializer_list<std::wstring> parameters, bool abortTask = false);
    std::wstring ThreadText() const;

    iAQMW_MediumHost& m_host;
    COMN_Guid m_mediumId;
    std::wstring m_mediumName;
    std::wstring m_driveName;  // of the medium being verified
    const AELM_VerifyInfo& m_info;
    SearchSettings m_settings;
    AELM_ExistingArchive* m_archive = nullptr;
    int32_t m_goodSaveSets = 0;
    int32_t m_badSaveSets = 0;
    int32_t m_skippedSaveSets = 0;
    int32_t m_fileErrors = 0;
    int32_t m_filesCounted = 0;
    bool m_headerBad = false;
    bool m_trailerBad = false;
};

// The archive to verify for one physical archive of the medium: its start
// location and every file the catalogue lists in it, done (state 2) with
// the recorded path, size, time, CRC and location. Null when the catalogue
// lists no file.
AELM_ArchiveBase::Ptr iAQMW_LoadArchiveToVerify(const AELM_PhysicalArchiveEntry& record);
