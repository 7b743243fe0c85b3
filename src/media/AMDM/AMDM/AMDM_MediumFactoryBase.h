#pragma once
// The process's media: the factory of each medium class, the map of active
// media that tasks hold through AMDM_MediumPtr, the choice of media for
// archives, and whether the drives allow another task. All of it is
// static, process-wide state under one factory lock (re-entrant); a
// medium's own critical section is taken inside it, never around it.
//
// Medium classes register their factories (RegisterFactory) before
// Initialize; a class that none registers gets an empty factory: no
// media, no libraries, no drives, so a set-up of disk media alone takes
// tasks.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "AMDM/AMDM_Medium.h"
#include "AMDM/AMDM_MediumPtr.h"

class AMDM_FactoryBase;
class DBAR_Medium;
class DBAR_QueryMedium;

using AMDM_MediumIdSet = std::set<COMN_Guid>;

class AMDM_MediumFactoryBase {
public:
    using FactoryMaker = std::function<AMDM_FactoryBase*()>;

    // The maker of a class's factory (1 disk, 2 removable), called at each
    // Initialize; an empty maker unregisters.
    static void RegisterFactory(int32_t mediumClass, FactoryMaker maker);

    // Makes and initialises both factories (COMN_Exception 1054047 when one
    // cannot be initialised; a removable factory that answers 1054044 is
    // asked again as the settings say).
    static void Initialize(bool writable);
    // 0 when shut down, else the number of media still held (nothing is
    // destroyed then).
    static uint32_t Shutdown();
    // The "AMDM" settings, read by the first call of the process.
    static void ReadConfiguration();
    static bool IsWritable();

    // The catalogued medium of the id, with no bytes reserved.
    static AMDM_MediumPtr GetMedium(const COMN_Guid& mediumId, int32_t mediumClass, ARCH_MediumKind kind);
    // The active or a new medium object of the record with a reservation
    // for such an archive (none when files is 0). COMN_Exception 1054028
    // (unknown or other class), 1054048 (less than the fraction of the
    // estimate available), 1054044 (cannot be initialised). The caller holds
    // the factory lock.
    static AMDM_MediumPtr CreateMediumObject(const DBAR_Medium& record, int32_t mediumClass, ARCH_MediumKind kind,
                                             uint64_t bytes, uint32_t files, uint32_t directories, double fraction,
                                             bool newlyAllocated);
    // One holder less (the last copy of a medium pointer).
    static void ReleaseMedium(AMDM_Medium* medium);
    // Deletes the active media nobody holds. The caller holds the lock.
    static void PurgeReleasedMedia();
    static bool CanServiceAnotherTask();
    // Set each time a holder lets a medium go (an auto-reset event, made at
    // the first call, that lives as long as the process): a loop waiting
    // for CanServiceAnotherTask to turn true waits on it too, so it asks
    // again as soon as a task's media are released, not at its next poll.
    static HANDLE GetMediumReleasedEvent();
    static bool GetMediaPoolNames(uint32_t* waitMs, std::vector<std::wstring>& poolNames);
    static ARCH_ErrorCode CancelMount(const COMN_Guid& mediumId);
    static bool LibraryHasFreeDrive(const COMN_Guid& libraryId);
    // 1 when the disk factory knows the id, else 2.
    static int32_t GetMediumClass(const COMN_Guid& mediumId);

    // The same questions of the factory of the medium's class (no lock).
    static bool IsMediumDecommissioned(const COMN_Guid& mediumId);
    static bool IsMediumDeallocated(const COMN_Guid& mediumId);
    static bool IsMediumOnline(const COMN_Guid& mediumId);
    static bool HasDriveForMedium(const COMN_Guid& mediumId);
    static bool IsMediumPermanentlyMounted(const COMN_Guid& mediumId);
    static bool IsMediumEnabled(const COMN_Guid& mediumId);
    static bool IsMediumIdle(const COMN_Guid& mediumId);
    static COMN_Guid GetLibraryIdOfMedium(const COMN_Guid& mediumId);
    static std::wstring GetMediumPoolName(const COMN_Guid& mediumId);
    // The factory of the class's answer (AMDM_FactoryBase::GetPoolReachError):
    // 0, or the error that says the pool's media cannot be reached.
    static uint32_t GetPoolReachError(int32_t mediumClass, const std::wstring& pool);

