#pragma once
// The medium thread that writes a task's new archives onto one medium. For
// each archive it adds the archive header list to the save set, finds where
// the medium's last recorded archive starts, writes the save set through
// the medium, verifies it when asked and the medium can, settles every
// file's state, turns write and verify errors into task messages and
// exceptions, and records the archive with its confirmed files in the
// catalogue and the archive log.
//
// File states: 1 pending, 2 written, 3 confirmed (verified, or written when
// no verification runs), 4 failed, 5 aborted with the save set. Statuses
// 1054038 and 1054039 are partial successes: some files failed, the others
// stand.
#include <cstdint>
#include <string>

#include "AQMW/AQMW_MediumThread.h"

class AMDM_MediumLocation;

class AQMW_MediumArchive : public AQMW_MediumThread {
public:
    AQMW_MediumArchive(const MTHR_MessageQueue& parentMailbox, const AMDM_MediumPtr& medium, bool verifyAfterWrite);
    ~AQMW_MediumArchive() override;

    // Task messages go to the service stamped with the current archive's
    // jacket id (the null id between archives).
    void SendToParent(const MTHR_MessageBase& message) override;

    int32_t OnSaveSetProgress(int32_t event, uint64_t value, ARCH_ErrorCode status, const std::wstring& detail,
                              AELM_ArchiveFileInstance* file) override;

    // Where the medium's last archive recorded in the catalogue starts; null
    // when none is.
    static AMDM_MediumLocation::Ptr FindLastArchiveLocation(const COMN_Guid& mediumId);
    // At the program's start, while no write of this installation can run
    // (the medium factories' guard is held): every archive whose write
    // began and was never settled because the process ended first
    // (AMDM_StartedArchive) is asked of the catalogue. One it records stays;
    // of one it does not hold, what its write made goes; while the
    // catalogue cannot tell, both stay. The records of the settled ones go.
    // Answers 0, or the code of the last failure (logged).
    static uint32_t RemoveUnsettledArchives();

protected:
    bool IsWriteAccess() override { return true; }
    bool ProcessArchive(AMDM_MediumAutoLock& lock, const AMDM_MediumPtr& medium, const AELM_ArchiveBase::Ptr& archive,
                        bool continueOnError) override;

private:
    // The protected part of ProcessArchive; false when the write or the
    // verification failed. Throws what ends the archive.
    bool WriteArchive(const AMDM_MediumPtr& medium, bool verify);
    void SettleFiles(bool verified);
    void CheckWriteStatus(const ARCH_ErrorCode& status);
    void CheckVerifyStatus(const ARCH_ErrorCode& status);
    void RecordArchive();
    // An archive that the catalogue does not hold after its write (an
    // abort, a failed write or verification, a failed record) leaves
    // nothing on a disk medium: the .bkf file or folder its write started is
    // removed (AMDM_Medium::DiscardArchive). Asked of the catalogue itself;
    // when it cannot answer, the archive stays. Either way the write is
    // settled: the record of its start goes (but while the catalogue cannot
    // tell).
    void DiscardUnrecordedArchive(const AMDM_MediumPtr& medium);
    // Whether the catalogue holds the physical archive; failure and code
    // receive the report and code of why it cannot tell.
    enum class Catalogued { Recorded, NotRecorded, Unknown };
    static Catalogued AskCatalogue(const std::wstring& archiveId, std::wstring& failure, int32_t& code);
    void OnFileWritten(uint64_t bytes, const ARCH_ErrorCode& status, const std::wstring& detail,
                       AELM_ArchiveFileInstance* file, int32_t& answer);
    void OnFileVerified(uint64_t bytes, const ARCH_ErrorCode& status, AELM_ArchiveFileInstance* file);
    void OnVerifyEnded(uint64_t bytes, const ARCH_ErrorCode& status);
    // Confirms an abort that waits; true once the abort is confirmed.
    bool ConfirmPendingAbort();

    void SendMediumMessage(int32_t code, const std::vector<std::wstring>& parameters, bool abortTask);
    void SendFileError(int32_t code, const std::vector<std::wstring>& parameters, int32_t errorClass);
    void SendProgress(int32_t code, const std::vector<std::wstring>& parameters);
    std::wstring ArchiveId() const;
    std::wstring MediumName() const { return GetMediumName().std(); }

    bool m_verifyAfterWrite;
    AELM_NewArchive* m_pNewArchive = nullptr;
    int32_t m_failedFiles = 0;
    int32_t m_verifyFailures = 0;
};
