#include "NTMS/NTMS_RemovableMedium.h"

#include <cstdio>

#include "AMDM/AMDM_SequentialMediaIOMaker.h"
#include "ARCH/ARCH_Messages.h"
#include "CNFG/CNFG_ConfigParamAccess.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_MessageText.h"
#include "HPRP/HPRP_FormattedDetailMessage.h"
#include "LCMN/LCMN_CriticalSectionLock.h"
#include "NTMS/NTMS_ApiDll.h"
#include "NTMS/NTMS_MediumFactory.h"
#include "NTMS/NTMS_Messages.h"
#include "NTMS/NTMS_Query.h"
#include "diag/DIAG_Assert.h"
#include "private/iNTMS_Log.h"
#include "private/iNTMS_Records.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"
#include "win32/Win32Sync.h"

namespace {

const wchar_t kFile[] = L"NTMS_RemovableMedium.cpp";

constexpr DWORD kMountRead = 9;
constexpr DWORD kMountWrite = 11;
constexpr DWORD kTapeDevice = 31;

DWORD ArchiverSetting(const wchar_t* name, DWORD defaultValue, const wchar_t* description)
{
    DWORD value = defaultValue;
    try {
        CNFG_ConfigParamAccess access;
        access.GetValue(L"Archiver", name, value, defaultValue, description);
    } catch (const COMN_Exception&) {
        value = defaultValue;
    }
    return value;
}

DWORD PercentRemainingToCompleteAt()
{
    return ArchiverSetting(L"PercentRemainingToCompleteAt", 25,
                           L"The percent complete at which we want to make a medium read-only. Units are tenths of %. "
                           L"Default value is 2.5%, i.e. '25'");
}

// 0 or 1; the diagnostic suspend (2) is not offered and acts as 1.
DWORD CompleteOnHardError()
{
    DWORD value = ArchiverSetting(
        L"CompleteRsmMediumOnHardReadOrWriteError", 1,
        L"When the Archiver encounters a hard-read or hard-write error during an archive, retrieve, or verify pass of "
        L"the tape, it will normally complete the tape in RSM. Default value is 1. Set to '0' to prevent tapes from "
        L"being completed.");
    if (value == 2) {
        iNTMS_LOG('W', L"CompleteRsmMediumOnHardReadOrWriteError 2 (suspend for diagnostics) is not supported; "
                       L"completing the medium as with 1.");
        return 1;
    }
    return value;
}

std::wstring MessageText(uint32_t number, const std::wstring& parameter, bool& found)
{
    HPRP_FormattedDetailMessage message(number, {RWWString(parameter.c_str())});
    found = message.IsFound();
    return message.GetText().std();
}

std::wstring StatusText(const ARCH_ErrorCode& status) { return status.ToWString(); }

}  // namespace

// Dismounts the medium when a mount fails after the tape was mounted.
class NTMS_RemovableMedium::MountUndoGuard {
public:
    explicit MountUndoGuard(NTMS_RemovableMedium* medium) : m_medium(medium) {}
    ~MountUndoGuard()
    {
        if (m_medium == nullptr || !m_medium->IsMounted()) {
            return;
        }
        ARCH_ErrorCode status = m_medium->Dismount();
        if (status.IsError()) {
            std::wstring name;
            try {
                name = m_medium->GetSystemName();
            } catch (const COMN_Exception&) {
                name = m_medium->GetName();
            }
            iNTMS_LOG('E', L"Failed to auto-dismount mounted medium: '" << name << L"'" << StatusText(status));
        }
    }
    MountUndoGuard(const MountUndoGuard&) = delete;
    MountUndoGuard& operator=(const MountUndoGuard&) = delete;
    void Release() { m_medium = nullptr; }

private:
    NTMS_RemovableMedium* m_medium;
};

NTMS_RemovableMedium::NTMS_RemovableMedium(const COMN_Guid& mediumId, const COMN_Guid& logicalMediaId,
                                           const COMN_Guid& partitionId, const COMN_Guid& physicalMediaId,
                                           NTMS_MediumFactory* factory, const std::wstring& name, bool newlyAllocated)
    : AMDM_Medium(AMDM_RemovableMediumClass, mediumId, name), m_factory(factory), m_logicalMediaId(logicalMediaId),
      m_partitionId(partitionId), m_physicalMediaId(physicalMediaId), m_newMedium(newlyAllocated)
{
}

NTMS_RemovableMedium::~NTMS_RemovableMedium()
{
    if (m_mounted) {
        ARCH_ErrorCode status = DismountMedium(0);
        if (status.IsError()) {
            iNTMS_LOG('E', L"Media dismount failed. " << StatusText(status) << L". LMID = "
                                                      << m_logicalMediaId.ToUuidWString());
        }
    }
    m_mediaIO.reset();
    CancelRequests();
}

NTMS_ApiDll& NTMS_RemovableMedium::Api() { return m_factory->Api(); }

