/*
 * Owns one transfer buffer and runs overlapped tape reads and writes on it, one at a time.
 * Allocate shapes the buffer as a number of equal units, StartRead or StartWrite issues a request,
 * and WaitForCompletion settles one that was left pending. While a request is pending m_dataSize
 * holds the requested size, afterwards the bytes really moved, and the location and pointer
 * lookups work from that value. The OVERLAPPED record serves both as the system's request block
 * and as the store for the buffer's location.
 */
#include "SEQM/SEQM_OverlappedIOBuffer.h"

#include <cstring>

#include "private/iSEQM_Log.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Memory.h"
#include "win32/Win32Overlapped.h"
#include "win32/Win32Process.h"
#include "win32/Win32Wait.h"

namespace {

const wchar_t kFile[] = L"SEQM_OverlappedIOBuffer";

std::wstring RecordText(const OVERLAPPED& o)
{
    return iSEQM_TEXT(L"overlapped.hEvent = " << o.hEvent << L", overlapped.Internal = " << o.Internal
                                              << L", overlapped.InternalHigh = " << o.InternalHigh
                                              << L", overlapped.Offset = " << o.Offset << L", overlapped.OffsetHigh = "
                                              << o.OffsetHigh);
}

void LogStatus(char category, int line, const std::wstring& text, DWORD code, int kind)
{
    iSEQM_Log(category, kFile, line, text + iSEQM_StatusText(code, kind));
}

}  // namespace

// INVALID_HANDLE_VALUE marks "no event yet"; PrepareEvent and CloseEvent test for it as well as
// for null.
OVERLAPPED SEQM_OverlappedIOBuffer::InitialOverlapped()
{
    OVERLAPPED o = {};
    o.Offset = 0xFFFFFFFFu;
    o.OffsetHigh = 0xFFFFFFFFu;
    o.hEvent = INVALID_HANDLE_VALUE;
    return o;
}

SEQM_OverlappedIOBuffer::SEQM_OverlappedIOBuffer(bool shortReadsAllowed)
    : m_overlapped(InitialOverlapped()), m_shortReadsAllowed(shortReadsAllowed)
{
}

// Copying hands the memory and event over instead of duplicating them, and leaves the source
// without either, although it is passed as const.
SEQM_OverlappedIOBuffer::SEQM_OverlappedIOBuffer(const SEQM_OverlappedIOBuffer& other)
    : m_overlapped(InitialOverlapped()), m_shortReadsAllowed(other.m_shortReadsAllowed)
{
    TakeFrom(other);
}

// The old memory and event are released before the new ones are taken, because TakeFrom overwrites
// the members without freeing anything. The self-check matters: without it the object would free
// the very buffer it is about to take.
SEQM_OverlappedIOBuffer& SEQM_OverlappedIOBuffer::operator=(const SEQM_OverlappedIOBuffer& other)
{
    if (this != &other) {
        Allocate(0, 1);
        CloseEvent();
        TakeFrom(other);
    }
    return *this;
}

SEQM_OverlappedIOBuffer::~SEQM_OverlappedIOBuffer() { Free(); }

void SEQM_OverlappedIOBuffer::TakeFrom(const SEQM_OverlappedIOBuffer& other)
{
    m_data = other.m_data;
    m_unitCount = other.m_unitCount;
    m_unitSize = other.m_unitSize;
    m_dataSize = other.m_dataSize;
    m_overlapped = other.m_overlapped;
    m_pending = other.m_pending;
    m_unlocked = other.m_unlocked;
    m_read = other.m_read;
    m_shortReadsAllowed = other.m_shortReadsAllowed;
    // The source must forget the memory and event, or both destructors would release them.
    other.m_data = nullptr;
    other.m_unlocked = true;
    other.m_overlapped = InitialOverlapped();
    other.m_pending = INVALID_HANDLE_VALUE;
}

// Locations count units of m_unitSize bytes, not bytes, which is how GetEndLocation and
// GetPointerAt use them. The value is split over two 32-bit fields: 0x100000002 is stored as
// OffsetHigh 1 and Offset 2.
uint64_t SEQM_OverlappedIOBuffer::GetLocation() const
{
    return (static_cast<uint64_t>(m_overlapped.OffsetHigh) << 32) | m_overlapped.Offset;
}

void SEQM_OverlappedIOBuffer::SetLocation(uint64_t location)
{
    m_overlapped.Offset = static_cast<DWORD>(location);
    m_overlapped.OffsetHigh = static_cast<DWORD>(location >> 32);
}

