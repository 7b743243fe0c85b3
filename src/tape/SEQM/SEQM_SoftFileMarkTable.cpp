#include "SEQM/SEQM_SoftFileMarkTable.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <sstream>

#include "ARCH/ARCH_Messages.h"
#include "SEQM/SEQM_MtfLayout.h"

namespace {

namespace Header = SEQM_MtfLayout::Header;
namespace Marks = SEQM_MtfLayout::SoftFileMarks;

uint16_t Read16(const BYTE* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t Read32(const BYTE* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

uint16_t SEQM_BlockHeaderChecksum(const BYTE* header) { return SEQM_WordChecksum(header, Header::kChecksumWords); }

uint16_t SEQM_WordChecksum(const BYTE* bytes, size_t words)
{
    // Eight bytes at a time, their four words folded at the end: a read of
    // many small files checks two headers a file.
    uint64_t wide = 0;
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 4 <= words; i += 4) {
            uint64_t eight = 0;
            std::memcpy(&eight, bytes + 2 * i, sizeof(eight));
            wide ^= eight;
        }
    }
    auto sum = static_cast<uint16_t>(wide ^ wide >> 16 ^ wide >> 32 ^ wide >> 48);
    for (; i < words; ++i) {
        sum ^= static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    return sum;
}

DWORD SEQM_SoftFileMarkTable::EntriesFor(DWORD physicalBlockSize)
{
    return physicalBlockSize >= Marks::kBlockBytesBeforeTable
               ? (physicalBlockSize - Marks::kBlockBytesBeforeTable) / Marks::EntrySize
               : 0;
}

SEQM_SoftFileMarkTable::SEQM_SoftFileMarkTable(DWORD physicalBlockSize) { SetPhysicalBlockSize(physicalBlockSize); }

void SEQM_SoftFileMarkTable::SetPhysicalBlockSize(DWORD physicalBlockSize)
{
    m_physicalBlockSize = physicalBlockSize;
    m_numberOfEntries = EntriesFor(physicalBlockSize);
}

void SEQM_SoftFileMarkTable::DropFrom(uint64_t block)
{
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), [block](uint32_t e) { return e >= block; }),
                    m_entries.end());
    m_entriesUsed = std::min<DWORD>(m_entriesUsed, static_cast<DWORD>(m_entries.size()));
}

void SEQM_SoftFileMarkTable::AddMark(uint64_t block)
{
    DropFrom(block);
    m_entries.insert(m_entries.begin(), static_cast<uint32_t>(block));
    m_entriesUsed = std::min(m_entriesUsed + 1, m_numberOfEntries);
}

void SEQM_SoftFileMarkTable::Clear()
{
    m_entries.clear();
    m_entriesUsed = 0;
}

// Entries are in descending order. Forwards the answer is the block behind
// the n-th mark at or after the position; backwards the n-th mark before it.
DWORD SEQM_SoftFileMarkTable::FindMark(uint64_t position, int64_t count, uint64_t* result) const
{
    *result = position;
    if (count == 0) {
        return ERROR_SUCCESS;
    }
    if (count > 0) {
        if (m_entries.empty() || m_entries.front() < position) {
            return ERROR_NO_DATA_DETECTED;
        }
        int64_t left = count;
        for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
            bool newest = std::next(it) == m_entries.rend();
            if (*it < position && !newest) {
                continue;
            }
            if (left == 1 || (newest && left <= 1)) {
                *result = static_cast<uint64_t>(*it) + 1;
                return ERROR_SUCCESS;
            }
            if (newest) {
                return ERROR_NO_DATA_DETECTED;
            }
            --left;
        }
        return ERROR_NO_DATA_DETECTED;
    }
    int64_t left = -count;
    for (uint32_t entry : m_entries) {
        if (entry < position && --left == 0) {
            *result = entry;
            return ERROR_SUCCESS;
        }
    }
    *result = 0;
    return ERROR_BEGINNING_OF_MEDIA;
}

bool SEQM_SoftFileMarkTable::MarkInWindow(uint64_t position, int64_t count, int64_t* offset) const
{
    if (count == 0 || m_entries.empty()) {
        return false;
    }
    int64_t a = static_cast<int64_t>(position);
    if (count > 0) {
        for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
            int64_t c = *it;
            if (c >= a && c < a + count) {
                *offset = c - a;
                return true;
            }
        }
        return false;
    }
    for (uint32_t entry : m_entries) {
        int64_t c = entry;
        if (c < a && c >= a + count) {
            *offset = c - a;
            return true;
        }
    }
    return false;
}

DWORD SEQM_SoftFileMarkTable::LoadImage(const BYTE* image, DWORD length, bool takeCounts, uint64_t* older)
{
    if (length < Marks::kBlockBytesBeforeTable) {
        return ERROR_INVALID_DATA;
    }
    if (SEQM_BlockHeaderChecksum(image) != Read16(image + Header::Checksum)) {
        return ARCH_MSG_BLOCK_HEADER_CHECKSUM;
    }
    if (std::memcmp(image + Header::Type, "SFMB", 4) != 0) {
        return ARCH_MSG_TAPE_FORMAT_INVALID;
    }
    const BYTE* body = image + Header::End;
    uint32_t entries = Read32(body + Marks::Entries);
    uint32_t used = Read32(body + Marks::Used);
    // A table that claims more than its block holds is damaged, not a
    // reason to read past the image.
    if (used > entries || used > (length - Marks::kBlockBytesBeforeTable) / Marks::EntrySize) {
        return ERROR_INVALID_DATA;
    }
    if (takeCounts) {
        m_numberOfEntries = entries;
        m_entriesUsed = used;
    }
    for (uint32_t i = 0; i < used; ++i) {
        m_entries.push_back(Read32(body + Marks::Table + Marks::EntrySize * i));
    }
    if (used == entries && used > 0) {
        *older = m_entries.back();
        return ERROR_INSUFFICIENT_BUFFER;
    }
    return ERROR_SUCCESS;
}

std::wstring SEQM_SoftFileMarkTable::Describe() const
{
    std::wostringstream text;
    text << L"Soft filemarks at";
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (i > 0 && i % 10 == 0) {
            text << L"\n" << std::wstring(17, L' ');
        }
        text << L' ' << m_entries[i];
    }
    return text.str();
}
