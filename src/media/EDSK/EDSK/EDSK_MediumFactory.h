#pragma once
// The factory of disk media (medium class 1): the folders on shares that
// "Archiver" "DiskArchivePath" lists (UNC paths separated by ';'). Each
// folder is one medium, whose id is the catalogue's medium of that name
// or a new one, and two pools: "raw:" + path (archives as plain trees) and
// "mtf:" + path (archives in .bkf files). A disk medium is always mounted,
// idle and enabled; it is online while its share answers a free-space
// query.
//
// The table of paths is process-wide, read by the first Initialize and
// kept until the process ends. The two library ids are new at every start.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "AMDM/AMDM_FactoryBase.h"

class EDSK_MediumFactory : public AMDM_FactoryBase {
public:
    EDSK_MediumFactory();
    ~EDSK_MediumFactory() override;

    // Registers this factory with the medium factory as class 1.
    static void Register();

    uint32_t Initialize(bool writable) override;
    AMDM_Medium* CreateMedium(const COMN_Guid& mediumId, const std::wstring& name, bool newlyAllocated) override;
    // The first path of the pool that the catalogue does not hold as a
    // medium yet and whose share answers (freeBytes: its free space). The
    // pool is the bare path (a "raw:" or "mtf:" prefix is taken off); an
    // empty pool takes any path. The null id when none is left.
    COMN_Guid AllocateMedium(const std::wstring& poolName, const COMN_Guid& libraryId, bool online, uint64_t& freeBytes,
                             std::wstring& mediumName) override;
    // The first call (or a forced one) lists "raw:" and "mtf:" of every
    // path in table order; later ones wait *waitMs and answer false.
    bool GetMediaPoolNames(uint32_t* waitMs, std::vector<std::wstring>& poolNames, bool force) override;
    bool IsOwnLibrary(const COMN_Guid& libraryId) override;
    COMN_Guid GetOfflineLibraryId() override;
    uint32_t GetLibraryIds(std::vector<COMN_Guid>& libraryIds) override;
    bool HasIdleMedium(const COMN_Guid&) override { return true; }
    bool HasIdleDrive(const COMN_Guid&) override { return true; }
    bool HasEnabledDrive(const COMN_Guid&) override { return true; }
    int32_t GetDriveCount(const COMN_Guid& libraryId) override;
    int32_t GetTotalDriveCount() override;
    bool IsKnownMedium(const COMN_Guid& mediumId) override;
    COMN_Guid GetLibraryIdOfMedium(const COMN_Guid& mediumId) override;
    // The medium's path (with its trailing backslash); empty when unknown.
    std::wstring GetMediumPoolName(const COMN_Guid& mediumId) override;
    bool IsMediumOnline(const COMN_Guid& mediumId) override;
    bool IsMediumIdle(const COMN_Guid& mediumId) override { return IsKnownMedium(mediumId); }
    bool HasDriveForMedium(const COMN_Guid& mediumId) override { return IsMediumOnline(mediumId); }
    bool IsMediumPermanentlyMounted(const COMN_Guid&) override { return true; }
    bool IsMediumEnabled(const COMN_Guid& mediumId) override { return IsKnownMedium(mediumId); }
    bool IsMediumDecommissioned(const COMN_Guid&) override { return false; }
    bool IsMediumDeallocated(const COMN_Guid&) override { return false; }
    bool IsMediumComplete(const COMN_Guid&) override { return false; }
    // The pool is the medium's path exactly (case-sensitive).
    bool IsMediumInPool(const COMN_Guid& mediumId, const std::wstring& poolName) override;
    // For one of the table's paths (the pool as IsMediumInPool takes it,
    // or with its "raw:" or "mtf:" prefix): the error of its share's
    // free-space query, which IsMediumOnline asks (0 when it answers, and
    // for a pool that is none of the paths).
    uint32_t GetPoolReachError(const std::wstring& poolName) override;
    // GetPathFreeSpace of the medium's path; ERROR_FILE_NOT_FOUND for an
    // id that is not in the table.
    uint32_t MeasureFreeSpace(const COMN_Guid& mediumId, uint64_t& bytes) override;

    // The table: medium id -> path, in GUID order.
    static std::map<COMN_Guid, std::wstring> GetDiskPaths();
    // Tests only: forgets the table, so that the next Initialize reads
    // "DiskArchivePath" again.
    static void ForgetDiskPaths();
    // Free bytes of the share that holds the path (its root's); 0 or the
    // Win32 error, which leaves bytes unchanged.
    static uint32_t GetPathFreeSpace(const std::wstring& path, uint64_t& bytes);

private:
    static void ReadDiskArchivePaths();
    static COMN_Guid FindMediumIdForPath(const std::wstring& path);

    bool m_poolListDelivered = false;
};
