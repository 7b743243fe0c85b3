#pragma once
// A tape of the removable-storage library as an archive medium: one
// partition, known by its logical medium (LMID), partition and physical
// medium (PMID) beside the system's medium id. It mounts the tape through
// the library by priority, asks the operator to insert it or to take off
// its write protection, labels it at its first mount for writing, drives
// its sequential media I/O for every archive operation, and marks it for
// completion when it is nearly full or met a hard error.
//
// The operator requests, the attachment of the media I/O and the free
// space change under the medium's own lock; the mount call itself does not
// hold it.
#include <memory>
#include <string>

#include "AMDM/AMDM_MediaIO.h"
#include "AMDM/AMDM_Medium.h"
#include "COMN/COMN_Guid.h"
#include "LCMN/LCMN_CriticalSection.h"
#include "ntmsapi/NtmsApi.h"

class NTMS_ApiDll;
class NTMS_MediumFactory;

class NTMS_RemovableMedium : public AMDM_Medium {
public:
    // Completion reasons.
    static constexpr uint32_t kReasonFull = 112;
    static constexpr uint32_t kReasonHardError = 23;

    NTMS_RemovableMedium(const COMN_Guid& mediumId, const COMN_Guid& logicalMediaId, const COMN_Guid& partitionId,
                         const COMN_Guid& physicalMediaId, NTMS_MediumFactory* factory, const std::wstring& name,
                         bool newlyAllocated);
    ~NTMS_RemovableMedium() override;

    bool SetName(const std::wstring& name) override;
    bool IsMediaIOReady() override;
    bool IsWritable() override;
    bool IsDecommissioned() override;
    bool IsComplete() override;
    bool IsEnabled() override;
    bool RefreshesFreeSpaceOnInit() override { return false; }
    bool IsInPool(const std::wstring& poolName) override;
    std::wstring GetDriveName() override;
    uint64_t EstimateArchiveSize(ARCH_MediumKind kind, uint64_t bytes, uint32_t files, uint32_t directories) override;
    bool HasPendingRequest() override { return m_completionPending; }
    void ClearPendingRequest() override;
    ARCH_ErrorCode CancelMount() override;
    uint64_t GetSpaceLeftAfterArchive(ARCH_MediumKind kind, uint64_t bytes, uint32_t files, uint32_t directories,
                                      uint64_t available) override;
    bool IsReadyForIO() override { return true; }
    uint64_t GetFreeSpace() override;
    void Enable() override;
    void Disable() override;
    ARCH_ErrorCode Mount(bool forWrite, uint32_t timeoutMs, uint32_t priority, std::wstring& driveName,
                         SEQM_StreamBuffer*& streamBuffer) override;
    ARCH_ErrorCode Dismount() override { return DismountMedium(NTMS_DISMOUNT_DEFERRED); }
    bool IsMounted() override { return m_mounted; }
    ARCH_ErrorCode ReadArchive(AELM_SaveSet& saveSet, bool overwriteExisting, bool continueAfterErrors) override;
    ARCH_ErrorCode CreateArchive(AELM_SaveSet& saveSet, const AMDM_MediumLocation::Ptr& lastArchive) override;
    ARCH_ErrorCode VerifyArchive(AELM_SaveSet& saveSet, bool fullVerify, bool continueAfterHardReadError) override;
    uint32_t GetBlockSize() override;
    void SetBlockSize(uint32_t blockSize) override;
    [[nodiscard]] uint32_t AllocateMediaIO() override;
    std::wstring GetSystemName() override;
    COMN_Guid GetLibraryId() override;
    bool IsOnline() override;
    bool HasDrive() override;
    uint64_t GetCompletionMarginBytes() override;

    // Releases the drive: the media I/O is detached and the tape dismounted
    // (deferred when options hold 1 and no completion is pending).
    ARCH_ErrorCode DismountMedium(DWORD options);

    uint32_t GetCompletionReason() const { return m_completionReason; }
    bool IsNewMedium() const { return m_newMedium; }
    AMDM_MediaIO* GetMediaIO() { return m_mediaIO.get(); }
    const COMN_Guid& GetLogicalMediaId() const { return m_logicalMediaId; }
    const COMN_Guid& GetPartitionId() const { return m_partitionId; }
    const COMN_Guid& GetPhysicalMediaId() const { return m_physicalMediaId; }

    // Maps the medium thread's mount priority (1 to 6) to the library's.
    static int MountPriority(uint32_t priority);

private:
    class MountUndoGuard;
    enum class Operation { Read = 0, Create = 1, Verify = 2 };

    void SetEnabled(bool enable);
    [[nodiscard]] uint32_t AttachDrive(bool forWrite, SEQM_StreamBuffer*& streamBuffer);
    [[nodiscard]] uint32_t WriteMediumLabel();
    [[nodiscard]] uint32_t RequestInsertWithLibrary();
    [[nodiscard]] uint32_t RequestInsertMessage();
    [[nodiscard]] uint32_t RequestWriteProtectRemoval();
    [[nodiscard]] uint32_t RequestForeignMedium();
    [[nodiscard]] uint32_t SubmitMessageRequest(COMN_Guid& stored, uint32_t message, uint32_t failureStatus);
    void SatisfyRequests();
    void CancelRequests();
    // Ends the outstanding insert and write-protection requests.
    void EndRequests(bool satisfy);
    // Logs a failed archive operation and handles its hard errors.
    void FinishArchiveOperation(const ARCH_ErrorCode& status, Operation operation, bool fullVerify);
    // Marks the medium for completion after a failed archive operation.
    void HandleHardError(const ARCH_ErrorCode& status, Operation operation, bool fullVerify);
    std::wstring Description();
    NTMS_ApiDll& Api();

    NTMS_MediumFactory* m_factory;
    COMN_Guid m_logicalMediaId;
    COMN_Guid m_partitionId;
    COMN_Guid m_physicalMediaId;
    COMN_Guid m_driveId;
    COMN_Guid m_insertRequestId;
    COMN_Guid m_writeProtectRequestId;
    COMN_Guid m_foreignMediumRequestId;
    std::unique_ptr<AMDM_MediaIO> m_mediaIO;
    uint32_t m_deviceKind = 0;
    bool m_mounted = false;
    bool m_completionPending = false;
    uint32_t m_completionReason = 0;
    bool m_newMedium;
    LCMN_CriticalSection m_lock;
    uint64_t m_freeBytes = ~uint64_t(0);
    uint64_t m_capacity = 0;
};