    // Choosing media. A medium of the excluded set is never chosen, ranked
    // or counted (retries after a failed mount).

    // The medium of the record when it can take the fraction of such an
    // archive and is writable and enabled; null otherwise.
    static AMDM_MediumPtr GetUsableMedium(const DBAR_Medium& record, int32_t mediumClass, ARCH_MediumKind kind,
                                          uint64_t bytes, uint32_t files, uint32_t directories, double fraction,
                                          bool newlyAllocated);
    // The best ranked usable medium of the pool among the query's; score
    // receives its rank (1 to 6) when there is one.
    static AMDM_MediumPtr FindMediumInPool(DBAR_QueryMedium* query, int32_t mediumClass, ARCH_MediumKind kind,
                                           uint64_t bytes, uint32_t files, uint32_t directories,
                                           const std::wstring& pool, double fraction, const AMDM_MediumIdSet& preferred,
                                           int32_t* score, const AMDM_MediumIdSet& excluded = AMDM_MediumIdSet());
    // How many of the query's media of the pool are usable (in the library
    // unless it is the null id).
    static int32_t CountUsableMediaInLibrary(DBAR_QueryMedium* query, int32_t mediumClass, ARCH_MediumKind kind,
                                             uint64_t bytes, uint32_t files, uint32_t directories,
                                             const std::wstring& pool, double fraction, const COMN_Guid& libraryId,
                                             const AMDM_MediumIdSet& excluded = AMDM_MediumIdSet());
    // A new medium of the pool, catalogued; null when none can be had or
    // it is not usable.
    static AMDM_MediumPtr AllocateNewMedium(int32_t mediumClass, ARCH_MediumKind kind, uint64_t bytes, uint32_t files,
                                            uint32_t directories, double fraction, const std::wstring& pool,
                                            const COMN_Guid& libraryId, bool online);
    // A medium for one archive, never null; COMN_Exception 1054029 when
    // none can be found or added, also once the free space the catalogue
    // records for the pool's media was measured anew
    // (RefreshRecordedFreeSpace).
    static AMDM_MediumPtr AllocateForArchive(int32_t mediumClass, ARCH_MediumKind kind, uint64_t bytes, uint32_t files,
                                             uint32_t directories, const std::wstring& pool, double fraction,
                                             const AMDM_MediumIdSet& preferred,
                                             const AMDM_MediumIdSet& excluded = AMDM_MediumIdSet());
    // Reserves room for that many archives of these bytes, over several
    // media when needed; what none could take is the allocation's
    // remainder. Answers the bytes reserved.
    static uint64_t AllocateMedia(int32_t mediumClass, ARCH_MediumKind kind, uint64_t bytes, uint32_t archiveCount,
                                  const std::wstring& pool, AMDM_MediumAllocation& allocation);
    // The medium for one archive out of an allocation made earlier; the
    // allocation keeps the rest of its reservations.
    static AMDM_MediumPtr ReserveSpaceOnMedia(int32_t mediumClass, ARCH_MediumKind kind, uint64_t bytes, uint32_t files,
                                              uint32_t directories, const std::wstring& pool, double fraction,
                                              AMDM_MediumIdSet preferred, AMDM_MediumAllocation& allocation,
                                              const AMDM_MediumIdSet& excluded = AMDM_MediumIdSet());

    // Measures the free space of the pool's catalogued media of the class
    // that can be measured without a mount (disk media) and records every
    // figure that changed; true when one did.
    static bool RefreshRecordedFreeSpace(int32_t mediumClass, const std::wstring& pool);

    // Inspection: active media, and the holders of one (0 when not active).
    static size_t GetActiveMediaCount();
    static uint32_t GetHolderCount(const COMN_Guid& mediumId);

private:
    // AllocateForArchive on the catalogue's figures as they stand: null
    // when nothing can be found or added.
    static AMDM_MediumPtr ChooseForArchive(int32_t mediumClass, ARCH_MediumKind kind, uint64_t bytes, uint32_t files,
                                           uint32_t directories, const std::wstring& pool, double fraction,
                                           const AMDM_MediumIdSet& preferred, const AMDM_MediumIdSet& excluded);
};
