#include "CMTF/CMTF_Catalog.h"

#include <algorithm>
#include <cstring>

#include "ARCH/ARCH_Messages.h"
#include "CMTF/CMTF_Layout.h"
#include "CMTF/CMTF_Util.h"
#include "SEQM/SEQM_StreamBuffer.h"
#include "private/iCMTF_Log.h"
#include "win32/Win32CodePage.h"

namespace {

const wchar_t kFile[] = L"CMTF_Catalog";
constexpr DWORD kVolumeFixed = CMTF_Layout::FddVolb::End - CMTF_Layout::FddEntry::End;
constexpr DWORD kObjectFixed = CMTF_Layout::FddFile::End - CMTF_Layout::FddEntry::End;
constexpr BYTE kOsId = 14;
constexpr BYTE kOsVersion = 2;

const char* TypeText(CMTF_FDDEntry::Type type)
{
    switch (type) {
    case CMTF_FDDEntry::kVolume:
        return "VOLB";
    case CMTF_FDDEntry::kDirectory:
        return "DIRB";
    case CMTF_FDDEntry::kFile:
        return "FILE";
    default:
        return "FEND";
    }
}

ARCH_ErrorCode BadCatalogue() { return ARCH_ErrorCode(ARCH_MSG_BAD_TAPE_CATALOG, ARCH_KindLogic); }

std::u16string Units(const std::wstring& text) { return PlatformWideToUtf16(text); }

// Lays strings out contiguously from first on, in the order given; an empty
// one gets (0, 0). Returns the offset behind the last.
DWORD LayoutStrings(BYTE* base, const std::vector<DWORD>& slots, const std::vector<std::wstring>& texts, DWORD first)
{
    DWORD offset = first;
    for (size_t i = 0; i < slots.size(); ++i) {
        const auto size = static_cast<uint16_t>(Units(texts[i]).size() * 2);
        CMTF_Put16(base + slots[i] + CMTF_Layout::Address::Size, size);
        CMTF_Put16(base + slots[i] + CMTF_Layout::Address::Offset, size == 0 ? 0 : static_cast<uint16_t>(offset));
        offset += size;
    }
    return offset;
}

DWORD WriteStrings(SEQM_StreamBuffer& stream, const std::vector<std::wstring>& texts)
{
    for (const std::wstring& text : texts) {
        const std::u16string units = Units(text);
        if (units.empty()) {
            continue;
        }
        DWORD status = stream.Write(units.data(), static_cast<DWORD>(units.size() * 2));
        if (status != ERROR_SUCCESS) {
            return status;
        }
    }
    return ERROR_SUCCESS;
}

// The string a TAPE_ADDRESS names within an entry of `size` bytes whose
// bytes after its first `fixedEnd` are at `strings`; false when it lies
// outside the entry or in its fixed part.
bool StringAt(const BYTE* slot, DWORD fixedEnd, DWORD size, const BYTE* strings, std::wstring& text)
{
    const uint16_t length = CMTF_Get16(slot + CMTF_Layout::Address::Size);
    const uint16_t offset = CMTF_Get16(slot + CMTF_Layout::Address::Offset);
    text.clear();
    if (length == 0) {
        return true;
    }
    if (offset < fixedEnd || uint32_t(offset) + length > size || length % 2 != 0) {
        return false;
    }
    PlatformAssignUtf16LE(text, strings + (offset - fixedEnd), length / 2);
    return true;
}

// The folder part of a disk path (the text before its last separator).
std::wstring ParentOf(const std::wstring& path)
{
    const size_t last = path.find_last_of(L"\\/");
    return last == std::wstring::npos ? std::wstring() : path.substr(0, last);
}

}  // namespace

// ---- entries --------------------------------------------------------------------------------

CMTF_FDDEntry::CMTF_FDDEntry(Type type, DWORD fixedSize)
    : m_type(type), m_fixedSize(fixedSize), m_bytes(kHeaderSize + fixedSize, 0)
{
    std::memcpy(At(CMTF_Layout::FddEntry::Type), TypeText(type), 4);
    CMTF_Put16(At(CMTF_Layout::FddEntry::Format), 1);
    At(CMTF_Layout::FddEntry::OsId)[0] = kOsId;
    At(CMTF_Layout::FddEntry::OsVersion)[0] = kOsVersion;
    At(CMTF_Layout::FddEntry::StringType)[0] = type == kEnd ? 0 : 2;
    m_size = kHeaderSize + fixedSize;
}