std::wstring NTMS_RemovableMedium::Description()
{
    std::wstring name;
    try {
        name = GetSystemName();
    } catch (const COMN_Exception&) {
        name = GetName();
    }
    return L" Medium OMID = " + GetMediumId().ToUuidWString() + L" Medium name = " + name + L" LMID = " +
           m_logicalMediaId.ToUuidWString() + L" Partition-ID = " + m_partitionId.ToUuidWString() + L" PMID = " +
           m_physicalMediaId.ToUuidWString();
}

// ---------------------------------------------------------------------------
// Names and state

bool NTMS_RemovableMedium::SetName(const std::wstring& name)
{
    if (m_physicalMediaId.IsNull() || name.empty()) {
        return false;
    }
    NTMS_OBJECTINFORMATIONW physical = iNTMS_Record(NTMS_PHYSICAL_MEDIA);
    DWORD status = Api().getObjectInformation(m_physicalMediaId, &physical);
    if (status != 0) {
        iNTMS_DEBUG(L"Failed to get physical media info. Status = " << status << L" Physical Media ID = "
                                                                    << m_physicalMediaId.ToUuidWString());
        return false;
    }
    iNTMS_CopyName(physical.szName, name);
    status = Api().setObjectInformation(m_physicalMediaId, physical);
    if (status != 0) {
        iNTMS_DEBUG(L"Failed to set the medium name. Status = " << status << L" Physical Media ID = "
                                                                << m_physicalMediaId.ToUuidWString());
    }
    return status == 0;
}

std::wstring NTMS_RemovableMedium::GetSystemName()
{
    if (m_partitionId.IsNull()) {
        throw COMN_Exception(ARCH_MSG_UNKNOWN_MEDIUM, L"Unknown partition id.", kFile, __LINE__);
    }
    return m_factory->ensureMediumName(m_partitionId);
}

bool NTMS_RemovableMedium::IsMediaIOReady() { return m_mediaIO != nullptr && m_mediaIO->IsReady(); }

bool NTMS_RemovableMedium::IsWritable()
{
    NTMS_OBJECTINFORMATIONW partition;
    DWORD status = m_factory->getPartitionInfo(m_partitionId, partition);
    if (status != 0) {
        iNTMS_LOG('W', L"Unable to get NTMS info on partition. Status = " << status << Description());
        return false;
    }
    if (partition.Info.Partition.State == NTMS_PARTSTATE_ALLOCATED && !m_completionPending) {
        return true;
    }
    iNTMS_VERBOSE(L"Medium is NOT writable. " << Description() << L" Partition state = "
                                              << partition.Info.Partition.State);
    return false;
}

bool NTMS_RemovableMedium::IsDecommissioned() { return m_factory->IsMediumDecommissioned(GetMediumId()); }
bool NTMS_RemovableMedium::IsComplete() { return m_factory->IsMediumComplete(GetMediumId()); }
bool NTMS_RemovableMedium::IsEnabled() { return m_factory->IsMediumEnabled(GetMediumId()); }
bool NTMS_RemovableMedium::IsInPool(const std::wstring& poolName)
{
    return m_factory->IsMediumInPool(GetMediumId(), poolName);
}
COMN_Guid NTMS_RemovableMedium::GetLibraryId() { return m_factory->GetLibraryIdOfMedium(GetMediumId()); }
bool NTMS_RemovableMedium::IsOnline() { return m_factory->IsMediumOnline(GetMediumId()); }
bool NTMS_RemovableMedium::HasDrive() { return m_factory->HasDriveForMedium(GetMediumId()); }

std::wstring NTMS_RemovableMedium::GetDriveName()
{
    NTMS_OBJECTINFORMATIONW drive;
    DWORD status = m_factory->getDriveInfo(m_driveId, drive);
    if (status != 0) {
        iNTMS_LOG('E', L"Could not get drive information. Status = " << status);
        return std::wstring();
    }
    return drive.Info.Drive.szDeviceName;
}

uint64_t NTMS_RemovableMedium::EstimateArchiveSize(ARCH_MediumKind, uint64_t bytes, uint32_t files,
                                                   uint32_t directories)
{
    return m_mediaIO ? m_mediaIO->EstimateArchiveSize(bytes, files, directories) : bytes;
}

uint64_t NTMS_RemovableMedium::GetSpaceLeftAfterArchive(ARCH_MediumKind, uint64_t bytes, uint32_t files,
                                                        uint32_t directories, uint64_t available)
{
    return m_mediaIO ? m_mediaIO->GetSpaceLeftAfterArchive(bytes, files, directories, available) : 0;
}

uint32_t NTMS_RemovableMedium::GetBlockSize() { return m_mediaIO ? m_mediaIO->blockSize() : 0; }

void NTMS_RemovableMedium::SetBlockSize(uint32_t blockSize)
{
    if (m_mediaIO) {
        m_mediaIO->setBlockSize(blockSize);
    }
}

