#include "CMTF/CMTF_DescriptorBlock.h"

#include <algorithm>
#include <cstring>

#include "ARCH/ARCH_Messages.h"
#include "CMTF/CMTF_Stream.h"
#include "SEQM/SEQM_SoftFileMarkTable.h"
#include "SEQM/SEQM_StreamBuffer.h"
#include "private/iCMTF_Log.h"
#include "win32/Win32CodePage.h"

namespace {

const wchar_t kFile[] = L"CMTF_DescriptorBlock";

// A stable sort by insertion: a block has a handful of strings, and a
// read or write of many small files sorts them for every block without
// the buffer std::stable_sort takes.
template <typename Item, typename Before>
void SortFew(Item* first, Item* last, Before before)
{
    for (Item* next = first; next != last; ++next) {
        Item moved = std::move(*next);
        Item* at = next;
        for (; at != first && before(moved, *(at - 1)); --at) {
            *at = std::move(*(at - 1));
        }
        *at = std::move(moved);
    }
}

}  // namespace

// ---- strings ------------------------------------------------------------------------------

uint16_t CMTF_BlockString::Size() const
{
    if (kind == kWide || kind == kPath) {
        return text == nullptr ? 0 : static_cast<uint16_t>(PlatformWideToUtf16(*text).size() * 2);
    }
    return static_cast<uint16_t>(kind);
}

uint16_t CMTF_LayoutBlockStrings(std::vector<CMTF_BlockString>& strings, uint16_t first)
{
    SortFew(strings.data(), strings.data() + strings.size(),
            [](const CMTF_BlockString& a, const CMTF_BlockString& b) { return a.index < b.index; });
    uint16_t offset = first;
    for (CMTF_BlockString& s : strings) {
        uint16_t size = s.Size();
        CMTF_Put16(s.slot + CMTF_Layout::Address::Size, size);
        CMTF_Put16(s.slot + CMTF_Layout::Address::Offset, size == 0 ? 0 : offset);
        offset = static_cast<uint16_t>(offset + size);
    }
    return offset;
}

DWORD CMTF_WriteBlockStrings(SEQM_StreamBuffer& stream, std::vector<CMTF_BlockString>& strings)
{
    DWORD status = ERROR_SUCCESS;
    for (const CMTF_BlockString& s : strings) {
        if (s.Size() == 0 || status != ERROR_SUCCESS) {
            continue;
        }
        if (s.kind == CMTF_BlockString::kWide || s.kind == CMTF_BlockString::kPath) {
            std::u16string units = PlatformWideToUtf16(*s.text);
            status = stream.Write(units.data(), static_cast<DWORD>(units.size() * 2));
        } else {
            s.bytes->resize(static_cast<uint16_t>(s.kind));
            status = stream.Write(s.bytes->data(), static_cast<DWORD>(s.bytes->size()));
        }
    }
    return status;
}

DWORD CMTF_ReadBlockStrings(SEQM_StreamBuffer& stream, std::vector<CMTF_BlockString>& strings)
{
    // Read in the order of their offsets.
    constexpr size_t kFew = 8;
    CMTF_BlockString* few[kFew];
    std::vector<CMTF_BlockString*> many;
    CMTF_BlockString** order = few;
    if (strings.size() > kFew) {
        many.resize(strings.size());
        order = many.data();
    }
    for (size_t i = 0; i < strings.size(); ++i) {
        order[i] = &strings[i];
    }
    SortFew(order, order + strings.size(), [](const CMTF_BlockString* a, const CMTF_BlockString* b) {
        return CMTF_Get16(a->slot + CMTF_Layout::Address::Offset) < CMTF_Get16(b->slot + CMTF_Layout::Address::Offset);
    });
    for (size_t i = 0; i < strings.size(); ++i) {
        CMTF_BlockString* s = order[i];
        uint16_t size = CMTF_Get16(s->slot + CMTF_Layout::Address::Size);
        bool wide = s->kind == CMTF_BlockString::kWide || s->kind == CMTF_BlockString::kPath;
        if (size == 0) {
            if (wide) {
                s->text->clear();
            }
            continue;
        }
        if (!wide) {
            // Straight into the block's bytes (a failed read fails the block).
            std::vector<BYTE>& bytes = *s->bytes;
            bytes.resize(size);
            DWORD status = stream.Read(bytes.data(), size);
            if (status != ERROR_SUCCESS) {
                return status;
            }
            continue;
        }
        // Read whole (an odd last byte is left out) into a buffer on the
        // stack as a rule, and decoded straight into the block's text.
        BYTE few[512];
        std::vector<BYTE> more;
        BYTE* bytes = few;
        if (size > sizeof(few)) {
            more.resize(size);
            bytes = more.data();
        }
        DWORD status = stream.Read(bytes, size);
        if (status != ERROR_SUCCESS) {
            return status;
        }
        std::wstring& text = *s->text;
        PlatformAssignUtf16LE(text, bytes, size / 2);
        if (s->kind == CMTF_BlockString::kPath && !text.empty()) {
            std::replace(text.begin(), text.end() - 1, L'\0', L'\\');
        }
    }
    return ERROR_SUCCESS;
}

