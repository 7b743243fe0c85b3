#pragma once
// A disk medium: one folder of the disk factory's table (its path ends in a
// backslash). Archives of location kind 1 go to its raw disk I/O as plain
// trees; kinds 7 and 8 go to the sequential media I/O of the tape layer,
// which writes each archive as a .bkf file in the folder in the Microsoft
// Tape Format. That media I/O comes from the maker the tape layer installs
// (AMDM_SetSequentialMediaIOMaker); without one, kinds 7 and 8 answer
// 1054040 and fail their files. Mounting checks that the share answers
// and, for writing, that a file can be created in the folder and that the
// folder is the medium the catalogue knows (HoldsARecordedArchive; 1054063
// when not); most questions go to the factory.
#include <functional>
#include <memory>
#include <string>

#include "AMDM/AMDM_Medium.h"

class AMDM_MediaIO;
class EDSK_MediumFactory;
class EDSK_RawDiskIO;

class EDSK_DiskMedium : public AMDM_Medium {
public:
    EDSK_DiskMedium(const COMN_Guid& mediumId, EDSK_MediumFactory* factory, const std::wstring& name);
    ~EDSK_DiskMedium() override;

    bool SetName(const std::wstring&) override { return true; }
    bool IsMediaIOReady() override { return true; }
    // A probe file of a name of its own, created new and deleted on close:
    // an existing file (one a crash left) is never touched.
    bool IsWritable() override;
    bool IsDecommissioned() override;
    bool IsComplete() override;
    // A disabled medium comes back once a trial mount for writing works.
    bool IsEnabled() override;
    bool RefreshesFreeSpaceOnInit() override { return true; }
    bool IsInPool(const std::wstring& poolName) override;
    std::wstring GetDriveName() override { return Path(); }
    uint64_t EstimateArchiveSize(ARCH_MediumKind kind, uint64_t bytes, uint32_t files, uint32_t directories) override;
    bool HasPendingRequest() override { return false; }
    void ClearPendingRequest() override {}
    ARCH_ErrorCode CancelMount() override;
    uint64_t GetSpaceLeftAfterArchive(ARCH_MediumKind kind, uint64_t bytes, uint32_t files, uint32_t directories,
                                      uint64_t available) override;
    bool IsReadyForIO() override { return true; }
    // Free bytes of the share; COMN_Win32Exception when they cannot be
    // read (the medium keeps the figure it had).
    uint64_t GetFreeSpace() override;
    void Enable() override { m_enabled = true; }
    void Disable() override { m_enabled = false; }
    ARCH_ErrorCode Mount(bool forWrite, uint32_t timeoutMs, uint32_t priority, std::wstring& driveName,
                         SEQM_StreamBuffer*& streamBuffer) override;
    ARCH_ErrorCode Dismount() override;
    bool IsMounted() override { return m_mounted; }
    ARCH_ErrorCode ReadArchive(AELM_SaveSet& saveSet, bool overwriteExisting, bool continueAfterErrors) override;
    ARCH_ErrorCode CreateArchive(AELM_SaveSet& saveSet, const AMDM_MediumLocation::Ptr& lastArchive) override;
    ARCH_ErrorCode VerifyArchive(AELM_SaveSet& saveSet, bool fullVerify, bool continueAfterHardReadError) override;
    // The .bkf file or archive folder of the kind's media I/O.
    ARCH_ErrorCode DiscardArchive(AELM_SaveSet& saveSet) override;
    uint32_t GetBlockSize() override;
    void SetBlockSize(uint32_t blockSize) override;
    uint32_t AllocateMediaIO() override;
    std::wstring GetSystemName() override { return Path(); }
    COMN_Guid GetLibraryId() override;
    bool IsOnline() override;
    bool HasDrive() override { return IsOnline(); }
    uint64_t GetCompletionMarginBytes() override { return 1; }
    // Nothing calls it: an assertion report and 1054040.
    ARCH_ErrorCode ChangeMediumId(const COMN_Guid& mediumId);

    // The probe of a folder (see IsWritable); 0, or 1054026 when no file
    // can be created there.
    static uint32_t ProbeWritable(const std::wstring& folder);

    // Whether the folder is the medium the catalogue knows: it records no
    // archive on the medium, or one of those it records is there (a raw
    // archive's folder, a .bkf file; a name that cannot be looked at counts
    // as there). A folder that holds none of them is another one at the
    // medium's path, such as a mount point with nothing mounted on it: an
    // archive written there would lie on the parent's disk, hidden once the
    // volume is mounted again. Stops at the first archive found.
    bool HoldsARecordedArchive();

private:
    enum Operation { kRead, kCreate, kVerify };
    std::wstring Path();
    // The media I/O of a location kind: the raw one for kind 1, the file
    // one for kinds 7 and 8; null for other kinds and before
    // AllocateMediaIO (or without a sequential media I/O maker).
    AMDM_MediaIO* MediaIOOf(int32_t kind);
    // The save set's location kind picks the media I/O the call goes to;
    // without one, Unsupported.
    ARCH_ErrorCode Dispatch(AELM_SaveSet& saveSet, Operation operation,
                            const std::function<ARCH_ErrorCode(AMDM_MediaIO&)>& call);
    // A kind without a media I/O: the status with the files failed
    // (read, create) or aborted (verify) and the error logged.
    ARCH_ErrorCode Unsupported(AELM_SaveSet& saveSet, Operation operation, uint32_t code);
    ARCH_ErrorCode Logged(Operation operation, const ARCH_ErrorCode& status);

    EDSK_MediumFactory* m_factory;
    bool m_enabled = true;
    bool m_mounted = false;
    std::unique_ptr<AMDM_MediaIO> m_fileMediaIO;
    std::unique_ptr<EDSK_RawDiskIO> m_rawMediaIO;
};