void NTMS_RemovableMedium::ClearPendingRequest()
{
    m_completionPending = false;
    m_completionReason = 0;
}

uint64_t NTMS_RemovableMedium::GetCompletionMarginBytes()
{
    return static_cast<uint64_t>(PercentRemainingToCompleteAt()) * (m_capacity / 1000);
}

uint64_t NTMS_RemovableMedium::GetFreeSpace()
{
    LCMN_CriticalSectionLock lock(m_lock);
    uint64_t value = 0;
    uint32_t status = m_mediaIO ? m_mediaIO->GetRemainingCapacity(value) : ARCH_MSG_UNRECOVERABLE;
    if (status == ARCH_MSG_SUSPECT_SPACE_REMAINING) {
        m_freeBytes = value;
        iNTMS_LOG('W', L"Device reported suspect amount of free space.");
        throw COMN_Exception(ARCH_MSG_SUSPECT_SPACE_REMAINING, L"Free space suspect.", kFile, __LINE__);
    }
    if (status != 0) {
        iNTMS_LOG('E', L"Unable to read free space from device.");
        throw COMN_Exception(ARCH_MSG_UNRECOVERABLE, L"Can not get free space from device.", kFile, __LINE__);
    }
    m_freeBytes = value;
    if (m_capacity != 0 && m_freeBytes != 0 && m_freeBytes < GetCompletionMarginBytes()) {
        NTMS_OBJECTINFORMATIONW partition;
        DWORD readStatus = m_factory->getPartitionInfo(m_partitionId, partition);
        if (readStatus == 0) {
            if (partition.Info.Partition.State == NTMS_PARTSTATE_ALLOCATED) {
                m_completionPending = true;
                m_completionReason = kReasonFull;
            }
        } else {
            NTMS_OBJECTINFORMATIONW drive;
            if (m_factory->getDriveInfo(m_driveId, drive) == 0) {
                iNTMS_LOG('E', L"Unable to get free space from drive = " << drive.szName << L" : "
                                                                         << drive.Info.Drive.szDeviceName);
            }
            iNTMS_LOG('E', L"Unable to get NTMS info on partition. Status = " << readStatus << Description());
        }
    }
    return m_freeBytes;
}

void NTMS_RemovableMedium::Enable() { SetEnabled(true); }

void NTMS_RemovableMedium::Disable() { SetEnabled(false); }

void NTMS_RemovableMedium::SetEnabled(bool enable)
{
    const wchar_t* verb = enable ? L"enable" : L"disable";
    if (m_physicalMediaId.IsNull()) {
        iNTMS_LOG('W', L"Unable to translate Velmo ID to LMID. " << L"Can not " << verb << L" medium. "
                                                                 << L"Velmo ID = " << GetMediumId().ToUuidWString());
        throw COMN_Exception(ARCH_MSG_UNKNOWN_MEDIUM, L"Error getting LMID.", kFile, __LINE__);
    }
    DWORD status = enable ? Api().enableObject(NTMS_PHYSICAL_MEDIA, m_physicalMediaId)
                          : Api().disableObject(NTMS_PHYSICAL_MEDIA, m_physicalMediaId);
    if (status != 0) {
        iNTMS_LOG('E', L"Unable to " << verb << L" the physical medium. " << L"Status = " << status << L" "
                                     << L"Velmo ID = " << GetMediumId().ToUuidWString());
        throw COMN_Exception(ARCH_MSG_RSM_ERROR,
                             enable ? L"Error enabling physical medium." : L"Error disabling physical medium.", kFile,
                             __LINE__);
    }
}

// ---------------------------------------------------------------------------
// Media I/O and archive operations

uint32_t NTMS_RemovableMedium::AllocateMediaIO()
{
    LCMN_CriticalSectionLock lock(m_lock);
    if (m_mediaIO) {
        return 0;
    }
    uint32_t result = 0;
    NTMS_OBJECTINFORMATIONW mediaType;
    NTMS_OBJECTINFORMATIONW partition;
    DWORD status = m_factory->getMediaTypeInfo(m_physicalMediaId, mediaType);
    if (status != 0) {
        iNTMS_LOG('E', L"Unexpected error getting media type info. Status = " << status << L"Physical media ID = "
                                                                              << m_physicalMediaId.ToUuidWString());
        result = status;
    } else if (m_factory->getPartitionInfo(m_partitionId, partition) != 0) {
        iNTMS_LOG('E', L"Unexpected error getting partitionInfo");
        result = ARCH_MSG_UNRECOVERABLE;
    } else {
        m_capacity = partition.Info.Partition.Capacity;
        if (mediaType.Info.MediaType.DeviceType == kTapeDevice) {
            m_deviceKind = kTapeDevice;
            m_mediaIO = AMDM_CreateSequentialMediaIO(
                partition.Info.Partition.szOmidLabelType,
                NTMS_MediumFactory::getBlockSizeForMediaType(mediaType.Info.MediaType.MediaType), kTapeDevice,
                m_newMedium);
            result = m_mediaIO ? 0 : static_cast<uint32_t>(ARCH_MSG_UNSUPPORTED_FUNCTION);
        } else {
            m_deviceKind = 7;
            iNTMS_LOG('E', L"Unsupported Drive Type. Device type = " << mediaType.Info.MediaType.DeviceType);
            result = ERROR_BAD_DEVICE;
        }
    }
    if (result != 0) {
        iNTMS_LOG('E', L"Unrecognized IO allocation failure. Status = " << result);
        return ARCH_MSG_UNRECOVERABLE;
    }
    return 0;
}

