#pragma once
// The parts of the MTF layout that the sequential devices read as well as
// the format writes: the common header of every descriptor block, the
// TAPE_ADDRESS that places a block's strings and the body of a soft file
// mark (SFMB) block. They live here, below the format, so that the .bkf
// device loading its soft file marks and the format writing them use the
// same names; CMTF_Layout takes them in beside the format's other
// structures. Offsets are bytes from the structure's first byte; numbers
// are little-endian.
#include <cstddef>
#include <cstdint>

namespace SEQM_MtfLayout {

// True when each field, of the width given, ends where the next begins.
template <size_t N>
constexpr bool Contiguous(const uint32_t (&fields)[N][2], uint32_t end)
{
    for (size_t i = 0; i < N; ++i) {
        const uint32_t next = i + 1 < N ? fields[i + 1][0] : end;
        if (fields[i][0] + fields[i][1] != next) {
            return false;
        }
    }
    return true;
}

// TAPE_ADDRESS: where a string lies, as its size and its offset from the
// start of its block or entry.
namespace Address {
constexpr uint32_t Size = 0, Offset = 2, End = 4;
constexpr uint32_t kFields[][2] = {{Size, 2}, {Offset, 2}};
static_assert(Contiguous(kFields, End));
}  // namespace Address
constexpr uint32_t kAddressSize = Address::End;

// The common header of every descriptor block.
namespace Header {
constexpr uint32_t Type = 0, Attributes = 4, OffsetToFirstEvent = 8, OsId = 10, OsVersion = 11, DisplayableSize = 12,
                   FormatLogicalAddress = 20, ReservedForMbc = 28, Reserved = 30, ControlBlockId = 36, Reserved2 = 40,
                   OsSpecificData = 44, StringType = 48, Reserved3 = 49, Checksum = 50, End = 52;
constexpr uint32_t kFields[][2] = {{Type, 4},
                                   {Attributes, 4},
                                   {OffsetToFirstEvent, 2},
                                   {OsId, 1},
                                   {OsVersion, 1},
                                   {DisplayableSize, 8},
                                   {FormatLogicalAddress, 8},
                                   {ReservedForMbc, 2},
                                   {Reserved, 6},
                                   {ControlBlockId, 4},
                                   {Reserved2, 4},
                                   {OsSpecificData, kAddressSize},
                                   {StringType, 1},
                                   {Reserved3, 1},
                                   {Checksum, 2}};
static_assert(Contiguous(kFields, End));
// The checksum is the XOR of the 16-bit words before it.
constexpr uint32_t kChecksumWords = Checksum / 2;
}  // namespace Header

// The body of an SFMB, behind the block's header: the table's size, the
// entries used, then one 32-bit block address per entry up to the end of
// the physical block.
namespace SoftFileMarks {
constexpr uint32_t Entries = 0, Used = 4, Table = 8, EntrySize = 4;
constexpr uint32_t kFields[][2] = {{Entries, 4}, {Used, 4}};
static_assert(Contiguous(kFields, Table));
// The block's bytes before its first entry.
constexpr uint32_t kBlockBytesBeforeTable = Header::End + Table;
}  // namespace SoftFileMarks

}  // namespace SEQM_MtfLayout