CMTF_FDDEntry::~CMTF_FDDEntry() = default;

uint32_t CMTF_FDDEntry::GetAttributes() const
{
    if (m_type == kVolume) {
        return CMTF_Get32(m_bytes.data() + CMTF_Layout::FddVolb::Attributes);
    }
    return m_type == kEnd ? 0 : CMTF_Get32(m_bytes.data() + CMTF_Layout::FddFile::Attributes);
}

void CMTF_FDDEntry::SetAttributes(uint32_t attributes)
{
    if (m_type != kEnd) {
        CMTF_Put32(At(m_type == kVolume ? CMTF_Layout::FddVolb::Attributes : CMTF_Layout::FddFile::Attributes),
                   attributes);
    }
}

void CMTF_FDDEntry::AddString(DWORD slot, std::wstring text)
{
    m_slots.push_back(slot);
    m_texts.push_back(std::move(text));
}

void CMTF_FDDEntry::Layout()
{
    m_size = LayoutStrings(m_bytes.data(), m_slots, m_texts, kHeaderSize + m_fixedSize);
    CMTF_Put16(At(CMTF_Layout::FddEntry::Length), static_cast<uint16_t>(m_size));
}

DWORD CMTF_FDDEntry::write(SEQM_StreamBuffer& stream)
{
    Layout();
    DWORD status = stream.Write(m_bytes.data(), static_cast<DWORD>(m_bytes.size()));
    return status != ERROR_SUCCESS ? status : WriteStrings(stream, m_texts);
}

ARCH_ErrorCode CMTF_FDDEntry::read(SEQM_StreamBuffer& stream)
{
    std::vector<BYTE> rest;
    return ReadWith(stream, rest);
}

ARCH_ErrorCode CMTF_FDDEntry::ReadWith(SEQM_StreamBuffer& stream, std::vector<BYTE>& rest)
{
    DWORD status = stream.Read(m_bytes.data(), kHeaderSize);
    if (status != ERROR_SUCCESS) {
        return ARCH_ErrorCode(status, ARCH_KindTape);
    }
    const DWORD length = CMTF_Get16(m_bytes.data() + CMTF_Layout::FddEntry::Length);
    if (length < kHeaderSize + m_fixedSize) {
        return BadCatalogue();
    }
    rest.resize(length - kHeaderSize);
    status = stream.Read(rest.data(), static_cast<DWORD>(rest.size()));
    if (status != ERROR_SUCCESS) {
        return ARCH_ErrorCode(status, ARCH_KindTape);
    }
    std::copy_n(rest.begin(), m_fixedSize, m_bytes.begin() + kHeaderSize);
    m_size = length;
    return ParseStrings(rest.data() + m_fixedSize);
}

ARCH_ErrorCode CMTF_FDDEntry::ParseStrings(const BYTE* strings)
{
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (!StringAt(m_bytes.data() + m_slots[i], kHeaderSize + m_fixedSize, m_size, strings, m_texts[i])) {
            return BadCatalogue();
        }
    }
    return ARCH_ErrorCode();
}

CMTF_FDDVolb::CMTF_FDDVolb() : CMTF_FDDEntry(kVolume, kVolumeFixed)
{
    AddString(CMTF_Layout::FddVolb::DeviceName, L"");
    AddString(CMTF_Layout::FddVolb::VolumeName, L"");
    AddString(CMTF_Layout::FddVolb::MachineName, L"");
    Layout();
}

CMTF_FDDVolb::CMTF_FDDVolb(const std::wstring& device, const std::wstring& volume, const std::wstring& machine,
                           uint64_t address, uint32_t attributes, const CMTF_DateTime& date)
    : CMTF_FDDEntry(kVolume, kVolumeFixed)
{
    CMTF_Put64(At(CMTF_Layout::FddEntry::FormatLogicalAddress), address);
    CMTF_Put32(At(CMTF_Layout::FddVolb::Attributes), attributes);
    std::copy_n(date.Bytes(), CMTF_Layout::kDateSize, At(CMTF_Layout::FddVolb::WriteDate));
    AddString(CMTF_Layout::FddVolb::DeviceName, device);
    AddString(CMTF_Layout::FddVolb::VolumeName, volume);
    AddString(CMTF_Layout::FddVolb::MachineName, machine);
    Layout();
}

