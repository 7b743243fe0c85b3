#include "SEQM/SEQM_StreamBuffer.h"

#include <algorithm>
#include <cstring>

#include "ARCH/ARCH_ErrorInjector.h"
#include "SEQM/SEQM_DiskFileIO.h"
#include "SEQM/SEQM_TapeIO.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Tape.h"

namespace {

const DWORD kScratchSize = 8192;
const uint64_t kNone = SEQM_StreamBuffer::kUnknown;

// Whether every byte is zero: each byte equals the one after it and the
// first is zero (one memcmp, not a test a byte).
bool AllZero(const BYTE* bytes, size_t count)
{
    return count == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, count - 1) == 0);
}

}  // namespace

SEQM_FileMarkCallback::~SEQM_FileMarkCallback() = default;

SEQM_StreamBuffer::FileMark::~FileMark() = default;

DWORD SEQM_StreamBuffer::FileMark::WriteInto(SEQM_StreamBuffer&) { return ERROR_SUCCESS; }

void SEQM_StreamBuffer::FileMark::AdaptToBlockSize(DWORD) {}

SEQM_StreamBuffer::Loan::~Loan()
{
    if (m_stream != nullptr) {
        // A write out that fails leaves the stream failed: its next write
        // out or flush reports it.
        static_cast<void>(m_stream->ReturnLoan(*this, m_count));
    }
}

DWORD SEQM_StreamBuffer::Loan::Return(DWORD used)
{
    if (m_stream == nullptr || used > m_count) {
        return ERROR_INVALID_PARAMETER;
    }
    return m_stream->ReturnLoan(*this, m_count - used);
}

SEQM_StreamBuffer::SEQM_StreamBuffer(DWORD deviceKind)
{
    if (deviceKind == SEQM_DeviceKindTape) {
        m_device = std::make_unique<SEQM_TapeIO>();
    } else {
        m_device = std::make_unique<SEQM_DiskFileIO>();
    }
}

SEQM_StreamBuffer::SEQM_StreamBuffer(std::unique_ptr<SEQM_SequentialIO> device) : m_device(std::move(device)) {}

// An owner that writes closes or flushes the stream itself and checks it.
SEQM_StreamBuffer::~SEQM_StreamBuffer() { static_cast<void>(Close()); }

// ---- device -----------------------------------------------------------------------------

void SEQM_StreamBuffer::ResetPositions()
{
    m_itemStart = kNone;
    m_itemBytes = 0;
    m_lastFileMark = kNone;
    m_pendingFileMark = kNone;
    m_pendingItemOffset = kNone;
    m_deferredBlock = kNone;
    m_deferredError = 0;
    m_deferredData.clear();
}

DWORD SEQM_StreamBuffer::Open(const wchar_t* name, DWORD* blockSize, DWORD access)
{
    if (name == nullptr || blockSize == nullptr || (access != 1 && access != 2)) {
        return Result(ERROR_INVALID_PARAMETER);
    }
    // A stream still open here was given up by its owner, who closes what it
    // wrote and checks that.
    static_cast<void>(Close());
    m_name = name;
    m_blockSize = *blockSize;
    m_injector = ARCH_ErrorInjector::Attach(name, true);
    uint64_t start = kNone;
    DWORD size = *blockSize;
    DWORD result = access == 2 ? m_device->OpenForWrite(name, &size, m_injector, &start)
                               : m_device->OpenForRead(name, &size, m_injector, &start);
    m_access = access;
    EmptyBuffer();
    m_writing = false;
    m_loanOut = false;
    if (result == ERROR_SUCCESS) {
        m_blockSize = size;
        m_bufferBlock = start;
        m_nextReadBlock = start;
        m_failed = false;
    } else {
        m_failed = true;
        static_cast<void>(Close());  // nothing was written
    }
    ResetPositions();
    // The first item begins where the stream begins.
    m_itemStart = result == ERROR_SUCCESS ? start : kNone;
    *blockSize = m_blockSize;
    return Result(result);
}

DWORD SEQM_StreamBuffer::Close()
{
    if (m_access == 0) {
        return ERROR_SUCCESS;
    }
    DWORD result = ERROR_SUCCESS;
    if (m_writing) {
        result = WriteOut(true);
    }
    DWORD closed = m_device->Close();
    result = result != ERROR_SUCCESS ? result : closed;
    m_access = 0;
    m_loanOut = false;
    EmptyBuffer();
    ARCH_ErrorInjector::Detach(m_injector);
    m_injector = nullptr;
    return Result(result);
}

