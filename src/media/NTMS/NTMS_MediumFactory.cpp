#include "NTMS/NTMS_MediumFactory.h"

#include <cstring>
#include <ctime>
#include <cwctype>

#include "AMDM/AMDM_MediumFactoryBase.h"
#include "AMDM/AMDM_SequentialMediaIOMaker.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_MessageText.h"
#include "NTMS/NTMS_RemovableMedium.h"
#include "STRG/STRG_functions.h"
#include "diag/DIAG_Assert.h"
#include "private/iNTMS_Log.h"
#include "private/iNTMS_Records.h"
#include "win32/Win32Error.h"

namespace {

const wchar_t kFile[] = L"NTMS_MediumFactory.cpp";

// The formats whose labels the system writes.
const wchar_t* const kOwnFormats[] = {L"Vesk Galvorin Archive Tape", L"Vesk (MTF)"};

std::wstring SystemText(DWORD status)
{
    RWWString text;
    COMN_GetSystemMessage(status, text);
    return text.std();
}

std::wstring Report(const COMN_Exception& exception)
{
    std::wostringstream text;
    exception.PrintW(text);
    return text.str();
}

[[noreturn]] void Throw(int32_t code, const std::wstring& text, int line)
{
    throw COMN_Exception(code, text.c_str(), kFile, line);
}

bool HasVisibleCharacter(const wchar_t* text)
{
    for (; *text != 0; ++text) {
        if (*text != L' ' && *text != L'\t' && *text != L'\r' && *text != L'\n' && *text != L'\f') {
            return true;
        }
    }
    return false;
}

std::wstring LocalTimeText()
{
    std::time_t now = std::time(nullptr);
    std::tm fields{};
    localtime_r(&now, &fields);
    wchar_t text[64];
    size_t length = std::wcsftime(text, sizeof(text) / sizeof(text[0]), L"%a %b %d %H:%M:%S %Y", &fields);
    return std::wstring(text, length);
}

bool IsOwnFormat(const wchar_t* labelType)
{
    for (const wchar_t* name : kOwnFormats) {
        if (std::wcscmp(labelType, name) == 0) {
            return true;
        }
    }
    return false;
}

// The ids of the kind in the container (null: top level); false with the
// library's status in error when there is no list, logged after the
// failure text when there is one and the status is not 0.
bool Enumerate(const COMN_Guid* container, DWORD type, std::unique_ptr<GUID[]>& ids, DWORD& count, DWORD& error,
               const wchar_t* failure = nullptr)
{
    SetLastError(0);
    ids = NTMS_Query::enumerateObjects(container, type, count);
    error = ids ? 0 : GetLastError();
    if (error != 0 && failure != nullptr) {
        iNTMS_LOG('E', failure << error);
    }
    return ids != nullptr;
}

}  // namespace

const wchar_t* const NTMS_MediumFactory::kApplicationName = L"Galvorin Archiver";
const wchar_t* const NTMS_MediumFactory::kMediumIdAttribute = L"VelmoMediumId";
const wchar_t* const NTMS_MediumFactory::kInitializedAttribute = L"VelmoMediumInitialized";
NTMS_Query::MediaTypeCodes* NTMS_MediumFactory::s_pMediaTypeCodes = nullptr;

void NTMS_MediumFactory::Register()
{
    AMDM_MediumFactoryBase::RegisterFactory(AMDM_RemovableMediumClass, [] { return new NTMS_MediumFactory; });
}

NTMS_MediumFactory::NTMS_MediumFactory() : m_api(kApplicationName) {}

NTMS_MediumFactory::~NTMS_MediumFactory() = default;

// ---------------------------------------------------------------------------
// Start-up

uint32_t NTMS_MediumFactory::Initialize(bool writable)
{
    if (NTMS_Query::initialize(L"", &s_pMediaTypeCodes) != 0) {
        iNTMS_LOG('E', L"Unable to contact NTMS.");
        return ARCH_MSG_RSM_UNREACHABLE;
    }
    if (writable) {
        DWORD result = dismountOwnTapesInDrives();
        if (result != 0) {
            iNTMS_LOG('E', L"Unable to dismount Galvorin tapes in drives. Error = "
                               << result << L" Non-fatal startup error, continuing.");
        }
    }
    DWORD result = allocateImportedOwnTapes();
    if (result != 0) {
        iNTMS_LOG('E', L"Unable to allocate Galvorin tapes in drives. Error = "
                           << result << L" Non-fatal startup error, continuing.");
    }
    result = registerStandAloneDrives();
    if (result != 0) {
        iNTMS_LOG('E',
                  L"Unable to poll stand alone drives. Error = " << result << L" Non-fatal startup error, continuing.");
    }
    return result;
}

