#pragma once
// The block device under the stream buffer: whole blocks move between the
// medium and a small pool of overlapped buffers, which the device lends to
// its caller instead of copying. Locations are 64-bit block numbers;
// iSEQM_MAX_LOCATION means none, or an unknown position. Results are 0 or
// a Win32 error; 1101 (a file mark was reached) and 1104 (end of the data)
// are conditions, not failures.
#include <cstdint>
#include <memory>
#include <string>

#include "win32/Win32Types.h"

struct ARCH_ErrorInjector;
class SEQM_BufferPool;

inline constexpr uint64_t iSEQM_MAX_LOCATION = ~0ull;

// Device kinds (the Windows device-type codes).
inline constexpr DWORD SEQM_DeviceKindDisk = 7;
inline constexpr DWORD SEQM_DeviceKindTape = 31;
inline constexpr DWORD SEQM_DeviceKindVirtualDisk = 36;

class SEQM_SequentialIO {
public:
    enum State { Closed = 0, OpenedForRead = 1, OpenedForWrite = 2 };

    // A device whose reads may deliver fewer bytes than asked (a file's
    // end) builds its pool with shortReadsAllowed.
    explicit SEQM_SequentialIO(bool shortReadsAllowed = false);
    virtual ~SEQM_SequentialIO();
    SEQM_SequentialIO(const SEQM_SequentialIO&) = delete;
    SEQM_SequentialIO& operator=(const SEQM_SequentialIO&) = delete;

    virtual bool isOpen() const = 0;
    [[nodiscard]] virtual DWORD OpenForRead(const wchar_t* deviceName, DWORD* blockSize, ARCH_ErrorInjector* injector,
                                            uint64_t* location) = 0;
    [[nodiscard]] virtual DWORD Read(uint64_t location, BYTE** buffer, DWORD* bytesRead, uint64_t* nextLocation) = 0;
    [[nodiscard]] virtual DWORD Close() = 0;
    [[nodiscard]] virtual DWORD OpenForWrite(const wchar_t* deviceName, DWORD* blockSize, ARCH_ErrorInjector* injector,
                                             uint64_t* location) = 0;
    [[nodiscard]] virtual DWORD Write(DWORD bytesUsed, bool fileMark, uint64_t* nextLocation, bool flush,
                                      BYTE** nextBuffer, DWORD* nextBufferSize) = 0;
    virtual void GetWriteBuffer(BYTE** nextBuffer, DWORD* nextBufferSize, uint64_t* nextLocation) = 0;
    virtual bool isWritable() = 0;
    virtual bool isPositioningStrange() const = 0;
    virtual void setBlockPacking(bool allowed) = 0;
    [[nodiscard]] virtual DWORD GetCapacity(uint64_t* bytes) = 0;
    [[nodiscard]] virtual DWORD GetPosition(uint64_t* location) = 0;
    [[nodiscard]] virtual DWORD SetPosition(DWORD method, uint64_t* location) = 0;
    [[nodiscard]] virtual DWORD WriteFileMarks(DWORD numberOfMarks) = 0;
    virtual bool hasFileMarks() const = 0;
    [[nodiscard]] virtual DWORD ResetToUserBlockSize() = 0;
    [[nodiscard]] virtual DWORD CountBufferedBlocks(const BYTE* data) = 0;
    [[nodiscard]] virtual DWORD GetStatistics(bool write, uint64_t* bytes, DWORD* errorsCorrected,
                                              DWORD* uncorrectedErrors, DWORD* reopens, DWORD* retries,
                                              DWORD* threshold) = 0;
    [[nodiscard]] virtual DWORD GetDeviceIdentity(std::string& identity, std::string& address) = 0;
    virtual HANDLE GetHandle() const = 0;
    // The next open for reading takes the medium's data to end at this
    // location (iSEQM_MAX_LOCATION: at the medium's own end): the end of
    // the save set its record names, so that a .bkf file grown behind its
    // set is read no further. Opening for writing and closing forget it. A
    // device whose sets end at marks of the medium itself (a tape) keeps
    // to those and ignores it.
    virtual void SetEndOfDataForNextRead(uint64_t location);

    // Holds back part of a tape's capacity (kind 31: the scale factor and,
    // below 15 GiB, 3 percent more); other kinds keep the value.
    static void AdjustCapacity(uint64_t* bytes, DWORD deviceKind, DWORD ignored);
    // bytes / 100 * (100 - "SEQM_ScaleFactor"); unless exact, 3 more percent
    // below 15 GiB.
    static void ScaleCapacity(uint64_t* bytes, DWORD ignored, bool exact);

    bool isAnyIoOutstanding() const;

protected:
    // Ends every outstanding transfer (flush: the write buffer's bytes go
    // out first): 0 or the first failure. A device with no transfers of its
    // own has none to end.
    [[nodiscard]] virtual DWORD FinishTransfers(bool flush);
    // Close's first step: the transfers end; a failure is logged and
    // ignored, as the device closes anyway.
    void FinishBeforeClose();
    // Read's first step on a device opened for writing, unless it is
    // already reading: the writes go out.
    [[nodiscard]] DWORD FinishWritesBeforeReading();
    // The end of a write that passed the buffer on: a simulated failure
    // when the injector asks for one; a failure ends the transfers and is
    // answered; otherwise the next write buffer is lent (when nextBuffer is
    // given) or the next location named.
    [[nodiscard]] DWORD EndWrite(DWORD status, BYTE** nextBuffer, DWORD* nextBufferSize, uint64_t* nextLocation);

    // The preconditions of Read, GetWriteBuffer and Write (handing a loan
    // back), each reported when broken.
    bool AcceptsRead(BYTE** buffer, DWORD* bytesRead, uint64_t* nextLocation);
    bool AcceptsLend(BYTE** nextBuffer, DWORD* nextBufferSize, uint64_t* nextLocation);
    bool AcceptsLoanBack(DWORD bytesUsed, uint64_t* nextLocation);

    State m_state = Closed;
    std::wstring m_deviceName;
    int32_t m_blockSize = -1;
    // The buffers the device moves its blocks through (SEQM_BufferPool.h).
    std::unique_ptr<SEQM_BufferPool> m_pool;
    // Where the device stands (iSEQM_MAX_LOCATION: unknown), and where the
    // next write goes.
    uint64_t m_currentLocation = iSEQM_MAX_LOCATION;
    uint64_t m_nextWriteLocation = iSEQM_MAX_LOCATION;
    // Reads since the last move or write: from four on, the device reads ahead.
    int m_readsInSequence = 0;
    ARCH_ErrorInjector* m_injector = nullptr;
};