bool SEQM_StreamBuffer::isOpen() const { return m_device != nullptr && m_device->isOpen(); }

DWORD SEQM_StreamBuffer::Flush()
{
    if (m_access == 0) {
        return ERROR_SUCCESS;
    }
    DWORD result = m_writing ? WriteOut(true) : ERROR_SUCCESS;
    if (result == ERROR_SUCCESS && !m_failed && m_access == 2) {
        result = m_device->WriteFileMarks(0);
    }
    return Result(result);
}

DWORD SEQM_StreamBuffer::GetCapacity(uint64_t* bytes) { return m_device->GetCapacity(bytes); }

bool SEQM_StreamBuffer::isPositioningStrange() const { return m_device != nullptr && m_device->isPositioningStrange(); }

bool SEQM_StreamBuffer::UsesSoftFileMarks() const { return !m_device->hasFileMarks(); }

DWORD SEQM_StreamBuffer::GetStatistics(bool write, uint64_t* bytes, DWORD* errorsCorrected, DWORD* uncorrectedErrors,
                                       DWORD* reopens, DWORD* retries, DWORD* threshold)
{
    if (!isOpen()) {
        return ERROR_INVALID_PARAMETER;
    }
    return m_device->GetStatistics(write, bytes, errorsCorrected, uncorrectedErrors, reopens, retries, threshold);
}

DWORD SEQM_StreamBuffer::GetDeviceIdentity(std::string& identity, std::string& address)
{
    if (!isOpen()) {
        return ERROR_INVALID_HANDLE;
    }
    return m_device->GetDeviceIdentity(identity, address);
}

void SEQM_StreamBuffer::SetBlockPacking(bool allowed)
{
    if (m_device != nullptr) {
        m_device->setBlockPacking(allowed);
    }
}

void SEQM_StreamBuffer::AddFileMarkCallback(SEQM_FileMarkCallback* listener)
{
    if (listener != nullptr && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end()) {
        m_listeners.push_back(listener);
    }
}

void SEQM_StreamBuffer::RemoveFileMarkCallback(SEQM_FileMarkCallback* listener)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

// ---- buffers ----------------------------------------------------------------------------

void SEQM_StreamBuffer::SetBuffer(BYTE* start, DWORD size)
{
    m_bufferStart = start;
    m_cursor = start;
    m_bufferSize = size;
    m_bytesLeft = size;
    m_bytesUsed = 0;
}

void SEQM_StreamBuffer::EmptyBuffer() { SetBuffer(nullptr, 0); }

void SEQM_StreamBuffer::Consume(DWORD bytes)
{
    m_cursor += bytes;
    m_bytesUsed += bytes;
    m_bytesLeft -= bytes;
    if (m_itemBytes != kNone) {
        m_itemBytes += bytes;
    }
}

void SEQM_StreamBuffer::PassFileMark(uint64_t mark, uint64_t newItemStart)
{
    m_lastFileMark = mark;
    uint64_t itemBytes = m_itemStart != kNone && mark >= m_itemStart ? (mark - m_itemStart) * m_blockSize : kNone;
    for (SEQM_FileMarkCallback* listener : m_listeners) {
        listener->fileMarkPassed(mark, itemBytes);
    }
    m_itemStart = newItemStart;
    m_itemBytes = 0;
}

DWORD SEQM_StreamBuffer::BytesToMultiple(DWORD n) const
{
    if (n == 0 || m_itemBytes == kNone) {
        return 0;
    }
    DWORD rest = static_cast<DWORD>(m_itemBytes % n);
    return rest == 0 ? 0 : n - rest;
}

DWORD SEQM_StreamBuffer::StartItemAt(uint64_t location)
{
    m_itemStart = location;
    m_itemBytes = 0;
    DWORD result = m_device->ResetToUserBlockSize();
    if (result == ERROR_INSUFFICIENT_BUFFER) {
        // The device rebuilt its buffers: nothing buffered is valid.
        if (m_bufferBlock != kNone && m_blockSize != 0 && !m_writing) {
            m_nextReadBlock = m_bufferBlock + m_bytesUsed / m_blockSize;
            m_bufferBlock = m_nextReadBlock;
        }
        EmptyBuffer();
        result = ERROR_SUCCESS;
    }
    return Result(result);
}

// ---- writing ----------------------------------------------------------------------------

