#pragma once
// One archive medium: a tape or other removable medium, or a folder on a
// share used as a disk medium. The base keeps identity, name, free space,
// the bytes that tasks have reserved and the medium lock, and builds its
// operations on the virtual ones that each kind of medium answers. The
// medium factory creates and owns media; tasks hold AMDM_MediumPtr.
//
// Free and reserved bytes change only under the medium's own critical
// section (re-entrant), which is always taken inside the factory lock and
// never around it. The device itself is arbitrated by the medium lock.
#include <cstdint>
#include <string>

#include "AMDM/AMDM_MediumLock.h"
#include "ARCH/ARCH_ErrorCode.h"
#include "ARCH/ARCH_MediumKind.h"
#include "COMN/COMN_Guid.h"
#include "LCMN/LCMN_CriticalSection.h"
#include "locations/AMDM_MediumLocation.h"

class AELM_SaveSet;
class SEQM_StreamBuffer;

// The classes of media.
inline constexpr int32_t AMDM_DiskMediumClass = 1;
inline constexpr int32_t AMDM_RemovableMediumClass = 2;

class AMDM_Medium {
public:
    AMDM_Medium(int32_t mediumClass, const COMN_Guid& mediumId, const std::wstring& name);
    virtual ~AMDM_Medium();
    AMDM_Medium(const AMDM_Medium&) = delete;
    AMDM_Medium& operator=(const AMDM_Medium&) = delete;

    // What each kind of medium answers.
    virtual bool SetName(const std::wstring& name) = 0;
    virtual bool IsMediaIOReady() = 0;
    virtual bool IsWritable() = 0;
    virtual bool IsDecommissioned() = 0;
    virtual bool IsComplete() = 0;
    virtual bool IsEnabled() = 0;
    // Whether Initialize reads the free space from the device.
    virtual bool RefreshesFreeSpaceOnInit() = 0;
    virtual bool IsInPool(const std::wstring& poolName) = 0;
    virtual std::wstring GetDriveName() = 0;
    virtual uint64_t EstimateArchiveSize(ARCH_MediumKind kind, uint64_t bytes, uint32_t files,
                                         uint32_t directories) = 0;
    virtual bool HasPendingRequest() = 0;
    virtual void ClearPendingRequest() = 0;
    virtual ARCH_ErrorCode CancelMount() = 0;
    virtual uint64_t GetSpaceLeftAfterArchive(ARCH_MediumKind kind, uint64_t bytes, uint32_t files,
                                              uint32_t directories, uint64_t available) = 0;
    // Whether the free space may be read from the device now.
    virtual bool IsReadyForIO() = 0;
    // The device's free space; COMN_Exception 1054076 when its value is
    // suspect, other COMN_Exceptions when it cannot be read.
    virtual uint64_t GetFreeSpace() = 0;
    virtual void Enable() = 0;
    virtual void Disable() = 0;
    virtual ARCH_ErrorCode Mount(bool forWrite, uint32_t timeoutMs, uint32_t priority, std::wstring& driveName,
                                 SEQM_StreamBuffer*& streamBuffer) = 0;
    virtual ARCH_ErrorCode Dismount() = 0;
    virtual bool IsMounted() = 0;
    virtual ARCH_ErrorCode ReadArchive(AELM_SaveSet& saveSet, bool overwriteExisting, bool continueAfterErrors) = 0;
    virtual ARCH_ErrorCode CreateArchive(AELM_SaveSet& saveSet, const AMDM_MediumLocation::Ptr& lastArchive) = 0;
    virtual ARCH_ErrorCode VerifyArchive(AELM_SaveSet& saveSet, bool fullVerify, bool continueAfterHardReadError) = 0;
    // Removes what the last CreateArchive of the save set started on the
    // medium, for an archive the catalogue does not record (see
    // AMDM_MediaIO::DiscardArchive); nothing here.
    virtual ARCH_ErrorCode DiscardArchive(AELM_SaveSet& saveSet);
    virtual uint32_t GetBlockSize() = 0;
    virtual void SetBlockSize(uint32_t blockSize) = 0;
    // 0 when the media I/O objects were made.
    virtual uint32_t AllocateMediaIO() = 0;
    // The name in the system that manages the medium; may throw
    // COMN_Exception.
    virtual std::wstring GetSystemName() = 0;
    // The null id when the library cannot be found.
    virtual COMN_Guid GetLibraryId() = 0;
    virtual bool IsOnline() = 0;
    virtual bool HasDrive() = 0;
    // Available bytes below which the medium counts as full.
    virtual uint64_t GetCompletionMarginBytes() = 0;

    const COMN_Guid& GetMediumId() const { return m_mediumId; }
    int32_t GetMediumClass() const { return m_mediumClass; }
    // The system's name, or the stored one when that cannot be read.
    std::wstring GetName();
    // Sets the free bytes (refreshed from the device when the medium says
    // so) and makes the media I/O; 0 on success.
    uint32_t Initialize(uint64_t freeBytes);

    // Free less reserved bytes; 0 when that is below the completion margin
    // (a threshold, never subtracted).
    uint64_t GetAvailableBytes();
    // Takes at most the unreserved bytes; answers what was taken.
    uint64_t ReserveBytes(uint64_t wanted);
    // Gives bytes back; more than is reserved is logged and clears it.
    void UnreserveBytes(uint64_t amount);
    // Refreshes the free bytes from the device; usedReservedBytes is what
    // the last write took, used when the device's value is suspect.
    void UpdateFreeSpace(uint64_t usedReservedBytes);
    uint64_t GetFreeBytes();
    uint64_t GetReservedBytes();

    // Takes the medium lock for the calling thread (COMN_Exception 1054050
    // after the time-out).
    AMDM_MediumAutoLock Lock(uint32_t timeoutMs);

    // Mount; after a mount for writing the free bytes are refreshed.
    ARCH_ErrorCode MountMedium(bool forWrite, uint32_t timeoutMs, uint32_t priority, std::wstring& driveName,
                               SEQM_StreamBuffer*& streamBuffer);
    // Dismount; COMN_Exception 1054044 or 1054047 "Unmount failed" when it
    // failed.
    void UnmountMedium();
    bool IsMountedMedium() { return IsMounted(); }
    void DisableMedium() { Disable(); }
    ARCH_ErrorCode ReadArchiveMedium(AELM_SaveSet& saveSet, bool overwriteExisting, bool continueAfterErrors)
    {
        return ReadArchive(saveSet, overwriteExisting, continueAfterErrors);
    }
    ARCH_ErrorCode VerifyArchiveMedium(AELM_SaveSet& saveSet, bool fullVerify, bool continueAfterHardReadError)
    {
        return VerifyArchive(saveSet, fullVerify, continueAfterHardReadError);
    }
    // Writes an archive and keeps the catalogue's free space and block size
    // current: the estimate before the write, the device's figure after it
    // (a tape error leaves the estimate).
    ARCH_ErrorCode CreateArchiveMedium(uint64_t expectedBytes, const AMDM_MediumLocation::Ptr& lastArchive,
                                       AELM_SaveSet& saveSet);

private:
    COMN_Guid m_mediumId;
    std::wstring m_name;
    int32_t m_mediumClass;
    uint64_t m_freeBytes = 0;
    uint64_t m_reservedBytes = 0;
    AMDM_MediumAutoLock::LockPtr m_lock;
    LCMN_CriticalSection m_section;
    uint32_t m_recordedBlockSize = 0;
};
