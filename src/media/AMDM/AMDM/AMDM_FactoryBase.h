#pragma once
// What the factory of one medium class answers (disk media on shares,
// removable media in libraries). The medium factory owns one of each,
// initialises it once and asks it to create and allocate media and about
// libraries and drives. The state questions have no side effects; the
// medium factory calls CreateMedium, AllocateMedium and the library
// questions under its own lock. Ids are the catalogue's; the null id
// stands for none, or for any library.
#include <cstdint>
#include <string>
#include <vector>

#include "COMN/COMN_Guid.h"
#include "win32/Win32Error.h"

class AMDM_Medium;

class AMDM_FactoryBase {
public:
    AMDM_FactoryBase() = default;
    virtual ~AMDM_FactoryBase() = default;
    AMDM_FactoryBase(const AMDM_FactoryBase&) = delete;
    AMDM_FactoryBase& operator=(const AMDM_FactoryBase&) = delete;

    // 0, or 1054044 when the library system cannot be reached (asked again).
    virtual uint32_t Initialize(bool writable) = 0;
    // An uninitialised medium of the id, or null when it is not this
    // class's.
    virtual AMDM_Medium* CreateMedium(const COMN_Guid& mediumId, const std::wstring& name, bool newlyAllocated) = 0;
    // A new, empty medium of the pool taken into use (null id: none).
    virtual COMN_Guid AllocateMedium(const std::wstring& poolName, const COMN_Guid& libraryId, bool online,
                                     uint64_t& freeBytes, std::wstring& mediumName) = 0;
    // True when the list was filled; waitMs may be waited on a change.
    virtual bool GetMediaPoolNames(uint32_t* waitMs, std::vector<std::wstring>& poolNames, bool force) = 0;
    virtual bool IsOwnLibrary(const COMN_Guid& libraryId) = 0;
    virtual COMN_Guid GetOfflineLibraryId() = 0;
    // 0 on success.
    virtual uint32_t GetLibraryIds(std::vector<COMN_Guid>& libraryIds) = 0;
    virtual bool HasIdleMedium(const COMN_Guid& libraryId) = 0;
    virtual bool HasIdleDrive(const COMN_Guid& libraryId) = 0;
    virtual bool HasEnabledDrive(const COMN_Guid& libraryId) = 0;
    virtual int32_t GetDriveCount(const COMN_Guid& libraryId) = 0;
    virtual int32_t GetTotalDriveCount() = 0;
    virtual bool IsKnownMedium(const COMN_Guid& mediumId) = 0;
    virtual COMN_Guid GetLibraryIdOfMedium(const COMN_Guid& mediumId) = 0;
    virtual std::wstring GetMediumPoolName(const COMN_Guid& mediumId) = 0;
    virtual bool IsMediumOnline(const COMN_Guid& mediumId) = 0;
    virtual bool IsMediumIdle(const COMN_Guid& mediumId) = 0;
    virtual bool HasDriveForMedium(const COMN_Guid& mediumId) = 0;
    virtual bool IsMediumPermanentlyMounted(const COMN_Guid& mediumId) = 0;
    virtual bool IsMediumEnabled(const COMN_Guid& mediumId) = 0;
    virtual bool IsMediumDecommissioned(const COMN_Guid& mediumId) = 0;
    virtual bool IsMediumDeallocated(const COMN_Guid& mediumId) = 0;
    virtual bool IsMediumComplete(const COMN_Guid& mediumId) = 0;
    virtual bool IsMediumInPool(const COMN_Guid& mediumId, const std::wstring& poolName) = 0;
    // 0 when what holds the pool's media answers, as far as this class can
    // tell (the default); else the Win32 error that says it cannot be
    // reached (a disk pool's share that is down).
    virtual uint32_t GetPoolReachError(const std::wstring& /*poolName*/) { return 0; }
    // The free bytes of a medium of this class as they are now, read
    // without mounting it: 0 and the bytes, or a Win32 error. The default:
    // ERROR_NOT_SUPPORTED (a removable medium's free space is known only
    // from its drive).
    virtual uint32_t MeasureFreeSpace(const COMN_Guid& /*mediumId*/, uint64_t& /*bytes*/)
    {
        return ERROR_NOT_SUPPORTED;
    }
};