DWORD SEQM_StreamBuffer::CheckPendingWriteOffset()
{
    if (m_pendingItemOffset == kNone) {
        return ERROR_SUCCESS;
    }
    if (m_bufferBlock == kNone || m_itemStart == kNone || m_bufferBlock < m_itemStart ||
        m_pendingItemOffset != (m_bufferBlock - m_itemStart) * m_blockSize) {
        return ERROR_INVALID_PARAMETER;
    }
    m_pendingItemOffset = kNone;
    return ERROR_SUCCESS;
}

DWORD SEQM_StreamBuffer::BeginWrite(bool valid)
{
    if (!valid) {
        return ERROR_INVALID_PARAMETER;
    }
    if (m_loanOut) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    return CheckPendingWriteOffset();
}

DWORD SEQM_StreamBuffer::TakeWriteBuffer()
{
    if (m_writing) {
        return ERROR_SUCCESS;
    }
    if (!m_failed) {
        BYTE* start = nullptr;
        DWORD capacity = 0;
        uint64_t location = kNone;
        m_device->GetWriteBuffer(&start, &capacity, &location);
        if (start == nullptr || capacity == 0) {
            m_failed = true;
        } else {
            m_bufferBlock = location;
            SetBuffer(start, capacity);
        }
    }
    if (m_failed) {
        // Data written in the failed state goes nowhere.
        m_scratch.assign(kScratchSize, 0);
        SetBuffer(m_scratch.data(), kScratchSize);
    }
    m_writing = true;
    return ERROR_SUCCESS;
}

void SEQM_StreamBuffer::EndWriting()
{
    m_writing = false;
    EmptyBuffer();
    m_nextReadBlock = m_bufferBlock;
}

DWORD SEQM_StreamBuffer::WriteOut(bool flush)
{
    DWORD result = ERROR_SUCCESS;
    if (m_failed) {
        result = ERROR_WRITE_FAULT;
        m_scratch.clear();
        m_scratch.shrink_to_fit();
    } else {
        bool markFollows = false;
        if (m_pendingFileMark != kNone && m_bufferBlock != kNone && m_pendingFileMark >= m_bufferBlock &&
            m_pendingFileMark <= m_bufferBlock + m_bytesUsed / m_blockSize) {
            uint64_t mark = m_pendingFileMark;
            m_pendingFileMark = kNone;
            markFollows = true;
            PassFileMark(mark, mark + 1);
        }
        uint64_t next = m_bufferBlock;
        if (m_bytesUsed > 0 || markFollows) {
            result = m_device->Write(m_bytesUsed, markFollows, &next, flush, nullptr, nullptr);
        } else {
            // Nothing to write: the device only takes its buffer back.
            result = m_device->Write(0, false, &next, false, nullptr, nullptr);
        }
        m_bufferBlock = result == ERROR_SUCCESS ? next : kNone;
    }
    EndWriting();
    if (result != ERROR_SUCCESS) {
        m_failed = true;
    }
    return result;
}

DWORD SEQM_StreamBuffer::Write(const void* bytes, DWORD length)
{
    DWORD result = BeginWrite((bytes != nullptr || length == 0) && m_access == 2);
    if (result != ERROR_SUCCESS) {
        return Result(result);
    }
    const BYTE* source = static_cast<const BYTE*>(bytes);
    while (length > 0) {
        TakeWriteBuffer();
        DWORD n = std::min(length, m_bytesLeft);
        std::memcpy(m_cursor, source, n);
        Consume(n);
        source += n;
        length -= n;
        if (m_bytesLeft == 0) {
            result = WriteOut(false);
        }
    }
    return Result(result);
}

SEQM_StreamBuffer& SEQM_StreamBuffer::WriteString(const std::wstring& text)
{
    std::u16string units = PlatformWideToUtf16(text);
    units.push_back(u'\0');
    // The chained writers leave their result in GetLastError(), and a failed
    // write out leaves the stream failed.
    static_cast<void>(Write(units.data(), static_cast<DWORD>(units.size() * 2)));
    return *this;
}

SEQM_StreamBuffer& SEQM_StreamBuffer::WriteUInt32(uint32_t value)
{
    BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                     static_cast<BYTE>(value >> 24)};
    static_cast<void>(Write(bytes, 4));
    return *this;
}

SEQM_StreamBuffer& SEQM_StreamBuffer::WriteUInt16(uint16_t value)
{
    BYTE bytes[2] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8)};
    static_cast<void>(Write(bytes, 2));
    return *this;
}

