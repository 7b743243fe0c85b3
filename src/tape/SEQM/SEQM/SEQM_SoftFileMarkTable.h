#pragma once
// The soft file marks of a medium without hardware marks (a .bkf file):
// the block addresses of the SFMB blocks written in their place, newest
// first. A disk-file device keeps the table to report marks while reading
// and spacing; the SFMB block itself lists the table's entries, so the
// table of an existing file is loaded from the SFMB blocks at its end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "win32/Win32Error.h"
#include "win32/Win32Types.h"

// XOR of the little-endian 16-bit words of a block header before its
// checksum (SEQM_MtfLayout::Header).
uint16_t SEQM_BlockHeaderChecksum(const BYTE* header);
// The XOR of `words` little-endian 16-bit words (the checksum of a block's
// or a stream's header).
uint16_t SEQM_WordChecksum(const BYTE* bytes, size_t words);

class SEQM_SoftFileMarkTable {
public:
    // Entries that one SFMB of a physical block holds: those that fit behind
    // the block's header and the body's counts (SEQM_MtfLayout).
    static DWORD EntriesFor(DWORD physicalBlockSize);

    explicit SEQM_SoftFileMarkTable(DWORD physicalBlockSize = 0);

    void SetPhysicalBlockSize(DWORD physicalBlockSize);
    DWORD GetPhysicalBlockSize() const { return m_physicalBlockSize; }
    DWORD GetNumberOfEntries() const { return m_numberOfEntries; }
    DWORD GetEntriesUsed() const { return m_entriesUsed; }
    const std::vector<uint32_t>& Entries() const { return m_entries; }

    // Drops every entry at or after block and puts block first.
    void AddMark(uint64_t block);
    // Drops every entry at or after block.
    void DropFrom(uint64_t block);
    void Clear();

    // Spacing over count marks from position (see the .cpp): 0, 1104 (no
    // mark ahead) or 1102 (ran out of marks backwards, result 0).
    [[nodiscard]] DWORD FindMark(uint64_t position, int64_t count, uint64_t* result) const;
    // Whether a mark lies in [position, position + count) forwards or
    // [position + count, position) backwards; offset of the nearest one.
    bool MarkInWindow(uint64_t position, int64_t count, int64_t* offset) const;
    // Adds the marks listed by an SFMB image. 0 when it was the oldest
    // table; 122 when its table was full (older marks may exist: *older is
    // the oldest mark it listed); 1054002 or 1054000 for a header that is
    // no SFMB; 13 for an image shorter than its table.
    [[nodiscard]] DWORD LoadImage(const BYTE* image, DWORD length, bool takeCounts, uint64_t* older);
    // "Soft filemarks at ..." lines of at most 10 positions each.
    std::wstring Describe() const;

private:
    DWORD m_physicalBlockSize = 0;
    DWORD m_numberOfEntries = 0;
    DWORD m_entriesUsed = 0;
    std::vector<uint32_t> m_entries;
};
