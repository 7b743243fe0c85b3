#pragma once
// One archived item on a tape (kind 7): the save set's start block, where
// the item lies within the save set and how long it is, both in units of
// the location's block size. Text form "block, item address, size, block
// size" ("12, 0, 80, 16384").
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <typeinfo>

#include "locations/SEQM_TapeLocation.h"

class SEQM_TapeLocationWithSize : public SEQM_TapeLocation {
public:
    explicit SEQM_TapeLocationWithSize(uint32_t blockSize = 65536, ARCH_MediumKind kind = ARCH_TapeItem)
        : SEQM_TapeLocation(kind), m_blockSize(blockSize)
    {
    }
    SEQM_TapeLocationWithSize(int64_t block, uint64_t itemAddress, uint64_t size, uint32_t blockSize,
                              ARCH_MediumKind kind = ARCH_TapeItem)
        : SEQM_TapeLocation(kind), m_itemAddress(itemAddress), m_size(size), m_blockSize(blockSize)
    {
        m_block = block;
    }

    // Items of one block by their address, else by block; a plain tape
    // location by block only.
    bool isBefore(const AMDM_MediumLocation& other) const override
    {
        // The other of a sort is of this one's class: no search of its
        // classes for that (a save set is sorted by location before it is
        // read back).
        const auto* item = typeid(other) == typeid(*this) ? static_cast<const SEQM_TapeLocationWithSize*>(&other)
                                                          : dynamic_cast<const SEQM_TapeLocationWithSize*>(&other);
        if (item != nullptr) {
            return m_block == item->m_block ? m_itemAddress < item->m_itemAddress : m_block < item->m_block;
        }
        return SEQM_TapeLocation::isBefore(other);
    }
    // The four numbers separated by commas and blanks; 1054013 after a
    // report when no separator follows the block.
    int fromString(size_t length, const wchar_t* text) override
    {
        iSEQM_LocationDebug([&] { return L"String " + std::wstring(text, length) + L" will be converted."; }, __LINE__);
        // Each character is compared with the two separators, not searched
        // for in their set: a location is parsed for every file a task
        // reads back.
        const auto separatorAt = [text](size_t at) { return text[at] == L',' || text[at] == L' '; };
        size_t delimiter = 0;
        while (delimiter < length && !separatorAt(delimiter)) {
            ++delimiter;
        }
        if (delimiter == length) {
            DIAG_OnAssertFailure(L"nDelimiter != wstring::npos", nullptr, L"SEQM_TapeLocationWithSize", __LINE__);
            return kInvalidLocation;
        }
        int status = SEQM_TapeLocation::fromString(delimiter, text);
        uint64_t numbers[3] = {};
        for (uint64_t& number : numbers) {
            // Each number starts after the separators that follow the one
            // before and ends at the next comma or blank.
            size_t start = std::min(delimiter + 1, length);
            while (start < length && separatorAt(start)) {
                ++start;
            }
            delimiter = start;
            while (delimiter < length && !separatorAt(delimiter)) {
                ++delimiter;
            }
            number = static_cast<uint64_t>(COMN_ReadDecimal(text + start, delimiter - start));
        }
        m_itemAddress = numbers[0];
        m_size = numbers[1];
        m_blockSize = static_cast<uint32_t>(numbers[2]);
        iSEQM_LocationDebug(
            [&] {
                return L"itemAddr: " + std::to_wstring(m_itemAddress) + L" size: " + std::to_wstring(m_size) +
                       L" blksize: " + std::to_wstring(m_blockSize);
            },
            __LINE__);
        return status;
    }
    // A plain block may be loaded as the item's start.
    bool isCompatibleLocation(ARCH_MediumKind kind) const override
    {
        return kind == ARCH_TapeItem || kind == ARCH_TapeBlock;
    }
    std::wstring toString() const override
    {
        // Written for every archived item: no C library formatting.
        std::wstring text;
        text.reserve(48);
        COMN_AppendDecimal(text, m_block);
        text += L", ";
        COMN_AppendDecimal(text, m_itemAddress);
        text += L", ";
        COMN_AppendDecimal(text, m_size);
        text += L", ";
        COMN_AppendDecimal(text, static_cast<uint64_t>(m_blockSize));
        return text;
    }
    bool hasOwnKind() const override { return type() == ARCH_TapeItem; }

    uint32_t SetAll(int64_t block, uint64_t itemAddress, uint64_t size, uint32_t blockSize)
    {
        m_block = block;
        m_itemAddress = itemAddress;
        m_size = size;
        m_blockSize = blockSize;
        return m_blockSize;
    }
    uint64_t GetItemAddress() const { return m_itemAddress; }
    uint64_t GetSize() const { return m_size; }
    uint32_t GetBlockSize() const { return m_blockSize; }

protected:
    // A plain block's text sets the block alone.
    int fromStringOfKind(ARCH_MediumKind kind, size_t length, const wchar_t* text) override
    {
        return kind == ARCH_TapeBlock ? SEQM_TapeLocation::fromString(length, text) : fromString(length, text);
    }

private:
    uint64_t m_itemAddress = 0;
    uint64_t m_size = 0;
    uint32_t m_blockSize;
};