DWORD SEQM_StreamBuffer::PadToResult(DWORD n)
{
    DWORD left = BytesToMultiple(n);
    DWORD result = ERROR_SUCCESS;
    while (left > 0 && result == ERROR_SUCCESS) {
        Loan loan;
        BYTE* buffer = nullptr;
        DWORD count = 0;
        result = LoanWriteBuffer(&buffer, &count, loan);
        if (result == ERROR_SUCCESS) {
            DWORD n2 = std::min(left, count);
            std::memset(buffer, 0, n2);
            result = loan.Return(n2);
            left -= n2;
        }
    }
    return Result(result);
}

SEQM_StreamBuffer& SEQM_StreamBuffer::PadTo(DWORD n)
{
    static_cast<void>(PadToResult(n));
    return *this;
}

DWORD SEQM_StreamBuffer::LoanWriteBuffer(BYTE** buffer, DWORD* count, Loan& loan)
{
    bool valid = buffer != nullptr && count != nullptr && m_access == 2;
    if (valid && loan.Holds()) {
        // Unused: a failed write out leaves the stream failed for the next.
        static_cast<void>(ReturnLoan(loan, loan.m_count));
    }
    DWORD result = BeginWrite(valid);
    if (result != ERROR_SUCCESS) {
        return Result(result);
    }
    TakeWriteBuffer();
    return Lend(buffer, count, loan);
}

DWORD SEQM_StreamBuffer::WriteFileMark(FileMark& mark)
{
    DWORD result = BeginWrite(m_access == 2 && BytesToMultiple(m_blockSize) == 0);
    if (result != ERROR_SUCCESS) {
        return Result(result);
    }
    TakeWriteBuffer();
    m_pendingFileMark = m_bufferBlock == kNone ? kNone : m_bufferBlock + m_bytesUsed / m_blockSize;
    result = mark.WriteInto(*this);
    DWORD flushed = Flush();
    return Result(result != ERROR_SUCCESS ? result : flushed);
}

// ---- reading ----------------------------------------------------------------------------

void SEQM_StreamBuffer::ApplyPendingReadOffset(DWORD& result)
{
    if (m_pendingItemOffset == kNone || m_itemStart == kNone || m_bufferBlock < m_itemStart) {
        return;
    }
    uint64_t used = m_pendingItemOffset - (m_bufferBlock - m_itemStart) * m_blockSize;
    if (m_pendingItemOffset < (m_bufferBlock - m_itemStart) * m_blockSize || used > m_bufferSize) {
        used = 0;
        result = ERROR_INVALID_DATA;
    } else {
        m_itemBytes = m_pendingItemOffset;
    }
    m_cursor = m_bufferStart + used;
    m_bytesUsed = static_cast<DWORD>(used);
    m_bytesLeft = m_bufferSize - m_bytesUsed;
    m_pendingItemOffset = kNone;
}

DWORD SEQM_StreamBuffer::FillReadBuffer()
{
    if (m_writing) {
        DWORD result = WriteOut(true);
        if (result != ERROR_SUCCESS) {
            return result;
        }
    }
    if (m_pendingFileMark != kNone) {
        uint64_t mark = m_pendingFileMark;
        m_pendingFileMark = kNone;
        PassFileMark(mark, mark + 1);
        // Its answer changes nothing here: the buffer rebuilt buffers (122)
        // void is used up, and a device left at another block size meets it
        // in the read that follows (it detects the size or fails the read).
        static_cast<void>(m_device->ResetToUserBlockSize());
    }
    if (m_deferredBlock != kNone && m_nextReadBlock == m_deferredBlock) {
        m_bufferBlock = m_nextReadBlock;
        m_scratch = m_deferredData;
        SetBuffer(m_scratch.data(), static_cast<DWORD>(m_scratch.size()));
        m_failed = true;
        DWORD error = m_deferredError;
        m_deferredBlock = kNone;
        m_deferredData.clear();
        return error;
    }
    if (m_failed) {
        EmptyBuffer();
        return m_deferredError != 0 ? m_deferredError : ERROR_READ_FAULT;
    }
    DWORD result = ERROR_SUCCESS;
    do {
        if (m_nextReadBlock == kNone) {
            return ERROR_INVALID_PARAMETER;
        }
        m_bufferBlock = m_nextReadBlock;
        BYTE* start = nullptr;
        DWORD size = 0;
        uint64_t next = kNone;
        result = m_device->Read(m_bufferBlock, &start, &size, &next);
        if ((result == ERROR_SUCCESS || (result == ERROR_NO_DATA_DETECTED && size > 0)) &&
            (next == kNone || next <= m_bufferBlock)) {
            // A read that does not move past its block would be made again
            // and again.
            result = ERROR_READ_FAULT;
            size = 0;
            next = m_bufferBlock;
        }
        m_nextReadBlock = next;
        SetBuffer(start, size);
        if (result == ERROR_FILEMARK_DETECTED) {
            if (next != kNone && next - 1 == m_bufferBlock) {
                PassFileMark(m_bufferBlock, next);
                EmptyBuffer();
                // Emptied already, as rebuilt buffers (122) need; a device
                // left at another block size meets it in the next read.
                static_cast<void>(m_device->ResetToUserBlockSize());
            } else {
                m_pendingFileMark = next - 1;
            }
            result = ERROR_SUCCESS;
        } else if (result == ERROR_NO_DATA_DETECTED && size > 0) {
            result = ERROR_SUCCESS;
        } else if (result != ERROR_SUCCESS) {
            DWORD whole = size / m_blockSize * m_blockSize;
            uint64_t block = m_bufferBlock + size / m_blockSize;
            if (result == ERROR_NO_DATA_DETECTED) {
                m_nextReadBlock = m_bufferBlock;
                EmptyBuffer();
                break;
            }
            m_deferredError = result;
            if (whole == 0) {
                m_nextReadBlock = block + 1;
                m_failed = true;
                m_deferredBlock = kNone;
                m_deferredData.clear();
                EmptyBuffer();
                return result;
            }
            m_deferredBlock = block;
            m_deferredData.assign(start + whole, start + size);
            SetBuffer(start, whole);
            m_nextReadBlock = block;
            result = ERROR_SUCCESS;
        }
    } while (result == ERROR_SUCCESS && m_bytesLeft == 0);
    if (result == ERROR_SUCCESS) {
        ApplyPendingReadOffset(result);
    }
    return result;
}

