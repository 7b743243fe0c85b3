#pragma once
// The I/O statistics of one pass over a medium, handed through the save
// set (AELM_SaveSet::ReportStatistics) to the medium thread: how the pass
// went (its error kind), which operation it was, the drive, the error
// counters, the bytes moved and the time taken. The save set adds its
// medium, archive and location. Written in the header alone, as the
// locations, so that the save set needs no tape library.
#include <cstdint>
#include <string>

#include "COMN/COMN_Guid.h"
#include "locations/AMDM_MediumLocation.h"
#include "rwtools/RWTime.h"

// How a pass went, as the catalogue records it (its kind code): "with
// errors" is a pass with uncorrected errors or a medium data error, and a
// region a medium scan could not read.
typedef int32_t SEQM_IOErrorKind;

inline constexpr SEQM_IOErrorKind SEQM_WriteWithErrors = 0;
inline constexpr SEQM_IOErrorKind SEQM_WriteWithoutErrors = 1;
inline constexpr SEQM_IOErrorKind SEQM_ReadWithErrors = 2;
inline constexpr SEQM_IOErrorKind SEQM_ReadWithoutErrors = 3;

// Which pass it was. A medium scan reports as a quick verify.
typedef int32_t SEQM_IOOperation;

inline constexpr SEQM_IOOperation SEQM_ArchiveOperation = 0;
inline constexpr SEQM_IOOperation SEQM_FullVerifyOperation = 1;
inline constexpr SEQM_IOOperation SEQM_QuickVerifyOperation = 2;
inline constexpr SEQM_IOOperation SEQM_RetrieveOperation = 3;

class SEQM_IOStatistics {
public:
    SEQM_IOStatistics(SEQM_IOErrorKind errorKind, SEQM_IOOperation operation, const std::string& firstDriveText,
                      uint32_t uncorrectedErrors, uint32_t reopens, uint32_t correctedErrors, uint32_t retries,
                      uint64_t bytes, uint32_t elapsedMilliseconds)
        : m_errorKind(errorKind), m_operation(operation), m_created(RWTime::now()), m_firstDriveText(firstDriveText),
          m_uncorrectedErrors(uncorrectedErrors), m_reopens(reopens), m_correctedErrors(correctedErrors),
          m_retries(retries), m_bytes(bytes), m_elapsedMilliseconds(elapsedMilliseconds)
    {
    }

    void SetMediumId(const COMN_Guid& id) { m_mediumId = id; }
    void SetLocation(const AMDM_MediumLocation::Ptr& location) { m_location = location; }
    void SetPhysicalArchiveId(const COMN_Guid& id) { m_physicalArchiveId = id; }
    void SetSecondDriveText(const std::string& text) { m_secondDriveText = text; }
    void SetOperationText(const std::wstring& text) { m_operationText = text; }
    void SetThreshold(uint32_t threshold) { m_threshold = threshold; }

    SEQM_IOErrorKind GetErrorKind() const { return m_errorKind; }
    SEQM_IOOperation GetOperation() const { return m_operation; }
    const COMN_Guid& GetMediumId() const { return m_mediumId; }
    const RWTime& GetCreationTime() const { return m_created; }
    const AMDM_MediumLocation::Ptr& GetLocation() const { return m_location; }
    const COMN_Guid& GetPhysicalArchiveId() const { return m_physicalArchiveId; }
    const std::string& GetFirstDriveText() const { return m_firstDriveText; }
    const std::string& GetSecondDriveText() const { return m_secondDriveText; }
    const std::wstring& GetOperationText() const { return m_operationText; }
    uint32_t GetUncorrectedErrors() const { return m_uncorrectedErrors; }
    uint32_t GetReopens() const { return m_reopens; }
    uint32_t GetCorrectedErrors() const { return m_correctedErrors; }
    uint32_t GetRetries() const { return m_retries; }
    uint64_t GetBytes() const { return m_bytes; }
    uint32_t GetElapsedMilliseconds() const { return m_elapsedMilliseconds; }
    // All ones until set: no soft-error threshold applies.
    uint32_t GetThreshold() const { return m_threshold; }

private:
    SEQM_IOErrorKind m_errorKind;
    SEQM_IOOperation m_operation;
    COMN_Guid m_mediumId;
    RWTime m_created;
    AMDM_MediumLocation::Ptr m_location;
    COMN_Guid m_physicalArchiveId;
    std::string m_firstDriveText;
    std::string m_secondDriveText;
    std::wstring m_operationText;
    uint32_t m_uncorrectedErrors;
    uint32_t m_reopens;
    uint32_t m_correctedErrors;
    uint32_t m_retries;
    uint64_t m_bytes;
    uint32_t m_elapsedMilliseconds;
    uint32_t m_threshold = 0xFFFFFFFFu;
};