std::unique_ptr<CMTF_FDDVolb> CMTF_FDDVolb::Clone() const
{
    auto copy = std::make_unique<CMTF_FDDVolb>();
    copy->m_bytes = m_bytes;
    copy->m_texts = m_texts;
    copy->m_size = m_size;
    return copy;
}

CMTF_FDDFile::CMTF_FDDFile(Type type, const std::wstring& name, uint64_t address, uint32_t attributes, uint64_t size,
                           const BYTE* dates)
    : CMTF_FDDEntry(type, kObjectFixed)
{
    CMTF_Put64(At(CMTF_Layout::FddEntry::FormatLogicalAddress), address);
    CMTF_Put64(At(CMTF_Layout::FddEntry::DisplayableSize), type == kFile ? size : 0);
    std::copy_n(dates, 4 * CMTF_Layout::kDateSize, At(CMTF_Layout::FddFile::Dates));
    CMTF_Put32(At(CMTF_Layout::FddFile::Attributes), attributes);
    AddString(CMTF_Layout::FddFile::Name, name);
    Layout();
}

CMTF_FDDFile::CMTF_FDDFile(Type type) : CMTF_FDDEntry(type, kObjectFixed)
{
    AddString(CMTF_Layout::FddFile::Name, L"");
    Layout();
}

CMTF_FDDDirb::CMTF_FDDDirb(const std::wstring& name, uint64_t address, uint32_t attributes, int levels,
                           const std::wstring& diskPath, const BYTE* dates)
    : CMTF_FDDFile(kDirectory, name, address, attributes, 0, dates), m_levels(levels), m_parent(ParentOf(diskPath))
{
}

CMTF_FDDDirb::CMTF_FDDDirb() : CMTF_FDDFile(kDirectory) {}

CMTF_FDDFend::CMTF_FDDFend(DWORD blockSize) : CMTF_FDDEntry(kEnd, 0), m_blockSize(blockSize) {}

DWORD CMTF_FDDFend::write(SEQM_StreamBuffer& stream)
{
    // Its extent: the header, then the zeros up to the block boundary.
    const DWORD before = stream.BytesToMultiple(m_blockSize);
    const DWORD extent = before >= kHeaderSize ? before : before + m_blockSize;
    CMTF_Put16(At(CMTF_Layout::FddEntry::Length), static_cast<uint16_t>(std::min<DWORD>(extent, 0xFFFF)));
    DWORD status = stream.Write(m_bytes.data(), kHeaderSize);
    return status != ERROR_SUCCESS ? status : stream.PadToResult(m_blockSize);
}

ARCH_ErrorCode CMTF_FDDFend::read(SEQM_StreamBuffer& stream)
{
    DWORD status = stream.Read(m_bytes.data(), kHeaderSize);
    if (status == ERROR_SUCCESS) {
        status = stream.SkipPadToResult(m_blockSize);
    }
    return ARCH_ErrorCode(status, ARCH_KindTape);
}

// ---- file/directory detail ------------------------------------------------------------------

CMTF_FDDStream::CMTF_FDDStream(DWORD blockSize) : CMTF_Stream("TFDD"), m_blockSize(blockSize), m_end(blockSize) {}

CMTF_FDDStream::~CMTF_FDDStream() = default;

void CMTF_FDDStream::Reset()
{
    m_entries.clear();
    m_read.clear();
    m_names.clear();
    m_offsets.clear();
    m_lastVolume = -1;
    m_directoryOffset = 0;
    m_length = 0;
    m_cursor = 0;
}

void CMTF_FDDStream::SetBlockSize(DWORD blockSize)
{
    m_blockSize = blockSize == 0 ? 1024 : blockSize;
    m_end.SetBlockSize(m_blockSize);
}

void CMTF_FDDStream::Append(std::unique_ptr<CMTF_FDDEntry> entry)
{
    m_offsets.push_back(m_length);
    m_length += entry->size();
    m_entries.push_back(std::move(entry));
}