DWORD SEQM_StreamBuffer::Read(void* bytes, DWORD length)
{
    if ((bytes == nullptr && length > 0) || m_access == 0) {
        return Result(ERROR_INVALID_PARAMETER);
    }
    if (m_loanOut) {
        return Result(ERROR_INSUFFICIENT_BUFFER);
    }
    BYTE* target = static_cast<BYTE*>(bytes);
    DWORD result = ERROR_SUCCESS;
    while (length > 0) {
        if (m_bytesLeft == 0 || m_writing) {
            result = FillReadBuffer();
            if (result != ERROR_SUCCESS) {
                break;
            }
        }
        DWORD n = std::min(length, m_bytesLeft);
        std::memcpy(target, m_cursor, n);
        Consume(n);
        target += n;
        length -= n;
    }
    return Result(result);
}

SEQM_StreamBuffer& SEQM_StreamBuffer::ReadString(std::wstring& text, size_t limit)
{
    std::u16string units;
    for (;;) {
        char16_t unit = 0;
        if (Read(&unit, 2) != ERROR_SUCCESS) {
            break;
        }
        if (unit == u'\0') {
            break;
        }
        if (units.size() >= limit) {
            Result(ERROR_INVALID_DATA);
            break;
        }
        units.push_back(unit);
    }
    text = PlatformUtf16ToWide(units);
    return *this;
}

SEQM_StreamBuffer& SEQM_StreamBuffer::ReadUInt32(uint32_t& value)
{
    BYTE bytes[4] = {};
    Read(bytes, 4);
    value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
            static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return *this;
}

SEQM_StreamBuffer& SEQM_StreamBuffer::ReadUInt16(uint16_t& value)
{
    BYTE bytes[2] = {};
    Read(bytes, 2);
    value = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    return *this;
}

DWORD SEQM_StreamBuffer::SkipPadToResult(DWORD n)
{
    const DWORD pad = BytesToMultiple(n);
    return pad == 0 ? Result(ERROR_SUCCESS) : Skip(pad);
}

SEQM_StreamBuffer& SEQM_StreamBuffer::SkipPadTo(DWORD n)
{
    SkipPadToResult(n);
    return *this;
}

