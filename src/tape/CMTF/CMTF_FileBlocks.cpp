#include "CMTF/CMTF_FileBlocks.h"

#include <algorithm>
#include <cwctype>

#include "ARCH/ARCH_Messages.h"
#include "CMTF/CMTF_Layout.h"
#include "FLSY/FLSY_BackupFactory.h"
#include "FLSY/FLSY_BackupRead.h"
#include "FLSY/FLSY_BackupWrite.h"
#include "FLSY/FLSY_FrontEndPath.h"
#include "LFIL/LFIL_FileUtils.h"
#include "SEQM/SEQM_StreamBuffer.h"
#include "private/iCMTF_Log.h"
#include "win32/Win32File.h"
#include "win32/Win32Process.h"
#include "win32/Win32Volume.h"

namespace {

const wchar_t kFile[] = L"CMTF_FileBlocks";
constexpr DWORD kStreamEnd = ERROR_HANDLE_EOF;

ARCH_ErrorCode Tape(DWORD status) { return ARCH_ErrorCode(status, ARCH_KindTape); }

// Folder names compare without their trailing NUL or separator.
std::wstring_view Trimmed(std::wstring_view name)
{
    while (!name.empty() && (name.back() == L'\0' || name.back() == L'\\')) {
        name.remove_suffix(1);
    }
    return name;
}

bool SameName(const std::wstring& expected, const std::wstring& read)
{
    const std::wstring_view a = Trimmed(expected);
    const std::wstring_view b = Trimmed(read);
    if (a.size() != b.size()) {
        return false;
    }
    if (a == b) {
        return true;  // as a rule: no letter to fold
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(a[i]) != std::towlower(b[i])) {
            return false;
        }
    }
    return true;
}

// The path that reaches a folder or volume on a virtual server now (through
// a front-end host or the server's mapped volumes); other paths as given.
std::wstring EquivalentPath(const std::wstring& path)
{
    RWWString equivalent;
    if (!LFIL_IsUNCPath(path.c_str()) || !FLSY_GetEquivalentPath(RWWString(path), equivalent)) {
        return path;
    }
    return equivalent.std();
}

CMTF_BlockString OsDataString(BYTE* headerSlot, std::vector<BYTE>* bytes)
{
    CMTF_BlockString s;
    s.slot = headerSlot;
    s.index = 100;
    s.kind = static_cast<int16_t>(bytes->size());
    s.bytes = bytes;
    return s;
}

uint32_t CorruptionOf(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? CMTF_DataStream::kLockConflict
                                                                               : CMTF_DataStream::kUnreadable;
}

bool EndsFileStreams(const ARCH_ErrorCode& result)
{
    switch (result.GetCode()) {
    case ARCH_MSG_SPARSE_BLOCK_MISSING:
    case ARCH_MSG_INVALID_STREAM_ID:
    case ARCH_MSG_INVALID_SPARSE_HEADER:
    case ARCH_MSG_STREAM_SEEK_FAILED:
    case ARCH_MSG_UNKNOWN_MTF_STREAM:
        return true;
    default:
        return result.IsTapeError();
    }
}

}  // namespace

// ---- VOLB ---------------------------------------------------------------------------------

CMTF_VolbBlock::CMTF_VolbBlock(DWORD logicalBlockSize, const std::wstring& deviceName, bool isUnc)
    : CMTF_FixedBlock("VOLB", logicalBlockSize, CMTF_Layout::Volb::End - kHeaderSize), m_isUnc(isUnc),
      m_deviceName(deviceName), m_osData(8, 0)
{
    CMTF_Put32(At(CMTF_Layout::Volb::Attributes), isUnc ? kUncVolume : kDriveVolume);
    AddStrings();
}

CMTF_VolbBlock::CMTF_VolbBlock(DWORD logicalBlockSize)
    : CMTF_FixedBlock("VOLB", logicalBlockSize, CMTF_Layout::Volb::End - kHeaderSize), m_osData(8, 0)
{
    AddStrings();
}

