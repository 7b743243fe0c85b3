#pragma once
// The I/O statistics of one pass over a medium, handed through the save
// set (AELM_SaveSet::ReportStatistics) to the medium thread: how the pass
// went (kind 0 write with errors, 1 write, 2 read with errors, 3 read),
// which operation it was (0 archive, 1 full verify, 2 quick verify or
// medium scan, 3 retrieve), the drive, the error counters, the bytes moved
// and the time taken. The save set adds its medium, archive and location.
// Written in the header alone, as the locations, so that the save set
// needs no tape library.
#include <cstdint>
#include <string>

#include "AMDM/AMDM_MediumLocation.h"
#include "COMN/COMN_Guid.h"
#include "rwtools/RWTime.h"

class SEQM_IOStatistics {
public:
    SEQM_IOStatistics(int32_t errorKind, int32_t operation, const std::string& firstDriveText,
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

    int32_t GetErrorKind() const { return m_errorKind; }
    int32_t GetOperation() const { return m_operation; }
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
    int32_t m_errorKind;
    int32_t m_operation;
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