ARCH_ErrorCode NTMS_RemovableMedium::ReadArchive(AELM_SaveSet& saveSet, bool overwriteExisting,
                                                 bool continueAfterErrors)
{
    ARCH_ErrorCode status = m_mediaIO->RetrieveArchive(saveSet, overwriteExisting, continueAfterErrors);
    FinishArchiveOperation(status, Operation::Read, false);
    return status;
}

ARCH_ErrorCode NTMS_RemovableMedium::CreateArchive(AELM_SaveSet& saveSet, const AMDM_MediumLocation::Ptr& lastArchive)
{
    ARCH_ErrorCode status = m_mediaIO->WriteArchive(saveSet, lastArchive);
    FinishArchiveOperation(status, Operation::Create, false);
    return status;
}

ARCH_ErrorCode NTMS_RemovableMedium::VerifyArchive(AELM_SaveSet& saveSet, bool fullVerify,
                                                   bool continueAfterHardReadError)
{
    ARCH_ErrorCode status = m_mediaIO->VerifyArchive(saveSet, fullVerify, continueAfterHardReadError);
    FinishArchiveOperation(status, Operation::Verify, fullVerify);
    return status;
}

void NTMS_RemovableMedium::FinishArchiveOperation(const ARCH_ErrorCode& status, Operation operation, bool fullVerify)
{
    static const wchar_t* const kFailures[] = {L"Read of archive failed.", L"Create of archive failed.",
                                               L"Verify of archive failed."};
    // Overall results are no failures, and the end of the medium on
    // writing is a full medium.
    const bool overall =
        status.GetCode() == ARCH_MSG_SOME_FILES_FAILED || status.GetCode() == ARCH_MSG_SOME_FILES_WARNED;
    const bool full = operation == Operation::Create && status.IsTapeError() && status.GetCode() == ERROR_END_OF_MEDIA;
    if (status.IsError() && !overall && !full) {
        iNTMS_LOG('E', kFailures[static_cast<int>(operation)] << StatusText(status) << Description());
    }
    HandleHardError(status, operation, fullVerify);
}

void NTMS_RemovableMedium::HandleHardError(const ARCH_ErrorCode& status, Operation operation, bool fullVerify)
{
    if (!status.IsTapeError()) {
        return;
    }
    const uint32_t code = status.GetCode();
    const bool hardError = code == ERROR_CRC && CompleteOnHardError() == 1;
    bool complete = false;
    uint32_t reason = kReasonHardError;
    switch (operation) {
    case Operation::Read:
        complete = hardError;
        break;
    case Operation::Create: {
        ARCH_ErrorCode dismount = DismountMedium(0);
        if (dismount.IsError()) {
            iNTMS_LOG('E', L"Dismount failed, " << StatusText(dismount));
        }
        // The end of the medium means it is full, not damaged.
        complete = code == ERROR_END_OF_MEDIA || hardError;
        reason = code == ERROR_END_OF_MEDIA ? kReasonFull : kReasonHardError;
        break;
    }
    case Operation::Verify:
        // A verify task never completes a medium; the verify of an archive
        // just written does.
        complete = fullVerify && (code == ARCH_MSG_VERIFY_READ_ERROR || hardError);
        break;
    }
    if (complete) {
        m_completionPending = true;
        m_completionReason = reason;
    }
}

ARCH_ErrorCode NTMS_RemovableMedium::DismountMedium(DWORD options)
{
    if (m_mediaIO) {
        uint32_t detach = m_mediaIO->SetDevice(nullptr, false);
        if (detach != 0) {
            iNTMS_LOG('W', L"Unexpected return code from setDevice() found." << detach);
        }
    }
    DWORD status = Api().dismountMedia(m_logicalMediaId,
                                       options | (m_completionPending ? DWORD(0) : DWORD(NTMS_DISMOUNT_DEFERRED)));
    if (status == 0 || status == ERROR_MEDIA_OFFLINE) {
        m_mounted = false;
        return ARCH_ErrorCode();
    }
    iNTMS_LOG('E', L"Media dismount failed. Error = " << status << L". LMID = " << m_logicalMediaId.ToUuidWString());
    return ARCH_ErrorCode(status, ARCH_KindRsm);
}