void CMTF_VolbBlock::AddStrings()
{
    m_strings.clear();
    AddString(CMTF_Layout::Volb::DeviceName, 0, &m_deviceName);
    AddString(CMTF_Layout::Volb::VolumeName, 1, &m_volumeName);
    AddString(CMTF_Layout::Volb::MachineName, 2, &m_machineName);
    m_strings.push_back(OsDataString(m_header + CMTF_Layout::Header::OsSpecificData, &m_osData));
    Layout();
}

void CMTF_VolbBlock::SetWriteDate(const CMTF_DateTime& date)
{
    std::copy_n(date.Bytes(), CMTF_Layout::kDateSize, At(CMTF_Layout::Volb::WriteDate));
}

DWORD CMTF_VolbBlock::FillFromVolume()
{
    std::wstring root = EquivalentPath(m_deviceName);
    if (root.empty() || root.back() != L'\\') {
        root += L'\\';
    }
    wchar_t label[262] = {};
    DWORD flags = 0;
    DWORD result = ERROR_SUCCESS;
    if (GetVolumeInformationW(root.c_str(), label, 262, nullptr, nullptr, &flags, nullptr, 0)) {
        CMTF_Put32(m_osData.data(), flags);
        m_volumeName = label;
    } else {
        result = GetLastError();
        iCMTF_LogStatus('W', kFile, __LINE__, L"Can't getVolume information.Path: '" + root + L"'.",
                        ARCH_ErrorCode(result, ARCH_KindDisk));
    }
    if (m_isUnc) {
        m_volumeName.clear();
    }
    wchar_t machine[16] = {};
    DWORD size = 16;
    if (GetComputerNameW(machine, &size)) {
        m_machineName = machine;
    } else {
        result = GetLastError();
        iCMTF_LogStatus('W', kFile, __LINE__, L"Can't get computer name. Path: '" + m_deviceName + L"'.",
                        ARCH_ErrorCode(result, ARCH_KindDisk));
    }
    Layout();
    return result;
}

// ---- DIRB and FILE in common --------------------------------------------------------------

CMTF_ObjectBlock::CMTF_ObjectBlock(const char* type, DWORD logicalBlockSize, DWORD fixedSize, DWORD osDataSize,
                                   const std::wstring& name, const std::wstring& diskPath, bool localTime,
                                   ARCH_ErrorInjector* injector)
    : CMTF_FixedBlock(type, logicalBlockSize, fixedSize), m_name(name), m_diskPath(diskPath),
      m_diskTarget(diskPath.empty() ? LFIL_NameAt() : LFIL_NameAt::OfPath(diskPath)), m_localTime(localTime),
      m_injector(injector), m_osData(osDataSize, 0)
{
}

void CMTF_ObjectBlock::SetDiskTarget(const LFIL_NameAt& target)
{
    m_diskTarget = target;
    m_diskPath = target.path;
}

int CMTF_ObjectBlock::Zone() const { return m_localTime ? CMTF_DateTime::CurrentZone() : 0; }

void CMTF_ObjectBlock::SetBackupDate(const CMTF_DateTime& date)
{
    std::copy_n(date.Bytes(), CMTF_Layout::kDateSize, At(CMTF_Layout::Object::BackupDate));
}

void CMTF_ObjectBlock::SetTimes(const FILETIME& modified, const FILETIME& created, const FILETIME& accessed)
{
    const FILETIME* const times[] = {&modified, &created, &accessed};
    const DWORD offsets[] = {CMTF_Layout::Object::ModificationDate, CMTF_Layout::Object::CreationDate,
                             CMTF_Layout::Object::AccessDate};
    CMTF_DateTime packed[3];
    CMTF_DateTime::FromFileTimes(times, packed, 3, m_localTime);
    for (size_t i = 0; i < 3; ++i) {
        std::copy_n(packed[i].Bytes(), CMTF_Layout::kDateSize, At(offsets[i]));
    }
}

void CMTF_ObjectBlock::SetModificationTime(const FILETIME& time)
{
    CMTF_DateTime packed;
    packed.FromFileTime(time, Zone());
    std::copy_n(packed.Bytes(), CMTF_Layout::kDateSize, At(CMTF_Layout::Object::ModificationDate));
}

