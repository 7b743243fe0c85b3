#pragma once
// The places on media where reading a file failed because of the medium,
// kept for one task so that the search for another copy avoids them: block
// ranges on tapes and in .bkf files, file names on disk media. A medium
// with a range from block 0 to the last block is black-listed whole.
#include <cstdint>
#include <map>
#include <string>

#include "COMN/COMN_Guid.h"
#include "COMN/COMN_ReferenceCountPointer.h"

class AELM_ArchiveFileInstance;
class AELM_SaveSet;
class SEQM_TapeLocationWithSize;

class AELM_BlackList {
public:
    typedef COMN_ReferenceCountPointer<AELM_BlackList> Ptr;

    // Blocks first to last, counted in blocks of the block size.
    struct Range {
        uint64_t first;
        uint64_t last;
        uint32_t blockSize;
    };

    AELM_BlackList() = default;

    bool IsMediumBlackListed(const COMN_Guid& mediumId) const;
    bool IsLocationBlackListed(const COMN_Guid& mediumId, const SEQM_TapeLocationWithSize& location) const;
    // Exact, case-sensitive comparison.
    bool IsFileBlackListed(const COMN_Guid& mediumId, const std::wstring& name) const;
    // Whether any range or file name of the medium is held: when none is,
    // no place on it is black-listed, and its locations need not be read.
    bool HoldsAnyOf(const COMN_Guid& mediumId) const;
    // Adds the place of a file whose read failed; false, and nothing added,
    // when the save set's location kind has no black-list form, or the
    // save set or the file lack what the form needs (a location, a block
    // size).
    bool AddFromError(AELM_SaveSet& saveSet, const AELM_ArchiveFileInstance& file);
    // Adds a range, widening the first entry of the medium that it
    // overlaps instead.
    void AddRange(const COMN_Guid& mediumId, const Range& range);

    const std::multimap<COMN_Guid, Range>& GetRanges() const { return m_ranges; }

private:
    void AddFileName(const COMN_Guid& mediumId, const std::wstring& name);

    std::multimap<COMN_Guid, Range> m_ranges;
    std::multimap<COMN_Guid, std::wstring> m_fileNames;
};
