#include "NTMS/NTMS_Query.h"

#include <cstring>

#include "ARCH/ARCH_Messages.h"
#include "CNFG/CNFG_ConfigParamAccess.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_Messages.h"
#include "LCMN/LCMN_StaticCriticalSection.h"
#include "LCMN/LCMN_StaticCriticalSectionLock.h"
#include "NTMS/NTMS_ApiDll.h"
#include "diag/DIAG_Assert.h"
#include "private/iNTMS_Log.h"
#include "private/iNTMS_Records.h"
#include "win32/Win32Error.h"
#include "win32/Win32Sync.h"
#include "win32/Win32Time.h"

namespace {

const wchar_t kFile[] = L"NTMS_Query.cpp";

struct MediaTypeName {
    std::wstring name;
    COMN_Guid id;
};

struct CachedMedium {
    COMN_Guid logicalMediaId;
    COMN_Guid partitionId;
    COMN_Guid physicalMediaId;
};

// Process-wide state, made at first use and kept until the process ends.
struct State {
    NTMS_ApiDll* binding = nullptr;
    NTMS_Query::MediaTypeCodes mediaTypeCodes;
    bool mediaTypeCodesBuilt = false;
    std::map<DWORD, MediaTypeName> mediaTypeNames;
    std::map<COMN_Guid, CachedMedium> mediumIds;
    DWORD lastRebuild = 0;
    HANDLE partitionNotification = INVALID_HANDLE_VALUE;
    HANDLE poolNotification = INVALID_HANDLE_VALUE;
    COMN_Guid offlineLibraryId;
};

State& TheState()
{
    static State* state = new State;
    return *state;
}

LCMN_StaticCriticalSection s_mediaTypeLock;
LCMN_StaticCriticalSection s_mediumIdLock;
LCMN_StaticCriticalSection s_poolNamesLock;

constexpr DWORD kNameBufferCharacters = 96;
constexpr DWORD kFirstIdCount = 128;
constexpr DWORD kFirstAttributeBytes = 20;
constexpr DWORD kSupportedCodes[] = {NTMS_MEDIA_DLT, NTMS_MEDIA_AIT1_8MM, NTMS_MEDIA_LTO_ULTRIUM};

DWORD CachePeriod()
{
    static const DWORD period = [] {
        DWORD value = 60000;
        try {
            CNFG_ConfigParamAccess access;
            access.GetValue(
                L"Archiver", L"OmidToPartitionIdCachePeriod", value, 60000,
                L"Number of milliseconds cache is considered to be valid for. Default value is 60 seconds.");
        } catch (const COMN_Exception&) {
            value = 60000;
        }
        return value;
    }();
    return period;
}

bool HandleOpen(HANDLE handle) { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }

std::wstring Report(const COMN_Exception& exception)
{
    std::wostringstream text;
    exception.PrintW(text);
    return text.str();
}

// Reads one value of section "NTMS" that must exist.
bool ReadDeviceValue(const std::wstring& name, DWORD& value)
{
    try {
        CNFG_ConfigParamAccess access;
        access.GetExistingValue(L"NTMS", name.c_str(), value);
        return true;
    } catch (const COMN_Exception&) {
        return false;
    }
}

}  // namespace

DWORD NTMS_Query::initialize(const std::wstring& applicationName, MediaTypeCodes** mediaTypeCodes)
{
    LCMN_StaticCriticalSectionLock typeLock(s_mediaTypeLock);
    LCMN_StaticCriticalSectionLock idLock(s_mediumIdLock);
    State& state = TheState();
    // One binding serves the process: threads may be using it, so a later
    // call keeps it instead of replacing it under them.
    if (state.binding == nullptr) {
        try {
            state.binding = new NTMS_ApiDll(applicationName);
        } catch (...) {
            state.binding = nullptr;
        }
        if (state.binding == nullptr) {
            iNTMS_LOG('E', L"Unable to initialize NTMS DLL wrapper.");
            return 1114;
        }
    }
    if (!state.mediaTypeCodesBuilt) {
        for (DWORD code : kSupportedCodes) {
            state.mediaTypeCodes[code] = 0;
        }
        for (int i = 0; i <= 9; ++i) {
            DWORD code = 0;
            DWORD blockSize = 0;
            if (!ReadDeviceValue(L"NTMS_Device" + std::to_wstring(i), code) ||
                !ReadDeviceValue(L"NTMS_DeviceBlocksize" + std::to_wstring(i), blockSize)) {
                break;
            }
            if (code != 0) {
                state.mediaTypeCodes[code] = blockSize;
            }
        }
        state.mediaTypeCodesBuilt = true;
    }
    if (mediaTypeCodes != nullptr) {
        *mediaTypeCodes = &state.mediaTypeCodes;
    }
    return 0;
}