DWORD NTMS_MediumFactory::dismountOwnTapesInDrives()
{
    std::unique_ptr<GUID[]> drives;
    DWORD count = 0;
    DWORD error = 0;
    if (!Enumerate(nullptr, NTMS_DRIVE, drives, count, error, L"Could not get list of drives. Status = ")) {
        return ARCH_MSG_UNRECOVERABLE;
    }
    for (DWORD i = 0; i < count; ++i) {
        COMN_Guid driveId(drives[i]);
        NTMS_OBJECTINFORMATIONW drive = iNTMS_Record(NTMS_DRIVE);
        DWORD status = getDriveInfo(driveId, drive);
        if (status != 0) {
            iNTMS_LOG('E',
                      L"Could not get drive info. Status = " << status << L" Drive ID = " << driveId.ToUuidWString());
            continue;
        }
        iNTMS_VERBOSE(L"Found drive = " << drive.szName);
        if (!drive.Enabled || drive.dwOperationalState == NTMS_NOT_PRESENT) {
            iNTMS_VERBOSE(L"Drive is disabled or not present");
            continue;
        }
        COMN_Guid saved(drive.Info.Drive.SavedPartitionId);
        if (saved.IsNull()) {
            iNTMS_VERBOSE(L"Drive has no saved partition");
            continue;
        }
        iNTMS_VERBOSE(L"Found saved partition = " << saved.ToUuidWString());
        NTMS_OBJECTINFORMATIONW partition = iNTMS_Record(NTMS_PARTITION);
        status = m_api.getObjectInformation(saved, &partition);
        if (status != 0) {
            iNTMS_LOG('E', L"Could not obtain saved partition info. Status = " << status << L"Partition ID = "
                                                                               << saved.ToUuidWString());
            continue;
        }
        COMN_Guid logical(partition.Info.Partition.LogicalMedia);
        if (logical.IsNull() || drive.Info.Drive.State == NTMS_DRIVESTATE_DISMOUNTABLE) {
            continue;
        }
        COMN_Guid mediumId;
        if (!iNTMS_MediumIdOfLabel(partition.Info.Partition, mediumId)) {
            continue;
        }
        if (NTMS_Query::getLogicalMediaId(mediumId).IsNull()) {
            continue;
        }
        iNTMS_LOG('i', L"Mounted logical media is Galvorin, dismounting.");
        status = m_api.dismountMedia(logical, NTMS_DISMOUNT_DEFERRED);
        if (status != 0) {
            iNTMS_LOG('W', L"Could not dismount partition '" << partition.szName << L"' from drive = '" << drive.szName
                                                             << L"'. Status = " << status << L". Win32 message = "
                                                             << SystemText(status) << L" Continuing...");
        }
    }
    return 0;
}

DWORD NTMS_MediumFactory::allocateImportedOwnTapes()
{
    std::unique_ptr<GUID[]> partitions;
    DWORD count = 0;
    DWORD error = 0;
    if (!Enumerate(nullptr, NTMS_PARTITION, partitions, count, error, L"Could not get list of partitions. Status = ")) {
        return error;
    }
    if (count == 0) {
        iNTMS_LOG('i', L"There are no partitions to check !");
        return 0;
    }
    DWORD result = 0;
    for (DWORD i = 0; i < count; ++i) {
        COMN_Guid partitionId(partitions[i]);
        NTMS_OBJECTINFORMATIONW partition = iNTMS_Record(NTMS_PARTITION);
        DWORD status = m_api.getObjectInformation(partitionId, &partition);
        if (status == ERROR_OBJECT_NOT_FOUND) {
            iNTMS_VERBOSE(L"Can not get the partition info. NTMS partition ID = " << partitionId.ToUuidWString());
            continue;
        }
        if (status != 0) {
            iNTMS_LOG('E', L"Unexpected error getting NTMS partition state." << L" status = " << status);
            continue;
        }
        DWORD state = partition.Info.Partition.State;
        // Only labels of the system's own formats: any other name would
        // claim tapes of other applications.
        if ((state != NTMS_PARTSTATE_IMPORT && state != NTMS_PARTSTATE_UNKNOWN) ||
            !IsOwnFormat(partition.Info.Partition.szOmidLabelType)) {
            continue;
        }
        COMN_Guid physicalId(partition.Info.Partition.PhysicalMedia);
        NTMS_OBJECTINFORMATIONW physical = iNTMS_Record(NTMS_PHYSICAL_MEDIA);
        status = m_api.getObjectInformation(physicalId, &physical);
        if (status != 0) {
            if (status == ERROR_OBJECT_NOT_FOUND) {
                iNTMS_VERBOSE(L"Can not get physical media info. Physical Media ID = " << physicalId.ToUuidWString()
                                                                                       << L". Status = " << status);
            } else {
                iNTMS_LOG('E', L"Failed to get physical media info. Physical Media ID = " << physicalId.ToUuidWString()
                                                                                          << L". Status = " << status);
            }
            result = status;
            continue;
        }
        COMN_Guid poolId(physical.Info.PhysicalMedia.MediaPool);
        NTMS_OBJECTINFORMATIONW pool = iNTMS_Record(NTMS_MEDIA_POOL);
        status = m_api.getObjectInformation(poolId, &pool);
        if (status != 0) {
            iNTMS_LOG(status == ERROR_OBJECT_NOT_FOUND ? 'W' : 'E', L"Failed to get media pool info. Media Pool ID = "
                                                                        << poolId.ToUuidWString() << L". Status = "
                                                                        << status);
            result = status == ERROR_OBJECT_NOT_FOUND ? result : status;
            continue;
        }
        if (pool.Info.MediaPool.PoolType != NTMS_POOLTYPE_APPLICATION) {
            continue;
        }
        GUID logical{};
        status = m_api.allocateMedia(poolId, &partitionId, &logical, NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE, 0, nullptr);
        if (status != 0) {
            iNTMS_LOG('W', L"AllocateNtmsMedia for new media failed. Status = " << status << L" Win32 message = "
                                                                                << SystemText(status));
            continue;
        }
        iNTMS_LOG('i', L"Allocated LMID = " << COMN_Guid(logical).ToUuidWString() << L" in media pool " << pool.szName);
    }
    return result;
}

