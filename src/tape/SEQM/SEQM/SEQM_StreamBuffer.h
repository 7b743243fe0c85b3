#pragma once
// The byte-stream view of one sequential device (a tape drive or a .bkf
// file) through which the tape formats read and write. It works in the
// device's own block buffers and lends them out without copying (loans),
// knows the block of every position, counts the bytes of the current item
// (a block, a header record, a file's data), writes and detects file marks
// and tells its listeners each time a mark is passed. Results are Win32
// codes (0 = success); the stream-style operations leave theirs in
// GetLastError(). One thread uses a stream at a time; it has no locks.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SEQM/SEQM_SequentialIO.h"
#include "win32/Win32Error.h"

struct ARCH_ErrorInjector;

// Told each time the stream passes a file mark: the mark's block and the
// bytes of the item that ended there ((mark - item start) x block size).
class SEQM_FileMarkCallback {
public:
    virtual ~SEQM_FileMarkCallback();
    virtual void fileMarkPassed(uint64_t mark, uint64_t itemBytes) = 0;
};

class SEQM_StreamBuffer {
public:
    // The mark WriteFileMark writes: a hardware tape mark writes nothing of
    // its own; a soft file mark writes its block into the stream first.
    class FileMark {
    public:
        virtual ~FileMark();
        [[nodiscard]] virtual DWORD WriteInto(SEQM_StreamBuffer& stream);
        virtual void AdaptToBlockSize(DWORD blockSize);
    };

    // The caller's record of one loan. Destroying a record that still holds
    // a loan returns it unused.
    class Loan {
    public:
        Loan() = default;
        ~Loan();
        Loan(const Loan&) = delete;
        Loan& operator=(const Loan&) = delete;
        // Hands the loan back, used bytes consumed.
        DWORD Return(DWORD used);
        bool Holds() const { return m_stream != nullptr; }
        DWORD Size() const { return m_count; }

    private:
        friend class SEQM_StreamBuffer;
        BYTE* m_bufferStart = nullptr;
        SEQM_StreamBuffer* m_stream = nullptr;
        DWORD m_count = 0;
        uint64_t m_serial = 0;
    };

    static constexpr DWORD kMethodWithinItem = 27;
    static constexpr uint64_t kUnknown = ~0ull;

    // A tape device for kind 31, a .bkf file device for any other kind.
    explicit SEQM_StreamBuffer(DWORD deviceKind);
    // Over a device of the caller's making (tests wrap the real ones).
    explicit SEQM_StreamBuffer(std::unique_ptr<SEQM_SequentialIO> device);
    ~SEQM_StreamBuffer();
    SEQM_StreamBuffer(const SEQM_StreamBuffer&) = delete;
    SEQM_StreamBuffer& operator=(const SEQM_StreamBuffer&) = delete;

    // access 1 reads, 2 writes; blockSize in: wanted, out: what the device
    // settled on.
    [[nodiscard]] DWORD Open(const wchar_t* name, DWORD* blockSize, DWORD access);
    [[nodiscard]] DWORD Close();
    bool isOpen() const;
    [[nodiscard]] DWORD Flush();

    DWORD GetCapacity(uint64_t* bytes);
    bool isPositioningStrange() const;
    bool UsesSoftFileMarks() const;
    DWORD GetStatistics(bool write, uint64_t* bytes, DWORD* errorsCorrected, DWORD* uncorrectedErrors, DWORD* reopens,
                        DWORD* retries, DWORD* threshold);
    DWORD GetDeviceIdentity(std::string& identity, std::string& address);
    void SetBlockPacking(bool allowed);
    SEQM_SequentialIO* GetDevice() const { return m_device.get(); }

    DWORD GetPosition(uint64_t* location, const Loan* loan = nullptr, uint64_t* itemBytes = nullptr);
    [[nodiscard]] DWORD SetPosition(DWORD method, uint64_t target, uint64_t itemOffset = kUnknown,
                                    bool startNewItem = false);
    [[nodiscard]] DWORD StartItemAt(uint64_t location);
    // Bytes still needed for the item byte count to become a multiple of n;
    // 0 when aligned or unknown.
    DWORD BytesToMultiple(DWORD n) const;
    uint64_t GetItemByteCount() const { return m_itemBytes; }
    uint64_t GetLastFileMark() const { return m_lastFileMark; }
    DWORD GetBlockSize() const { return m_blockSize; }
    DWORD GetLastError() const { return m_lastError; }
    void ClearError() { m_lastError = ERROR_SUCCESS; }
    bool isFailed() const { return m_failed; }