DWORD SEQM_StreamBuffer::Peek(void* bytes, DWORD length)
{
    if ((bytes == nullptr && length > 0) || m_loanOut || m_access == 0) {
        return Result(ERROR_INVALID_PARAMETER);
    }
    DWORD result = ERROR_SUCCESS;
    if (m_bytesLeft == 0 || m_writing) {
        result = FillReadBuffer();
        if (result != ERROR_SUCCESS) {
            return Result(result);
        }
    }
    BYTE* target = static_cast<BYTE*>(bytes);
    DWORD n = std::min(length, m_bytesLeft);
    std::memcpy(target, m_cursor, n);
    if (n == length) {
        return Result(ERROR_SUCCESS);
    }
    // The rest comes from the blocks behind this buffer, read and not kept;
    // the device is then asked for this buffer again.
    if (m_pendingFileMark != kNone || m_deferredBlock != kNone) {
        return Result(ERROR_NO_DATA_DETECTED);
    }
    DWORD copied = n;
    uint64_t block = m_nextReadBlock;
    while (copied < length && result == ERROR_SUCCESS) {
        BYTE* start = nullptr;
        DWORD size = 0;
        uint64_t next = kNone;
        result = m_device->Read(block, &start, &size, &next);
        DWORD take = std::min(length - copied, size);
        std::memcpy(target + copied, start, take);
        copied += take;
        if (result == ERROR_SUCCESS && size == 0) {
            result = ERROR_NO_DATA_DETECTED;
        }
        if (copied == length && (result == ERROR_FILEMARK_DETECTED || result == ERROR_NO_DATA_DETECTED)) {
            result = ERROR_SUCCESS;
        }
        block = next;
    }
    bool ownBuffer = !m_scratch.empty() && m_bufferStart == m_scratch.data();
    if (!ownBuffer) {
        BYTE* start = nullptr;
        DWORD size = 0;
        uint64_t next = kNone;
        DWORD again = m_device->Read(m_bufferBlock, &start, &size, &next);
        if ((again == ERROR_SUCCESS || size >= m_bufferSize) && start != nullptr && size >= m_bufferSize) {
            m_bufferStart = start;
            m_cursor = start + m_bytesUsed;
        } else {
            m_nextReadBlock = m_bufferBlock + m_bytesUsed / m_blockSize;
            EmptyBuffer();
            result = result != ERROR_SUCCESS ? result : again;
        }
    }
    return Result(result);
}

DWORD SEQM_StreamBuffer::LoanReadBuffer(BYTE** buffer, DWORD* count, Loan& loan)
{
    if (buffer == nullptr || count == nullptr || m_access == 0) {
        return Result(ERROR_INVALID_PARAMETER);
    }
    if (loan.Holds()) {
        static_cast<void>(ReturnLoan(loan, loan.m_count));  // a read loan, unused
    }
    if (m_loanOut) {
        return Result(ERROR_INSUFFICIENT_BUFFER);
    }
    if (m_bytesLeft == 0 || m_writing) {
        DWORD result = FillReadBuffer();
        if (result != ERROR_SUCCESS) {
            return Result(result);
        }
    }
    return Lend(buffer, count, loan);
}

DWORD SEQM_StreamBuffer::Lend(BYTE** buffer, DWORD* count, Loan& loan)
{
    *buffer = m_cursor;
    *count = m_bytesLeft;
    loan.m_bufferStart = m_bufferStart;
    loan.m_stream = this;
    loan.m_count = m_bytesLeft;
    loan.m_serial = ++m_loanSerial;
    m_loanOut = true;
    return Result(ERROR_SUCCESS);
}

DWORD SEQM_StreamBuffer::Skip(uint64_t n)
{
    // Within the bytes at hand (a pad, as a rule) the loan is left out:
    // it would lend them and take them back at once.
    if (n > 0 && n <= m_bytesLeft && !m_loanOut && !m_writing && m_access != 0) {
        const bool zeros = AllZero(m_cursor, static_cast<size_t>(n));
        Consume(static_cast<DWORD>(n));
        return Result(zeros ? ERROR_SUCCESS : ERROR_INVALID_DATATYPE);
    }
    bool nonZero = false;
    DWORD result = ERROR_SUCCESS;
    while (n > 0 && result == ERROR_SUCCESS) {
        Loan loan;
        BYTE* buffer = nullptr;
        DWORD count = 0;
        result = LoanReadBuffer(&buffer, &count, loan);
        if (result != ERROR_SUCCESS) {
            break;
        }
        DWORD take = static_cast<DWORD>(std::min<uint64_t>(n, count));
        nonZero = nonZero || !AllZero(buffer, take);
        result = loan.Return(take);
        n -= take;
    }
    if (result == ERROR_SUCCESS && nonZero) {
        result = ERROR_INVALID_DATATYPE;
    }
    return Result(result);
}