// The location just past the data, with a partly filled unit counted as whole: from location 100,
// 70000 bytes in units of 65536 end at 102. The unit size must not be zero.
uint64_t SEQM_OverlappedIOBuffer::GetEndLocation() const
{
    return GetLocation() + (m_dataSize + m_unitSize - 1) / m_unitSize;
}

// Finds the byte at an offset from a location and tells how much data follows it. With start 100,
// units of 65536 and 131072 bytes held, location 101 and offset 512 give position 66048 with 65024
// bytes available. Null means the position lies outside the data.
BYTE* SEQM_OverlappedIOBuffer::GetPointerAt(uint64_t location, DWORD offset, DWORD* available) const
{
    *available = 0;
    uint64_t start = GetLocation();
    if (m_data == nullptr || location < start) {
        return nullptr;
    }
    // The very start is returned even when the buffer holds no data yet, with zero bytes
    // available, so a caller can get the address to fill it. Elsewhere a position at or past
    // m_dataSize gives null.
    if (location == start && offset == 0) {
        *available = m_dataSize;
        return m_data;
    }
    uint64_t position = (location - start) * m_unitSize + offset;
    if (position >= m_dataSize) {
        return nullptr;
    }
    *available = m_dataSize - static_cast<DWORD>(position);
    return m_data + position;
}

// An unchanged shape keeps the buffer together with its contents. Otherwise the old memory is
// released first, and a unit size of zero stops there, which is how Free and assignment drop the
// buffer.
DWORD SEQM_OverlappedIOBuffer::Allocate(DWORD unitSize, DWORD unitCount)
{
    if (unitSize == m_unitSize && unitCount == m_unitCount) {
        return ERROR_SUCCESS;
    }
    // Noted before Unlock changes the flag, so that the new buffer can be locked like the old one.
    bool wasLocked = !m_unlocked;
    if (m_data != nullptr) {
        // A transfer still running uses this memory, so it has to end before the pages are given
        // back.
        WaitForCompletion();
        Unlock();
        if (!VirtualFree(m_data, 0, MEM_RELEASE)) {
            LogStatus('E', __LINE__, L"Failed to free previously allocated memory with VirtualFree.", GetLastError(),
                      ARCH_KindLogic);
        }
        m_data = nullptr;
    }
    m_unitSize = unitSize;
    m_unitCount = unitCount;
    m_dataSize = 0;
    m_unlocked = true;
    if (unitSize == 0) {
        return ERROR_SUCCESS;
    }
    // Widened before multiplying, so that in a 64-bit process the product is not cut to 32 bits.
    SIZE_T bytes = static_cast<SIZE_T>(unitSize) * unitCount;
    m_data = static_cast<BYTE*>(VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE | MEM_TOP_DOWN, PAGE_READWRITE));
    if (m_data == nullptr) {
        DWORD error = GetLastError();
        LogStatus('E', __LINE__, iSEQM_TEXT(L"Failed to allocate " << bytes << L" bytes of memory with VirtualAlloc."),
                  error, ARCH_KindLogic);
        return error;
    }
    // The result is not checked: an unlocked buffer still works, and Lock logs its own failures.
    if (wasLocked) {
        Lock();
    }
    return ERROR_SUCCESS;
}

// A failing VirtualFree is only logged by Allocate, so the result here is ERROR_SUCCESS even then.
DWORD SEQM_OverlappedIOBuffer::Free()
{
    DWORD result = Allocate(0, 1);
    CloseEvent();
    return result;
}

// Pins the pages in physical memory. Having no buffer, or one already locked, counts as success.
// Only a working set quota error leads to a second attempt; other errors are given up at once.
bool SEQM_OverlappedIOBuffer::Lock()
{
    if (!m_unlocked || m_data == nullptr) {
        return true;
    }
    if (VirtualLock(m_data, size())) {
        m_unlocked = false;
        return true;
    }
    DWORD error = GetLastError();
    if (error != ERROR_WORKING_SET_QUOTA) {
        LogStatus('W', __LINE__, L"VirtualLock failed.", error, ARCH_KindLogic);
        return false;
    }
    // Grow the working set by this buffer and try once more.
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, GetCurrentProcessId());
    if (process == nullptr) {
        LogStatus('E', __LINE__, L"OpenProcess failed - cannot increase working set.", GetLastError(), ARCH_KindLogic);
    } else {
        // Both limits grow by the buffer size, since Windows bounds the pages a process may lock
        // by its minimum working set.
        SIZE_T minimum = 0;
        SIZE_T maximum = 0;
        if (!GetProcessWorkingSetSize(process, &minimum, &maximum)) {
            LogStatus('W', __LINE__, L"Unabled to get process working set size.", GetLastError(), ARCH_KindLogic);
        } else if (!SetProcessWorkingSetSize(process, minimum + size(), maximum + size())) {
            LogStatus('W', __LINE__, L"SetProcessWorkingSetSize failed.", GetLastError(), ARCH_KindLogic);
        }
        CloseHandle(process);
    }
    // Tried again even when growing the working set failed; this second attempt alone decides the
    // result.
    if (VirtualLock(m_data, size())) {
        m_unlocked = false;
        return true;
    }
    LogStatus('W', __LINE__, L"VirtualLock failed after working set increased.", GetLastError(), ARCH_KindLogic);
    return false;
}

