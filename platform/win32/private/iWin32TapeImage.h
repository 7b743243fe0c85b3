#pragma once
// A tape image in the SIMH standard format: each record is its length as a
// 32-bit little-endian word, the data padded to an even length and the
// length again; a word of 0 is a tape mark and 0xFFFFFFFF the end of the
// medium. The top bit of a length marks a record the writer could not read
// back (it reads as a data error). Every record and mark has one address,
// counted from 0; the address after the last is the end of the data.
//
// The image is scanned once when it is opened into runs of equal entries,
// so that any address is found without reading the file again. A record cut
// short at the end (a writer that died mid-record) and whatever follows it
// are not part of the data: the next write goes where it began.
#include <cstdint>
#include <string>
#include <vector>

#include "private/iWin32Descriptor.h"
#include "win32/Win32Types.h"

class iWin32TapeImage {
public:
    static const uint32_t kMark = 0;
    static const uint32_t kEndOfMedium = 0xFFFFFFFFu;
    static const uint32_t kErrorFlag = 0x80000000u;
    static const uint32_t kLengthMask = 0x00FFFFFFu;

    // One entry at an address: its length word (0 for a mark).
    struct Entry {
        uint64_t offset = 0;  // where its first length word lies
        uint32_t word = 0;
        bool IsMark() const { return word == kMark; }
        bool IsFlagged() const { return (word & kErrorFlag) != 0; }
        uint32_t Length() const { return word & kLengthMask; }
    };

    // Takes the descriptor (open for reading, and for writing unless
    // read-only) and indexes the image; answers 0 or a Win32 error.
    DWORD Open(iWin32Descriptor fd, bool writable);

    uint64_t EndOfData() const { return m_count; }
    uint64_t BytesUsed() const { return m_end; }
    bool Writable() const { return m_writable; }
    Entry At(uint64_t address) const;

    // Reads the data of the record at the address (at most size bytes).
    DWORD ReadRecord(const Entry& entry, BYTE* data, DWORD size) const;
    // Drops every entry from the address on.
    DWORD Truncate(uint64_t address);
    // Appends records of recordLength bytes each (the last may be shorter
    // when size is no multiple), or marks when data is null (size = count).
    DWORD AppendRecords(const BYTE* data, DWORD size, DWORD recordLength);
    DWORD AppendMarks(DWORD count);
    // Bytes an append of size bytes in records of recordLength would take.
    static uint64_t RecordBytes(DWORD size, DWORD recordLength);
    DWORD Flush();
    // The address of the first mark at or after from (EndOfData when none),
    // and of the last mark before from (false when none).
    uint64_t NextMark(uint64_t from) const;
    bool PreviousMark(uint64_t before, uint64_t& mark) const;

private:
    // count entries of one word from address first on, each step bytes long.
    struct Run {
        uint64_t first;
        uint64_t count;
        uint64_t offset;
        uint32_t word;
        uint32_t step;
    };
    static uint32_t StepOf(uint32_t word);
    void Add(uint64_t offset, uint32_t word);
    DWORD Scan();
    size_t RunOf(uint64_t address) const;

    iWin32Descriptor m_fd;
    bool m_writable = false;
    std::vector<Run> m_runs;
    uint64_t m_count = 0;
    uint64_t m_end = 0;  // bytes of the image that hold data
};
