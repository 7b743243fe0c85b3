#include "CMTF/CMTF_TapeFormat.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <optional>

#include "ARCH/ARCH_Messages.h"
#include "CMTF/CMTF_Blocks.h"
#include "CMTF/CMTF_ESetBlock.h"
#include "CMTF/CMTF_FamilyId.h"
#include "CMTF/CMTF_FileBlocks.h"
#include "CMTF/CMTF_Layout.h"
#include "CMTF/CMTF_SoftFileMarkBlock.h"
#include "CMTF/CMTF_Stream.h"
#include "CMTF/CMTF_Util.h"
#include "COMN/COMN_Guid.h"
#include "FLSY/FLSY_BackupRead.h"
#include "FLSY/FLSY_BackupWrite.h"
#include "diag/DIAG_Assert.h"
#include "locations/SEQM_DiskFileLocation.h"
#include "locations/SEQM_TapeLocationWithSize.h"
#include "private/iCMTF_Log.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Process.h"
#include "win32/Win32Sync.h"
#include "win32/Win32Tape.h"
#include "win32/Win32Time.h"

namespace {

const wchar_t kSource[] = L"CMTF_TapeFormat.cpp";

constexpr uint32_t kCorruptFile = 0x40000;
constexpr uint32_t kAbortedSet = 0x40000;

uint64_t RoundUp(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

// Errors of a volume or folder that is not on this machine.
bool IsMissingFolder(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_BAD_NETPATH ||
           error == ERROR_BAD_NET_NAME;
}

bool IsMissingVolume(DWORD error) { return IsMissingFolder(error) || error == ERROR_ENVVAR_NOT_FOUND; }

// The path of a folder as its DIRB at the stream's position names it
// (components separated by NUL), read ahead without consuming the block.
bool PeekFolderName(SEQM_StreamBuffer& stream, std::wstring& name)
{
    BYTE head[CMTF_Layout::Dirb::End] = {};
    if (stream.Peek(head, sizeof(head)) != ERROR_SUCCESS) {
        return false;
    }
    const uint16_t size = CMTF_Get16(head + CMTF_Layout::Dirb::Name + CMTF_Layout::Address::Size);
    const uint16_t offset = CMTF_Get16(head + CMTF_Layout::Dirb::Name + CMTF_Layout::Address::Offset);
    std::vector<BYTE> block(size_t(offset) + size);
    if (size % 2 != 0 || block.size() < sizeof(head) || stream.Peek(block.data(), static_cast<DWORD>(block.size())) != ERROR_SUCCESS) {
        return false;
    }
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), block.data() + offset, size);
    name = PlatformUtf16ToWide(units);
    return true;
}

}  // namespace

const wchar_t* CMTF_GetFormatName() { return L"Vesk (MTF)"; }

SEQM_TapeFormat* CMTF_CreateTapeFormat(uint32_t deviceKind, uint32_t blockSize, SEQM_StreamBuffer* stream)
{
    return new CMTF_TapeFormat(deviceKind, blockSize, stream);
}

CMTF_TapeFormat::CMTF_TapeFormat(uint32_t deviceKind, uint32_t blockSize, SEQM_StreamBuffer* stream)
    : SEQM_TapeFormat(blockSize), m_isDiskFile(deviceKind != SEQM_DeviceKindTape), m_stream(stream),
      m_fdd(blockSize == 0 ? kLogicalBlockSize : blockSize)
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
    m_fdd.SetBlockSize(blockSize);
    m_fileMark->AdaptToBlockSize(blockSize);
}

