#pragma once
// Process-wide look-ups over the removable-storage library, shared by the
// removable medium factory and its media: the supported media types with
// their block sizes, the media pools offered for archiving, the cache from
// the system's medium id to the library's logical medium, partition and
// physical medium, the media-type names and the offline library. Every
// call goes through one shared binding, made by initialize.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "COMN/COMN_Guid.h"
#include "ntmsapi/NtmsApi.h"

class NTMS_ApiDll;

// One media pool as the library reports it.
struct NTMS_PoolInfo {
    COMN_Guid poolId;
    std::wstring poolName;
    DWORD numberOfPhysicalMedia = 0;
    DWORD poolType = 0;
    DWORD mediaTypeCode = 0;
    std::wstring mediaTypeName;
    DWORD numberOfChildPools = 0;
};

class NTMS_Query {
public:
    // Storage media type code -> block size (0: none of its own).
    using MediaTypeCodes = std::map<DWORD, DWORD>;

    // Makes the shared binding (once: a later call keeps the binding other
    // threads use) and builds the supported media types once: 0, or 1114
    // when the binding cannot be made.
    [[nodiscard]] static DWORD initialize(const std::wstring& applicationName, MediaTypeCodes** mediaTypeCodes);
    // The shared binding (null before initialize).
    static NTMS_ApiDll* binding();

    // True when the list was rebuilt (a pool changed within the wait, or
    // forced); false leaves the list as it was.
    static bool getMediaPoolNames(DWORD& wait, std::vector<std::wstring>& names, bool force, bool applicationPoolsOnly);
    [[nodiscard]] static bool getLeafMediaPools(const COMN_Guid* container, std::vector<NTMS_PoolInfo>* leafMediaPools);
    static NTMS_PoolInfo getPoolInfo(const COMN_Guid& poolId);
    static DWORD getMediaTypeCode(const COMN_Guid& mediaTypeId);
    static std::wstring getMediaTypeName(DWORD mediaTypeCode);
    [[nodiscard]] static DWORD refreshMediaTypeNames();
    // The ids (null with count 0 on failure, the status left in GetLastError).
    static std::unique_ptr<GUID[]> enumerateObjects(const COMN_Guid* container, DWORD type, DWORD& count);
    static COMN_Guid getPartitionOfLmid(const COMN_Guid& logicalMediaId);
    static COMN_Guid getPartitionId(const COMN_Guid& mediumId);
    static COMN_Guid getLogicalMediaId(const COMN_Guid& mediumId);
    static COMN_Guid getPhysicalMediaId(const COMN_Guid& mediumId);
    static void lookupMediumId(const COMN_Guid& mediumId, COMN_Guid* logicalMediaId, COMN_Guid* partitionId,
                               COMN_Guid* physicalMediaId);
    [[nodiscard]] static bool refreshMediumIdCache();
    static COMN_Guid getOfflineLibraryId();
    [[nodiscard]] static DWORD registerDeviceChangeDetection(const COMN_Guid& objectId, DWORD type);

    // Forgets the binding, the caches, the notifications and the media-type
    // table, as at process start (for tests: no other thread may use them).
    static void reset();
};
