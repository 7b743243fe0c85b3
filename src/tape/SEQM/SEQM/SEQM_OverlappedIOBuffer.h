#pragma once
// One block of memory and the overlapped state of the one transfer that may
// run into or out of it. A device keeps a pool of these by value: copying
// moves the memory and the event to the copy and leaves the source empty.
#include <cstdint>

#include "win32/Win32File.h"

class SEQM_OverlappedIOBuffer {
public:
    explicit SEQM_OverlappedIOBuffer(bool shortReadsAllowed = false);
    SEQM_OverlappedIOBuffer(const SEQM_OverlappedIOBuffer& other);
    SEQM_OverlappedIOBuffer& operator=(const SEQM_OverlappedIOBuffer& other);
    ~SEQM_OverlappedIOBuffer();

    DWORD size() const { return m_data != nullptr ? m_unitSize * m_unitCount : 0; }
    DWORD bytesPerBlock() const { return m_unitSize; }
    BYTE* GetData() const { return m_data; }
    DWORD GetDataSize() const { return isIoOutstanding() ? 0 : m_dataSize; }
    void SetDataSize(DWORD bytes) { m_dataSize = bytes; }
    // Gives an idle buffer a start location (a write buffer when it is lent).
    void SetLocation(uint64_t location);
    uint64_t GetLocation() const;
    uint64_t GetEndLocation() const;
    BYTE* GetPointerAt(uint64_t location, DWORD offset, DWORD* available) const;

    DWORD Allocate(DWORD unitSize, DWORD unitCount);
    DWORD Free();
    bool Lock();
    bool Unlock();
    bool isLocked() const { return !m_unlocked; }

    DWORD StartRead(HANDLE handle, uint64_t location);
    DWORD StartWrite(HANDLE handle, uint64_t location, DWORD bytes);
    DWORD WaitForCompletion();
    DWORD Cancel();
    bool isIoOutstanding() const { return m_pending != INVALID_HANDLE_VALUE; }
    bool isIoInProgress() const;
    bool isRead() const { return m_read; }

private:
    void TakeFrom(const SEQM_OverlappedIOBuffer& other);
    DWORD PrepareEvent();
    void CloseEvent();
    static OVERLAPPED InitialOverlapped();

    // Moved out of by copies: the source gives up its memory and event.
    mutable BYTE* m_data = nullptr;
    DWORD m_unitCount = 0;
    DWORD m_unitSize = 1;
    DWORD m_dataSize = 0;
    mutable OVERLAPPED m_overlapped;
    mutable HANDLE m_pending = INVALID_HANDLE_VALUE;
    mutable bool m_unlocked = true;
    bool m_read = true;
    bool m_shortReadsAllowed;
};
