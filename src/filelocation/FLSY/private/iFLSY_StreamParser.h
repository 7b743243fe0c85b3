#pragma once
// How the writers follow a stream handed over in pieces: the header, name
// and sparse offset are gathered, then the content is passed on (or
// dropped) until the next header. The CRC decisions are the reader's: a
// header other than a sparse block decides whether its content counts and
// starts the main data's offset at 0; a sparse block adds the gap before it
// as zero bytes. A header of id 0 or above 9, a name over 520 bytes, or a
// sparse block that lies before the data counted makes the stream
// malformed, and nothing after it is taken.
#include <cstdint>

#include "FLSY/FLSY_BackupIO.h"
#include "win32/Win32Types.h"

class iFLSY_StreamParser {
public:
    enum State { GatherHeader = 0, GatherOffset = 1, WriteHeader = 2, WriteContent = 3, Discard = 4, Bad = 5 };

    static constexpr DWORD kLargestName = 520;

    iFLSY_StreamParser() { Reset(); }
    void Reset();

    // Gathers header bytes in the states GatherHeader and GatherOffset and
    // answers the bytes used. A complete header leaves WriteHeader (the
    // gap before a sparse block already in io's CRC when it counts), a
    // malformed one Bad. countCRC: whether data and resource fork count.
    size_t Gather(const BYTE* data, size_t left, FLSY_BackupIO& io, bool countCRC);
    // Content passed on or dropped; the stream's end starts the next header.
    void Consumed(uint64_t count);

    State state = GatherHeader;
    BYTE header[20 + kLargestName + 8];
    DWORD gathered = 0;
    DWORD expected = 20;
    uint64_t contentSize = 0;  // the current stream's content (a sparse block's without its offset)
    uint64_t remaining = 0;
    uint64_t streamOffset = 0;
    bool crcThisStream = false;
};