FILETIME CMTF_ObjectBlock::Time(DWORD offset) const
{
    if (m_given && std::equal(m_givenPacked.Bytes(), m_givenPacked.Bytes() + CMTF_Layout::kDateSize, At(offset))) {
        return m_givenTime;
    }
    FILETIME time{};
    Times(&offset, &time, 1);
    return time;
}

void CMTF_ObjectBlock::GetCreationAndModificationTimes(FILETIME& created, FILETIME& modified) const
{
    const DWORD offsets[] = {CMTF_Layout::Object::CreationDate, CMTF_Layout::Object::ModificationDate};
    FILETIME times[2] = {};
    Times(offsets, times, 2);
    created = times[0];
    modified = times[1];
}

void CMTF_ObjectBlock::Times(const DWORD* offsets, FILETIME* times, size_t count) const
{
    CMTF_DateTime packed[3];
    for (size_t i = 0; i < count; ++i) {
        std::copy_n(At(offsets[i]), CMTF_Layout::kDateSize, packed[i].Bytes());
    }
    CMTF_DateTime::ToFileTimes(packed, times, count, m_localTime);
}

void CMTF_ObjectBlock::GiveTimesToWriter() const
{
    if (m_diskTarget.IsEmpty()) {
        return;  // a verify's writer sets no file's times
    }
    const DWORD offsets[] = {CMTF_Layout::Object::CreationDate, CMTF_Layout::Object::AccessDate,
                             CMTF_Layout::Object::ModificationDate};
    FILETIME times[3] = {};
    Times(offsets, times, 3);
    m_writer->SetFileTimes(times[0], times[1], times[2]);
    std::copy_n(At(CMTF_Layout::Object::ModificationDate), CMTF_Layout::kDateSize, m_givenPacked.Bytes());
    m_givenTime = times[2];
    m_given = true;
}

ARCH_ErrorCode CMTF_ObjectBlock::ReadAndCheckName(SEQM_StreamBuffer& stream)
{
    m_name.clear();
    ARCH_ErrorCode result = CMTF_FixedBlock::readData(stream);
    if (result.IsError()) {
        return result;
    }
    m_nameMismatch.Clear();
    if (!m_expectedName.empty() && !SameName(m_expectedName, m_name)) {
        iCMTF_Log('E', kFile, __LINE__,
                  std::wstring(L"Specified source file does NOT match file header record: ") + L" header: " + m_name +
                      L", source: " + m_expectedName);
        m_nameMismatch = ARCH_ErrorCode(ARCH_MSG_FILE_NAME_MISMATCH, ARCH_KindLogic);
    }
    return ARCH_ErrorCode();
}

void CMTF_ObjectBlock::UseReader(std::unique_ptr<FLSY_BackupRead> reader) { m_reader = std::move(reader); }

void CMTF_ObjectBlock::UseWriter(std::unique_ptr<FLSY_BackupWrite> writer) { m_writer = std::move(writer); }

bool CMTF_ObjectBlock::CreateReader()
{
    if (!m_reader) {
        m_reader = FLSY_BackupFactory::CreateReader(m_diskPath.c_str());
    }
    if (!m_reader) {
        iCMTF_Log('E', kFile, __LINE__, L"Got a NULL reader pointer.");
    }
    return m_reader != nullptr;
}

bool CMTF_ObjectBlock::CreateWriter()
{
    if (!m_writer) {
        m_writer = FLSY_BackupFactory::CreateWriter(m_diskPath.c_str());
    }
    if (!m_writer) {
        iCMTF_Log('E', kFile, __LINE__, L"Got a NULL writer pointer.");
    }
    return m_writer != nullptr;
}

ARCH_ErrorCode CMTF_ObjectBlock::KeepWriterResult()
{
    // The streams' own write errors were answered (and cleared) as they
    // came: what is left was Finish's.
    m_byteCount = m_writer->FinishAndGetBytes();
    m_crc = m_writer->GetCRC();
    return ARCH_ErrorCode(m_writer->GetLastError(), ARCH_KindDisk);
}