DWORD SEQM_StreamBuffer::ReturnLoan(Loan& loan, DWORD unused)
{
    if (!m_loanOut || loan.m_stream != this || loan.m_serial != m_loanSerial || loan.m_bufferStart != m_bufferStart ||
        unused > loan.m_count) {
        return Result(ERROR_INVALID_PARAMETER);
    }
    Consume(loan.m_count - unused);
    m_loanOut = false;
    loan.m_stream = nullptr;
    loan.m_bufferStart = nullptr;
    loan.m_count = 0;
    DWORD result = ERROR_SUCCESS;
    if (m_writing && m_bytesLeft == 0) {
        result = WriteOut(false);
    }
    return Result(result);
}

DWORD SEQM_StreamBuffer::CancelLoan()
{
    if (!m_loanOut) {
        return Result(ERROR_SUCCESS);
    }
    m_loanOut = false;
    return Result(ERROR_INSUFFICIENT_BUFFER);
}

// ---- positions --------------------------------------------------------------------------

DWORD SEQM_StreamBuffer::GetPosition(uint64_t* location, const Loan* loan, uint64_t* itemBytes)
{
    if (location == nullptr ||
        (loan != nullptr && (!m_loanOut || loan->m_stream != this || loan->m_serial != m_loanSerial))) {
        return Result(ERROR_INVALID_PARAMETER);
    }
    if (m_bufferBlock != kNone) {
        uint64_t bytes = m_itemBytes;
        uint64_t at = 0;
        if (m_pendingItemOffset != kNone && loan == nullptr && m_itemStart != kNone) {
            at = m_itemStart + m_pendingItemOffset / m_blockSize;
            bytes = m_pendingItemOffset;
        } else {
            at = m_bufferBlock + (loan != nullptr ? 0 : m_bytesUsed / m_blockSize);
        }
        if (!m_writing && !m_loanOut && loan == nullptr && m_pendingFileMark != kNone && m_pendingFileMark == at) {
            uint64_t mark = m_pendingFileMark;
            m_pendingFileMark = kNone;
            PassFileMark(mark, m_nextReadBlock);
            m_bufferBlock = m_nextReadBlock;
            EmptyBuffer();
            *location = m_bufferBlock;
            if (itemBytes != nullptr) {
                *itemBytes = 0;
            }
            return StartItemAt(m_bufferBlock);
        }
        *location = at;
        if (itemBytes != nullptr) {
            *itemBytes = bytes;
        }
        return Result(ERROR_SUCCESS);
    }
    if (loan != nullptr) {
        return Result(ERROR_INVALID_PARAMETER);
    }
    uint64_t position = kNone;
    DWORD result = m_device->GetPosition(&position);
    if (result != ERROR_SUCCESS) {
        m_bufferBlock = kNone;
        m_nextReadBlock = kNone;
        m_itemStart = kNone;
        m_itemBytes = kNone;
        return Result(result);
    }
    m_bufferBlock = position;
    if (!m_writing && m_bufferStart != nullptr) {
        // Never met: the stream fills a read buffer only at a known block
        // and forgets the block only with the buffer.
        m_bufferBlock -= std::min<uint64_t>(position, m_device->CountBufferedBlocks(m_bufferStart));
        m_nextReadBlock = m_bufferBlock + m_bufferSize / m_blockSize;
    } else if (!m_writing) {
        m_nextReadBlock = m_bufferBlock;
    }
    *location = m_bufferBlock + m_bytesUsed / m_blockSize;
    if (m_itemStart == kNone) {
        m_itemStart = m_bufferBlock;
        m_itemBytes = 0;
    } else if (m_itemBytes != kNone && m_bufferBlock >= m_itemStart) {
        m_itemBytes = (m_bufferBlock - m_itemStart) * m_blockSize + m_bytesUsed;
    }
    if (itemBytes != nullptr) {
        *itemBytes = m_itemBytes;
    }
    return Result(ERROR_SUCCESS);
}