// ---------------------------------------------------------------------------
// Mounting

int NTMS_RemovableMedium::MountPriority(uint32_t priority)
{
    static const int kPriorities[] = {0, 15, 7, 0, -7, -15};
    if (priority >= 1 && priority <= 6) {
        return kPriorities[priority - 1];
    }
    iNTMS_LOG('W', L"Unrecognized mount priority. Using default. " << L"Priority = " << priority);
    return 0;
}

ARCH_ErrorCode NTMS_RemovableMedium::Mount(bool forWrite, uint32_t timeoutMs, uint32_t priority,
                                           std::wstring& driveName, SEQM_StreamBuffer*& streamBuffer)
{
    driveName.clear();
    MountUndoGuard guard(this);
    if (!IsOnline()) {
        uint32_t status = m_logicalMediaId.IsNull() ? RequestInsertMessage() : RequestInsertWithLibrary();
        if (status != 0) {
            iNTMS_LOG('W', L"Failed to submit NTMS operator request to insert " << L" medium, status: " << status);
        }
        return ARCH_ErrorCode(ARCH_MSG_MEDIUM_OFFLINE, ARCH_KindLogic);
    }
    NTMS_OBJECTINFORMATIONW partition;
    DWORD status = m_factory->getPartitionInfo(m_partitionId, partition);
    if (status != 0) {
        iNTMS_LOG('E', L"Unable to get NTMS info on partition. Status = " << status << Description());
        return ARCH_ErrorCode(status, ARCH_KindRsm);
    }
    const DWORD state = partition.Info.Partition.State;
    if (forWrite && state != NTMS_PARTSTATE_ALLOCATED) {
        iNTMS_LOG('E', L"Unable to mount unallocated partition for write: " << Description());
        return ARCH_ErrorCode(ARCH_MSG_PARTITION_UNALLOCATED, ARCH_KindLogic);
    }
    if (forWrite && m_completionPending) {
        iNTMS_LOG('E', L"Complete pending, unable to mount medium for write: " << Description());
        return ARCH_ErrorCode(ARCH_MSG_MEDIUM_COMPLETED, ARCH_KindLogic);
    }
    if (!forWrite && (state == NTMS_PARTSTATE_UNPREPARED || state == NTMS_PARTSTATE_INCOMPATIBLE ||
                      state == NTMS_PARTSTATE_DECOMMISSIONED || state == NTMS_PARTSTATE_AVAILABLE ||
                      state == NTMS_PARTSTATE_RESERVED)) {
        iNTMS_LOG('E', L"Unable to mount partition for read, " << L"the partition is in an invalid state: "
                                                               << Description());
        return ARCH_ErrorCode(ARCH_MSG_PARTITION_NOT_READABLE, ARCH_KindLogic);
    }
    if (state == NTMS_PARTSTATE_FOREIGN || state == NTMS_PARTSTATE_IMPORT) {
        // Tells the operator and mounts all the same: a request that cannot
        // be submitted is logged there and stops nothing.
        static_cast<void>(RequestForeignMedium());
    }
    const int rsmPriority = MountPriority(priority);
    const DWORD options = forWrite ? kMountWrite : kMountRead;
    bool retryAllowed = true;
    for (;;) {
        GUID drive = m_driveId;
        status = Api().mountMedia(m_logicalMediaId, &drive, options, rsmPriority, timeoutMs);
        if (status == ERROR_NOT_READY && retryAllowed) {
            retryAllowed = false;
            Sleep(100);
            continue;
        }
        if (status == 0) {
            m_driveId = drive;
            break;
        }
        if (status == ERROR_CANCELLED) {
            iNTMS_LOG('W', L"Mount operation cancelled by user. Status = " << status);
        } else if (status != ERROR_TIMEOUT && status != ERROR_MEDIA_OFFLINE && status != ERROR_RESOURCE_DISABLED) {
            iNTMS_LOG('W', L"Unexpected NTMS mount failure. Status = " << status);
        }
        return ARCH_ErrorCode(status, ARCH_KindLogic);
    }
    m_mounted = true;
    SatisfyRequests();

    uint32_t attach = AttachDrive(forWrite, streamBuffer);
    if (attach != 0) {
        if (attach == ERROR_SHARING_VIOLATION) {
            iNTMS_LOG('E', L"Error: Sharing violation. " << L"Status = " << attach);
        } else {
            iNTMS_LOG('E', L"Unrecognized IO allocation failure. " << L"Status = " << attach);
        }
        return ARCH_ErrorCode(attach, ARCH_KindLogic);
    }
    if (forWrite && !m_mediaIO->isWritable()) {
        iNTMS_LOG('E', L"Mount for write failed, medium is write protected " << Description());
        uint32_t request = RequestWriteProtectRemoval();
        if (request != 0) {
            iNTMS_LOG('W', L"Failed to submit NTMS operator request to remove " << L"medium write protection, status: "
                                                                                << request);
            return ARCH_ErrorCode(request, ARCH_KindRsm);
        }
        return ARCH_ErrorCode(ARCH_MSG_WRITE_PROTECTED, ARCH_KindLogic);
    }

    DWORD value = 0;
    DWORD size = sizeof(value);
    status = Api().getObjectAttribute(m_logicalMediaId, NTMS_LOGICAL_MEDIA, NTMS_MediumFactory::kInitializedAttribute,
                                      &value, &size);
    bool labelled = false;
    if (status == ERROR_OBJECT_NOT_FOUND) {
        labelled = true;
        iNTMS_DEBUG(L"The medium initialized flag of logical media does not exist. "
                    << L"LMID = " << m_logicalMediaId.ToUuidWString()
                    << L"Assuming the medium has been initialized. Object internals:" << Description());
    } else if (status != 0) {
        iNTMS_LOG('E', L"Error getting medium initialized flag of logical media. "
                           << L"Failing the mout operation. ::GetNtmsObjectAttribute() returned: " << status
                           << L" LMID = " << m_logicalMediaId.ToUuidWString() << L" Object internals:"
                           << Description());
        return ARCH_ErrorCode(status, ARCH_KindRsm);
    } else {
        labelled = value != 0;
    }
    // Only a mount for writing may write the label: a read mount of a tape
    // that holds archives of an earlier life must not overwrite its start.
    if (!labelled || m_newMedium) {
        if (!forWrite) {
            iNTMS_LOG('W', L"Medium has no label yet; it is labelled at its first mount for writing." << Description());
        } else {
            uint32_t label = WriteMediumLabel();
            if (label != 0) {
                iNTMS_LOG('E', L"Failed to set OMID of medium. Status = " << label << L"Object internals: "
                                                                          << Description());
                return ARCH_ErrorCode(label, ARCH_KindRsm);
            }
            m_newMedium = false;
        }
    }

    NTMS_OBJECTINFORMATIONW drive;
    status = m_factory->getDriveInfo(m_driveId, drive);
    if (status != 0) {
        iNTMS_LOG('E', L"Could not get drive information. Status = " << status);
        return ARCH_ErrorCode(status, ARCH_KindRsm);
    }
    char text[115];
    std::snprintf(text, sizeof(text), "%s (Scsi:%u,%u,%u,%u)",
                  PlatformWideToUtf8(drive.Info.Drive.szDeviceName).c_str(), drive.Info.Drive.ScsiPort,
                  drive.Info.Drive.ScsiBus, drive.Info.Drive.ScsiTarget, drive.Info.Drive.ScsiLun);
    driveName = PlatformUtf8ToWide(text);
    guard.Release();
    return ARCH_ErrorCode();
}

