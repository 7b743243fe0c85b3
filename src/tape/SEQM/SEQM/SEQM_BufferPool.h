#pragma once
// The buffers of a sequential device and where each one is in its life:
// free (first in line at the front), carrying a transfer (outstanding,
// oldest first), or gathering the next write (the write buffer, which the
// device lends to its caller). The device moves the data and decides what
// a finished transfer means; the pool keeps the books, so that every
// device takes, starts, finishes and frees a buffer the same way.
#include <cstdint>
#include <deque>
#include <vector>

#include "SEQM/SEQM_OverlappedIOBuffer.h"

class SEQM_BufferPool {
public:
    explicit SEQM_BufferPool(bool shortReadsAllowed);

    // "SEQM_NumBuffers": 2 to 16 buffers, anything else 2.
    static DWORD ConfiguredCount();
    // "SEQM_BufferSize": the bytes a buffer should hold.
    static DWORD ConfiguredBytes();

    // count buffers of unitsPerBuffer units of unitSize bytes, locked and
    // free; buffers kept from before are sized again and stay in line,
    // those beyond count are released. No transfer may be outstanding;
    // the write buffer is forgotten.
    DWORD Build(DWORD unitSize, DWORD unitsPerBuffer, DWORD count);
    // Releases every buffer: the pool holds none, nothing is lent.
    void Release();
    // Between two files: nothing is lent, in line or held, and no buffer
    // holds data any more, but the buffers keep their memory for the next
    // Build (no unmapping and mapping again per file). With a transfer
    // still outstanding, Release.
    void Idle();

    int size() const { return static_cast<int>(m_buffers.size()); }
    bool Holds(int i) const { return i >= 0 && i < size(); }
    SEQM_OverlappedIOBuffer& operator[](int i) { return m_buffers[i]; }
    const SEQM_OverlappedIOBuffer& operator[](int i) const { return m_buffers[i]; }

    // ---- free buffers
    bool HasFree() const { return !m_free.empty(); }
    // The first free buffer (the last with fromBack), or -1.
    int TakeFree(bool fromBack = false);
    // As above; when none is free, finishes the oldest transfer first
    // (finishOldest(i) must give buffer i back, as Finish does).
    template <typename FinishOldest>
    int TakeFree(FinishOldest finishOldest, bool fromBack = false)
    {
        if (m_free.empty() && !m_outstanding.empty()) {
            finishOldest(m_outstanding.front());
        }
        return TakeFree(fromBack);
    }
    // A taken buffer whose transfer did not start: first in line again.
    void PutBack(int i) { m_free.push_front(i); }
    // Takes a buffer out of the free line wherever it stands.
    void Withdraw(int i);

    // ---- transfers
    void Started(int i) { m_outstanding.push_back(i); }
    bool HasOutstanding() const { return !m_outstanding.empty(); }
    int Oldest() const { return m_outstanding.front(); }
    bool AnyInProgress() const;
    bool AnyWriteOutstanding() const;
    // Waits for buffer i's transfer (if any) and frees the buffer.
    DWORD Finish(int i);
    // Cancels buffer i's transfer (if any) and frees the buffer.
    DWORD Cancel(int i);
    // What the other idle buffers hold of [start, end) is stale once
    // buffer written goes out there (locations as the buffers count them).
    void ForgetOverlapping(int written, uint64_t start, uint64_t end);
    // The blocks of blockBytes from data to the end of the buffer that
    // holds it, and those of every buffer placed behind that one (a buffer
    // never placed holds none); 0 when no buffer holds data. blockBytes 0:
    // each buffer's own unit.
    DWORD CountBlocksFrom(const BYTE* data, DWORD blockBytes) const;
    // Where location (and offset) stands in buffer i, and the bytes that
    // follow; a buffer that does not hold it answers its start and 0, and
    // i < 0 answers nothing.
    BYTE* DataAt(int i, uint64_t location, DWORD offset, DWORD* available) const;

    // ---- the write buffer
    int WriteBuffer() const { return m_write; }
    DWORD WriteBytes() const { return m_writeBytes; }
    bool Lent() const { return m_lent; }
    bool HoldsUnwrittenBytes() const { return m_write >= 0 && m_writeBytes > 0; }
    // Room after the bytes gathered so far (0 without a write buffer).
    DWORD WriteRoom() const;
    // Lends the write buffer (a free one placed at placedAt when there is
    // none; finishOldest as for TakeFree), from the bytes gathered so far;
    // nothing (null, 0) when no buffer comes free. See LendRest.
    template <typename FinishOldest>
    void LendWriteBuffer(FinishOldest finishOldest, uint64_t placedAt, DWORD blockBytes, uint64_t firstBlock,
                         BYTE** nextBuffer, DWORD* nextBufferSize, uint64_t* nextLocation)
    {
        if (m_write < 0) {
            int i = TakeFree(finishOldest);
            if (i < 0) {
                *nextBuffer = nullptr;
                *nextBufferSize = 0;
                return;
            }
            BeginWriteBuffer(i, placedAt);
        }
        LendRest(blockBytes, firstBlock, nextBuffer, nextBufferSize, nextLocation);
    }
    // Buffer i (taken free) gathers the writes that go to location.
    void BeginWriteBuffer(int i, uint64_t location);
    // The caller hands the loan back.
    void EndLoan() { m_lent = false; }
    // The caller filled bytes more of the write buffer.
    void AddWritten(DWORD bytes) { m_writeBytes += bytes; }
    // Lends the rest of the write buffer (when nextBuffer is given) and
    // names the block it starts at, counting from firstBlock in blocks of
    // blockBytes (0: the buffer's own unit).
    void LendRest(DWORD blockBytes, uint64_t firstBlock, BYTE** nextBuffer, DWORD* nextBufferSize,
                  uint64_t* nextLocation);
    // The write buffer goes out: its index and bytes; the pool has none.
    int TakeWriteBuffer(DWORD* bytes);
    // After a failed write: the gathered bytes are dropped and the buffer
    // is free again, so that no later flush puts them anywhere.
    void DropWriteBuffer();

private:
    std::vector<SEQM_OverlappedIOBuffer> m_buffers;
    std::deque<int> m_free;
    std::deque<int> m_outstanding;
    int m_write = -1;
    DWORD m_writeBytes = 0;
    bool m_lent = false;
    bool m_shortReadsAllowed;
};