// ---- DIRB ---------------------------------------------------------------------------------

CMTF_DirbBlock::CMTF_DirbBlock(DWORD logicalBlockSize, const std::wstring& name, const std::wstring& diskPath,
                               bool localTime, ARCH_ErrorInjector* injector)
    : CMTF_ObjectBlock("DIRB", logicalBlockSize, CMTF_Layout::Dirb::End - kHeaderSize, 12, name, diskPath, localTime,
                       injector),
      m_security(CMTF_ID_NACL), m_folderInfo(CMTF_ID_ADAT, L":AFP_AfpInfo:$DATA")
{
    AddString(CMTF_Layout::Dirb::Name, 0, &m_name, CMTF_BlockString::kPath);
    m_strings.push_back(OsDataString(m_header + CMTF_Layout::Header::OsSpecificData, &m_osData));
    Layout();
}

int CMTF_DirbBlock::CountPathLevels(const std::wstring& path)
{
    size_t start = 0;
    if (path.rfind(L"\\\\", 0) == 0) {
        // \\server\share\ is the root.
        size_t server = path.find(L'\\', 2);
        size_t share = server == std::wstring::npos ? server : path.find(L'\\', server + 1);
        start = share == std::wstring::npos ? path.size() : share + 1;
    } else if (path.size() >= 2 && path[1] == L':') {
        start = path.size() > 2 && path[2] == L'\\' ? 3 : 2;
    } else if (!path.empty() && (path[0] == L'\\' || path[0] == L'/')) {
        start = 1;
    }
    int levels = 0;
    bool inComponent = false;
    for (size_t i = start; i < path.size(); ++i) {
        bool separator = path[i] == L'\\' || path[i] == L'/';
        if (!separator && !inComponent) {
            ++levels;
        }
        inComponent = !separator;
    }
    return levels;
}