uint32_t NTMS_RemovableMedium::AttachDrive(bool forWrite, SEQM_StreamBuffer*& streamBuffer)
{
    LCMN_CriticalSectionLock lock(m_lock);
    if (!m_mounted) {
        DIAG_OnPreconditionFailure(L"isMounted()", nullptr, kFile, __LINE__);
    }
    if (m_driveId.IsNull()) {
        DIAG_OnPreconditionFailure(L"!m_driveId.isNull()", nullptr, kFile, __LINE__);
    }
    if (!m_mediaIO) {
        DIAG_OnPreconditionFailure(L"m_pMediaIO != 0", nullptr, kFile, __LINE__);
        return ARCH_MSG_UNRECOVERABLE;
    }
    const std::wstring device = GetDriveName();
    uint32_t status = m_mediaIO->SetDevice(device.c_str(), forWrite);
    if (status != 0) {
        RWWString text;
        COMN_GetSystemMessage(status, text);
        iNTMS_LOG('E', L"Could not set drive name. Status = " << status << text.std());
        return status;
    }
    streamBuffer = m_mediaIO->GetStreamBuffer();
    return 0;
}

uint32_t NTMS_RemovableMedium::WriteMediumLabel()
{
    if (GetMediumId().IsNull() || m_logicalMediaId.IsNull() || !m_mounted || m_driveId.IsNull() || !m_mediaIO) {
        DIAG_OnPreconditionFailure(
            L"!mediumId().isNull() && !m_logicalMediaId.isNull() && isMounted() && !m_driveId.isNull() && "
            L"m_pMediaIO != 0",
            nullptr, kFile, __LINE__);
        return ARCH_MSG_UNRECOVERABLE;
    }
    NTMS_OBJECTINFORMATIONW mediaType;
    DWORD status = m_factory->getMediaTypeInfo(m_physicalMediaId, mediaType);
    if (status != 0) {
        iNTMS_LOG('E', L"Unexpected error getting media type info. Status = " << status);
        return status;
    }
    if (mediaType.Info.MediaType.DeviceType != kTapeDevice) {
        iNTMS_LOG('E', L"Unexpected Drive Type." << L" Device type = " << mediaType.Info.MediaType.DeviceType);
        throw COMN_Exception(ARCH_MSG_UNKNOWN_MEDIUM, L"Unsupported device type detected.", kFile, __LINE__);
    }
    std::string label;
    ARCH_ErrorCode written = m_mediaIO->InitializeMedium(GetMediumId().ToAscii85WString(), GetSystemName(), &label);
    if (written.IsError()) {
        iNTMS_LOG('E', L"Unexpected error writing media label. status = " << StatusText(written));
        return written.GetCode();
    }
    {
        LCMN_CriticalSectionLock lock(m_lock);
        if (IsReadyForIO()) {
            GetFreeSpace();
        }
    }
    status = Api().updateOmidInfo(m_logicalMediaId, NTMS_OMID_TYPE_RAW_LABEL, static_cast<DWORD>(label.size()),
                                  label.data());
    if (status != 0) {
        iNTMS_LOG('E', L"Unexpected error updating OMID info. status = " << status);
        return status;
    }
    const DWORD value = 1;
    status = Api().setObjectAttribute(m_logicalMediaId, NTMS_LOGICAL_MEDIA, NTMS_MediumFactory::kInitializedAttribute,
                                      &value, sizeof(value));
    if (status != 0) {
        iNTMS_LOG('E', L"Could not set medium initialized flag of logical media to true. "
                           << L"Failing the mount operation because continuing could lead to "
                           << L"the medium being overwritten in the future." << L" LMID = "
                           << m_logicalMediaId.ToUuidWString());
        return status;
    }
    return 0;
}

