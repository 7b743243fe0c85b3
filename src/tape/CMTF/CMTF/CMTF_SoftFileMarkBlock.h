#pragma once
// The soft file mark of media without hardware marks (.bkf files): an SFMB
// block that fills exactly one physical block and lists the marks written
// before it, newest first.
#include "CMTF/CMTF_DescriptorBlock.h"
#include "SEQM/SEQM_SoftFileMarkTable.h"
#include "SEQM/SEQM_StreamBuffer.h"

class CMTF_SoftFileMarkBlock : public SEQM_StreamBuffer::FileMark, public CMTF_DescriptorBlock {
public:
    CMTF_SoftFileMarkBlock(DWORD physicalBlockSize, DWORD logicalBlockSize);

    // Written by WriteFileMark at a block boundary.
    DWORD WriteInto(SEQM_StreamBuffer& stream) override;
    void AdaptToBlockSize(DWORD physicalBlockSize) override;

    ARCH_ErrorCode writeData(SEQM_StreamBuffer& stream) override;
    // An SFMB is never read through the block reader: (87, logic).
    ARCH_ErrorCode readData(SEQM_StreamBuffer& stream) override;
    DWORD dataSize() const override;

    void AddMark(uint64_t block) { m_table.AddMark(block); }
    void Clear() { m_table.Clear(); }
    [[nodiscard]] DWORD FindMark(uint64_t position, int64_t count, uint64_t* result) const
    {
        return m_table.FindMark(position, count, result);
    }
    bool MarkInWindow(uint64_t position, int64_t count, int64_t* offset) const
    {
        return m_table.MarkInWindow(position, count, offset);
    }
    [[nodiscard]] DWORD LoadImage(const BYTE* image, DWORD length, bool takeCounts, uint64_t* older)
    {
        return m_table.LoadImage(image, length, takeCounts, older);
    }
    const SEQM_SoftFileMarkTable& Table() const { return m_table; }
    uint64_t GetOwnPosition() const { return m_ownPosition; }

private:
    SEQM_SoftFileMarkTable m_table;
    uint64_t m_ownPosition = ~0ull;
    uint32_t m_counter = 1;
};