ARCH_ErrorCode CMTF_DirbBlock::PrepareFromDisk(int& levels)
{
    levels = CountPathLevels(m_diskPath);
    const std::wstring path = EquivalentPath(m_diskPath);
    DWORD attributes = LFIL_GetAttributes(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        CMTF_Put32(m_osData.data(), attributes);
    }
    if (!CreateReader()) {
        return ARCH_ErrorCode(ARCH_MSG_NO_FILE_SYSTEM_ACCESS, ARCH_KindConfig);
    }
    m_reader->Open(path.c_str(), FLSY_BackupRead::kIncludeSecurity, true, m_injector);
    if (m_reader->IsError()) {
        return ARCH_ErrorCode(m_reader->GetLastError(), ARCH_KindDisk);
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    if (GetFileInformationByHandle(m_reader->GetHandle(), &info)) {
        SetTimes(info.ftLastWriteTime, info.ftCreationTime, info.ftLastAccessTime);
    }
    m_security.SetReader(m_reader.get());
    m_folderInfo.SetReader(m_reader.get());
    if (m_reader->ProcessSecurity()) {
        ARCH_ErrorCode security = m_security.ReadWholeStream();
        if (security.IsError()) {
            return security;
        }
    }
    return m_folderInfo.ReadWholeStream();
}

ARCH_ErrorCode CMTF_DirbBlock::writeData(SEQM_StreamBuffer& stream)
{
    ARCH_ErrorCode result = CMTF_FixedBlock::writeData(stream);
    CMTF_DataStream* streams[] = {&m_security, &m_folderInfo};
    for (CMTF_DataStream* data : streams) {
        if (result.IsError() || !data->HoldsWholeBody()) {
            continue;
        }
        DWORD status = stream.PadToResult(4);
        result = status != ERROR_SUCCESS ? Tape(status) : CMTF_WriteStream(stream, *data);
        m_carriesSecurity = m_carriesSecurity || data == &m_security;
    }
    return result;
}

ARCH_ErrorCode CMTF_DirbBlock::readData(SEQM_StreamBuffer& stream)
{
    ARCH_ErrorCode result = ReadAndCheckName(stream);
    if (result.IsError()) {
        return result;
    }
    result = m_nameMismatch;
    if (!CreateWriter()) {
        return ARCH_ErrorCode(ARCH_MSG_NO_FILE_SYSTEM_ACCESS, ARCH_KindConfig);
    }
    m_writer->Open(m_diskTarget, GetWin32Attributes(), true, m_diskPath.empty(), false, m_injector);
    if (m_writer->IsError()) {
        return ARCH_ErrorCode(m_writer->GetLastError(), ARCH_KindDisk);
    }
    GiveTimesToWriter();
    CMTF_DataStream data;
    data.SetWriter(m_writer.get());
    ARCH_ErrorCode tape;
    for (;;) {
        uint32_t index = 0;
        ARCH_ErrorCode peeked = CMTF_PeekBlockType(stream, &index);
        if (peeked.IsTapeError()) {
            tape = peeked;
            break;
        }
        if (index == CMTF_ID_SPAD) {
            break;
        }
        if (index != CMTF_ID_NACL && index != CMTF_ID_ADAT) {
            if (!result.IsError()) {
                result = ARCH_ErrorCode(ARCH_MSG_UNRECOGNIZED_BLOCK, ARCH_KindLogic);
            }
            break;
        }
        m_carriesSecurity = m_carriesSecurity || index == CMTF_ID_NACL;
        data.Reset(0);
        ARCH_ErrorCode restored = CMTF_ReadStream(stream, data);
        if (restored.IsTapeError()) {
            tape = restored;
            break;
        }
        // After a full disk the stream stops writing and the rest is read.
        if (restored.IsError() && !result.IsError()) {
            result = restored;
        }
        if (restored.IsLogicError()) {
            break;
        }
    }
    const ARCH_ErrorCode finished = KeepWriterResult();
    if (!result.IsError()) {
        result = finished;
    }
    return tape.IsError() ? tape : result;
}

// ---- FILE ---------------------------------------------------------------------------------

CMTF_FileBlock::CMTF_FileBlock(DWORD logicalBlockSize, const std::wstring& name, const std::wstring& diskPath,
                               bool localTime, ARCH_ErrorInjector* injector)
    : CMTF_ObjectBlock("FILE", logicalBlockSize, CMTF_Layout::File::End - kHeaderSize, 24, name, diskPath, localTime,
                       injector)
{
    m_strings.reserve(2);  // one allocation, not two, per block read or written
    AddString(CMTF_Layout::File::Name, 0, &m_name);
    m_strings.push_back(OsDataString(m_header + CMTF_Layout::Header::OsSpecificData, &m_osData));
    Layout();
}

uint32_t CMTF_FileBlock::FileAttributesOf(DWORD win32)
{
    return ((win32 & FILE_ATTRIBUTE_READONLY) != 0 ? kReadOnly : 0) |
           ((win32 & FILE_ATTRIBUTE_HIDDEN) != 0 ? kHidden : 0) |
           ((win32 & FILE_ATTRIBUTE_SYSTEM) != 0 ? kSystem : 0) |
           ((win32 & FILE_ATTRIBUTE_ARCHIVE) != 0 ? kArchive : 0);
}

DWORD CMTF_FileBlock::Win32AttributesOf(uint32_t attributes)
{
    return ((attributes & kReadOnly) != 0 ? FILE_ATTRIBUTE_READONLY : 0) |
           ((attributes & kHidden) != 0 ? FILE_ATTRIBUTE_HIDDEN : 0) |
           ((attributes & kSystem) != 0 ? FILE_ATTRIBUTE_SYSTEM : 0) |
           ((attributes & kArchive) != 0 ? FILE_ATTRIBUTE_ARCHIVE : 0);
}

ARCH_ErrorCode CMTF_FileBlock::PrepareFromDisk(DWORD securityOption, uint64_t& size)
{
    size = 0;
    if (!CreateReader()) {
        return ARCH_ErrorCode(ARCH_MSG_NO_FILE_SYSTEM_ACCESS, ARCH_KindConfig);
    }
    m_reader->Open(m_diskPath.c_str(), securityOption, true, m_injector);
    if (m_reader->IsError()) {
        return ARCH_ErrorCode(m_reader->GetLastError(), ARCH_KindDisk);
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(m_reader->GetHandle(), &info)) {
        return ARCH_ErrorCode(GetLastError(), ARCH_KindDisk);
    }
    SetTimes(info.ftLastWriteTime, info.ftCreationTime, info.ftLastAccessTime);
    size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    SetDisplayableSize(size);
    // The attributes of the name, as a look-up by path gives them: those of
    // the open file, unless the name is a link (then the link's own).
    DWORD attributes = PlatformOpenedThroughLink(m_reader->GetHandle()) ? LFIL_GetAttributes(m_diskPath.c_str())
                                                                        : info.dwFileAttributes;
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        CMTF_Put32(At(CMTF_Layout::Object::Attributes), FileAttributesOf(attributes));
        CMTF_Put32(m_osData.data(), attributes);
    }
    return ARCH_ErrorCode();
}

