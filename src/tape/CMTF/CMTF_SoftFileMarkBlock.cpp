#include "CMTF/CMTF_SoftFileMarkBlock.h"

#include <algorithm>
#include <vector>

#include "CMTF/CMTF_Layout.h"
#include "SEQM/SEQM_DiskFileIO.h"
#include "SEQM/SEQM_StreamBuffer.h"

CMTF_SoftFileMarkBlock::CMTF_SoftFileMarkBlock(DWORD physicalBlockSize, DWORD logicalBlockSize)
    : CMTF_DescriptorBlock("SFMB", logicalBlockSize)
{
    SetStringType(0);
    SetComputeAddress(false);
    if (physicalBlockSize != 0) {
        AdaptToBlockSize(physicalBlockSize);
    }
}

void CMTF_SoftFileMarkBlock::AdaptToBlockSize(DWORD physicalBlockSize)
{
    m_table.SetPhysicalBlockSize(physicalBlockSize);
    SetDisplayableSize(physicalBlockSize);
}

DWORD CMTF_SoftFileMarkBlock::dataSize() const
{
    return m_table.GetPhysicalBlockSize() != 0 ? m_table.GetPhysicalBlockSize() : m_logicalBlockSize;
}

DWORD CMTF_SoftFileMarkBlock::WriteInto(SEQM_StreamBuffer& stream)
{
    uint64_t position = 0;
    DWORD status = stream.GetPosition(&position);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    m_ownPosition = position;
    // The device knows every mark of the file, those of earlier sessions
    // too: a new format object's list alone would leave them out, and the
    // marks before this one would be lost when the file is opened again.
    if (const auto* disk = dynamic_cast<const SEQM_DiskFileIO*>(stream.GetDevice())) {
        const std::vector<uint32_t>& known = disk->SoftFileMarks().Entries();
        m_table.Clear();
        for (auto mark = known.rbegin(); mark != known.rend(); ++mark) {
            m_table.AddMark(*mark);
        }
    }
    m_table.DropFrom(position);
    SetFormatLogicalAddress(position);
    SetControlBlockId(++m_counter);
    ARCH_ErrorCode written = CMTF_WriteBlock(stream, *this);
    return written.GetCode();
}

ARCH_ErrorCode CMTF_SoftFileMarkBlock::writeData(SEQM_StreamBuffer& stream)
{
    DWORD entries = m_table.GetNumberOfEntries();
    DWORD used = std::min<DWORD>(m_table.GetEntriesUsed(), static_cast<DWORD>(m_table.Entries().size()));
    std::vector<BYTE> body(
        CMTF_Layout::SoftFileMarks::Table + CMTF_Layout::SoftFileMarks::EntrySize * static_cast<size_t>(entries), 0);
    CMTF_Put32(body.data() + CMTF_Layout::SoftFileMarks::Entries, entries);
    CMTF_Put32(body.data() + CMTF_Layout::SoftFileMarks::Used, used);
    for (DWORD i = 0; i < used && i < entries; ++i) {
        CMTF_Put32(body.data() + CMTF_Layout::SoftFileMarks::Table + CMTF_Layout::SoftFileMarks::EntrySize * i,
                   m_table.Entries()[i]);
    }
    DWORD status = stream.Write(body.data(), static_cast<DWORD>(body.size()));
    m_table.AddMark(m_ownPosition);
    SetPadSize(-static_cast<int32_t>(dataSize()));
    return ARCH_ErrorCode(status, ARCH_KindTape);
}

ARCH_ErrorCode CMTF_SoftFileMarkBlock::readData(SEQM_StreamBuffer&)
{
    return ARCH_ErrorCode(ERROR_INVALID_PARAMETER, ARCH_KindLogic);
}
