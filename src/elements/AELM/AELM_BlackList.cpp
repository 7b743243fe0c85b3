/*
 * Keeps, for each medium, block ranges and file names that must not be used, and answers whether a
 * medium, a location or a file meets one of them. AddFromError turns a save set and one of its
 * files into an entry: disk copies become names through AddFileName, tape copies become ranges
 * through AddRange. The ranges of one medium have to share one block size, since neither the
 * merging nor the lookup converts stored entries from one size to another.
 */
#include "AELM/AELM_BlackList.h"

#include "AELM/AELM_ArchiveFileInstance.h"
#include "AELM/AELM_SaveSet.h"
#include "LFIL/LFIL_FileUtils.h"
#include "locations/EDSK_DiskLocation.h"
#include "locations/SEQM_DiskFileLocation.h"
#include "private/iAELM_Log.h"

namespace {

constexpr const wchar_t* kFile = L"AELM_BlackList";
constexpr uint64_t kLastBlock = ~uint64_t(0);

// Rounds up: 40000 bytes in blocks of 16384 give 3. The divisor must not be 0, which
// IsLocationBlackListed and AddFromError check before they get here.
uint64_t DivideUp(uint64_t value, uint64_t divisor) { return (value + divisor - 1) / divisor; }

// The blocks of size b that an item location covers.
AELM_BlackList::Range RangeOf(const SEQM_TapeLocationWithSize& item, uint32_t b)
{
    // The item address counts in the item's own block size and is converted to blocks of b. With
    // block 100, address 3, item blocks of 65536 and b = 16384, first is 100 + 12 = 112; a size of
    // 2 then gives last = 112 + 8 = 120.
    const uint64_t first = static_cast<uint64_t>(item.GetBlock()) + item.GetItemAddress() * item.GetBlockSize() / b;
    return {first, first + DivideUp(item.GetSize() * item.GetBlockSize(), b), b};
}

}  // namespace

bool AELM_BlackList::IsMediumBlackListed(const COMN_Guid& mediumId) const
{
    auto entries = m_ranges.equal_range(mediumId);
    for (auto it = entries.first; it != entries.second; ++it) {
        if (it->second.first == 0 && it->second.last == kLastBlock) {
            return true;
        }
    }
    return false;
}

bool AELM_BlackList::IsLocationBlackListed(const COMN_Guid& mediumId, const SEQM_TapeLocationWithSize& location) const
{
    auto entries = m_ranges.equal_range(mediumId);
    // The first entry's block size serves for all entries of the medium. A size of 0 has to stop
    // here, as RangeOf divides by it.
    if (entries.first == entries.second || entries.first->second.blockSize == 0) {
        return false;
    }
    const Range place = RangeOf(location, entries.first->second.blockSize);
    for (auto it = entries.first; it != entries.second; ++it) {
        // Both ends are inclusive, so a range of length zero, as an empty file gives, can still
        // match.
        if (it->second.last >= place.first && place.last >= it->second.first) {
            return true;
        }
    }
    return false;
}

bool AELM_BlackList::IsFileBlackListed(const COMN_Guid& mediumId, const std::wstring& name) const
{
    auto entries = m_fileNames.equal_range(mediumId);
    for (auto it = entries.first; it != entries.second; ++it) {
        if (it->second == name) {
            return true;
        }
    }
    return false;
}

bool AELM_BlackList::HoldsAnyOf(const COMN_Guid& mediumId) const
{
    return m_ranges.count(mediumId) != 0 || m_fileNames.count(mediumId) != 0;
}

void AELM_BlackList::AddFileName(const COMN_Guid& mediumId, const std::wstring& name)
{
    if (!IsFileBlackListed(mediumId, name)) {
        m_fileNames.emplace(mediumId, name);
    }
}

bool AELM_BlackList::AddFromError(AELM_SaveSet& saveSet, const AELM_ArchiveFileInstance& file)
{
    const AMDM_MediumLocation* start = saveSet.GetLocation().Get();
    const AMDM_MediumLocation* place = file.GetLocation().Get();
    const COMN_Guid medium = saveSet.GetMediumId();
    const uint32_t b = saveSet.GetBlockSize();
    if (start == nullptr) {
        return false;
    }
    switch (start->type()) {
    case ARCH_DiskMedium: {
        if (place == nullptr) {
            return false;
        }
        const auto& folder = static_cast<const EDSK_DiskLocation&>(*start);
        // The name is later compared as exact text with the one IsCopyBlackListed joins from the
        // catalogue's locations, so both sides have to join folder and file in the same way.
        AddFileName(medium, LFIL_CombinePath(folder.GetPath().c_str(), place->toString().c_str(), L'\\').std());
        return true;
    }
    case ARCH_TapeBlock: {
        const auto* block = dynamic_cast<const SEQM_TapeLocation*>(place);
        if (block == nullptr || b == 0) {
            return false;
        }
        // The file's block is relative to the start of the save set. Start 1000, file block 24,
        // 40000 bytes and b = 16384 give the range 1024 to 1027.
        const uint64_t first = static_cast<uint64_t>(static_cast<const SEQM_TapeLocation&>(*start).GetBlock()) +
                               static_cast<uint64_t>(block->GetBlock());
        AddRange(medium, {first, first + DivideUp(file.fileSize(), b), b});
        return true;
    }
    case ARCH_TapeItem: {
        const auto* item = dynamic_cast<const SEQM_TapeLocationWithSize*>(place);
        if (item == nullptr || b == 0) {
            return false;
        }
        AddRange(medium, RangeOf(*item, b));
        return true;
    }
    case ARCH_DiskFileItem:
        // The start location alone names the file, so the place of the single file is not needed
        // and may be null.
        AddFileName(medium, static_cast<const SEQM_DiskFileLocation&>(*start).GetFileName());
        return true;
    default:
        return false;
    }
}

void AELM_BlackList::AddRange(const COMN_Guid& mediumId, const Range& range)
{
    const std::wstring medium = mediumId.ToUuidWString();
    auto entries = m_ranges.equal_range(mediumId);
    for (auto it = entries.first; it != entries.second; ++it) {
        Range& entry = it->second;
        if (entry.first <= range.first && range.last <= entry.last) {
            iAELM_VERBOSE(L"Blacklist from " << range.first << L" to " << range.last << L" on medium " << medium
                                             << L" covered by previous blacklist.");
            return;
        }
        // The entry ends inside the new range: 112 to 120 with a new 118 to 126 becomes 112 to
        // 126. The other branch takes a new range that reaches the entry from below, so 100 to 115
        // makes it 100 to 120.
        if (range.first <= entry.last && entry.last <= range.last) {
            entry.last = range.last;
            entry.first = std::min(entry.first, range.first);
        } else if (range.first <= entry.first && entry.first <= range.last) {
            entry.first = range.first;
        } else {
            continue;
        }
        iAELM_VERBOSE(L"Blacklist entry extended to cover from " << entry.first << L" to " << entry.last
                                                                 << L" on medium " << medium);
        // Only the first entry that meets the range is extended. It may then overlap a later
        // entry, which the lookups tolerate because they test one entry after another.
        return;
    }
    iAELM_VERBOSE(L"Blacklisting from " << range.first << L" to " << range.last << L" on medium " << medium);
    m_ranges.emplace_hint(entries.second, mediumId, range);
}