void CMTF_FileBlock::GetCorruption(bool& corrupt, uint16_t& streamNumber, uint64_t& offset,
                                   uint32_t& attributes) const
{
    corrupt = m_corrupt;
    streamNumber = m_corruptStream;
    offset = m_corruptOffset;
    attributes = m_corruptAttributes;
}

void CMTF_FileBlock::MarkCorrupt(uint16_t streamNumber, uint64_t offset, uint32_t attributes)
{
    if (m_corrupt) {
        return;
    }
    m_corrupt = true;
    m_corruptStream = streamNumber;
    m_corruptOffset = offset;
    m_corruptAttributes = attributes;
}

ARCH_ErrorCode CMTF_FileBlock::writeData(SEQM_StreamBuffer& stream)
{
    ARCH_ErrorCode result = CMTF_FixedBlock::writeData(stream);
    if (result.IsError()) {
        return result;
    }
    DWORD status = stream.PadToResult(4);
    if (status != ERROR_SUCCESS) {
        return Tape(status);
    }
    m_corrupt = false;
    m_corruptStream = 0;
    m_corruptOffset = 0;
    m_corruptAttributes = 0;
    if (!m_reader) {
        return result;
    }
    m_data.SetReader(m_reader.get());
    uint16_t number = 0;
    while (m_reader->IsMoreData()) {
        m_data.Reset(0);
        ++number;
        ARCH_ErrorCode bound = m_data.BindNextBackupStream();
        if (bound.GetCode() == kStreamEnd) {
            break;
        }
        if (bound.IsError()) {
            iCMTF_LogStatus('E', kFile, __LINE__,
                            L"Stream " + std::to_wstring(m_data.GetId()) + L" (" + std::to_wstring(number) +
                                L") in file " + m_diskPath + L" skipped.",
                            bound);
            if (!result.IsError()) {
                result = ARCH_ErrorCode(bound.GetCode(), ARCH_KindDisk);
            }
            MarkCorrupt(number, 0, CorruptionOf(bound.GetCode()));
            break;
        }
        status = stream.PadToResult(4);
        ARCH_ErrorCode written = status != ERROR_SUCCESS ? Tape(status) : CMTF_WriteStream(stream, m_data);
        m_carriesSecurity = m_carriesSecurity || m_data.GetId() == CMTF_IdValue(CMTF_ID_NACL);
        if (written.IsError() && !result.IsError()) {
            result = written;
        }
        bool corrupt = false;
        uint64_t offset = 0;
        uint32_t attributes = 0;
        m_data.GetCorruption(corrupt, offset, attributes);
        if (corrupt) {
            MarkCorrupt(number, offset, attributes);
        }
        if (EndsFileStreams(written)) {
            break;
        }
    }
    m_byteCount = m_reader->GetBytesRead();
    m_crc = m_reader->GetCRC();
    return result;
}