// ---- header -------------------------------------------------------------------------------

CMTF_DescriptorBlock::CMTF_DescriptorBlock(const char* type, DWORD logicalBlockSize)
    : m_logicalBlockSize(logicalBlockSize), m_padSize(static_cast<int32_t>(logicalBlockSize))
{
    std::memcpy(m_header, type, 4);
    std::memcpy(m_expectedType, type, 4);
    m_header[CMTF_Layout::Header::OsId] = 14;
    m_header[CMTF_Layout::Header::OsVersion] = 2;
    m_header[CMTF_Layout::Header::StringType] = 2;
}

CMTF_DescriptorBlock::~CMTF_DescriptorBlock() = default;

void CMTF_DescriptorBlock::SetAttributes(uint32_t attributes)
{
    CMTF_Put32(m_header + CMTF_Layout::Header::Attributes, attributes);
}
void CMTF_DescriptorBlock::SetControlBlockId(uint32_t id)
{
    CMTF_Put32(m_header + CMTF_Layout::Header::ControlBlockId, id);
}
void CMTF_DescriptorBlock::SetDisplayableSize(uint64_t size)
{
    CMTF_Put64(m_header + CMTF_Layout::Header::DisplayableSize, size);
}
void CMTF_DescriptorBlock::SetFormatLogicalAddress(uint64_t address)
{
    CMTF_Put64(m_header + CMTF_Layout::Header::FormatLogicalAddress, address);
}

void CMTF_DescriptorBlock::SetOffsetToFirstEvent(DWORD dataSize)
{
    CMTF_Put16(m_header + CMTF_Layout::Header::OffsetToFirstEvent, static_cast<uint16_t>((dataSize + 3) / 4 * 4));
}

uint16_t CMTF_DescriptorBlock::Checksum(const BYTE* header) { return SEQM_BlockHeaderChecksum(header); }

uint16_t CMTF_DescriptorBlock::Checksum() const { return Checksum(m_header); }

bool CMTF_DescriptorBlock::IsType(const char* type) const { return std::memcmp(m_header, type, 4) == 0; }

ARCH_ErrorCode CMTF_DescriptorBlock::CheckHeader() const
{
    if (Checksum() != CMTF_Get16(m_header + CMTF_Layout::Header::Checksum)) {
        return ARCH_ErrorCode(ARCH_MSG_BLOCK_HEADER_CHECKSUM, ARCH_KindLogic);
    }
    if (std::memcmp(m_header, m_expectedType, 4) != 0) {
        return ARCH_ErrorCode(ARCH_MSG_TAPE_FORMAT_INVALID, ARCH_KindLogic);
    }
    return ARCH_ErrorCode();
}

void CMTF_DescriptorBlock::AppendHeader(std::string& bytes) const
{
    bytes.append(reinterpret_cast<const char*>(m_header), kHeaderSize);
}

DWORD CMTF_DescriptorBlock::ParseHeader(const BYTE*& at, DWORD& remaining)
{
    if (remaining < kHeaderSize) {
        return ERROR_INVALID_DATA;
    }
    std::memcpy(m_header, at, kHeaderSize);
    ARCH_ErrorCode checked = CheckHeader();
    if (checked.IsError()) {
        return checked.GetCode();
    }
    at += kHeaderSize;
    remaining -= kHeaderSize;
    return ERROR_SUCCESS;
}

