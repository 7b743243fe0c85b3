/*
 * Splits a backup stream arriving in pieces of any size into headers and content. The caller feeds
 * Gather until state is WriteHeader or Bad, handles the header, moves state on itself and reports
 * content through Consumed. A half-received header waits in the members between calls.
 */
#include "private/iFLSY_StreamParser.h"

#include <algorithm>
#include <cstring>

#include "win32/Win32Backup.h"

void iFLSY_StreamParser::Reset()
{
    state = GatherHeader;
    gathered = 0;
    expected = PlatformStreamHeaderSize;
    contentSize = 0;
    remaining = 0;
    streamOffset = 0;
    crcThisStream = false;
}

size_t iFLSY_StreamParser::Gather(const BYTE* data, size_t left, FLSY_BackupIO& io, bool countCRC)
{
    size_t used = 0;
    while (state == GatherHeader || state == GatherOffset) {
        size_t piece = std::min<size_t>(expected - gathered, left - used);
        std::memcpy(header + gathered, data + used, piece);
        gathered += static_cast<DWORD>(piece);
        used += piece;
        if (gathered < expected) {
            return used;
        }
        FLSY_StreamHeader fields = FLSY_StreamHeader::From(header);
        if (state == GatherOffset) {
            uint64_t offset = 0;
            for (int i = 7; i >= 0; --i) {
                // The offset is the header's last 8 bytes, lowest first, so it is built from the
                // highest down.
                offset = (offset << 8) | header[expected - 8 + i];
            }
            state = io.AdvanceToSparseBlock(streamOffset, offset, crcThisStream) ? WriteHeader : Bad;
            return used;
        }
        // True only when the fixed part has just been completed: a 30-byte name raises expected to
        // 50 and the loop goes on, while an empty name falls through at once.
        if (gathered == PlatformStreamHeaderSize) {
            if (fields.nameSize > kLargestName) {
                state = Bad;
                return used;
            }
            expected = PlatformStreamHeaderSize + fields.nameSize;
            if (gathered < expected) {
                continue;
            }
        }
        contentSize = remaining = fields.size;
        if (fields.id == BACKUP_INVALID || fields.id > BACKUP_SPARSE_BLOCK ||
            (fields.id == BACKUP_SPARSE_BLOCK && fields.size < 8)) {
            state = Bad;
            return used;
        }
        if (fields.id == BACKUP_SPARSE_BLOCK) {
            // The block's size includes its 8-byte offset: 4104 means 4096 bytes of content.
            // streamOffset and crcThisStream stay as the preceding stream left them, since the
            // block continues it.
            contentSize = remaining = fields.size - 8;
            expected += 8;
            state = GatherOffset;
            continue;
        }
        crcThisStream = countCRC && FLSY_BackupIO::IsDataOrResourceFork(header);
        streamOffset = 0;
        state = WriteHeader;
    }
    return used;
}

void iFLSY_StreamParser::Consumed(uint64_t count)
{
    // count must not exceed remaining, which is unsigned and would wrap. Consumed(0) ends a stream
    // without content.
    remaining -= count;
    streamOffset += count;
    if (remaining == 0) {
        state = GatherHeader;
        gathered = 0;
        expected = PlatformStreamHeaderSize;
    }
}
