#pragma once
// One report of input/output errors on a medium: where and when, the error
// kind, the physical archive and drive, the error counts and the amount
// and rate of data moved.
#include <cstdint>

#include "COMN/COMN_Guid.h"
#include "rwtools/RWCString.h"
#include "rwtools/RWTime.h"
#include "rwtools/RWWString.h"

class DBAR_MediumIOError {
public:
    // The time is the current time.
    DBAR_MediumIOError();
    virtual ~DBAR_MediumIOError();
    DBAR_MediumIOError(const DBAR_MediumIOError&) = default;
    DBAR_MediumIOError& operator=(const DBAR_MediumIOError&) = default;

    // Records the report in the catalogue ("DBCS_ArchIOErr_I") in a
    // transaction of its own (or the thread's); its time is stored as the
    // UTC date and time. Database errors arrive as DBIF exceptions.
    static void Register(const DBAR_MediumIOError& error);

    const COMN_Guid& GetMediumId() const { return m_mediumId; }
    void SetMediumId(const COMN_Guid& id) { m_mediumId = id; }
    const RWTime& GetTime() const { return m_time; }
    void SetTime(const RWTime& time) { m_time = time; }
    const RWWString& GetMediumLocation() const { return m_mediumLocation; }
    void SetMediumLocation(const RWWString& location) { m_mediumLocation = location; }
    // 0 to 3, as the tape statistics report it.
    int32_t GetKindCode() const { return m_kindCode; }
    void SetKindCode(int32_t kind) { m_kindCode = kind; }
    const COMN_Guid& GetPhysicalArchiveId() const { return m_physicalArchiveId; }
    void SetPhysicalArchiveId(const COMN_Guid& id) { m_physicalArchiveId = id; }
    const RWCString& GetDriveId() const { return m_driveId; }
    void SetDriveId(const RWCString& id) { m_driveId = id; }
    uint32_t GetPermanentErrors() const { return m_permanentErrors; }
    void SetPermanentErrors(uint32_t count) { m_permanentErrors = count; }
    uint32_t GetCorrectedErrors() const { return m_correctedErrors; }
    void SetCorrectedErrors(uint32_t count) { m_correctedErrors = count; }
    uint32_t GetRetries() const { return m_retries; }
    void SetRetries(uint32_t count) { m_retries = count; }
    double GetDataTransferred() const { return m_dataTransferred; }
    void SetDataTransferred(double amount) { m_dataTransferred = amount; }
    float GetDataRate() const { return m_dataRate; }
    void SetDataRate(float rate) { m_dataRate = rate; }

private:
    friend class iDBAR_RegisterIOErrorHelper;

    COMN_Guid m_mediumId;
    RWTime m_time;
    RWWString m_mediumLocation;
    int32_t m_kindCode = 0;
    COMN_Guid m_physicalArchiveId;
    RWCString m_driveId;
    uint32_t m_permanentErrors = 0;
    uint32_t m_correctedErrors = 0;
    uint32_t m_retries = 0;
    double m_dataTransferred = 0;
    float m_dataRate = 0;
};