    // Writing.
    [[nodiscard]] DWORD Write(const void* bytes, DWORD length);
    SEQM_StreamBuffer& WriteString(const std::wstring& text);
    SEQM_StreamBuffer& WriteUInt32(uint32_t value);
    SEQM_StreamBuffer& WriteUInt16(uint16_t value);
    // Zero bytes up to a multiple of n of the item byte count.
    SEQM_StreamBuffer& PadTo(DWORD n);
    [[nodiscard]] DWORD PadToResult(DWORD n);
    [[nodiscard]] DWORD LoanWriteBuffer(BYTE** buffer, DWORD* count, Loan& loan);
    [[nodiscard]] DWORD WriteFileMark(FileMark& mark);

    // Reading.
    DWORD Read(void* bytes, DWORD length);
    // UTF-16 units up to a NUL (consumed, not kept), at most limit units
    // before it; a longer string fails with 13 (ERROR_INVALID_DATA).
    SEQM_StreamBuffer& ReadString(std::wstring& text, size_t limit);
    SEQM_StreamBuffer& ReadUInt32(uint32_t& value);
    SEQM_StreamBuffer& ReadUInt16(uint16_t& value);
    SEQM_StreamBuffer& SkipPadTo(DWORD n);
    DWORD SkipPadToResult(DWORD n);
    DWORD Peek(void* bytes, DWORD length);
    // Consumes n bytes; 1804 when any of them was not zero.
    DWORD Skip(uint64_t n);
    DWORD LoanReadBuffer(BYTE** buffer, DWORD* count, Loan& loan);

    [[nodiscard]] DWORD ReturnLoan(Loan& loan, DWORD unused);
    DWORD CancelLoan();

    void AddFileMarkCallback(SEQM_FileMarkCallback* listener);
    void RemoveFileMarkCallback(SEQM_FileMarkCallback* listener);

private:
    void ResetPositions();
    void EmptyBuffer();
    void SetBuffer(BYTE* start, DWORD size);
    DWORD TakeWriteBuffer();
    [[nodiscard]] DWORD WriteOut(bool flush);
    DWORD FillReadBuffer();
    void PassFileMark(uint64_t mark, uint64_t newItemStart);
    void EndWriting();
    DWORD CheckPendingWriteOffset();
    // 87 unless valid, 122 while a loan is out, else the pending offset's check.
    DWORD BeginWrite(bool valid);
    // Lends the rest of the current buffer.
    DWORD Lend(BYTE** buffer, DWORD* count, Loan& loan);
    void ApplyPendingReadOffset(DWORD& result);
    void Consume(DWORD bytes);
    DWORD Result(DWORD code) { return m_lastError = code; }
    DWORD PositionDevice(DWORD method, uint64_t target);

    std::wstring m_name;
    std::unique_ptr<SEQM_SequentialIO> m_device;
    DWORD m_access = 0;
    bool m_writing = false;
    bool m_failed = true;
    bool m_loanOut = false;
    uint64_t m_loanSerial = 0;
    DWORD m_lastError = 0;
    uint64_t m_itemBytes = kUnknown;
    uint64_t m_itemStart = kUnknown;
    uint64_t m_bufferBlock = kUnknown;
    uint64_t m_nextReadBlock = kUnknown;
    uint64_t m_pendingItemOffset = kUnknown;
    BYTE* m_bufferStart = nullptr;
    BYTE* m_cursor = nullptr;
    DWORD m_bufferSize = 0;
    DWORD m_bytesLeft = 0;
    DWORD m_bytesUsed = 0;
    DWORD m_blockSize = 0;
    uint64_t m_pendingFileMark = kUnknown;
    uint64_t m_lastFileMark = kUnknown;
    uint64_t m_deferredBlock = kUnknown;
    DWORD m_deferredError = 0;
    std::vector<BYTE> m_deferredData;
    std::vector<BYTE> m_scratch;
    std::vector<SEQM_FileMarkCallback*> m_listeners;
    ARCH_ErrorInjector* m_injector = nullptr;
};