ARCH_ErrorCode NTMS_RemovableMedium::CancelMount()
{
    DWORD count = 0;
    SetLastError(0);
    std::unique_ptr<GUID[]> requests = NTMS_Query::enumerateObjects(nullptr, NTMS_LIBREQUEST, count);
    if (!requests) {
        DWORD status = GetLastError();
        if (status != 0) {
            iNTMS_LOG('E', L"Can not get work queue, error = " << status);
        }
        return ARCH_ErrorCode(status, ARCH_KindRsm);
    }
    DWORD failure = 0;
    for (DWORD i = 0; i < count; ++i) {
        NTMS_OBJECTINFORMATIONW request = iNTMS_Record(NTMS_LIBREQUEST);
        DWORD status = Api().getObjectInformation(requests[i], &request);
        if (status == ERROR_OBJECT_NOT_FOUND) {
            iNTMS_VERBOSE(L"Could not get info for request (not found), assume completed.");
            continue;
        }
        if (status != 0) {
            iNTMS_LOG('W', L"Could not get info for request, continuing. Error = " << status);
            if (status == ERROR_INVALID_HANDLE) {
                iNTMS_LOG('E', L"Lost connection to RSM, querying work element " << i << L" of " << count);
                break;
            }
            continue;
        }
        const NTMS_LIBREQUESTINFORMATIONW& info = request.Info.LibRequest;
        const bool waiting =
            info.State == NTMS_LM_QUEUED || (info.State > NTMS_LM_INVALID && info.State != NTMS_LM_CANCELLED);
        if (info.OperationCode != NTMS_LM_MOUNT || COMN_Guid(info.PartitionId) != m_partitionId || !waiting) {
            continue;
        }
        status = Api().cancelLibraryRequest(requests[i]);
        if (status != 0 && status != ERROR_OBJECT_NOT_FOUND) {
            iNTMS_LOG('W', L"Cancel mount failed, status = " << status << L" partition ID = "
                                                             << m_partitionId.ToUuidWString());
            failure = status;
        }
    }
    return ARCH_ErrorCode(failure, ARCH_KindRsm);
}

// ---------------------------------------------------------------------------
// Operator requests