DWORD NTMS_MediumFactory::registerStandAloneDrives()
{
    std::unique_ptr<GUID[]> types;
    DWORD count = 0;
    DWORD error = 0;
    if (!Enumerate(nullptr, NTMS_MEDIA_TYPE, types, count, error, L"Could not get list of media types. Status = ")) {
        return error;
    }
    if (count == 0) {
        iNTMS_LOG('i', L"There are no media types !");
        return 0;
    }
    for (DWORD i = 0; i < count; ++i) {
        COMN_Guid typeId(types[i]);
        bool supported = false;
        DWORD status = mediaTypeIsSupported(typeId, supported);
        if (status != 0) {
            iNTMS_LOG('E', L"Could not determine if MediaType was supported.");
            return status;
        }
        if (!supported) {
            continue;
        }
        status = NTMS_Query::registerDeviceChangeDetection(typeId, NTMS_MEDIA_TYPE);
        if (status != 0) {
            iNTMS_LOG('E', L"Unexpected error SetNtmsDeviceChangeDetection." << L" status = " << status);
            return status;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Media

AMDM_Medium* NTMS_MediumFactory::CreateMedium(const COMN_Guid& mediumId, const std::wstring& name, bool newlyAllocated)
{
    COMN_Guid logical;
    COMN_Guid partition;
    COMN_Guid physical;
    NTMS_Query::lookupMediumId(mediumId, &logical, &partition, &physical);
    if (logical.IsNull() || partition.IsNull() || physical.IsNull()) {
        return nullptr;
    }
    return new NTMS_RemovableMedium(mediumId, logical, partition, physical, this, name, newlyAllocated);
}

COMN_Guid NTMS_MediumFactory::AllocateMedium(const std::wstring& poolName, const COMN_Guid& libraryId, bool online,
                                             uint64_t& freeBytes, std::wstring& mediumName)
{
    int32_t code = ARCH_MSG_MEDIUM_ALLOCATION_FAILED;
    COMN_Guid logical;
    try {
        return allocate(poolName, libraryId, online, freeBytes, mediumName, logical);
    } catch (const COMN_Exception& exception) {
        if (exception.GetCode() == static_cast<int32_t>(ERROR_MEDIA_UNAVAILABLE)) {
            code = ARCH_MSG_NO_WRITABLE_MEDIUM;
        } else if (exception.GetCode() == ARCH_MSG_UNKNOWN_MEDIA_POOL) {
            code = ARCH_MSG_UNKNOWN_MEDIA_POOL;
            iNTMS_LOG('W', L"Media pool doesn't exist: " << Report(exception));
        } else {
            iNTMS_LOG('E', L"Error adding new medium: " << Report(exception));
        }
    } catch (...) {
        iNTMS_LOG('E', L"Error adding new medium");
    }
    if (!logical.IsNull() && m_api.deallocateMedia(logical, 0) != 0) {
        iNTMS_LOG('E', L"Could not deallocate medium during error recovery. " << L"Continuing.");
    }
    Throw(code, L"Error allocating new medium.", __LINE__);
}

COMN_Guid NTMS_MediumFactory::allocate(const std::wstring& poolName, const COMN_Guid& libraryId, bool online,
                                       uint64_t& freeBytes, std::wstring& mediumName, COMN_Guid& logicalMediaId)
{
    COMN_Guid poolId = findPoolByName(poolName);
    if (poolId.IsNull()) {
        Throw(ARCH_MSG_UNKNOWN_MEDIA_POOL, L"Unable to find ID of pool. Pool = " + poolName, __LINE__);
    }
    NTMS_OBJECTINFORMATIONW pool = iNTMS_Record(NTMS_MEDIA_POOL);
    if (m_api.getObjectInformation(poolId, &pool) != 0) {
        Throw(ARCH_MSG_UNKNOWN_MEDIA_POOL, L"Unable to get description for pool. Pool = " + poolName, __LINE__);
    }
    const COMN_Guid poolType(pool.Info.MediaPool.MediaType);
    const bool fromScratch = pool.Info.MediaPool.AllocationPolicy == NTMS_ALLOCATE_FROMSCRATCH;

    std::unique_ptr<GUID[]> partitions;
    DWORD count = 0;
    DWORD error = 0;
    Enumerate(nullptr, NTMS_PARTITION, partitions, count, error);
    int bestScore = 0;
    COMN_Guid best;
    for (DWORD i = 0; i < count; ++i) {
        COMN_Guid partitionId(partitions[i]);
        NTMS_OBJECTINFORMATIONW partition = iNTMS_Record(NTMS_PARTITION);
        if (m_api.getObjectInformation(partitionId, &partition) != 0 ||
            partition.Info.Partition.State != NTMS_PARTSTATE_AVAILABLE || !partition.Enabled) {
            continue;
        }
        NTMS_OBJECTINFORMATIONW physical = iNTMS_Record(NTMS_PHYSICAL_MEDIA);
        if (m_api.getObjectInformation(partition.Info.Partition.PhysicalMedia, &physical) != 0 ||
            COMN_Guid(physical.Info.PhysicalMedia.MediaType) != poolType || !physical.Enabled) {
            continue;
        }
        NTMS_OBJECTINFORMATIONW currentPool = iNTMS_Record(NTMS_MEDIA_POOL);
        if (m_api.getObjectInformation(physical.Info.PhysicalMedia.MediaPool, &currentPool) != 0) {
            continue;
        }
        const bool inPool = COMN_Guid(physical.Info.PhysicalMedia.MediaPool) == poolId;
        if (!inPool && !(fromScratch && currentPool.Info.MediaPool.PoolType == NTMS_POOLTYPE_SCRATCH)) {
            continue;
        }
        const COMN_Guid library(physical.Info.PhysicalMedia.CurrentLibrary);
        NTMS_OBJECTINFORMATIONW libraryInfo = iNTMS_Record(NTMS_LIBRARY);
        DWORD status = m_api.getObjectInformation(library, &libraryInfo);
        if (status != 0) {
            iNTMS_LOG('W', L"Failed to get the library information for candidate medium " << physical.szName
                                                                                          << L". Status = " << status);
            continue;
        }
        if (!libraryInfo.Enabled || (!libraryId.IsNull() && library != libraryId)) {
            continue;
        }
        const DWORD libraryType = libraryInfo.Info.Library.LibraryType;
        const bool offline = libraryType == NTMS_LIBRARYTYPE_OFFLINE || libraryType == NTMS_LIBRARYTYPE_UNKNOWN;
        if (libraryType != NTMS_LIBRARYTYPE_OFFLINE && !HasEnabledDrive(library)) {
            continue;
        }
        int score = 0;
        if (offline) {
            score = inPool ? 2 : 1;
        } else if (HasIdleDrive(libraryId)) {
            score = inPool ? 6 : 5;
        } else {
            score = inPool ? 4 : 3;
        }
        if (score > bestScore) {
            bestScore = score;
            best = partitionId;
        }
    }
    if (best.IsNull() || bestScore < (online ? 3 : 1)) {
        return COMN_Guid();
    }

    GUID logical{};
    DWORD status = m_api.allocateMedia(poolId, &best, &logical, NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE, 0, nullptr);
    if (status == ERROR_MEDIA_OFFLINE || status == ERROR_MEDIA_UNAVAILABLE) {
        iNTMS_LOG('W', L"AllocateNtmsMedia failed, no media available on line.");
        return COMN_Guid();
    }
    if (status != 0) {
        Throw(ARCH_MSG_RSM_ERROR,
              L"AllocateNtmsMedia failed. Status = " + std::to_wstring(status) + L" Win32 message = " +
                  SystemText(status),
              __LINE__);
    }
    logicalMediaId = logical;
    const COMN_Guid mediumId(COMN_Guid::kCreate);

    const COMN_Guid partitionId = NTMS_Query::getPartitionOfLmid(logicalMediaId);
    NTMS_OBJECTINFORMATIONW partition = iNTMS_Record(NTMS_PARTITION);
    status =
        partitionId.IsNull() ? static_cast<DWORD>(ERROR_OBJECT_NOT_FOUND) : getPartitionInfo(partitionId, partition);
    if (status != 0) {
        Throw(ARCH_MSG_NO_PARTITION,
              L"No partition for logical media ID: " + logicalMediaId.ToAscii85WString() + L" Status = " +
                  std::to_wstring(status),
              __LINE__);
    }
    NTMS_OBJECTINFORMATIONW mediaType = iNTMS_Record(NTMS_MEDIA_TYPE);
    status = getMediaTypeInfo(partition.Info.Partition.PhysicalMedia, mediaType);
    if (status != 0) {
        Throw(ARCH_MSG_NO_PHYSICAL_MEDIUM,
              L"Can't get physical media for logical media ID: " + logicalMediaId.ToAscii85WString() + L" Status = " +
                  std::to_wstring(status),
              __LINE__);
    }
    freeBytes = partition.Info.Partition.Capacity;
    AMDM_AdjustSequentialCapacity(freeBytes, NTMS_DEVICE_TAPE, mediaType.Info.MediaType.MediaType);
    if (partition.Info.Partition.Capacity == 0) {
        std::wstring text = std::wstring(L"Capacity is zero, partition name = ") + partition.szName;
        iNTMS_LOG('W', text);
        Throw(ARCH_MSG_PARTITION_CAPACITY_UNKNOWN, text, __LINE__);
    }
    mediumName = ensureMediumName(partitionId);
    iNTMS_DEBUG(L"Just allocated medium name is currently = '" << mediumName << L"'");
    if (mediumName.empty()) {
        Throw(ARCH_MSG_MEDIUM_ALLOCATION_FAILED, L"Cannot allocate a medium that has no name.", __LINE__);
    }
    status = setMediumAttributes(logicalMediaId, mediumId, false);
    if (status != 0) {
        Throw(ARCH_MSG_RSM_ERROR,
              L"Error setting the application's NTMS attributes for logical media: " +
                  logicalMediaId.ToAscii85WString() + L" Status = " + std::to_wstring(status),
              __LINE__);
    }
    return mediumId;
}

std::wstring NTMS_MediumFactory::ensureMediumName(const COMN_Guid& partitionId)
{
    NTMS_OBJECTINFORMATIONW partition = iNTMS_Record(NTMS_PARTITION);
    if (getPartitionInfo(partitionId, partition) != 0) {
        Throw(ARCH_MSG_NO_PARTITION, L"Unable to find NTMS partition: " + partitionId.ToUuidWString(), __LINE__);
    }
    const COMN_Guid physicalId(partition.Info.Partition.PhysicalMedia);
    NTMS_OBJECTINFORMATIONW physical = iNTMS_Record(NTMS_PHYSICAL_MEDIA);
    if (getPhysicalMediaInfo(physicalId, physical) != 0) {
        Throw(ARCH_MSG_NO_PHYSICAL_MEDIUM,
              L"Unable to find NTMS physical medium for partition: " + partitionId.ToUuidWString(), __LINE__);
    }
    if (HasVisibleCharacter(physical.szName)) {
        return physical.szName;
    }
    std::wstring name =
        HasVisibleCharacter(partition.szName) ? std::wstring(partition.szName) : L"Galvorin " + LocalTimeText();
    iNTMS_CopyName(physical.szName, name);
    DWORD status = m_api.setObjectInformation(physicalId, physical);
    if (status != 0) {
        Throw(ARCH_MSG_RSM_ERROR,
              L"Renaming media to non-blank name failed. Status = " + std::to_wstring(status) + L" Win32 message = " +
                  SystemText(status),
              __LINE__);
    }
    return physical.szName;
}

DWORD NTMS_MediumFactory::setMediumAttributes(const COMN_Guid& logicalMediaId, const COMN_Guid& mediumId,
                                              bool initialized)
{
    const std::string idText = mediumId.ToAscii85String();
    DWORD status = m_api.setObjectAttribute(logicalMediaId, NTMS_LOGICAL_MEDIA, kMediumIdAttribute, idText.data(),
                                            static_cast<DWORD>(idText.size()));
    if (status != 0) {
        iNTMS_LOG('E', L"Could not set Velmo ID attribute of logical media. "
                           << L"Will never be able to access this medium from Velmo. " << L"LMID = "
                           << logicalMediaId.ToUuidWString());
    }
    const DWORD value = initialized ? 1 : 0;
    DWORD flagStatus =
        m_api.setObjectAttribute(logicalMediaId, NTMS_LOGICAL_MEDIA, kInitializedAttribute, &value, sizeof(value));
    if (flagStatus != 0) {
        iNTMS_LOG('E', L"Could not set medium initialized flag of logical media. "
                           << L"This could lead to a corrupt medium. " << L"LMID = " << logicalMediaId.ToUuidWString());
        return flagStatus;
    }
    return status;
}

COMN_Guid NTMS_MediumFactory::findPoolByName(const std::wstring& poolName)
{
    COMN_Guid container;
    COMN_Guid found;
    for (const RWWString& component : STRG_Tokenize(RWWString(poolName.c_str()), L"\\", 0)) {
        if (component.std().empty()) {
            continue;
        }
        std::unique_ptr<GUID[]> pools;
        DWORD count = 0;
        DWORD error = 0;
        if (!Enumerate(found.IsNull() ? nullptr : &container, NTMS_MEDIA_POOL, pools, count, error,
                       L"Error enumerating the media pools. Error = ")) {
            return COMN_Guid();
        }
        bool matched = false;
        DWORD status = 0;
        for (DWORD i = 0; i < count && !matched; ++i) {
            NTMS_OBJECTINFORMATIONW pool = iNTMS_Record(NTMS_MEDIA_POOL);
            status = m_api.getObjectInformation(pools[i], &pool);
            if (status != 0) {
                iNTMS_LOG('E', L"Could not get pool info. Continuing. Status = " << status);
                continue;
            }
            if (component.std() == pool.szName) {
                found = COMN_Guid(pools[i]);
                matched = true;
            }
        }
        if (!matched) {
            iNTMS_LOG('W', L"No matching pool found. Status = " << status);
            return COMN_Guid();
        }
        container = found;
    }
    return found;
}

// ---------------------------------------------------------------------------
// Record readers

void NTMS_MediumFactory::logRsmFailure(const wchar_t* operation, const wchar_t* message, const std::wstring& idText,
                                       DWORD status)
{
    if (status == 0) {
        return;
    }
    const wchar_t* statusText = L" Status = ";
    switch (status) {
    case ERROR_INVALID_HANDLE:
        statusText = L" Invalid handle. Status = ";
        break;
    case ERROR_NOT_ENOUGH_MEMORY:
        statusText = L" Not enough memory. Status = ";
        break;
    case ERROR_INVALID_PARAMETER:
        statusText = L" Invalid parameter. Status = ";
        break;
    case ERROR_INSUFFICIENT_BUFFER:
        statusText = L" Insufficient buffer. Status = ";
        break;
    case ERROR_OBJECT_NOT_FOUND:
        statusText = L" Object not found. Status = ";
        break;
    default:
        break;
    }
    iNTMS_LOG('E', operation << L": " << message << idText << statusText << status);
}

DWORD NTMS_MediumFactory::readRecord(const COMN_Guid& id, DWORD type, NTMS_OBJECTINFORMATIONW& info,
                                     const wchar_t* operation, const wchar_t* message)
{
    info = iNTMS_Record(type);
    DWORD status = m_api.getObjectInformation(id, &info);
    logRsmFailure(operation, message, id.ToUuidWString(), status);
    return status;
}

DWORD NTMS_MediumFactory::getLibraryInfo(const COMN_Guid& libraryId, NTMS_OBJECTINFORMATIONW& info)
{
    return readRecord(libraryId, NTMS_LIBRARY, info, L"getLibraryInfo()", L"Failed to get library info. Library ID = ");
}

DWORD NTMS_MediumFactory::getLogicalMediaInfo(const COMN_Guid& logicalMediaId, NTMS_OBJECTINFORMATIONW& info)
{
    return readRecord(logicalMediaId, NTMS_LOGICAL_MEDIA, info, L"getLogicalMediaInfo()",
                      L"Failed to get logical media info. Logical Media ID = ");
}

DWORD NTMS_MediumFactory::getPartitionInfo(const COMN_Guid& partitionId, NTMS_OBJECTINFORMATIONW& info)
{
    return readRecord(partitionId, NTMS_PARTITION, info, L"getPartitionInfo()",
                      L"Failed to get partition info. Partition ID = ");
}

DWORD NTMS_MediumFactory::getPhysicalMediaInfo(const COMN_Guid& physicalMediaId, NTMS_OBJECTINFORMATIONW& info)
{
    return readRecord(physicalMediaId, NTMS_PHYSICAL_MEDIA, info, L"getPhysicalMediaInfo()",
                      L"Failed to get physical media info. Physical Media ID = ");
}

DWORD NTMS_MediumFactory::getDriveInfo(const COMN_Guid& driveId, NTMS_OBJECTINFORMATIONW& info)
{
    return readRecord(driveId, NTMS_DRIVE, info, L"getDriveInfo()", L"Failed to get drive info. Drive ID = ");
}

DWORD NTMS_MediumFactory::getMediaTypeInfo(const COMN_Guid& physicalMediaId, NTMS_OBJECTINFORMATIONW& info)
{
    NTMS_OBJECTINFORMATIONW physical = iNTMS_Record(NTMS_PHYSICAL_MEDIA);
    DWORD status = getPhysicalMediaInfo(physicalMediaId, physical);
    if (status != 0) {
        iNTMS_LOG('E', L"Unexpected error getting physical media Info. Status = " << status << L"PM-ID = "
                                                                                  << physicalMediaId.ToUuidWString());
        return status;
    }
    return readRecord(physical.Info.PhysicalMedia.MediaType, NTMS_MEDIA_TYPE, info, L"getMediaTypeInfo()",
                      L"Failed to get media type info. Media Type ID = ");
}

DWORD NTMS_MediumFactory::mediaTypeIsSupported(const COMN_Guid& mediaTypeId, bool& supported)
{
    NTMS_OBJECTINFORMATIONW info;
    DWORD status = readRecord(mediaTypeId, NTMS_MEDIA_TYPE, info, L"mediaTypeIsSupported",
                              L"Failed to get MediaType object info. Media Type ID = ");
    if (status == 0) {
        supported = isMediaTypeCodeSupported(info.Info.MediaType.MediaType);
    }
    return status;
}

bool NTMS_MediumFactory::isMediaTypeCodeSupported(DWORD code)
{
    if (s_pMediaTypeCodes == nullptr) {
        DIAG_OnAssertFailure(L"s_pMediaTypeCodes != 0", nullptr, kFile, __LINE__);
        return false;
    }
    return s_pMediaTypeCodes->count(code) != 0;
}

DWORD NTMS_MediumFactory::getBlockSizeForMediaType(DWORD code)
{
    if (s_pMediaTypeCodes == nullptr) {
        return 0;
    }
    auto found = s_pMediaTypeCodes->find(code);
    return found != s_pMediaTypeCodes->end() ? found->second : 0;
}

// ---------------------------------------------------------------------------
// Inventory questions

bool NTMS_MediumFactory::GetMediaPoolNames(uint32_t* waitMs, std::vector<std::wstring>& poolNames, bool force)
{
    DWORD wait = waitMs != nullptr ? *waitMs : 0;
    bool rebuilt = NTMS_Query::getMediaPoolNames(wait, poolNames, force, true);
    if (waitMs != nullptr) {
        *waitMs = wait;
    }
    return rebuilt;
}

bool NTMS_MediumFactory::IsOwnLibrary(const COMN_Guid& libraryId)
{
    std::vector<COMN_Guid> libraries;
    if (GetLibraryIds(libraries) != 0) {
        return false;
    }
    for (const COMN_Guid& library : libraries) {
        if (library == libraryId) {
            return true;
        }
    }
    return false;
}

COMN_Guid NTMS_MediumFactory::GetOfflineLibraryId() { return NTMS_Query::getOfflineLibraryId(); }

uint32_t NTMS_MediumFactory::GetLibraryIds(std::vector<COMN_Guid>& libraryIds)
{
    libraryIds.clear();
    std::unique_ptr<GUID[]> libraries;
    DWORD count = 0;
    DWORD error = 0;
    if (!Enumerate(nullptr, NTMS_LIBRARY, libraries, count, error, L"Failed to enumerate libraries. Error = ")) {
        return error;
    }
    for (DWORD i = 0; i < count; ++i) {
        libraryIds.push_back(COMN_Guid(libraries[i]));
    }
    return 0;
}

bool NTMS_MediumFactory::HasIdleMedium(const COMN_Guid& libraryId)
{
    std::unique_ptr<GUID[]> media;
    DWORD count = 0;
    DWORD error = 0;
    if (!Enumerate(&libraryId, NTMS_PHYSICAL_MEDIA, media, count, error, L"Could not get list of drives. Status = ")) {
        return false;
    }
    for (DWORD i = 0; i < count; ++i) {
        NTMS_OBJECTINFORMATIONW physical = iNTMS_Record(NTMS_PHYSICAL_MEDIA);
        DWORD status = m_api.getObjectInformation(media[i], &physical);
        if (status != 0) {
            iNTMS_LOG('E', L"Could not get physical media info. Status = " << status << L" PM ID = "
                                                                           << COMN_Guid(media[i]).ToUuidWString());
            continue;
        }
        if (physical.Info.PhysicalMedia.MediaState == NTMS_MEDIASTATE_IDLE ||
            physical.Info.PhysicalMedia.MediaState == NTMS_MEDIASTATE_UNLOADED) {
            return true;
        }
    }
    return false;
}

template <typename Test>
bool NTMS_MediumFactory::anyDrive(const COMN_Guid& libraryId, Test test)
{
    std::unique_ptr<GUID[]> drives;
    DWORD count = 0;
    DWORD error = 0;
    if (!Enumerate(libraryId.IsNull() ? nullptr : &libraryId, NTMS_DRIVE, drives, count, error,
                   L"Could not get list of drives. Status = ")) {
        return false;
    }
    for (DWORD i = 0; i < count; ++i) {
        COMN_Guid driveId(drives[i]);
        NTMS_OBJECTINFORMATIONW drive;
        DWORD status = getDriveInfo(driveId, drive);
        if (status != 0) {
            iNTMS_LOG('E',
                      L"Could not get drive info. Status = " << status << L" Drive ID = " << driveId.ToUuidWString());
            continue;
        }
        if (test(drive)) {
            return true;
        }
    }
    return false;
}

bool NTMS_MediumFactory::HasIdleDrive(const COMN_Guid& libraryId)
{
    return anyDrive(libraryId, [](const NTMS_OBJECTINFORMATIONW& drive) {
        return drive.Enabled && (drive.Info.Drive.State == NTMS_DRIVESTATE_DISMOUNTED ||
                                 drive.Info.Drive.State == NTMS_DRIVESTATE_DISMOUNTABLE);
    });
}

bool NTMS_MediumFactory::HasEnabledDrive(const COMN_Guid& libraryId)
{
    return anyDrive(libraryId, [](const NTMS_OBJECTINFORMATIONW& drive) { return drive.Enabled != 0; });
}

int32_t NTMS_MediumFactory::GetDriveCount(const COMN_Guid& libraryId)
{
    int32_t count = 0;
    anyDrive(libraryId, [&](const NTMS_OBJECTINFORMATIONW& drive) {
        iNTMS_VERBOSE(L"Found drive = " << drive.szName);
        if (!drive.Enabled || drive.dwOperationalState == NTMS_NOT_PRESENT) {
            return false;
        }
        const COMN_Guid library(drive.Info.Drive.Library);
        NTMS_OBJECTINFORMATIONW libraryInfo = iNTMS_Record(NTMS_LIBRARY);
        DWORD status = m_api.getObjectInformation(library, &libraryInfo);
        if (status != 0) {
            iNTMS_LOG('W', L"Failed to get the library information for candidate drive " << drive.szName
                                                                                         << L". Status = " << status);
            return false;
        }
        if (!libraryInfo.Enabled) {
            return false;
        }
        std::unique_ptr<GUID[]> types;
        DWORD typeCount = 0;
        DWORD error = 0;
        if (!Enumerate(&library, NTMS_MEDIA_TYPE, types, typeCount, error)) {
            iNTMS_LOG('E', L"Could not get list of media types. Status = " << error);
            return false;
        }
        for (DWORD i = 0; i < typeCount; ++i) {
            bool supported = false;
            if (mediaTypeIsSupported(COMN_Guid(types[i]), supported) != 0) {
                iNTMS_LOG('E', L"Could not determine if MediaType was supported");
                continue;
            }
            if (supported) {
                ++count;
                break;
            }
        }
        return false;
    });
    return count;
}

int32_t NTMS_MediumFactory::GetTotalDriveCount() { return GetDriveCount(COMN_Guid()); }

// ---------------------------------------------------------------------------
// Per-medium questions

bool NTMS_MediumFactory::IsKnownMedium(const COMN_Guid& mediumId)
{
    return !NTMS_Query::getPartitionId(mediumId).IsNull();
}

COMN_Guid NTMS_MediumFactory::GetLibraryIdOfMedium(const COMN_Guid& mediumId)
{
    COMN_Guid physicalId = NTMS_Query::getPhysicalMediaId(mediumId);
    if (physicalId.IsNull()) {
        iNTMS_LOG('E', L"Failed to get the PMID from OMID. OMID = " << mediumId.ToUuidWString());
        return COMN_Guid();
    }
    NTMS_OBJECTINFORMATIONW physical;
    DWORD status = getPhysicalMediaInfo(physicalId, physical);
    if (status != 0) {
        iNTMS_LOG('E', L"Failed to get the physical media info. Status = " << status);
        return COMN_Guid();
    }
    return COMN_Guid(physical.Info.PhysicalMedia.CurrentLibrary);
}

std::wstring NTMS_MediumFactory::GetMediumPoolName(const COMN_Guid& mediumId)
{
    COMN_Guid logicalId = NTMS_Query::getLogicalMediaId(mediumId);
    if (logicalId.IsNull()) {
        iNTMS_LOG('i', L"Could not find LMID for partition with OMID = " << mediumId.ToUuidWString());
        return std::wstring();
    }
    NTMS_OBJECTINFORMATIONW logical = iNTMS_Record(NTMS_LOGICAL_MEDIA);
    DWORD status = m_api.getObjectInformation(logicalId, &logical);
    if (status != 0) {
        iNTMS_LOG('W', L"Failed to get logical media info, error = " << status << L" OMID = "
                                                                     << mediumId.ToUuidWString() << L" LMID = "
                                                                     << logicalId.ToUuidWString());
        return std::wstring();
    }
    std::wstring path;
    // A chain longer than this is a loop in the library's records.
    int depth = 0;
    for (COMN_Guid poolId(logical.Info.LogicalMedia.MediaPool); !poolId.IsNull() && depth < 256; ++depth) {
        NTMS_OBJECTINFORMATIONW pool = iNTMS_Record(NTMS_MEDIA_POOL);
        status = m_api.getObjectInformation(poolId, &pool);
        if (status != 0) {
            iNTMS_LOG('E', L"Could not get pool info. Status = " << status);
            return std::wstring();
        }
        path = L"\\" + std::wstring(pool.szName) + path;
        poolId = COMN_Guid(pool.Info.MediaPool.Parent);
    }
    return path;
}

bool NTMS_MediumFactory::IsMediumOnline(const COMN_Guid& mediumId)
{
    COMN_Guid physicalId = NTMS_Query::getPhysicalMediaId(mediumId);
    if (physicalId.IsNull()) {
        return false;
    }
    NTMS_OBJECTINFORMATIONW physical = iNTMS_Record(NTMS_PHYSICAL_MEDIA);
    DWORD status = m_api.getObjectInformation(physicalId, &physical);
    if (status != 0) {
        // Without the record nothing says the medium is in a library.
        iNTMS_LOG('E', L"Failed to get physical media info of media. Status = " << status);
        return false;
    }
    NTMS_OBJECTINFORMATIONW library = iNTMS_Record(NTMS_LIBRARY);
    status = m_api.getObjectInformation(physical.Info.PhysicalMedia.CurrentLibrary, &library);
    if (status != 0) {
        iNTMS_LOG('W', L"Failed to get library info of medium. Status = " << status << L" Velmo medium ID = "
                                                                          << mediumId.ToUuidWString());
        return false;
    }
    const DWORD type = library.Info.Library.LibraryType;
    if (type == NTMS_LIBRARYTYPE_ONLINE || type == NTMS_LIBRARYTYPE_STANDALONE) {
        iNTMS_VERBOSE(L"Medium has appliance context." << L" Library name = " << library.szName);
        return true;
    }
    iNTMS_VERBOSE(L"Medium does not have appliance context. " << L"Library name = " << library.szName);
    return false;
}

bool NTMS_MediumFactory::IsMediumIdle(const COMN_Guid& mediumId)
{
    COMN_Guid physicalId = NTMS_Query::getPhysicalMediaId(mediumId);
    if (physicalId.IsNull()) {
        iNTMS_LOG('i', L"Could not find LMID for partition with OMID = " << mediumId.ToUuidWString());
        return false;
    }
    NTMS_OBJECTINFORMATIONW physical = iNTMS_Record(NTMS_PHYSICAL_MEDIA);
    DWORD status = m_api.getObjectInformation(physicalId, &physical);
    if (status != 0) {
        iNTMS_LOG('E', L"Could not get physical medium info. Status = " << status);
        return false;
    }
    return physical.Info.PhysicalMedia.MediaState == NTMS_MEDIASTATE_IDLE ||
           physical.Info.PhysicalMedia.MediaState == NTMS_MEDIASTATE_UNLOADED;
}

bool NTMS_MediumFactory::HasDriveForMedium(const COMN_Guid& mediumId)
{
    COMN_Guid partitionId = NTMS_Query::getPartitionId(mediumId);
    if (partitionId.IsNull()) {
        iNTMS_LOG('W',
                  L"Unable to get partition from OMID. OMID = " << mediumId.ToUuidWString() << L". Returning false.");
        return false;
    }
    SetLastError(0);
    bool found = anyDrive(COMN_Guid(), [&](const NTMS_OBJECTINFORMATIONW& drive) {
        return COMN_Guid(drive.Info.Drive.SavedPartitionId) == partitionId;
    });
    DWORD error = GetLastError();
    if (!found && error != 0) {
        iNTMS_LOG('W', L"Can not determine if medium has drive context." << L"Error = " << error
                                                                         << L", returning false. " << L"Velmo ID = "
                                                                         << mediumId.ToUuidWString());
    }
    return found;
}

bool NTMS_MediumFactory::IsMediumPermanentlyMounted(const COMN_Guid&) { return false; }

bool NTMS_MediumFactory::IsMediumEnabled(const COMN_Guid& mediumId)
{
    const std::wstring id = mediumId.ToUuidWString();
    COMN_Guid physicalId = NTMS_Query::getPhysicalMediaId(mediumId);
    if (physicalId.IsNull()) {
        iNTMS_LOG('W', L"Unable to translate Velmo ID to PMID. "
                           << L"Can not determine if the medium is enabled, returning false. " << L"Velmo ID = " << id);
        return false;
    }
    NTMS_OBJECTINFORMATIONW physical = iNTMS_Record(NTMS_PHYSICAL_MEDIA);
    if (m_api.getObjectInformation(physicalId, &physical) != 0) {
        iNTMS_LOG('W', L"Unable to find NTMS physical medium: "
                           << L"Can not determine if the medium is enabled, returning false. " << L"Velmo ID = " << id);
        return false;
    }
    if (!physical.Enabled) {
        return false;
    }
    if (physical.Info.PhysicalMedia.LocationType == NTMS_DRIVE) {
        NTMS_OBJECTINFORMATIONW drive = iNTMS_Record(NTMS_DRIVE);
        if (m_api.getObjectInformation(physical.Info.PhysicalMedia.Location, &drive) != 0) {
            iNTMS_LOG('W', L"Unable to get NTMS drive: "
                               << L"Can not determine if the drive is enabled, returning false. " << L"Velmo ID = "
                               << id);
            return false;
        }
        if (!drive.Enabled) {
            return false;
        }
    }
    NTMS_OBJECTINFORMATIONW library = iNTMS_Record(NTMS_LIBRARY);
    if (m_api.getObjectInformation(physical.Info.PhysicalMedia.CurrentLibrary, &library) != 0) {
        iNTMS_LOG('W', L"Unable to get NTMS library: "
                           << L"Can not determine if the library is enabled, returning false. " << L"Velmo ID = "
                           << id);
        return false;
    }
    return library.Enabled != 0;
}

bool NTMS_MediumFactory::partitionStateIs(const COMN_Guid& mediumId, const wchar_t* question, bool debugBlank,
                                          bool (*test)(DWORD state), const wchar_t* yes, const wchar_t* no)
{
    const std::wstring id = mediumId.ToUuidWString();
    COMN_Guid partitionId = NTMS_Query::getPartitionId(mediumId);
    if (partitionId.IsNull()) {
        iNTMS_DEBUG(L"Unable to translate Velmo ID to LMID." << (debugBlank ? L" " : L"") << question << L" Velmo ID = "
                                                             << id);
        Throw(ARCH_MSG_UNKNOWN_MEDIUM, L"Error getting LMID.", __LINE__);
    }
    NTMS_OBJECTINFORMATIONW partition = iNTMS_Record(NTMS_PARTITION);
    DWORD status = m_api.getObjectInformation(partitionId, &partition);
    if (status != 0) {
        iNTMS_LOG('E', L"Unable to get NTMS info on partition." << (debugBlank ? L" " : L"") << L" Status = " << status
                                                                << question << L" Velmo ID = " << id);
        Throw(ARCH_MSG_RSM_ERROR, L"Error getting partition info.", __LINE__);
    }
    const DWORD state = partition.Info.Partition.State;
    if (test(state)) {
        iNTMS_VERBOSE(yes << L"Velmo ID = " << id);
        return true;
    }
    iNTMS_VERBOSE(no << L"Velmo ID = " << id << L" Partition state = " << state);
    return false;
}

bool NTMS_MediumFactory::IsMediumDecommissioned(const COMN_Guid& mediumId)
{
    return partitionStateIs(
        mediumId, L" Can not determine if decommissioned.", false,
        [](DWORD state) { return state == NTMS_PARTSTATE_DECOMMISSIONED; }, L"Medium IS decommissioned. ",
        L"Medium is NOT decommissioned. ");
}

bool NTMS_MediumFactory::IsMediumDeallocated(const COMN_Guid& mediumId)
{
    return partitionStateIs(
        mediumId, L" Can not determine if deallocated.", true,
        [](DWORD state) { return state != NTMS_PARTSTATE_ALLOCATED && state != NTMS_PARTSTATE_COMPLETE; },
        L"Medium IS available for rewrite. ", L"Medium is NOT available for rewrite. ");
}

bool NTMS_MediumFactory::IsMediumComplete(const COMN_Guid& mediumId)
{
    return partitionStateIs(
        mediumId, L" Can not determine if complete.", true,
        [](DWORD state) { return state == NTMS_PARTSTATE_COMPLETE; }, L"Medium IS complete. ",
        L"Medium is NOT complete. ");
}

bool NTMS_MediumFactory::IsMediumInPool(const COMN_Guid& mediumId, const std::wstring& poolName)
{
    const std::wstring id = mediumId.ToUuidWString();
    COMN_Guid logicalId = NTMS_Query::getLogicalMediaId(mediumId);
    if (logicalId.IsNull()) {
        iNTMS_LOG('W', L"Unable to translate Velmo ID to LMID. Continuing (returning false). " << L"Velmo ID = " << id);
        return false;
    }
    NTMS_OBJECTINFORMATIONW logical = iNTMS_Record(NTMS_LOGICAL_MEDIA);
    if (m_api.getObjectInformation(logicalId, &logical) != 0) {
        iNTMS_LOG('W', L"Unable to get LMID info from NTMS. " << L"Velmo ID = " << id);
        return false;
    }
    return findPoolByName(poolName) == COMN_Guid(logical.Info.LogicalMedia.MediaPool);
}