const CMTF_FDDVolb& CMTF_FDDStream::AddVolume(const std::wstring& device, const std::wstring& volume,
                                              const std::wstring& machine, uint64_t address, uint32_t attributes,
                                              const CMTF_DateTime& date)
{
    if (m_lastVolume >= 0) {
        m_entries[static_cast<size_t>(m_lastVolume)]->SetLink(m_length);
    }
    m_lastVolume = static_cast<int>(m_entries.size());
    auto entry = std::make_unique<CMTF_FDDVolb>(device, volume, machine, address, attributes, date);
    const CMTF_FDDVolb& added = *entry;
    Append(std::move(entry));
    return added;
}

void CMTF_FDDStream::AddDirectory(const std::wstring& name, uint64_t address, uint32_t attributes, int levels,
                                  const std::wstring& diskPath, const BYTE* dates)
{
    auto entry = std::make_unique<CMTF_FDDDirb>(name, address, attributes, levels, diskPath, dates);
    m_directoryOffset = m_length;
    // The previous sibling (the latest folder of the same parent and depth)
    // leads to this one, so that siblings form one chain.
    for (size_t i = m_entries.size(); i-- > 0;) {
        const auto* folder = dynamic_cast<const CMTF_FDDDirb*>(m_entries[i].get());
        if (folder != nullptr && folder->GetLevels() == levels && folder->GetParent() == entry->GetParent()) {
            m_entries[i]->SetLink(m_length);
            break;
        }
    }
    Append(std::move(entry));
}

void CMTF_FDDStream::AddFile(const std::wstring& name, uint64_t address, uint32_t attributes, uint64_t size,
                             const BYTE* dates)
{
    auto entry = std::make_unique<CMTF_FDDFile>(CMTF_FDDEntry::kFile, name, address, attributes, size, dates);
    entry->SetLink(m_directoryOffset);
    Append(std::move(entry));
}

bool CMTF_FDDStream::NextEntry(CMTF_FDDItem& item)
{
    while (m_cursor < m_entries.size()) {
        const CMTF_FDDEntry& entry = *m_entries[m_cursor++];
        if (entry.GetType() == CMTF_FDDEntry::kEnd) {
            continue;
        }
        item.type = entry.GetType();
        item.name = entry.GetName();
        item.address = entry.GetFormatLogicalAddress();
        item.attributes = entry.GetAttributes();
        item.size = entry.GetDisplayableSize();
        return true;
    }
    if (m_cursor - m_entries.size() >= m_read.size()) {
        return false;
    }
    const ReadEntry& entry = m_read[m_cursor++ - m_entries.size()];
    item.type = entry.type;
    item.name.assign(m_names, entry.nameStart, entry.nameLength);
    item.address = entry.address;
    item.attributes = entry.attributes;
    item.size = entry.size;
    return true;
}

void CMTF_FDDStream::Keep(const CMTF_FDDEntry& entry)
{
    const std::wstring& name = entry.GetName();
    m_read.push_back(ReadEntry{entry.GetType(), entry.GetAttributes(), m_names.size(), name.size(),
                               entry.GetFormatLogicalAddress(), entry.GetDisplayableSize()});
    m_names += name;
}

void CMTF_FDDStream::PrepareWrite(SEQM_StreamBuffer& stream)
{
    m_headerStart = (m_blockSize - stream.BytesToMultiple(m_blockSize)) % m_blockSize;
}

int64_t CMTF_FDDStream::bodyLength()
{
    // Entries, then the FEND header and its zeros up to the block boundary.
    const uint64_t bodyStart = uint64_t(m_headerStart) + kHeaderSize;
    const uint64_t fendStart = bodyStart + m_length;
    const uint64_t end = (fendStart + CMTF_FDDEntry::kHeaderSize + m_blockSize - 1) / m_blockSize * m_blockSize;
    return static_cast<int64_t>(end - bodyStart);
}

ARCH_ErrorCode CMTF_FDDStream::writeBody(SEQM_StreamBuffer& stream)
{
    for (const auto& entry : m_entries) {
        DWORD status = entry->write(stream);
        if (status != ERROR_SUCCESS) {
            ARCH_ErrorCode result(status, ARCH_KindTape);
            iCMTF_LogStatus('E', kFile, __LINE__, L"Cannot get FDD stream bytes.", result);
            return result;
        }
    }
    ARCH_ErrorCode result(m_end.write(stream), ARCH_KindTape);
    if (result.IsError()) {
        iCMTF_LogStatus('E', kFile, __LINE__, L"Cannot get FDD_END stream bytes.", result);
    }
    return result;
}

