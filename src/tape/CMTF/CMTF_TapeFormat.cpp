#include "CMTF/CMTF_TapeFormat.h"

#include <cwchar>

#include "ARCH/ARCH_Messages.h"
#include "CMTF/CMTF_Blocks.h"
#include "CMTF/CMTF_SoftFileMarkBlock.h"
#include "CMTF/CMTF_Util.h"
#include "COMN/COMN_Guid.h"
#include "LCMN/LCMN_StaticCriticalSection.h"
#include "SEQM/SEQM_DiskFileLocation.h"
#include "SEQM/SEQM_TapeLocationWithSize.h"
#include "private/iCMTF_Log.h"
#include "diag/DIAG_Assert.h"
#include "win32/Win32Error.h"
#include "win32/Win32Process.h"
#include "win32/Win32Sync.h"
#include "win32/Win32Tape.h"
#include "win32/Win32Time.h"

namespace {

const wchar_t kSource[] = L"CMTF_TapeFormat.cpp";
constexpr DWORD kFamilyIdSpacingMs = 2000;
constexpr uint32_t kNotBuilt = ERROR_CALL_NOT_IMPLEMENTED;

// Serialises labelling across every medium of the process.
LCMN_StaticCriticalSection g_labelling;

class LabellingLock {
public:
    LabellingLock() { g_labelling.Enter(); }
    ~LabellingLock() { g_labelling.Leave(); }
    LabellingLock(const LabellingLock&) = delete;
    LabellingLock& operator=(const LabellingLock&) = delete;
};

uint64_t RoundUp(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

}  // namespace

const wchar_t* CMTF_GetFormatName() { return L"Vesk (MTF)"; }

uint32_t CMTF_FamilyIdOf(const SYSTEMTIME& utc)
{
    const uint32_t date = ((static_cast<uint32_t>(utc.wYear) - 1980u) << 9) | (static_cast<uint32_t>(utc.wMonth) << 5) |
                          utc.wDay;
    const uint32_t time = (static_cast<uint32_t>(utc.wHour) << 11) | (static_cast<uint32_t>(utc.wMinute) << 5) |
                          (utc.wSecond / 2u);
    return (((date + 0x8000u) & 0xFFFFu) << 16) | (time & 0xFFFFu);
}

SEQM_TapeFormat* CMTF_CreateTapeFormat(uint32_t deviceKind, uint32_t blockSize, SEQM_StreamBuffer* stream)
{
    return new CMTF_TapeFormat(deviceKind, blockSize, stream);
}

CMTF_TapeFormat::CMTF_TapeFormat(uint32_t deviceKind, uint32_t blockSize, SEQM_StreamBuffer* stream)
    : SEQM_TapeFormat(blockSize), m_isDiskFile(deviceKind != SEQM_DeviceKindTape), m_stream(stream)
{
    if (m_stream->UsesSoftFileMarks()) {
        m_fileMark = std::make_unique<CMTF_SoftFileMarkBlock>(blockSize == 0 ? kLogicalBlockSize : blockSize,
                                                              kLogicalBlockSize);
    } else {
        m_fileMark = std::make_unique<SEQM_StreamBuffer::FileMark>();
    }
}

CMTF_TapeFormat::~CMTF_TapeFormat() = default;

void CMTF_TapeFormat::setBlockSize(uint32_t blockSize)
{
    SEQM_TapeFormat::setBlockSize(blockSize);
    m_fileMark->AdaptToBlockSize(blockSize);
}

uint64_t CMTF_TapeFormat::estimateSize(uint64_t bytes, uint32_t files, uint32_t folders)
{
    const uint64_t unit = m_blockSize == 0 ? 65536 : m_blockSize;
    const uint64_t catalogue = uint64_t(files) * 268 + uint64_t(folders) * 268 + 36;
    return bytes + kLogicalBlockSize + 5 * unit + uint64_t(files) * (4 * 26 + 2 * kLogicalBlockSize) +
           uint64_t(folders) * kLogicalBlockSize + RoundUp(catalogue, unit) + RoundUp(8 + 150 * 752, unit);
}

uint64_t CMTF_TapeFormat::spaceLeftAfter(uint64_t bytes, uint32_t files, uint32_t folders, uint64_t capacity)
{
    const uint64_t needed = estimateSize(bytes, files + 1, folders);
    return needed < capacity ? capacity - needed : 0;
}

void CMTF_TapeFormat::writeTapeHeader(ARCH_ErrorCode& status, const GUID& mediumId, const std::wstring& mediumName,
                                      std::string* label)
{
    LabellingLock lock;
    const DWORD started = GetTickCount();
    SYSTEMTIME now;
    GetSystemTime(&now);
    m_familyId = CMTF_FamilyIdOf(now);
    CMTF_TapeDescriptorBlock tape(COMN_Guid(mediumId), mediumName, m_familyId, m_stream->UsesSoftFileMarks(),
                                  m_blockSize, kLogicalBlockSize);
    status = CMTF_WriteBlock(*m_stream, tape);
    if (!status.IsError()) {
        if (label != nullptr) {
            tape.AppendImage(*label);
        }
        m_stream->WriteFileMark(*m_fileMark);
        status.Set(m_stream->GetLastError(), ARCH_KindTape);
    }
    const DWORD elapsed = GetTickCount() - started;
    if (elapsed < kFamilyIdSpacingMs) {
        Sleep(kFamilyIdSpacingMs - elapsed);
    }
    m_nextDataSetNumber = 1;
}

void CMTF_TapeFormat::readTapeHeader(ARCH_ErrorCode& status, GUID& mediumId)
{
    uint32_t index = 0;
    uint32_t raw = 0;
    status = CMTF_PeekBlockType(*m_stream, &index, &raw);
    if (status.IsError()) {
        return;
    }
    if (index != CMTF_ID_TAPE) {
        iCMTF_Log('E', kSource, __LINE__,
                  L"Wrong block type, expecting TAPE block, received " +
                      std::wstring(CMTF_IdText(raw).begin(), CMTF_IdText(raw).end()));
        status.Set(ARCH_MSG_TAPE_FORMAT_INVALID, ARCH_KindLogic);
        return;
    }
    CMTF_TapeDescriptorBlock tape(m_blockSize, kLogicalBlockSize);
    status = CMTF_ReadBlock(*m_stream, tape);
    if (!status.IsError()) {
        tape.GetMediumId().GetGuid(mediumId);
        m_familyId = tape.GetFamilyId();
    }
}

void CMTF_TapeFormat::writeTapeTrailer(ARCH_ErrorCode& status, const GUID&, uint32_t)
{
    if (iCMTF_DebugEnabled()) {
        iCMTF_Log('d', kSource, __LINE__, L"MTF format has no tape trailer, just a header.");
    }
    status.Clear();
}

void CMTF_TapeFormat::readTapeTrailer(ARCH_ErrorCode& status, uint32_t&, GUID&)
{
    if (iCMTF_DebugEnabled()) {
        iCMTF_Log('d', kSource, __LINE__, L"MTF format has no tape trailer, just a header.");
    }
    status.Clear();
}

uint32_t CMTF_TapeFormat::maxMediaLabel(uint32_t& labelSize)
{
    labelSize = 1024;
    return 0;
}

uint32_t CMTF_TapeFormat::claimMediaLabel(const uint8_t*, uint32_t, SEQM_MediaLabelInfo&)
{
    iCMTF_Log('E', kSource, __LINE__, L"VESK MTF Media Label Library called in error.");
    return ERROR_BAD_FORMAT;
}

DWORD CMTF_TapeFormat::StepBack(bool* markPassed)
{
    DWORD result = m_stream->SetPosition(TAPE_SPACE_RELATIVE_BLOCKS, static_cast<uint64_t>(-1));
    if (result == ERROR_FILEMARK_DETECTED) {
        *markPassed = true;
        return ERROR_SUCCESS;
    }
    return result;
}

void CMTF_TapeFormat::positionAtEndOfData(ARCH_ErrorCode& status, uint32_t& value, uint64_t& endOfData,
                                          GUID& mediumId)
{
    status.Set(ARCH_MSG_TAPE_FORMAT_INVALID, ARCH_KindLogic);
    uint32_t skipped = 0;
    bool markFound = false;
    DWORD result = StepBack(&markFound);
    if (result != ERROR_SUCCESS) {
        status.Set(result, ARCH_KindTape);
        return;
    }
    skipped = markFound ? 1 : 0;
    uint64_t position = 0;
    bool found = false;
    while (skipped <= 2 && !found) {
        bool passed = false;
        result = StepBack(&passed);
        if (result == ERROR_SUCCESS) {
            result = m_stream->GetPosition(&position);
        }
        if (result != ERROR_SUCCESS) {
            status.Set(result, ARCH_KindTape);
            return;
        }
        uint32_t index = CMTF_ID_COUNT;
        const bool peeked = !CMTF_PeekBlockType(*m_stream, &index).IsError();
        if (peeked && index == CMTF_ID_TAPE) {
            CMTF_TapeDescriptorBlock tape(m_blockSize, kLogicalBlockSize);
            status = CMTF_ReadBlock(*m_stream, tape);
            if (status.IsError()) {
                return;
            }
            tape.GetMediumId().GetGuid(mediumId);
            m_familyId = tape.GetFamilyId();
            m_nextDataSetNumber = 1;
            found = true;
            break;
        }
        if (peeked && index == CMTF_ID_ESET) {
            NotBuilt(status, L"Appending behind a save set");
            return;
        }
        // Back over the previous mark: repeat while the stream does not move
        // below where it stood.
        uint64_t before = position;
        do {
            result = m_stream->SetPosition(TAPE_SPACE_FILEMARKS, static_cast<uint64_t>(-1));
            if (result == ERROR_SUCCESS || result == ERROR_FILEMARK_DETECTED) {
                result = m_stream->GetPosition(&position);
            }
            if (result != ERROR_SUCCESS) {
                status.Set(result, ARCH_KindTape);
                return;
            }
        } while (position >= before && position >= 2);
        if (position < 2) {
            status.Set(ARCH_MSG_TAPE_FORMAT_INVALID, ARCH_KindLogic);
            return;
        }
        ++skipped;
        status.Set(ARCH_MSG_TAPE_FORMAT_INVALID, ARCH_KindLogic);
    }
    if (!found) {
        return;
    }
    status.Clear();
    if (skipped > 1) {
        iCMTF_Log('W', kSource, __LINE__,
                  L"Skipped back over " + std::to_wstring(skipped) + L" filemark(s) on this tape!" +
                      L" You should find out why the tape had invalid data on it.");
        status.Set(ARCH_MSG_TAPE_FORMAT_INVALID_NON_PERMANENT, ARCH_KindLogic);
    } else if (!markFound) {
        iCMTF_Log('W', kSource, __LINE__,
                  std::wstring(L"No filemark found at end of tape!") +
                      L" You should find out why the tape had invalid data on it.");
        status.Set(ARCH_MSG_TAPE_FORMAT_INVALID_NON_PERMANENT, ARCH_KindLogic);
    }
    value = static_cast<uint32_t>(m_nextDataSetNumber - 1);
    endOfData = position + 2;
    m_setSizeBlocks = 0;
}

void CMTF_TapeFormat::writeSaveSetHeader(ARCH_ErrorCode& status, const std::wstring&,
                                         const std::wstring& physicalArchiveId, const GUID& mediumId,
                                         const std::wstring& jobName, const std::vector<std::wstring>& metadata,
                                         AMDM_MediumLocation&, uint32_t)
{
    if (m_stream->isPositioningStrange()) {
        DIAG_OnAssertFailure(L"!m_stream.isPositioningStrange()", nullptr, kSource, __LINE__);
    }
    m_archiveName = jobName;
    m_dataSetName = jobName + L" (Galvorin Archive)";
    m_setTimeZone = m_setWriteDate.SetNow();
    m_directories = 0;
    m_files = 0;
    m_controlBlockCounter = 0;
    m_corruptFiles = 0;
    const std::wstring description = physicalArchiveId + L"/" + COMN_Guid(mediumId).ToUuidWString();
    CMTF_SSetBlock set(kLogicalBlockSize, m_nextDataSetNumber, m_nextBlock, 2, m_setTimeZone, m_setWriteDate,
                       m_dataSetName, description, L"", L"");
    set.SetControlBlockId(m_controlBlockCounter++);
    set.AttachVesk(std::make_unique<CMTF_VeskStream>(metadata));
    status = CMTF_WriteBlock(*m_stream, set);
    if (status.IsError()) {
        iCMTF_LogStatus('E', kSource, __LINE__, L"Error writing SaveSet header.", status);
    }
}

void CMTF_TapeFormat::NotBuilt(ARCH_ErrorCode& status, const wchar_t* operation)
{
    iCMTF_Log('E', kSource, __LINE__, std::wstring(operation) + L" is not supported by this build of the MTF format.");
    status.Set(kNotBuilt, ARCH_KindLogic);
}

void CMTF_TapeFormat::writeFile(ARCH_ErrorCode& status, const std::wstring&, const std::wstring&, bool, bool,
                                AMDM_MediumLocation&, const uint64_t*, ARCH_ErrorInjector*, FILETIME&, FILETIME&,
                                uint64_t& archivedSize, uint32_t& crc)
{
    archivedSize = 0;
    crc = 0;
    m_itemInProgress = true;
    NotBuilt(status, L"Writing files");
}

void CMTF_TapeFormat::writeSaveSetTrailer(ARCH_ErrorCode& status, AMDM_MediumLocation&, ARCH_ErrorInjector*)
{
    NotBuilt(status, L"Writing the save-set trailer");
}

void CMTF_TapeFormat::readSaveSetHeader(ARCH_ErrorCode& status, const AMDM_MediumLocation& saveSetLocation,
                                        const std::wstring& physicalArchiveId)
{
    uint64_t block = 0;
    blockOf(saveSetLocation, block);
    uint64_t position = 0;
    const DWORD asked = m_stream->GetPosition(&position);
    if (asked != ERROR_SUCCESS) {
        iCMTF_Log('W', kSource, __LINE__,
                  L"Unable to get position, error " + std::to_wstring(asked) +
                      L", proceeding assuming tape correctly positioned");
    } else if (position != block) {
        iCMTF_Log('W', kSource, __LINE__,
                  L"Tape positioned incorrectly for reading archive. Expected: " + std::to_wstring(block) +
                      L" actual: " + std::to_wstring(position) + L". Repositioning.");
        const DWORD moved = m_stream->SetPosition(SEQM_StreamBuffer::kMethodWithinItem, block, 0, true);
        if (moved != ERROR_SUCCESS) {
            status.Set(moved, ARCH_KindTape);
            iCMTF_LogStatus('E', kSource, __LINE__, L"Unable to position tape for reading archive.", status);
            return;
        }
    }
    CMTF_SSetBlock set(kLogicalBlockSize);
    set.AttachVesk(std::make_unique<CMTF_VeskStream>(std::vector<std::wstring>()));
    status = CMTF_ReadBlock(*m_stream, set);
    if (status.IsError()) {
        iCMTF_LogStatus('E', kSource, __LINE__, L"Error reading SaveSet header.", status);
        return;
    }
    m_setTimeZone = set.GetTimeZone();
    const std::wstring& description = set.GetDescription();
    if (!physicalArchiveId.empty() && description.substr(0, description.find(L'/')) != physicalArchiveId) {
        iCMTF_Log('E', kSource, __LINE__,
                  L"Archive physical id does not match the one on tape! Requested id: " + physicalArchiveId +
                      L", tape id: " + description);
        status.Set(ARCH_MSG_UNEXPECTED_ARCHIVE_ID, ARCH_KindLogic);
    }
}

void CMTF_TapeFormat::readFile(ARCH_ErrorCode& status, const AMDM_MediumLocation& fileLocation,
                               const uint64_t* setStart, const std::wstring& archivedPath, const wchar_t* destination,
                               ARCH_ErrorInjector*, bool& includeSecurity, uint64_t& size, bool& isFile,
                               uint32_t& crc)
{
    includeSecurity = false;
    size = 0;
    crc = 0;
    const std::wstring name =
        !archivedPath.empty() ? archivedPath : destination != nullptr ? destination : L"(unknown name)";
    const auto* item = dynamic_cast<const SEQM_TapeLocationWithSize*>(&fileLocation);
    if (item == nullptr || setStart == nullptr || static_cast<uint64_t>(item->GetBlock()) != *setStart ||
        item->GetBlockSize() != kLogicalBlockSize) {
        status.Set(ARCH_MSG_INVALID_LOCATION_RECORD, ARCH_KindLogic);
        iCMTF_LogStatus('E', kSource, __LINE__, L"Error positioning tape for file '" + name + L"'.", status);
        return;
    }
    isFile = false;
    NotBuilt(status, L"Reading files");
}

void CMTF_TapeFormat::readSaveSetTrailer(ARCH_ErrorCode& status, SEQM_TapeCatalogNotify&)
{
    NotBuilt(status, L"Reading the save-set trailer");
}

AMDM_MediumLocation* CMTF_TapeFormat::newLocation(bool forSaveSet)
{
    if (forSaveSet && m_isDiskFile) {
        return new SEQM_DiskFileLocation(kLogicalBlockSize);
    }
    return new SEQM_TapeLocationWithSize(kLogicalBlockSize, ARCH_TapeItem);
}

uint64_t CMTF_TapeFormat::blockOf(const AMDM_MediumLocation& saveSetLocation, uint64_t& block)
{
    const auto* item = dynamic_cast<const SEQM_TapeLocationWithSize*>(&saveSetLocation);
    block = item == nullptr ? 0 : static_cast<uint64_t>(item->GetBlock());
    return block;
}

void CMTF_TapeFormat::fillSaveSetLocation(uint64_t startBlock, AMDM_MediumLocation& saveSetLocation)
{
    auto* item = dynamic_cast<SEQM_TapeLocationWithSize*>(&saveSetLocation);
    if (item != nullptr) {
        item->SetAll(static_cast<int64_t>(startBlock), 0, m_setSizeBlocks, kLogicalBlockSize);
    }
    m_nextBlock = startBlock + 1;
}

void CMTF_TapeFormat::fileMarkPassed(uint64_t, uint64_t) { m_fileMarkPassed = true; }