NTMS_ApiDll* NTMS_Query::binding() { return TheState().binding; }

bool NTMS_Query::getMediaPoolNames(DWORD& wait, std::vector<std::wstring>& names, bool force, bool applicationPoolsOnly)
{
    LCMN_StaticCriticalSectionLock lock(s_poolNamesLock);
    State& state = TheState();
    NTMS_ApiDll* api = state.binding;
    DWORD status = ERROR_INVALID_HANDLE;
    bool reopened = false;
    if (api != nullptr && api->validateSession(&reopened) == 0 &&
        (reopened || state.poolNotification != INVALID_HANDLE_VALUE)) {
        NTMS_NOTIFICATIONINFORMATION information{};
        status = force ? 0 : api->waitForNotification(state.poolNotification, &information, wait);
    }
    if (status == ERROR_INVALID_HANDLE) {
        state.poolNotification = api != nullptr ? api->openNotification(NTMS_MEDIA_POOL) : INVALID_HANDLE_VALUE;
        if (state.poolNotification == INVALID_HANDLE_VALUE) {
            iNTMS_LOG('W', L"Unable to create notification object, continuing after " << wait << L" ms");
            Sleep(wait);
        }
    } else if (status == ERROR_TIMEOUT) {
        return false;
    } else if (status != 0) {
        state.poolNotification = INVALID_HANDLE_VALUE;
        std::wstring text = L"::WaitForNtmsNotification returned an unexpected status: " + std::to_wstring(status);
        iNTMS_LOG('E', text);
        throw COMN_Exception(ARCH_MSG_RSM_ERROR, text.c_str(), kFile, __LINE__);
    }
    names.clear();
    std::vector<NTMS_PoolInfo> pools;
    if (!getLeafMediaPools(nullptr, &pools)) {
        iNTMS_DEBUG(L"There are no media pools.");
    }
    for (const NTMS_PoolInfo& pool : pools) {
        bool typeAccepted = pool.poolType == NTMS_POOLTYPE_APPLICATION || !applicationPoolsOnly;
        bool supported = state.mediaTypeCodes.count(pool.mediaTypeCode) != 0;
        if (typeAccepted && supported && pool.poolName.compare(0, 8, L"\\Backup\\") != 0) {
            names.push_back(pool.poolName);
        }
    }
    return true;
}

bool NTMS_Query::getLeafMediaPools(const COMN_Guid* container, std::vector<NTMS_PoolInfo>* leafMediaPools)
{
    if (leafMediaPools == nullptr) {
        DIAG_OnPreconditionFailure(L"leafMediaPools != 0", nullptr, kFile, __LINE__);
        return false;
    }
    DWORD count = 0;
    std::unique_ptr<GUID[]> pools = enumerateObjects(container, NTMS_MEDIA_POOL, count);
    if (!pools || count == 0) {
        return false;
    }
    for (DWORD i = 0; i < count; ++i) {
        NTMS_PoolInfo info = getPoolInfo(pools[i]);
        if (info.numberOfChildPools == 0) {
            // A pool whose name cannot be read is not offered.
            if (!info.poolId.IsNull() && !info.poolName.empty()) {
                leafMediaPools->push_back(info);
            }
            continue;
        }
        // A parent whose children hold no pool adds nothing, as it is no leaf.
        COMN_Guid child(pools[i]);
        static_cast<void>(getLeafMediaPools(&child, leafMediaPools));
    }
    return true;
}