// On failure the buffer stays marked as locked and false is returned. Allocate does not check this
// and goes on to release the memory.
bool SEQM_OverlappedIOBuffer::Unlock()
{
    if (!m_unlocked) {
        if (VirtualUnlock(m_data, size())) {
            m_unlocked = true;
        } else {
            iSEQM_Log('E', kFile, __LINE__,
                      L"VirtualUnlock failed - unable to unlock IO buffer." +
                          iSEQM_StatusText(GetLastError(), ARCH_KindLogic) + L", error will be ignored");
        }
    }
    return m_unlocked;
}

// Creates the event on first use and reuses it afterwards. It is a manual-reset event, so it has
// to be reset before the next request, or the signal of the previous one could end a wait too
// early.
DWORD SEQM_OverlappedIOBuffer::PrepareEvent()
{
    if (m_overlapped.hEvent == INVALID_HANDLE_VALUE || m_overlapped.hEvent == nullptr) {
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (event == nullptr) {
            DWORD error = GetLastError();
            LogStatus('E', __LINE__, L"Failed to allocate event object for overlapped IO.", error, ARCH_KindLogic);
            return error;
        }
        m_overlapped.hEvent = event;
        return ERROR_SUCCESS;
    }
    if (!ResetEvent(m_overlapped.hEvent)) {
        DWORD error = GetLastError();
        LogStatus('E', __LINE__, L"Failed to reset the overlapped IO event handle.", error, ARCH_KindLogic);
        return error;
    }
    return ERROR_SUCCESS;
}

void SEQM_OverlappedIOBuffer::CloseEvent()
{
    if (m_overlapped.hEvent != INVALID_HANDLE_VALUE && m_overlapped.hEvent != nullptr) {
        if (!CloseHandle(m_overlapped.hEvent)) {
            LogStatus('E', __LINE__, L"Failed to close overlapped IO event.", GetLastError(), ARCH_KindLogic);
        }
        // Resets the whole record, so the stored location is lost along with the event.
        m_overlapped = InitialOverlapped();
    }
}

// ERROR_SUCCESS means the read has either finished or is pending; WaitForCompletion gives the
// outcome of a pending one. The buffer must already be allocated.
DWORD SEQM_OverlappedIOBuffer::StartRead(HANDLE handle, uint64_t location)
{
    DWORD status = PrepareEvent();
    if (status != ERROR_SUCCESS) {
        return status;
    }
    SetLocation(location);
    m_dataSize = 0;
    m_read = true;
    DWORD done = 0;
    if (ReadFile(handle, m_data, size(), &done, &m_overlapped)) {
        m_dataSize = done;
        return ERROR_SUCCESS;
    }
    DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
        m_pending = handle;
        // Holds the requested size for now; WaitForCompletion compares it with the bytes
        // transferred and then replaces it.
        m_dataSize = size();
        return ERROR_SUCCESS;
    }
    m_dataSize = done;
    // End of file, a filemark and the end of recorded data are ordinary ways for a tape read to
    // stop, so they are returned to the caller without an error in the log.
    if (error != ERROR_HANDLE_EOF && error != ERROR_FILEMARK_DETECTED && error != ERROR_NO_DATA_DETECTED) {
        iSEQM_Log('E', kFile, __LINE__,
                  L"ReadFile failed, and isn't delayed." + iSEQM_StatusText(error, ARCH_KindTape) + L", " +
                      RecordText(m_overlapped));
    }
    return error;
}