// ---- writing and reading a block ----------------------------------------------------------

ARCH_ErrorCode CMTF_WriteBlock(SEQM_StreamBuffer& stream, CMTF_DescriptorBlock& block)
{
    block.m_padSize = static_cast<int32_t>(block.m_logicalBlockSize);
    if (block.m_computeAddress && block.m_logicalBlockSize != 0) {
        uint64_t location = 0;
        uint64_t itemBytes = 0;
        stream.GetPosition(&location, nullptr, &itemBytes);
        block.SetFormatLogicalAddress(itemBytes == SEQM_StreamBuffer::kUnknown ? 0
                                                                               : itemBytes / block.m_logicalBlockSize);
    }
    block.SetOffsetToFirstEvent(block.dataSize());
    CMTF_Put16(block.m_header + CMTF_Layout::Header::Checksum, block.Checksum());
    DWORD status = stream.Write(block.m_header, CMTF_DescriptorBlock::kHeaderSize);
    if (status != ERROR_SUCCESS) {
        block.m_status = ARCH_ErrorCode(status, ARCH_KindTape);
        iCMTF_LogStatus('E', kFile, __LINE__, L"Cannot write header data bytes for DBLK to tape.", block.m_status);
        return block.m_status;
    }
    block.m_status = block.writeData(stream);
    if (block.m_status.IsError()) {
        iCMTF_LogStatus('E', kFile, __LINE__, L"Cannot get block data bytes.", block.m_status);
        if (block.m_status.IsTapeError()) {
            return block.m_status;
        }
    }
    status = stream.PadToResult(4);
    ARCH_ErrorCode padded(status, ARCH_KindTape);
    if (!padded.IsError()) {
        CMTF_SPADStream pad(block.m_padSize, CMTF_ID_SPAD);
        padded = CMTF_WriteStream(stream, pad);
    }
    if (padded.IsError()) {
        iCMTF_LogStatus('E', kFile, __LINE__, L"Cannot generate SPAD stream bytes.", padded);
        if (!block.m_status.IsError()) {
            block.m_status = padded;
        }
    }
    return block.m_status;
}

ARCH_ErrorCode CMTF_ReadBlock(SEQM_StreamBuffer& stream, CMTF_DescriptorBlock& block)
{
    DWORD status = stream.Read(block.m_header, CMTF_DescriptorBlock::kHeaderSize);
    if (status != ERROR_SUCCESS) {
        block.m_status = ARCH_ErrorCode(status, ARCH_KindTape);
        iCMTF_LogStatus('E', kFile, __LINE__, L"Cannot read header data bytes for DBLK.", block.m_status);
    } else {
        block.m_status = block.CheckHeader();
        if (block.m_status.GetCode() == ARCH_MSG_BLOCK_HEADER_CHECKSUM) {
            iCMTF_LogStatus('E', kFile, __LINE__, L"Block header checksum is invalid.", block.m_status);
        } else if (block.m_status.IsError()) {
            iCMTF_Log('E', kFile, __LINE__,
                      L"Block type '" + PlatformUtf8ToWide(block.GetType()) + L"' doesn't match expected '" +
                          PlatformUtf8ToWide(std::string(block.m_expectedType, 4)) + L"'.");
        } else {
            block.m_status = block.readData(stream);
            if (block.m_status.IsError()) {
                iCMTF_LogStatus('E', kFile, __LINE__, L"Cannot process block data bytes.", block.m_status);
            } else {
                CMTF_SPADStream pad(static_cast<int32_t>(block.m_logicalBlockSize), CMTF_ID_SPAD);
                block.m_status = pad.read(stream);
                if (block.m_status.IsError()) {
                    iCMTF_LogStatus('E', kFile, __LINE__, L"Cannot process SPAD stream bytes.", block.m_status);
                }
            }
        }
    }
    if (block.m_status.IsError()) {
        uint64_t location = 0;
        uint64_t itemBytes = 0;
        stream.GetPosition(&location, nullptr, &itemBytes);
        iCMTF_Log('E', kFile, __LINE__,
                  L"At tape position " + std::to_wstring(location) + L":" + std::to_wstring(itemBytes));
    }
    return block.m_status;
}