NTMS_PoolInfo NTMS_Query::getPoolInfo(const COMN_Guid& poolId)
{
    NTMS_ApiDll* api = TheState().binding;
    NTMS_OBJECTINFORMATIONW record = iNTMS_Record(NTMS_MEDIA_POOL);
    DWORD status =
        api != nullptr ? api->getObjectInformation(poolId, &record) : static_cast<DWORD>(ERROR_INVALID_HANDLE);
    if (status != 0) {
        iNTMS_LOG('W', L"Unable to get PoolInfo for poolId = " << poolId.ToUuidWString());
        return NTMS_PoolInfo();
    }
    std::vector<WCHAR> name(kNameBufferCharacters);
    DWORD size = kNameBufferCharacters;
    while ((status = api->getMediaPoolName(poolId, name.data(), &size)) == ERROR_INSUFFICIENT_BUFFER) {
        name.assign(size, 0);
        iNTMS_VERBOSE(L"Media pool name size is now = " << size);
    }
    NTMS_PoolInfo info;
    info.poolId = poolId;
    info.poolName = status == 0 ? std::wstring(name.data()) : std::wstring();
    info.numberOfPhysicalMedia = record.Info.MediaPool.dwNumberOfPhysicalMedia;
    info.poolType = record.Info.MediaPool.PoolType;
    info.mediaTypeCode = getMediaTypeCode(record.Info.MediaPool.MediaType);
    info.mediaTypeName = getMediaTypeName(info.mediaTypeCode);
    info.numberOfChildPools = record.Info.MediaPool.dwNumberOfMediaPools;
    return info;
}

DWORD NTMS_Query::getMediaTypeCode(const COMN_Guid& mediaTypeId)
{
    LCMN_StaticCriticalSectionLock lock(s_mediaTypeLock);
    State& state = TheState();
    for (const auto& entry : state.mediaTypeNames) {
        if (entry.second.id == mediaTypeId) {
            return entry.first;
        }
    }
    NTMS_OBJECTINFORMATIONW record = iNTMS_Record(NTMS_MEDIA_TYPE);
    DWORD status = state.binding != nullptr ? state.binding->getObjectInformation(mediaTypeId, &record)
                                            : static_cast<DWORD>(ERROR_INVALID_HANDLE);
    if (status != 0) {
        iNTMS_VERBOSE(L"Failed to get media type info. Media Type ID = " << mediaTypeId.ToUuidWString());
        return 0;
    }
    if (record.dwType != NTMS_MEDIA_TYPE) {
        DIAG_OnAssertFailure(L"mediaInfo.dwType == NTMS_MEDIA_TYPE", nullptr, kFile, __LINE__);
    }
    DWORD code = record.Info.MediaType.MediaType;
    state.mediaTypeNames[code] = {record.szName, mediaTypeId};
    return code;
}

std::wstring NTMS_Query::getMediaTypeName(DWORD mediaTypeCode)
{
    LCMN_StaticCriticalSectionLock lock(s_mediaTypeLock);
    State& state = TheState();
    auto found = state.mediaTypeNames.find(mediaTypeCode);
    if (found == state.mediaTypeNames.end()) {
        // A failed read is logged there; the look-up then finds no name.
        static_cast<void>(refreshMediaTypeNames());
        found = state.mediaTypeNames.find(mediaTypeCode);
    }
    return found != state.mediaTypeNames.end() ? found->second.name : std::wstring(L"unrecognized media type");
}

DWORD NTMS_Query::refreshMediaTypeNames()
{
    DWORD count = 0;
    std::unique_ptr<GUID[]> types = enumerateObjects(nullptr, NTMS_MEDIA_TYPE, count);
    if (!types || count == 0) {
        DWORD error = GetLastError();
        iNTMS_LOG('E', L"Could not get list of media types. Status = " << error);
        return error;
    }
    LCMN_StaticCriticalSectionLock lock(s_mediaTypeLock);
    State& state = TheState();
    DWORD status = 0;
    for (DWORD i = 0; i < count; ++i) {
        NTMS_OBJECTINFORMATIONW record = iNTMS_Record(NTMS_MEDIA_TYPE);
        status = state.binding->getObjectInformation(types[i], &record);
        if (status != 0) {
            iNTMS_LOG('E', L"Could not get media type info. Continuing. Status = " << status);
            continue;
        }
        state.mediaTypeNames[record.Info.MediaType.MediaType] = {record.szName, COMN_Guid(types[i])};
    }
    return status;
}

std::unique_ptr<GUID[]> NTMS_Query::enumerateObjects(const COMN_Guid* container, DWORD type, DWORD& count)
{
    NTMS_ApiDll* api = TheState().binding;
    count = kFirstIdCount;
    auto ids = std::make_unique<GUID[]>(count);
    DWORD status = ERROR_INVALID_HANDLE;
    if (api != nullptr) {
        while ((status = api->enumerateObject(container, ids.get(), &count, type, 0)) == ERROR_INSUFFICIENT_BUFFER) {
            ids = std::make_unique<GUID[]>(count);
            iNTMS_DEBUG(L"Object list size increased to " << count);
        }
    }
    if (status == 0) {
        return ids;
    }
    iNTMS_LOG('W', L"Unable to enumerate the NTMS object" << type << L". Status = " << status);
    SetLastError(status);
    count = 0;
    return nullptr;
}

