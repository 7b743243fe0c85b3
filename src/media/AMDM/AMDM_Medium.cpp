#include "AMDM/AMDM_Medium.h"

#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_StreamOperators.h"
#include "DBAR/DBAR_MediumCatalogue.h"
#include "LCMN/LCMN_CriticalSectionLock.h"
#include "private/iAMDM_Log.h"

namespace {
constexpr const wchar_t* kFile = L"AMDM_Medium";
}

AMDM_Medium::AMDM_Medium(int32_t mediumClass, const COMN_Guid& mediumId, const std::wstring& name)
    : m_mediumId(mediumId), m_name(name), m_mediumClass(mediumClass), m_lock(new AMDM_MediumLock())
{
}

AMDM_Medium::~AMDM_Medium() = default;

ARCH_ErrorCode AMDM_Medium::DiscardArchive(AELM_SaveSet&) { return ARCH_ErrorCode(); }

std::wstring AMDM_Medium::GetName()
{
    try {
        return GetSystemName();
    } catch (const COMN_Exception&) {
        return m_name;
    }
}

uint32_t AMDM_Medium::Initialize(uint64_t freeBytes)
{
    {
        LCMN_CriticalSectionLock lock(m_section);
        m_freeBytes = freeBytes;
        if (RefreshesFreeSpaceOnInit()) {
            UpdateFreeSpace(0);
        }
    }
    return AllocateMediaIO();
}

uint64_t AMDM_Medium::GetAvailableBytes()
{
    LCMN_CriticalSectionLock lock(m_section);
    const uint64_t unreserved = m_reservedBytes >= m_freeBytes ? 0 : m_freeBytes - m_reservedBytes;
    return unreserved < GetCompletionMarginBytes() ? 0 : unreserved;
}

uint64_t AMDM_Medium::ReserveBytes(uint64_t wanted)
{
    LCMN_CriticalSectionLock lock(m_section);
    const uint64_t unreserved = m_reservedBytes > m_freeBytes ? 0 : m_freeBytes - m_reservedBytes;
    const uint64_t taken = wanted < unreserved ? wanted : unreserved;
    m_reservedBytes += taken;
    return taken;
}

void AMDM_Medium::UnreserveBytes(uint64_t amount)
{
    LCMN_CriticalSectionLock lock(m_section);
    if (amount <= m_reservedBytes) {
        m_reservedBytes -= amount;
        return;
    }
    iAMDM_Log('E', kFile, __LINE__,
              iAMDM_Text(L"Medium ", m_mediumId.ToUuidWString(), L", attempting to unreserve ", amount,
                         L" bytes, but only ", m_reservedBytes, L" bytes reserved, setting reserved to 0"));
    m_reservedBytes = 0;
}

uint64_t AMDM_Medium::GetFreeBytes()
{
    LCMN_CriticalSectionLock lock(m_section);
    return m_freeBytes;
}

uint64_t AMDM_Medium::GetReservedBytes()
{
    LCMN_CriticalSectionLock lock(m_section);
    return m_reservedBytes;
}

void AMDM_Medium::UpdateFreeSpace(uint64_t usedReservedBytes)
{
    if (!IsReadyForIO()) {
        return;
    }
    uint64_t deviceFree = 0;
    try {
        deviceFree = GetFreeSpace();
    } catch (const COMN_Exception& exception) {
        if (exception.GetCode() != static_cast<int32_t>(ARCH_MSG_SUSPECT_SPACE_REMAINING)) {
            iAMDM_Log('W', kFile, __LINE__,
                      iAMDM_Text(L"Error reading medium free space. ", L"Private member not updated - ", exception));
            return;
        }
        LCMN_CriticalSectionLock lock(m_section);
        iAMDM_Log('W', kFile, __LINE__,
                  iAMDM_Text(L"The free space returned by medium ", GetName(),
                             L" is suspect. Will decrement by usedReservedBytes = ", usedReservedBytes));
        m_freeBytes = usedReservedBytes >= m_freeBytes ? 0 : m_freeBytes - usedReservedBytes;
        return;
    }
    LCMN_CriticalSectionLock lock(m_section);
    m_freeBytes = deviceFree;
    if (m_freeBytes + usedReservedBytes < m_reservedBytes) {
        iAMDM_Log('W', kFile, __LINE__,
                  iAMDM_Text(L"The free space returned by medium ", GetName(), L" is less than currently reserved:",
                             L" free space = ", m_freeBytes, L" bytes, reserved space = ", m_reservedBytes, L" bytes"));
    }
}

AMDM_MediumAutoLock AMDM_Medium::Lock(uint32_t timeoutMs)
{
    m_lock->Lock(timeoutMs);
    return AMDM_MediumAutoLock(this, m_lock);
}

ARCH_ErrorCode AMDM_Medium::MountMedium(bool forWrite, uint32_t timeoutMs, uint32_t priority, std::wstring& driveName,
                                        SEQM_StreamBuffer*& streamBuffer)
{
    const ARCH_ErrorCode status = Mount(forWrite, timeoutMs, priority, driveName, streamBuffer);
    if (!status.IsError() && forWrite) {
        UpdateFreeSpace(0);
    }
    return status;
}

void AMDM_Medium::UnmountMedium()
{
    const ARCH_ErrorCode status = Dismount();
    if (!status.IsError()) {
        return;
    }
    const int32_t code =
        status.GetCode() == ARCH_MSG_RSM_UNREACHABLE ? ARCH_MSG_RSM_UNREACHABLE : ARCH_MSG_UNRECOVERABLE;
    throw COMN_Exception(code, L"Unmount failed", kFile, __LINE__);
}

ARCH_ErrorCode AMDM_Medium::CreateArchiveMedium(uint64_t expectedBytes, const AMDM_MediumLocation::Ptr& lastArchive,
                                                AELM_SaveSet& saveSet)
{
    {
        LCMN_CriticalSectionLock lock(m_section);
        const uint64_t estimate = m_freeBytes > expectedBytes ? m_freeBytes - expectedBytes : 0;
        DBAR_SetMediumFreeSpace(m_mediumId, estimate);
    }
    const ARCH_ErrorCode status = CreateArchive(saveSet, lastArchive);
    if (!status.IsTapeError()) {
        LCMN_CriticalSectionLock lock(m_section);
        if (status.GetCode() != ARCH_MSG_WRONG_MEDIUM && status.GetCode() != ARCH_MSG_LOCATION_IN_USE) {
            UpdateFreeSpace(expectedBytes);
        }
        DBAR_SetMediumFreeSpace(m_mediumId, m_freeBytes);
    }
    const uint32_t blockSize = GetBlockSize();
    if (blockSize != m_recordedBlockSize) {
        m_recordedBlockSize = blockSize;
        DBAR_SetMediumBlocksize(m_mediumId, blockSize);
    }
    return status;
}