ARCH_ErrorCode CMTF_FDDStream::readBody(SEQM_StreamBuffer& stream)
{
    Reset();
    // One entry of each kind reads every entry of that kind in turn.
    CMTF_FDDVolb volume;
    CMTF_FDDFile folder(CMTF_FDDEntry::kDirectory);
    CMTF_FDDFile file(CMTF_FDDEntry::kFile);
    std::vector<BYTE> rest;
    for (;;) {
        // An entry's length and type (its bytes before the format field)
        // tell which entry reads it.
        BYTE start[CMTF_Layout::FddEntry::Format] = {};
        DWORD status = stream.Peek(start, sizeof(start));
        if (status != ERROR_SUCCESS) {
            ARCH_ErrorCode result(status, ARCH_KindTape);
            iCMTF_LogStatus('E', kFile, __LINE__, L"Cannot process FDD stream bytes.", result);
            return result;
        }
        const BYTE* type = start + CMTF_Layout::FddEntry::Type;
        if (std::memcmp(type, "FEND", 4) == 0) {
            return m_end.read(stream);
        }
        CMTF_FDDEntry* entry = nullptr;
        if (std::memcmp(type, "FILE", 4) == 0) {
            entry = &file;
        } else if (std::memcmp(type, "DIRB", 4) == 0) {
            entry = &folder;
        } else if (std::memcmp(type, "VOLB", 4) == 0) {
            entry = &volume;
        }
        ARCH_ErrorCode result = entry != nullptr ? entry->ReadWith(stream, rest) : BadCatalogue();
        if (result.IsError()) {
            iCMTF_LogStatus('E', kFile, __LINE__, L"Cannot process FDD stream bytes.", result);
            return result;
        }
        Keep(*entry);
    }
}

// ---- set map --------------------------------------------------------------------------------

CMTF_SetMapEntry::CMTF_SetMapEntry() : m_volume(std::make_unique<CMTF_FDDVolb>())
{
    CMTF_Put16(m_fixed + CMTF_Layout::SetMapEntry::Format, 1);
    CMTF_Put32(m_fixed + CMTF_Layout::SetMapEntry::BlockAttributes, 0x10000);
    CMTF_Put16(m_fixed + CMTF_Layout::SetMapEntry::Sequence, 1);
    CMTF_Put16(m_fixed + CMTF_Layout::SetMapEntry::VolumeCount, 1);
    m_fixed[CMTF_Layout::SetMapEntry::OsId] = kOsId;
    m_fixed[CMTF_Layout::SetMapEntry::OsVersion] = kOsVersion;
    m_fixed[CMTF_Layout::SetMapEntry::StringType] = 2;
    m_fixed[CMTF_Layout::SetMapEntry::CatalogVersion] = 2;
    Layout();
}

CMTF_SetMapEntry::CMTF_SetMapEntry(uint64_t setAddress, uint16_t dataSetNumber, int8_t timeZone,
                                   const CMTF_DateTime& date, const std::wstring& name,
                                   const std::wstring& description, const std::wstring& password,
                                   const std::wstring& userName)
    : CMTF_SetMapEntry()
{
    CMTF_Put64(m_fixed + CMTF_Layout::SetMapEntry::SetAddress, setAddress);
    CMTF_Put16(m_fixed + CMTF_Layout::SetMapEntry::DataSetNumber, dataSetNumber);
    std::copy_n(date.Bytes(), CMTF_Layout::kDateSize, m_fixed + CMTF_Layout::SetMapEntry::WriteDate);
    m_fixed[CMTF_Layout::SetMapEntry::TimeZone] = static_cast<BYTE>(timeZone);
    m_texts[0] = name;
    m_texts[1] = password;
    m_texts[2] = description;
    m_texts[3] = userName;
    Layout();
}