COMN_Guid NTMS_Query::getPartitionOfLmid(const COMN_Guid& logicalMediaId)
{
    SetLastError(0);
    DWORD count = 0;
    std::unique_ptr<GUID[]> partitions = enumerateObjects(&logicalMediaId, NTMS_PARTITION, count);
    if (partitions && count == 1) {
        return COMN_Guid(partitions[0]);
    }
    DWORD error = GetLastError();
    if (error == 0) {
        iNTMS_LOG('E', L"There is no corresponding partition.");
    } else {
        iNTMS_LOG('E', L"Could not get partition from LMID. Error = " << error);
    }
    return COMN_Guid();
}

COMN_Guid NTMS_Query::getPartitionId(const COMN_Guid& mediumId)
{
    COMN_Guid id;
    lookupMediumId(mediumId, nullptr, &id, nullptr);
    return id;
}

COMN_Guid NTMS_Query::getLogicalMediaId(const COMN_Guid& mediumId)
{
    COMN_Guid id;
    lookupMediumId(mediumId, &id, nullptr, nullptr);
    return id;
}

COMN_Guid NTMS_Query::getPhysicalMediaId(const COMN_Guid& mediumId)
{
    COMN_Guid id;
    lookupMediumId(mediumId, nullptr, nullptr, &id);
    return id;
}

void NTMS_Query::lookupMediumId(const COMN_Guid& mediumId, COMN_Guid* logicalMediaId, COMN_Guid* partitionId,
                                COMN_Guid* physicalMediaId)
{
    LCMN_StaticCriticalSectionLock lock(s_mediumIdLock);
    if (!refreshMediumIdCache()) {
        iNTMS_LOG('E', L"Something went wrong with the OMID cache.");
        return;
    }
    State& state = TheState();
    auto found = state.mediumIds.find(mediumId);
    CachedMedium cached = found != state.mediumIds.end() ? found->second : CachedMedium();
    if (logicalMediaId != nullptr) {
        *logicalMediaId = cached.logicalMediaId;
    }
    if (partitionId != nullptr) {
        *partitionId = cached.partitionId;
    }
    if (physicalMediaId != nullptr) {
        *physicalMediaId = cached.physicalMediaId;
    }
}