uint32_t NTMS_RemovableMedium::RequestInsertWithLibrary()
{
    LCMN_CriticalSectionLock lock(m_lock);
    if (m_logicalMediaId.IsNull()) {
        DIAG_OnPreconditionFailure(L"!m_logicalMediaId.isNull()", nullptr, kFile, __LINE__);
    }
    if (!m_insertRequestId.IsNull()) {
        return 0;
    }
    NTMS_OBJECTINFORMATIONW mediaType;
    DWORD status = m_factory->getMediaTypeInfo(m_physicalMediaId, mediaType);
    if (status != 0) {
        iNTMS_LOG('E', L"Failed to get media type info. Status = " << status << Description());
        return ARCH_MSG_UNRECOVERABLE;
    }
    DWORD count = 0;
    SetLastError(0);
    std::unique_ptr<GUID[]> libraries = NTMS_Query::enumerateObjects(nullptr, NTMS_LIBRARY, count);
    if (!libraries) {
        iNTMS_LOG('E', L"Could not get list of libraries. Status = " << GetLastError());
        return ARCH_MSG_UNRECOVERABLE;
    }
    COMN_Guid library;
    for (DWORD i = 0; i < count && library.IsNull(); ++i) {
        COMN_Guid candidate(libraries[i]);
        DWORD typeCount = 0;
        SetLastError(0);
        std::unique_ptr<GUID[]> types = NTMS_Query::enumerateObjects(&candidate, NTMS_MEDIA_TYPE, typeCount);
        if (!types) {
            DWORD error = GetLastError();
            if (error != 0) {
                iNTMS_LOG('E', L"Could not get list of media types supported by library. Status = "
                                   << error << L" . Continuing and trying the next library");
            }
            continue;
        }
        for (DWORD j = 0; j < typeCount; ++j) {
            if (COMN_Guid(types[j]) == COMN_Guid(mediaType.ObjectGuid)) {
                library = candidate;
                break;
            }
        }
    }
    if (library.IsNull()) {
        iNTMS_LOG('W', L"Could not find a library able to handle the media type."
                           << L" Media type code = " << mediaType.Info.MediaType.MediaType);
    }
    NTMS_OBJECTINFORMATIONW physical;
    status = m_factory->getPhysicalMediaInfo(m_physicalMediaId, physical);
    if (status != 0) {
        iNTMS_LOG('E', L"Failed to get physical media info. Status = " << status << Description());
        return ARCH_MSG_UNRECOVERABLE;
    }
    bool found = false;
    std::wstring text = MessageText(NTMS_MSG_INSERT_MEDIUM, physical.szName, found);
    if (!found || text.empty()) {
        iNTMS_LOG('E', L"Failed to get insert message from resource DLL.");
        return ARCH_MSG_UNRECOVERABLE;
    }
    GUID id{};
    status = Api().submitOperatorRequest(NTMS_OPREQ_MOVEMEDIA, text.c_str(), &m_physicalMediaId,
                                         library.IsNull() ? nullptr : &library, &id);
    if (status != 0) {
        iNTMS_LOG('E', L"Failed to submit NTMS operator request. Status = " << status << Description());
        return ARCH_MSG_UNRECOVERABLE;
    }
    m_insertRequestId = id;
    return 0;
}

uint32_t NTMS_RemovableMedium::SubmitMessageRequest(COMN_Guid& stored, uint32_t message, uint32_t failureStatus)
{
    LCMN_CriticalSectionLock lock(m_lock);
    if (!stored.IsNull()) {
        return 0;
    }
    std::wstring name;
    try {
        name = GetSystemName();
    } catch (const COMN_Exception&) {
        name = GetName();
    }
    bool found = false;
    std::wstring text = MessageText(message, name, found);
    GUID id{};
    DWORD status = Api().submitOperatorRequest(NTMS_OPREQ_MESSAGE, text.c_str(), nullptr, nullptr, &id);
    if (status != 0) {
        iNTMS_LOG('E', L"Failed to submit NTMS operator request. Status = " << status << Description());
        return failureStatus != 0 ? failureStatus : status;
    }
    stored = id;
    return 0;
}

uint32_t NTMS_RemovableMedium::RequestInsertMessage()
{
    return SubmitMessageRequest(m_insertRequestId, NTMS_MSG_INSERT_MEDIUM_MESSAGE, ARCH_MSG_UNRECOVERABLE);
}

uint32_t NTMS_RemovableMedium::RequestWriteProtectRemoval()
{
    if (m_logicalMediaId.IsNull()) {
        DIAG_OnPreconditionFailure(L"!m_logicalMediaId.isNull()", nullptr, kFile, __LINE__);
    }
    return SubmitMessageRequest(m_writeProtectRequestId, NTMS_MSG_REMOVE_WRITE_PROTECTION, 0);
}

uint32_t NTMS_RemovableMedium::RequestForeignMedium()
{
    return SubmitMessageRequest(m_foreignMediumRequestId, NTMS_MSG_FOREIGN_MEDIUM, ARCH_MSG_UNRECOVERABLE);
}

void NTMS_RemovableMedium::SatisfyRequests() { EndRequests(true); }

void NTMS_RemovableMedium::CancelRequests() { EndRequests(false); }

void NTMS_RemovableMedium::EndRequests(bool satisfy)
{
    LCMN_CriticalSectionLock lock(m_lock);
    for (COMN_Guid* request : {&m_insertRequestId, &m_writeProtectRequestId}) {
        if (request->IsNull()) {
            continue;
        }
        DWORD status = satisfy ? Api().satisfyOperatorRequest(*request) : Api().cancelOperatorRequest(*request);
        if (status == 0) {
            *request = COMN_Guid();
        } else if (satisfy) {
            iNTMS_LOG('W', L"Satisfy NTMS request failed. Continuing. Status = " << status);
        } else {
            iNTMS_LOG('W', L"Cancel NTMS request failed. Continuing. Status = " << status);
        }
    }
}