DWORD SEQM_OverlappedIOBuffer::StartWrite(HANDLE handle, uint64_t location, DWORD bytes)
{
    DWORD status = PrepareEvent();
    if (status != ERROR_SUCCESS) {
        return status;
    }
    SetLocation(location);
    m_dataSize = 0;
    m_read = false;
    // Rounds up to whole units: 100000 bytes in units of 65536 become 131072, and the 31072 bytes
    // after the data are zeroed so that no old buffer contents reach the tape. The bytes passed in
    // must not exceed the buffer size.
    DWORD transfer = (bytes + m_unitSize - 1) / m_unitSize * m_unitSize;
    if (transfer > bytes) {
        iSEQM_Log('W', kFile, __LINE__,
                  iSEQM_TEXT(L"Writing an incomplete block to the tape. data size = "
                             << bytes << L", block-aligned write size = " << transfer));
        std::memset(m_data + bytes, 0, transfer - bytes);
    }
    DWORD written = 0;
    if (!WriteFile(handle, m_data, transfer, &written, &m_overlapped)) {
        DWORD error = GetLastError();
        if (error == ERROR_IO_PENDING) {
            m_pending = handle;
            m_dataSize = transfer;
            return ERROR_SUCCESS;
        }
        iSEQM_Log('E', kFile, __LINE__,
                  iSEQM_TEXT(L"Failed to write " << transfer << L" bytes to tape.") +
                      iSEQM_StatusText(error, ARCH_KindTape) + L", " + RecordText(m_overlapped));
        return error;
    }
    m_dataSize = written;
    // A write that completes at once but short is an error, just as WaitForCompletion treats a
    // short delayed write.
    if (written < transfer) {
        iSEQM_Log('E', kFile, __LINE__,
                  iSEQM_TEXT(L"Did not write specified amount of bytes. Expected to write "
                             << transfer << L" bytes, wrote " << written << L" bytes.") +
                      iSEQM_StatusText(ERROR_PARTIAL_COPY, ARCH_KindTape));
        return ERROR_PARTIAL_COPY;
    }
    return ERROR_SUCCESS;
}

// Blocks until the pending request ends, and returns ERROR_SUCCESS at once when there is none. A
// transfer of the wrong length gives ERROR_PARTIAL_COPY, except for reads when short reads are
// allowed.
DWORD SEQM_OverlappedIOBuffer::WaitForCompletion()
{
    if (!isIoOutstanding()) {
        return ERROR_SUCCESS;
    }
    DWORD transferred = 0;
    DWORD requested = m_dataSize;
    DWORD result = ERROR_SUCCESS;
    if (!GetOverlappedResult(m_pending, &m_overlapped, &transferred, TRUE)) {
        result = GetLastError();
        std::wstring details =
            iSEQM_StatusText(result, ARCH_KindTape) +
            iSEQM_TEXT(L", bytes transferred = " << transferred << L", requested = " << requested << L", ") +
            RecordText(m_overlapped);
        // A block length mismatch is logged as a warning only, but the code still goes back to the
        // caller.
        if (result == ERROR_INVALID_BLOCK_LENGTH) {
            iSEQM_Log('W', kFile, __LINE__, L"GetOverlappedResult failed with an invalid block length." + details);
        } else if (result != ERROR_HANDLE_EOF && result != ERROR_FILEMARK_DETECTED &&
                   result != ERROR_NO_DATA_DETECTED) {
            iSEQM_Log('E', kFile, __LINE__, L"GetOverlappedResult failed." + details);
        }
    } else if (transferred != requested && !(m_read && m_shortReadsAllowed)) {
        iSEQM_Log('W', kFile, __LINE__,
                  iSEQM_TEXT(L"Did not " << (m_read ? L"read" : L"write")
                                         << L" the requested number of bytes. Asked for " << requested << L" got "
                                         << transferred << L" bytes."));
        result = ERROR_PARTIAL_COPY;
    }
    // Set after failures too, so the lookups cover just the bytes that really arrived.
    m_dataSize = transferred;
    m_pending = INVALID_HANDLE_VALUE;
    return result;
}

DWORD SEQM_OverlappedIOBuffer::Cancel()
{
    if (!isIoOutstanding()) {
        return ERROR_SUCCESS;
    }
    DWORD result = ERROR_SUCCESS;
    if (!CancelIo(m_pending)) {
        result = GetLastError();
        LogStatus('E', __LINE__, L"Failed to cancel outstanding read request.", result, ARCH_KindLogic);
    }
    m_pending = INVALID_HANDLE_VALUE;
    m_dataSize = 0;
    return result;
}

// Polls without blocking: the system changes Internal from STATUS_PENDING when the request ends. A
// finished request still has to go through WaitForCompletion, which updates m_dataSize.
bool SEQM_OverlappedIOBuffer::isIoInProgress() const
{
    return isIoOutstanding() && m_overlapped.Internal == STATUS_PENDING;
}