bool NTMS_Query::refreshMediumIdCache()
{
    LCMN_StaticCriticalSectionLock lock(s_mediumIdLock);
    State& state = TheState();
    NTMS_ApiDll* api = state.binding;
    if (api == nullptr) {
        return false;
    }
    DWORD now = GetTickCount();
    if (HandleOpen(state.partitionNotification) && now - state.lastRebuild < CachePeriod() && now > state.lastRebuild) {
        NTMS_NOTIFICATIONINFORMATION information{};
        if (api->waitForNotification(state.partitionNotification, &information, 0) == ERROR_TIMEOUT) {
            return true;
        }
    }
    if (HandleOpen(state.partitionNotification)) {
        static_cast<void>(api->closeNotification(state.partitionNotification));  // replaced below in any case
    }
    state.partitionNotification = api->openNotification(NTMS_PARTITION);
    if (state.partitionNotification == INVALID_HANDLE_VALUE) {
        iNTMS_LOG('E', L"Failed to get a notification-handle, rc = " << GetLastError());
        return false;
    }
    state.mediumIds.clear();
    DWORD count = 0;
    SetLastError(0);
    std::unique_ptr<GUID[]> partitions = enumerateObjects(nullptr, NTMS_PARTITION, count);
    if (!partitions || count == 0) {
        DWORD error = GetLastError();
        if (error == 0) {
            iNTMS_LOG('i', L"There are no partitions in RSM.");
            return true;
        }
        iNTMS_LOG('E', L"Could not get list of partitions. Error = " << error);
        return false;
    }
    std::vector<unsigned char> attribute(kFirstAttributeBytes);
    for (DWORD i = 0; i < count; ++i) {
        COMN_Guid partitionId(partitions[i]);
        NTMS_OBJECTINFORMATIONW record = iNTMS_Record(NTMS_PARTITION);
        DWORD status = api->getObjectInformation(partitionId, &record);
        if (status != 0) {
            iNTMS_LOG('E', L"Could not obtain partition info. Status = " << status << L"Partition ID = "
                                                                         << partitionId.ToUuidWString());
            continue;
        }
        const NTMS_PARTITIONINFORMATIONW& partition = record.Info.Partition;
        COMN_Guid logical(partition.LogicalMedia);
        CachedMedium entry{logical, partitionId, COMN_Guid(partition.PhysicalMedia)};
        DWORD size = 0;
        status = ERROR_OBJECT_NOT_FOUND;
        if (!logical.IsNull()) {
            iNTMS_VERBOSE(L"Partition has logical medium ID. " << L"Partition ID = " << partitionId.ToUuidWString());
            size = static_cast<DWORD>(attribute.size());
            status = api->getObjectAttribute(logical, NTMS_LOGICAL_MEDIA, L"VelmoMediumId", attribute.data(), &size);
            if (status == ERROR_INSUFFICIENT_BUFFER) {
                attribute.assign(size, 0);
                iNTMS_VERBOSE(L"Buffer size is now = " << size);
                status =
                    api->getObjectAttribute(logical, NTMS_LOGICAL_MEDIA, L"VelmoMediumId", attribute.data(), &size);
            }
        }
        if (status == 0 && size > 0) {
            try {
                std::string text(reinterpret_cast<const char*>(attribute.data()), size);
                state.mediumIds[COMN_Guid(text.c_str())] = entry;
            } catch (const COMN_Exception& exception) {
                iNTMS_LOG('E', L"COMN_MACRO_EXCEPTION constructing Velmo ID from attribute."
                                   << L" PartitionID = " << partitionId.ToUuidWString() << L", Error: "
                                   << Report(exception));
            }
            continue;
        }
        iNTMS_VERBOSE(L"NTMS partition found with no Velmo ID. NTMS partition ID = " << partitionId.ToUuidWString());
        COMN_Guid mediumId;
        if (iNTMS_MediumIdOfLabel(partition, mediumId)) {
            state.mediumIds[mediumId] = entry;
        }
    }
    state.lastRebuild = now;
    return true;
}

COMN_Guid NTMS_Query::getOfflineLibraryId()
{
    State& state = TheState();
    if (!state.offlineLibraryId.IsNull()) {
        return state.offlineLibraryId;
    }
    DWORD count = 0;
    std::unique_ptr<GUID[]> libraries = enumerateObjects(nullptr, NTMS_LIBRARY, count);
    for (DWORD i = 0; libraries && i < count; ++i) {
        NTMS_OBJECTINFORMATIONW record = iNTMS_Record(NTMS_LIBRARY);
        DWORD status = state.binding->getObjectInformation(libraries[i], &record);
        if (status != 0) {
            iNTMS_LOG('E', L"Could not get library info. Continuing. Status = " << status);
            continue;
        }
        if (record.Info.Library.LibraryType == NTMS_LIBRARYTYPE_OFFLINE) {
            state.offlineLibraryId = COMN_Guid(libraries[i]);
            return state.offlineLibraryId;
        }
    }
    iNTMS_LOG('E', L"Failed to locate the offline library, returning a NULL library ID");
    return COMN_Guid();
}

DWORD NTMS_Query::registerDeviceChangeDetection(const COMN_Guid& objectId, DWORD type)
{
    NTMS_ApiDll* api = TheState().binding;
    return api != nullptr ? api->registerDeviceChangeDetection(objectId, type)
                          : static_cast<DWORD>(ARCH_MSG_DLL_NOT_LOADED);
}

void NTMS_Query::reset()
{
    // In the order the queries take them: the pool names' read asks for
    // media types under its own lock, and the first look-up takes the
    // types before the ids.
    LCMN_StaticCriticalSectionLock poolLock(s_poolNamesLock);
    LCMN_StaticCriticalSectionLock typeLock(s_mediaTypeLock);
    LCMN_StaticCriticalSectionLock idLock(s_mediumIdLock);
    State& state = TheState();
    if (state.binding != nullptr) {
        // Forgotten with the binding whatever the closes answer.
        if (HandleOpen(state.partitionNotification)) {
            static_cast<void>(state.binding->closeNotification(state.partitionNotification));
        }
        if (HandleOpen(state.poolNotification)) {
            static_cast<void>(state.binding->closeNotification(state.poolNotification));
        }
    }
    delete state.binding;
    state = State();
}