void CMTF_SetMapEntry::Layout()
{
    static const std::vector<DWORD> kSlots = {CMTF_Layout::SetMapEntry::Name, CMTF_Layout::SetMapEntry::Password,
                                              CMTF_Layout::SetMapEntry::Description,
                                              CMTF_Layout::SetMapEntry::UserName};
    m_size = LayoutStrings(m_fixed, kSlots, std::vector<std::wstring>(m_texts, m_texts + 4), kFixedSize);
    CMTF_Put16(m_fixed + CMTF_Layout::SetMapEntry::Length, static_cast<uint16_t>(m_size));
}

DWORD CMTF_SetMapEntry::write(SEQM_StreamBuffer& stream)
{
    Layout();
    DWORD status = stream.Write(m_fixed, kFixedSize);
    if (status == ERROR_SUCCESS) {
        status = WriteStrings(stream, std::vector<std::wstring>(m_texts, m_texts + 4));
    }
    return status != ERROR_SUCCESS ? status : m_volume->write(stream);
}

ARCH_ErrorCode CMTF_SetMapEntry::read(SEQM_StreamBuffer& stream)
{
    DWORD status = stream.Read(m_fixed, kFixedSize);
    if (status != ERROR_SUCCESS) {
        return ARCH_ErrorCode(status, ARCH_KindTape);
    }
    const DWORD length = CMTF_Get16(m_fixed + CMTF_Layout::SetMapEntry::Length);
    if (length < kFixedSize) {
        return BadCatalogue();
    }
    std::vector<BYTE> strings(length - kFixedSize);
    status = stream.Read(strings.data(), static_cast<DWORD>(strings.size()));
    if (status != ERROR_SUCCESS) {
        return ARCH_ErrorCode(status, ARCH_KindTape);
    }
    const DWORD slots[4] = {CMTF_Layout::SetMapEntry::Name, CMTF_Layout::SetMapEntry::Password,
                            CMTF_Layout::SetMapEntry::Description, CMTF_Layout::SetMapEntry::UserName};
    for (int i = 0; i < 4; ++i) {
        if (!StringAt(m_fixed + slots[i], kFixedSize, length, strings.data(), m_texts[i])) {
            return BadCatalogue();
        }
    }
    m_size = length;
    return m_volume->read(stream);
}

void CMTF_SetMapEntry::Fill(CMTF_SetMapInfo& info) const
{
    info.setAddress = CMTF_Get64(m_fixed + CMTF_Layout::SetMapEntry::SetAddress);
    info.fddAddress = CMTF_Get64(m_fixed + CMTF_Layout::SetMapEntry::FddAddress);
    info.setAttributes = CMTF_Get32(m_fixed + CMTF_Layout::SetMapEntry::SetAttributes);
    info.dataSetNumber = CMTF_Get16(m_fixed + CMTF_Layout::SetMapEntry::DataSetNumber);
    info.directories = CMTF_Get32(m_fixed + CMTF_Layout::SetMapEntry::Directories);
    info.files = CMTF_Get32(m_fixed + CMTF_Layout::SetMapEntry::Files);
    info.corruptFiles = CMTF_Get32(m_fixed + CMTF_Layout::SetMapEntry::CorruptFiles);
    info.name = m_texts[0];
    info.password = m_texts[1];
    info.description = m_texts[2];
    info.userName = m_texts[3];
    info.timeZone = static_cast<int8_t>(m_fixed[CMTF_Layout::SetMapEntry::TimeZone]);
}

CMTF_SetMapStream::CMTF_SetMapStream() : CMTF_Stream("TSMP") {}

CMTF_SetMapStream::~CMTF_SetMapStream() = default;

void CMTF_SetMapStream::Reset()
{
    m_entries.clear();
    m_familyId = 0;
}

uint32_t CMTF_SetMapStream::AddEntry(uint64_t setAddress, uint16_t dataSetNumber, int8_t timeZone,
                                     const CMTF_DateTime& date, const std::wstring& name,
                                     const std::wstring& description, const std::wstring& password,
                                     const std::wstring& userName)
{
    m_entries.push_back(std::make_unique<CMTF_SetMapEntry>(setAddress, dataSetNumber, timeZone, date, name,
                                                           description, password, userName));
    return 0;
}

CMTF_SetMapEntry* CMTF_SetMapStream::Current() { return m_entries.empty() ? nullptr : m_entries.back().get(); }