DWORD SEQM_StreamBuffer::PositionDevice(DWORD method, uint64_t target)
{
    if (!m_writing && method == TAPE_ABSOLUTE_BLOCK && m_bufferSize > 0 && m_bufferBlock != kNone) {
        uint64_t end = m_bufferBlock + m_bufferSize / m_blockSize;
        if (target >= m_bufferBlock && target < end) {
            DWORD used = static_cast<DWORD>((target - m_bufferBlock) * m_blockSize);
            m_cursor = m_bufferStart + used;
            m_bytesUsed = used;
            m_bytesLeft = m_bufferSize - used;
            return ERROR_SUCCESS;
        }
        if (target == end) {
            EmptyBuffer();
            m_bufferBlock = target;
            return ERROR_SUCCESS;
        }
    }
    if (m_writing) {
        const DWORD written = WriteOut(true);
        if (written != ERROR_SUCCESS) {
            // What was buffered is lost: the stream stays failed where it
            // is rather than forget it by moving on.
            return written;
        }
    }
    EmptyBuffer();
    m_pendingFileMark = kNone;
    m_deferredBlock = kNone;
    m_deferredData.clear();
    uint64_t oldBlock = m_bufferBlock;
    uint64_t location = target;
    DWORD result = m_device->SetPosition(method, &location);
    uint64_t position = kNone;
    if (result == ERROR_SUCCESS) {
        m_failed = false;
        DWORD asked = method == TAPE_ABSOLUTE_BLOCK ? ERROR_SUCCESS : m_device->GetPosition(&position);
        if (method == TAPE_ABSOLUTE_BLOCK) {
            position = target;
        }
        if (asked != ERROR_SUCCESS) {
            m_bufferBlock = kNone;
            m_nextReadBlock = kNone;
            m_failed = true;
            return asked;
        }
        m_bufferBlock = position;
        m_nextReadBlock = position;
        return ERROR_SUCCESS;
    }
    DWORD asked = m_device->GetPosition(&position);
    if (asked != ERROR_SUCCESS) {
        m_bufferBlock = kNone;
        m_nextReadBlock = kNone;
        m_failed = true;
        return result == ERROR_FILEMARK_DETECTED ? asked : result;
    }
    m_bufferBlock = position;
    m_nextReadBlock = position;
    m_failed = false;
    if (result != ERROR_FILEMARK_DETECTED) {
        return result;
    }
    bool forward = (method == TAPE_SPACE_RELATIVE_BLOCKS && static_cast<int64_t>(target) > 0) ||
                   (method == TAPE_ABSOLUTE_BLOCK && oldBlock != kNone && target >= oldBlock);
    if (forward) {
        PassFileMark(position - 1, position);
    } else {
        PassFileMark(position, kNone);
        m_itemBytes = kNone;
    }
    return method == TAPE_SPACE_RELATIVE_BLOCKS ? ERROR_FILEMARK_DETECTED : ERROR_SUCCESS;
}

DWORD SEQM_StreamBuffer::SetPosition(DWORD method, uint64_t target, uint64_t itemOffset, bool startNewItem)
{
    if (m_loanOut) {
        return Result(ERROR_INVALID_PARAMETER);
    }
    if (startNewItem) {
        m_itemBytes = 0;
    }
    if (itemOffset == kNone) {
        DWORD result = PositionDevice(method, target);
        if (m_itemBytes != kNone && m_bufferBlock != kNone) {
            if (startNewItem) {
                m_itemStart = m_bufferBlock;
                m_itemBytes = 0;
            } else if (m_itemStart != kNone && m_itemStart <= m_bufferBlock) {
                m_itemBytes = (m_bufferBlock - m_itemStart) * m_blockSize + m_bytesUsed;
            } else if (m_bufferBlock == 0) {
                m_itemStart = 0;
                m_itemBytes = 0;
            } else {
                m_itemStart = kNone;
                m_itemBytes = kNone;
            }
        }
        return Result(result);
    }
    if (method != kMethodWithinItem || m_itemBytes == kNone) {
        return Result(ERROR_INVALID_PARAMETER);
    }
    if (!startNewItem && (m_itemStart == kNone || target != m_itemStart + itemOffset / m_blockSize)) {
        return Result(ERROR_INVALID_PARAMETER);
    }
    if (startNewItem && itemOffset == 0) {
        // A transfer still pending may fail here: its error is the answer.
        const DWORD started = StartItemAt(target);
        if (started != ERROR_SUCCESS) {
            return started;
        }
    }
    bool inBuffer = !m_writing && m_bufferSize > 0 && m_bufferBlock != kNone && target >= m_bufferBlock &&
                    target < m_bufferBlock + m_bufferSize / m_blockSize;
    if (!inBuffer) {
        DWORD result = SetPosition(TAPE_ABSOLUTE_BLOCK, target, kNone, startNewItem && itemOffset == 0);
        if (result != ERROR_SUCCESS) {
            return Result(result);
        }
    }
    if (startNewItem) {
        m_itemStart = target - itemOffset / m_blockSize;
    }
    if (m_bufferSize == 0) {
        m_pendingItemOffset = itemOffset;
        return Result(ERROR_SUCCESS);
    }
    m_pendingItemOffset = itemOffset;
    DWORD result = ERROR_SUCCESS;
    ApplyPendingReadOffset(result);
    return Result(result);
}