uint64_t CMTF_TapeFormat::estimateSize(uint64_t bytes, uint32_t files, uint32_t folders)
{
    const uint32_t blockSize = m_blockSize;
    const uint64_t unit = blockSize == 0 ? 65536 : blockSize;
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
    SYSTEMTIME now;
    GetSystemTime(&now);
    m_familyId = CMTF_NextFamilyId(now);
    m_setMap.Reset();
    CMTF_TapeDescriptorBlock tape(COMN_Guid(mediumId), mediumName, m_familyId, m_stream->UsesSoftFileMarks(),
                                  m_blockSize, kLogicalBlockSize);
    status = CMTF_WriteBlock(*m_stream, tape);
    if (!status.IsError()) {
        if (label != nullptr) {
            tape.AppendImage(*label);
        }
        status.Set(m_stream->WriteFileMark(*m_fileMark), ARCH_KindTape);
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
        const std::string found = CMTF_IdText(raw);
        iCMTF_Log('E', kSource, __LINE__,
                  L"Wrong block type, expecting TAPE block, received " + std::wstring(found.begin(), found.end()));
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

bool CMTF_TapeFormat::ReadSetMapBehind(ARCH_ErrorCode& status, GUID& mediumId)
{
    CMTF_ESetBlock last(kLogicalBlockSize, m_blockSize);
    status = CMTF_ReadBlock(*m_stream, last);
    if (status.IsError()) {
        return false;
    }
    m_nextDataSetNumber = static_cast<uint16_t>(last.GetDataSetNumber() + 1);
    const uint64_t setMap = last.GetSetMapAddress();
    if (setMap == 0) {
        return false;
    }
    const DWORD moved = m_stream->SetPosition(TAPE_ABSOLUTE_BLOCK, setMap - 1);
    if (moved != ERROR_SUCCESS) {
        status.Set(moved, ARCH_KindTape);
        return false;
    }
    m_setMap.Reset();
    if (CMTF_ReadStream(*m_stream, m_setMap).IsError()) {
        m_setMap.Reset();
        return false;
    }
    m_familyId = m_setMap.GetFamilyId();
    // The set's description is the archive's id, "/" and the medium's; one
    // written by other software leaves the medium id unknown (null).
    CMTF_SetMapInfo info;
    if (m_setMap.GetEntry(last.GetDataSetNumber(), info) && info.description.size() > 36 &&
        info.description[36] == L'/') {
        const std::wstring text = info.description.substr(37);
        COMN_Guid id;
        const bool ascii = std::all_of(text.begin(), text.end(), [](wchar_t c) { return c > 0x20 && c < 0x7F; });
        const bool guidLength = text.size() == 20 || text.size() == 32 || text.size() == 36;
        if (ascii && guidLength && id.FromString(std::string(text.begin(), text.end()).c_str())) {
            id.GetGuid(mediumId);
        }
    }
    return true;
}

void CMTF_TapeFormat::positionAtEndOfData(ARCH_ErrorCode& status, uint32_t& value, uint64_t& endOfData,
                                          GUID& mediumId)
{
    status.Set(ARCH_MSG_TAPE_FORMAT_INVALID, ARCH_KindLogic);
    m_setMap.Reset();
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
            if (ReadSetMapBehind(status, mediumId)) {
                found = true;
                break;
            }
            if (status.IsTapeError()) {
                return;
            }
            // No set map to be had here: go on from the ESET's block.
            result = m_stream->SetPosition(TAPE_ABSOLUTE_BLOCK, position);
            if (result != ERROR_SUCCESS) {
                status.Set(result, ARCH_KindTape);
                return;
            }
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
    AssertPositioning();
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
        return;
    }
    m_itemInProgress = false;
    m_currentDirectory.clear();
    m_fdd.Reset();
    m_setMap.AddEntry(m_nextBlock, m_nextDataSetNumber, m_setTimeZone, m_setWriteDate, m_dataSetName, description,
                      L"", L"");
}

void CMTF_TapeFormat::SetBackupSources(ReaderSource readers, WriterSource writers)
{
    m_readers = std::move(readers);
    m_writers = std::move(writers);
}

void CMTF_TapeFormat::AssertPositioning() const
{
    if (m_stream->isPositioningStrange()) {
        DIAG_OnAssertFailure(L"!m_stream.isPositioningStrange()", nullptr, kSource, __LINE__);
    }
}

void CMTF_TapeFormat::GiveReader(CMTF_ObjectBlock& block, const std::wstring& path) const
{
    if (m_readers) {
        block.UseReader(m_readers(path));
    }
}

void CMTF_TapeFormat::GiveWriter(CMTF_ObjectBlock& block, const std::wstring& path) const
{
    if (m_writers && !path.empty()) {
        block.UseWriter(m_writers(path));
    }
}

bool CMTF_TapeFormat::WriteVolume(ARCH_ErrorCode& status, const std::wstring& root, bool isUnc, bool tolerant)
{
    CMTF_VolbBlock volume(kLogicalBlockSize, root, isUnc);
    const DWORD info = volume.FillFromVolume();
    if (info != ERROR_SUCCESS && !(tolerant && IsMissingVolume(info))) {
        status.Set(info, ARCH_KindDisk);
        iCMTF_LogStatus('E', kSource, __LINE__, L"writeFile failed to get volume info for " + root + L".", status);
        return false;
    }
    volume.SetControlBlockId(m_controlBlockCounter++);
    volume.SetWriteDate(m_setWriteDate);
    status = CMTF_WriteBlock(*m_stream, volume);
    if (status.IsError()) {
        iCMTF_LogStatus('E', kSource, __LINE__, L"Cannot output volbBlock.", status);
        return false;
    }
    const CMTF_FDDVolb& entry =
        m_fdd.AddVolume(volume.GetDeviceName(), volume.GetVolumeName(), volume.GetMachineName(),
                        volume.GetFormatLogicalAddress(), CMTF_Get32(volume.Fixed().data()), m_setWriteDate);
    m_setMap.SetVolume(entry);
    return true;
}

bool CMTF_TapeFormat::WriteFolder(ARCH_ErrorCode& status, CMTF_ObjectBlock& folder, const std::wstring& name,
                                  int levels, const std::wstring& path)
{
    folder.SetControlBlockId(m_controlBlockCounter++);
    folder.SetDirectoryId(++m_directories);
    folder.SetBackupDate(m_setWriteDate);
    status = CMTF_WriteBlock(*m_stream, folder);
    if (status.IsError()) {
        iCMTF_LogStatus('E', kSource, __LINE__, L"Cannot output dirbBlock.", status);
        return false;
    }
    m_fdd.AddDirectory(name, folder.GetFormatLogicalAddress(), CMTF_Get32(folder.Fixed().data()), levels, path,
                       folder.DateBytes());
    m_currentDirectory = name;
    return true;
}

void CMTF_TapeFormat::writeFile(ARCH_ErrorCode& status, const std::wstring& accessPath,
                                const std::wstring& archivedPath, bool includeSecurity, bool isFile,
                                AMDM_MediumLocation& fileLocation, const uint64_t* setStart,
                                ARCH_ErrorInjector* injector, FILETIME& creationTime, FILETIME& modifiedTime,
                                uint64_t& archivedSize, uint32_t& crc)
{
    AssertPositioning();
    archivedSize = 0;
    crc = 0;
    std::wstring root;
    std::wstring folderPart;
    std::wstring fileName;
    bool isUnc = false;
    const DWORD split = CMTF_SplitExistingPath(archivedPath, isFile, root, folderPart, fileName, isUnc);
    if (split != ERROR_SUCCESS) {
        status.Set(split, ARCH_KindLogic);
        iCMTF_LogStatus('E', kSource, __LINE__, L"CMTF_SplitExistingPath error. File path: " + accessPath + L".",
                        status);
        return;
    }
    // Paths recorded elsewhere than they are read from may name volumes and
    // folders this machine does not have.
    const bool tolerant = accessPath != archivedPath;
    CMTF_FileBlock file(kLogicalBlockSize, fileName, accessPath, true, injector);
    uint64_t fileSize = 0;
    if (isFile) {
        GiveReader(file, accessPath);
        const ARCH_ErrorCode prepared =
            file.PrepareFromDisk(includeSecurity ? FLSY_BackupRead::kIncludeSecurity : 0, fileSize);
        if (prepared.IsError()) {
            status.Set(prepared.GetCode(), ARCH_KindDisk);
            if (iCMTF_DebugEnabled()) {
                iCMTF_LogStatus('d', kSource, __LINE__, L"writeFile failed to get file info for " + accessPath + L".",
                                status);
            }
            return;
        }
        if ((file.GetWin32Attributes() & FILE_ATTRIBUTE_ENCRYPTED) != 0) {
            status.Set(ARCH_MSG_ENCRYPTED_FILE, ARCH_KindLogic);
            iCMTF_Log('E', kSource, __LINE__, L"Encrypted files cannot be archived (yet). File path: " + accessPath);
            return;
        }
        if (modifiedTime.dwLowDateTime != 0 || modifiedTime.dwHighDateTime != 0) {
            file.SetModificationTime(modifiedTime);
        }
    }
    const std::wstring directoryName = CMTF_DirectoryName(folderPart);
    const std::wstring directoryPath = root + L"\\" + folderPart;
    const bool newFolder = directoryName != m_currentDirectory;
    // A file in the folder of the one before needs no folder block.
    std::optional<CMTF_DirbBlock> folderBlock;
    if (newFolder || !isFile) {
        folderBlock.emplace(kLogicalBlockSize, directoryName, directoryPath, true, injector);
    }
    int levels = CMTF_DirbBlock::CountPathLevels(directoryPath);
    if (newFolder) {
        CMTF_DirbBlock& folder = *folderBlock;
        GiveReader(folder, directoryPath);
        const ARCH_ErrorCode prepared = folder.PrepareFromDisk(levels);
        if (prepared.IsError() && !(tolerant && IsMissingFolder(prepared.GetCode()))) {
            status.Set(prepared.GetCode(), ARCH_KindDisk);
            iCMTF_LogStatus('E', kSource, __LINE__,
                            L"writeFile failed to get directory info for " + directoryPath + L".", status);
            return;
        }
    } else if (!isFile) {
        DIAG_OnAssertFailure(L"isFile", nullptr, kSource, __LINE__);
    }
    m_itemInProgress = true;
    if (m_currentDirectory.empty() && !WriteVolume(status, root, isUnc, tolerant)) {
        return;
    }
    if (newFolder && !WriteFolder(status, *folderBlock, directoryName, levels, directoryPath)) {
        return;
    }
    uint64_t address = folderBlock ? folderBlock->GetFormatLogicalAddress() : 0;
    if (isFile) {
        file.SetControlBlockId(m_controlBlockCounter++);
        file.SetFileId(++m_files);
        file.SetDirectoryId(m_directories);
        file.SetBackupDate(m_setWriteDate);
        status = CMTF_WriteBlock(*m_stream, file);
        if (status.IsTapeError()) {
            iCMTF_LogStatus('E', kSource, __LINE__, L"writeFile of " + accessPath + L" failed.", status);
            return;
        }
        address = file.GetFormatLogicalAddress();
        uint32_t attributes = file.GetFileAttributes();
        bool corrupt = false;
        uint16_t streamNumber = 0;
        uint64_t offset = 0;
        uint32_t corruption = 0;
        file.GetCorruption(corrupt, streamNumber, offset, corruption);
        if (corrupt) {
            ++m_corruptFiles;
            attributes |= kCorruptFile;
            CMTF_CorruptBlock report(kLogicalBlockSize, streamNumber, offset, corruption);
            const ARCH_ErrorCode written = CMTF_WriteBlock(*m_stream, report);
            if (written.IsError()) {
                status = written;
                return;
            }
        }
        m_fdd.AddFile(fileName, address, attributes, fileSize, file.DateBytes());
        archivedSize = file.GetByteCount();
        crc = file.GetCRC();
    }
    uint64_t position = 0;
    uint64_t itemBytes = 0;
    const DWORD asked = m_stream->GetPosition(&position, nullptr, &itemBytes);
    if (asked != ERROR_SUCCESS) {
        status.Set(asked, ARCH_KindTape);
        return;
    }
    auto* location = dynamic_cast<SEQM_TapeLocationWithSize*>(&fileLocation);
    if (location != nullptr) {
        const uint64_t start = setStart != nullptr ? *setStart : m_nextBlock - 1;
        location->SetAll(static_cast<int64_t>(start), address, itemBytes / kLogicalBlockSize - address,
                         kLogicalBlockSize);
    }
    const CMTF_ObjectBlock& item = isFile ? static_cast<const CMTF_ObjectBlock&>(file) : *folderBlock;
    item.GetCreationAndModificationTimes(creationTime, modifiedTime);
    m_itemInProgress = false;
}

DWORD CMTF_TapeFormat::PadDataSet()
{
    if (m_stream->GetItemByteCount() % kLogicalBlockSize != 0) {
        CMTF_SPADStream pad(static_cast<int32_t>(kLogicalBlockSize), CMTF_ID_SPAD);
        DWORD result = m_stream->PadToResult(4);
        if (result == ERROR_SUCCESS) {
            result = CMTF_WriteStream(*m_stream, pad).GetCode();
        }
        if (result != ERROR_SUCCESS) {
            return result;
        }
    }
    if (m_blockSize != 0 && m_stream->GetItemByteCount() % m_blockSize != 0) {
        CMTF_ESPBlock espb(m_blockSize, kLogicalBlockSize);
        espb.SetControlBlockId(m_controlBlockCounter++);
        return CMTF_WriteBlock(*m_stream, espb).GetCode();
    }
    return ERROR_SUCCESS;
}

void CMTF_TapeFormat::writeSaveSetTrailer(ARCH_ErrorCode& status, AMDM_MediumLocation& saveSetLocation,
                                          ARCH_ErrorInjector*)
{
    m_stream->CancelLoan();
    DWORD firstError = PadDataSet();
    if (firstError == ERROR_SUCCESS) {
        firstError = m_stream->WriteFileMark(*m_fileMark);
    }
    m_setMap.SetFileCount(m_files);
    m_setMap.SetDirectoryCount(m_directories);
    m_setMap.SetCorruptFileCount(m_corruptFiles);
    m_setMap.SetSSetAttributes(2);
    m_setMap.SetFamilyId(m_familyId);
    CMTF_ESetBlock first(kLogicalBlockSize, m_nextDataSetNumber, m_blockSize, m_setWriteDate);
    CMTF_ESetBlock second(kLogicalBlockSize, m_nextDataSetNumber, m_blockSize, m_setWriteDate);
    first.SetFDDStream(&m_fdd);
    first.SetSetMapStream(&m_setMap);
    first.SetCorruptFileCount(m_corruptFiles);
    first.SetPartner(&second);
    if (m_itemInProgress || m_files == 0) {
        first.SetAttributes(kAbortedSet);
        second.SetAttributes(kAbortedSet);
    }
    first.SetControlBlockId(m_controlBlockCounter);
    second.SetControlBlockId(m_controlBlockCounter++);
    if (firstError == ERROR_SUCCESS) {
        ARCH_ErrorCode written = CMTF_WriteBlock(*m_stream, first);
        if (!written.IsError()) {
            written = CMTF_WriteBlock(*m_stream, second);
        }
        firstError = written.IsError() ? written.GetCode() : m_stream->WriteFileMark(*m_fileMark);
    }
    uint64_t end = 0;
    if (firstError == ERROR_SUCCESS) {
        firstError = m_stream->GetPosition(&end);
    }
    const uint64_t start = m_nextBlock - 1;
    m_setSizeBlocks = end > start ? (end - start) * (m_blockSize / kLogicalBlockSize) : 0;
    fillSaveSetLocation(start, saveSetLocation);
    status.Set(firstError, ARCH_KindTape);
    if (status.IsError()) {
        iCMTF_LogStatus('E', kSource, __LINE__, L"writeSaveSetTrailer failed.", status);
    }
}

void CMTF_TapeFormat::readSaveSetHeader(ARCH_ErrorCode& status, const AMDM_MediumLocation& saveSetLocation,
                                        const std::wstring& physicalArchiveId)
{
    uint64_t block = 0;
    blockOf(saveSetLocation, block);
    m_nextBlock = block + 1;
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
                               const uint64_t* setStart, const std::wstring& archivedPath,
                               const LFIL_NameAt* destination, ARCH_ErrorInjector* injector, bool& includeSecurity,
                               uint64_t& size, bool& isFile, uint32_t& crc, FILETIME* modifiedTime)
{
    includeSecurity = false;
    size = 0;
    crc = 0;
    if (modifiedTime != nullptr) {
        *modifiedTime = FILETIME{};
    }
    const LFIL_NameAt none;
    const LFIL_NameAt& disk = destination != nullptr ? *destination : none;
    static const std::wstring kUnknownName = L"(unknown name)";
    // The name the messages give, not a copy: a read of many small files
    // makes no text it does not report.
    const std::wstring& name = !archivedPath.empty() ? archivedPath : !disk.IsEmpty() ? disk.path : kUnknownName;
    const std::wstring& target = disk.path;
    const auto* item = dynamic_cast<const SEQM_TapeLocationWithSize*>(&fileLocation);
    if (item == nullptr || setStart == nullptr || static_cast<uint64_t>(item->GetBlock()) != *setStart ||
        item->GetBlockSize() != kLogicalBlockSize) {
        status.Set(ARCH_MSG_INVALID_LOCATION_RECORD, ARCH_KindLogic);
        iCMTF_LogStatus('E', kSource, __LINE__, L"Error positioning tape for file '" + name + L"'.", status);
        return;
    }
    const uint64_t address = item->GetItemAddress();
    const uint64_t perBlock = std::max<uint64_t>(1, m_blockSize / kLogicalBlockSize);
    const DWORD moved = m_stream->SetPosition(SEQM_StreamBuffer::kMethodWithinItem, *setStart + address / perBlock,
                                              address * kLogicalBlockSize, true);
    if (moved != ERROR_SUCCESS) {
        status.Set(moved, ARCH_KindTape);
        iCMTF_LogStatus('E', kSource, __LINE__, L"Error positioning tape for file '" + name + L"'.", status);
        return;
    }
    for (;;) {
        uint32_t index = 0;
        status = CMTF_PeekBlockType(*m_stream, &index);
        if (status.IsError()) {
            return;
        }
        if (index == CMTF_ID_VOLB) {
            CMTF_VolbBlock volume(kLogicalBlockSize);
            status = CMTF_ReadBlock(*m_stream, volume);
            if (status.IsError()) {
                return;
            }
            continue;
        }
        if (index == CMTF_ID_DIRB) {
            std::wstring folderName;
            const bool match = PeekFolderName(*m_stream, folderName) && CMTF_SameLastComponent(folderName, archivedPath);
            isFile = !match;
            // Only the wanted folder is restored; others are read through.
            const std::wstring folderTarget = match ? target : std::wstring();
            CMTF_DirbBlock folder(kLogicalBlockSize, L"", folderTarget, true, injector);
            if (match) {
                folder.SetDiskTarget(disk);
            }
            GiveWriter(folder, folderTarget);
            status = CMTF_ReadBlock(*m_stream, folder);
            if (status.IsError()) {
                iCMTF_LogStatus('E', kSource, __LINE__, L"readDir of " + name + L" failed.", status);
                if (match) {
                    return;
                }
            }
            if (match) {
                includeSecurity = folder.CarriesSecurity();
                if (modifiedTime != nullptr) {
                    *modifiedTime = folder.GetModificationTime();
                }
                return;
            }
            continue;
        }
        if (index == CMTF_ID_FILE) {
            CMTF_FileBlock file(kLogicalBlockSize, L"", target, true, injector);
            file.SetDiskTarget(disk);
            GiveWriter(file, target);
            const std::wstring_view fileName = CMTF_ExistingFileName(archivedPath);
            if (!fileName.empty()) {
                file.SetExpectedName(fileName);
            }
            status = CMTF_ReadBlock(*m_stream, file);
            isFile = true;
            includeSecurity = file.CarriesSecurity();
            size = file.GetByteCount();
            crc = file.GetCRC();
            if (modifiedTime != nullptr) {
                *modifiedTime = file.GetModificationTime();
            }
            if (status.IsError()) {
                iCMTF_LogStatus('E', kSource, __LINE__, L"readFile of " + name + L" failed.", status);
            }
            return;
        }
        iCMTF_Log('E', kSource, __LINE__,
                  std::wstring(L"Encountered unexpected or unrecognized block trying to read FILE block") +
                      L" for file " + name + L" type = " + std::to_wstring(index));
        status.Set(ARCH_MSG_TAPE_FORMAT_INVALID, ARCH_KindLogic);
        return;
    }
}

ARCH_ErrorCode CMTF_TapeFormat::SkipToFileMark()
{
    m_fileMarkPassed = false;
    m_stream->AddFileMarkCallback(this);
    ARCH_ErrorCode result;
    while (!m_fileMarkPassed) {
        BYTE* buffer = nullptr;
        DWORD count = 0;
        SEQM_StreamBuffer::Loan loan;
        DWORD status = m_stream->LoanReadBuffer(&buffer, &count, loan);
        if (status != ERROR_SUCCESS) {
            result.Set(status, ARCH_KindTape);
            break;
        }
        // What lies behind the mark stays unread (a read loan: nothing to
        // lose when it is refused).
        static_cast<void>(m_stream->ReturnLoan(loan, m_fileMarkPassed ? count : 0));
    }
    m_stream->RemoveFileMarkCallback(this);
    return result;
}

uint32_t CMTF_TapeFormat::CheckCatalogue(SEQM_TapeCatalogNotify& listener)
{
    uint32_t errors = 0;
    std::wstring volume;
    std::wstring directory;
    CMTF_FDDItem entry;
    // One entry to check, its path and location filled afresh for each
    // catalogue entry; a listener that kept the location gets a new one.
    SEQM_TapeCatalogEntry check;
    SEQM_TapeLocationWithSize* location = nullptr;
    static const std::wstring kNoName;
    m_fdd.Rewind();
    while (m_fdd.NextEntry(entry)) {
        if (entry.type == CMTF_FDDEntry::kVolume) {
            volume = entry.name;
            continue;
        }
        if (entry.type == CMTF_FDDEntry::kDirectory) {
            directory = entry.name;
        }
        if ((entry.attributes & kCorruptFile) != 0) {
            continue;
        }
        const bool isFolder = entry.type == CMTF_FDDEntry::kDirectory;
        CMTF_CatalogPath(volume, directory, isFolder ? kNoName : entry.name, check.path);
        if (!check.location.IsSoleOwner()) {
            location = new SEQM_TapeLocationWithSize(kLogicalBlockSize, ARCH_TapeItem);
            check.location = AMDM_MediumLocation::Ptr(location);
        }
        location->SetAll(static_cast<int64_t>(m_nextBlock == 0 ? 0 : m_nextBlock - 1), entry.address, 0,
                         kLogicalBlockSize);
        if (!listener.CheckCatalogEntry(check, isFolder)) {
            ++errors;
        }
    }
    return errors;
}

void CMTF_TapeFormat::readSaveSetTrailer(ARCH_ErrorCode& status, SEQM_TapeCatalogNotify& listener)
{
    bool expected = true;
    uint32_t index = 0;
    const ARCH_ErrorCode peeked = CMTF_PeekBlockType(*m_stream, &index);
    if (peeked.IsTapeError()) {
        status = peeked;
        iCMTF_LogStatus('E', kSource, __LINE__, L"Reading the save-set trailer failed.", status);
        return;
    }
    if (index == CMTF_ID_ESPB) {
        CMTF_ESPBlock espb(m_blockSize, kLogicalBlockSize);
        status = CMTF_ReadBlock(*m_stream, espb);
        if (status.IsError()) {
            iCMTF_LogStatus('E', kSource, __LINE__, L"Reading the end-of-set pad failed.", status);
            return;
        }
    } else if (index != CMTF_ID_ESET) {
        expected = false;
    }
    if (!expected || index == CMTF_ID_ESPB) {
        status = SkipToFileMark();
        if (status.IsError()) {
            iCMTF_LogStatus('E', kSource, __LINE__, L"Reading to the end of the save set failed.", status);
            return;
        }
    }
    m_fdd.Reset();
    CMTF_SetMapStream map;
    CMTF_ESetBlock first(kLogicalBlockSize, m_blockSize);
    first.SetFDDStream(&m_fdd);
    first.SetSetMapStream(&map);
    CMTF_ESetBlock second(kLogicalBlockSize, m_blockSize);
    status = CMTF_ReadBlock(*m_stream, first);
    if (!status.IsError()) {
        status = CMTF_ReadBlock(*m_stream, second);
    }
    if (status.IsError()) {
        iCMTF_LogStatus('E', kSource, __LINE__, L"Reading the end-of-set blocks failed.", status);
        return;
    }
    auto mismatch = [&](const wchar_t* what, uint64_t recorded, uint64_t actual) {
        if (recorded == actual) {
            return;
        }
        status.Set(ARCH_MSG_BAD_TAPE_CATALOG, ARCH_KindLogic);
        iCMTF_Log('E', kSource, __LINE__,
                  std::wstring(what) + L" address (" + std::to_wstring(recorded) + L") in ESet2 doesn't match actual (" +
                      std::to_wstring(actual) + L")");
    };
    mismatch(L"FDD", second.GetFDDAddress(), first.GetFDDAddress());
    mismatch(L"Setmap", second.GetSetMapAddress(), first.GetSetMapAddress());
    CMTF_SetMapInfo info;
    if (map.GetEntry(second.GetDataSetNumber(), info)) {
        mismatch(L"FDD", info.fddAddress, first.GetFDDAddress());
    } else {
        status.Set(ARCH_MSG_BAD_TAPE_CATALOG, ARCH_KindLogic);
        iCMTF_Log('E', kSource, __LINE__,
                  L"The set map holds no entry for data set " + std::to_wstring(second.GetDataSetNumber()) + L".");
    }
    const uint32_t errors = CheckCatalogue(listener);
    if (errors > 0) {
        iCMTF_Log('E', kSource, __LINE__, L"Verify found " + std::to_wstring(errors) + L" errors in tape catalog (FDD).");
        status.Set(ARCH_MSG_BAD_TAPE_CATALOG, ARCH_KindLogic);
    }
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