#define CMTF_ON_CURRENT(statement)                                                                                    \
    CMTF_SetMapEntry* entry = Current();                                                                              \
    if (entry == nullptr) {                                                                                           \
        return ARCH_MSG_NO_SET_MAP_ENTRY;                                                                             \
    }                                                                                                                 \
    statement;                                                                                                        \
    return 0

uint32_t CMTF_SetMapStream::SetFDDAddress(uint64_t address)
{
    CMTF_ON_CURRENT(entry->Put64(CMTF_Layout::SetMapEntry::FddAddress, address));
}
uint32_t CMTF_SetMapStream::SetDirectoryCount(uint32_t count)
{
    CMTF_ON_CURRENT(entry->Put32(CMTF_Layout::SetMapEntry::Directories, count));
}
uint32_t CMTF_SetMapStream::SetFileCount(uint32_t count)
{
    CMTF_ON_CURRENT(entry->Put32(CMTF_Layout::SetMapEntry::Files, count));
}
uint32_t CMTF_SetMapStream::SetCorruptFileCount(uint32_t count)
{
    CMTF_ON_CURRENT(entry->Put32(CMTF_Layout::SetMapEntry::CorruptFiles, count));
}
uint32_t CMTF_SetMapStream::SetVolume(const CMTF_FDDVolb& volume) { CMTF_ON_CURRENT(entry->SetVolume(volume)); }

#undef CMTF_ON_CURRENT

uint32_t CMTF_SetMapStream::SetSSetAttributes(uint32_t attributes)
{
    if (CMTF_SetMapEntry* entry = Current()) {
        entry->Put32(CMTF_Layout::SetMapEntry::SetAttributes, attributes);
    }
    return 0;
}

bool CMTF_SetMapStream::GetEntry(uint32_t number, CMTF_SetMapInfo& info) const
{
    if (number == 0 || number > m_entries.size()) {
        return false;
    }
    m_entries[number - 1]->Fill(info);
    return true;
}

int64_t CMTF_SetMapStream::bodyLength()
{
    if (m_entries.empty()) {
        return 0;
    }
    int64_t length = HeaderSize();
    for (const auto& entry : m_entries) {
        length += entry->size() + entry->VolumeSize();
    }
    return length;
}

ARCH_ErrorCode CMTF_SetMapStream::writeBody(SEQM_StreamBuffer& stream)
{
    BYTE header[CMTF_Layout::SetMap::End] = {};
    CMTF_Put32(header + CMTF_Layout::SetMap::FamilyId, m_familyId);
    CMTF_Put16(header + CMTF_Layout::SetMap::Count, Count());
    ARCH_ErrorCode result(stream.Write(header, sizeof(header)), ARCH_KindTape);
    if (result.IsError()) {
        iCMTF_LogStatus('E', kFile, __LINE__, L"Cannot get SetMap header bytes.", result);
        return result;
    }
    for (const auto& entry : m_entries) {
        result = ARCH_ErrorCode(entry->write(stream), ARCH_KindTape);
        if (result.IsError()) {
            iCMTF_LogStatus('E', kFile, __LINE__, L"Cannot get SetMap stream bytes.", result);
            return result;
        }
    }
    return result;
}

ARCH_ErrorCode CMTF_SetMapStream::readBody(SEQM_StreamBuffer& stream)
{
    BYTE header[CMTF_Layout::SetMap::End] = {};
    ARCH_ErrorCode result(stream.Read(header, sizeof(header)), ARCH_KindTape);
    if (result.IsError()) {
        iCMTF_LogStatus('E', kFile, __LINE__, L"Cannot process SetMap header bytes.", result);
        return result;
    }
    m_familyId = CMTF_Get32(header + CMTF_Layout::SetMap::FamilyId);
    const uint16_t count = CMTF_Get16(header + CMTF_Layout::SetMap::Count);
    for (uint16_t i = 0; i < count; ++i) {
        auto entry = std::make_unique<CMTF_SetMapEntry>();
        result = entry->read(stream);
        if (result.IsError()) {
            iCMTF_LogStatus('E', kFile, __LINE__, L"Cannot process SetMap stream bytes.", result);
            return result;
        }
        m_entries.push_back(std::move(entry));
    }
    return result;
}