ARCH_ErrorCode CMTF_FileBlock::readData(SEQM_StreamBuffer& stream)
{
    ARCH_ErrorCode result = ReadAndCheckName(stream);
    if (result.IsError()) {
        return result;
    }
    DWORD status = stream.SkipPadToResult(4);
    if (status != ERROR_SUCCESS) {
        return Tape(status);
    }
    ARCH_ErrorCode remembered = m_nameMismatch;
    if (!CreateWriter()) {
        return ARCH_ErrorCode(ARCH_MSG_NO_FILE_SYSTEM_ACCESS, ARCH_KindConfig);
    }
    m_writer->Open(m_diskTarget, Win32AttributesOf(GetFileAttributes()), true, true, true, m_injector);
    if (m_writer->IsError()) {
        return ARCH_ErrorCode(m_writer->GetLastError(), ARCH_KindDisk);
    }
    GiveTimesToWriter();
    m_data.SetWriter(m_writer.get());
    ARCH_ErrorCode tape;
    int corruptStreams = 0;
    for (bool more = true; more;) {
        uint32_t index = 0;
        ARCH_ErrorCode peeked = CMTF_PeekBlockType(stream, &index);
        if (peeked.IsTapeError()) {
            tape = peeked;
            break;
        }
        switch (index) {
        case CMTF_ID_VOLB:
        case CMTF_ID_DIRB:
        case CMTF_ID_FILE:
        case CMTF_ID_ESPB:
            more = false;
            break;
        case CMTF_ID_CFIL: {
            CMTF_CorruptBlock cfil(GetLogicalBlockSize());
            ARCH_ErrorCode read = CMTF_ReadBlock(stream, cfil);
            if (read.IsError()) {
                tape = read;
                more = false;
            }
            corruptStreams = std::max(corruptStreams, 1);
            break;
        }
        case CMTF_ID_SPAD: {
            if (corruptStreams == 0) {
                more = false;
                break;
            }
            CMTF_SPADStream pad(static_cast<int32_t>(GetLogicalBlockSize()), CMTF_ID_SPAD);
            ARCH_ErrorCode read = CMTF_ReadStream(stream, pad);
            if (read.IsError()) {
                tape = read;
                more = false;
            }
            break;
        }
        case CMTF_ID_CRPT: {
            iCMTF_Log('W', kFile, __LINE__,
                      L"Corrupt stream restoring file " + m_name + L". Stream type: " +
                          std::to_wstring(m_data.GetId()) + L", name: " + m_data.GetName());
            ++corruptStreams;
            CMTF_CorruptStream crpt;
            ARCH_ErrorCode read = CMTF_ReadStream(stream, crpt);
            if (read.IsError()) {
                tape = read;
                more = false;
            }
            break;
        }
        case CMTF_ID_NACL:
        case CMTF_ID_STAN:
        case CMTF_ID_ADAT:
        case CMTF_ID_NTEA:
        case CMTF_ID_NTPR:
        case CMTF_ID_NTOI:
        case CMTF_ID_NTRP: {
            m_carriesSecurity = m_carriesSecurity || index == CMTF_ID_NACL;
            m_data.Reset(0);
            ARCH_ErrorCode read = CMTF_ReadStream(stream, m_data);
            if (read.IsTapeError()) {
                tape = read;
                more = false;
            } else if (read.IsError()) {
                if (!remembered.IsError()) {
                    remembered = read;
                }
                // A full disk stops the writing, not the reading: the rest
                // of the file is read so that the next block is found.
                more = !read.IsLogicError();
            }
            break;
        }
        default:
            if (!remembered.IsError()) {
                remembered = ARCH_ErrorCode(ARCH_MSG_TAPE_FORMAT_INVALID, ARCH_KindLogic);
            }
            more = false;
            break;
        }
    }
    const ARCH_ErrorCode finished = KeepWriterResult();
    if (tape.IsError()) {
        return tape;
    }
    if (remembered.IsError()) {
        return remembered;
    }
    if (finished.IsError()) {
        return finished;
    }
    return corruptStreams > 0 ? ARCH_ErrorCode(ARCH_MSG_CORRUPT_RESTORED_FILE, ARCH_KindLogic) : ARCH_ErrorCode();
}
