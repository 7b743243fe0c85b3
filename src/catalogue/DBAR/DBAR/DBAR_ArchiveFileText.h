#pragma once
// One archived entry of a physical archive for a reader of many rows that
// makes objects of its own from them: the UNC path stays the catalogue's
// UTF-8 and the location is decoded into a text kept from row to row, so a
// row read makes no allocation once the buffers have grown. The numbers are
// decoded as DBAR_ArchiveFile decodes them.
#include <cstdint>
#include <string>

#include "COMN/COMN_Guid.h"
#include "rwtools/RWTime.h"

class DBAR_ArchiveFileText {
public:
    // The registered file this entry archives, decoded from idText when
    // asked (null for none, or for a text that is no id: that is logged as
    // DBAR_ArchiveFile logs it). A reader that needs no id (the verify)
    // pays no decoding per row.
    COMN_Guid FileId() const;
    // Where the entry lies on the medium (the stored form of a location).
    std::wstring location;
    // The entry's path when it was archived, as a UNC path in UTF-8.
    std::string uncPath;
    uint64_t size = 0;
    RWTime modified = RWTime(0UL);
    uint32_t crc = 0;
    int32_t pathKind = 0;
    uint64_t pathId = 0;
    // The registered file's id as the catalogue's text, kept from row to
    // row for its terminating NUL.
    std::string idText;
};
