#pragma once
// The block device under the stream buffer: whole blocks move between the
// medium and a small pool of overlapped buffers, which the device lends to
// its caller instead of copying. Locations are 64-bit block numbers;
// iSEQM_MAX_LOCATION means none, or an unknown position. Results are 0 or
// a Win32 error; 1101 (a file mark was reached) and 1104 (end of the data)
// are conditions, not failures.
#include <cstdint>
#include <string>

#include "win32/Win32Types.h"

struct ARCH_ErrorInjector;

inline constexpr uint64_t iSEQM_MAX_LOCATION = ~0ull;

// Device kinds (the Windows device-type codes).
inline constexpr DWORD SEQM_DeviceKindDisk = 7;
inline constexpr DWORD SEQM_DeviceKindTape = 31;
inline constexpr DWORD SEQM_DeviceKindVirtualDisk = 36;

class SEQM_SequentialIO {
public:
    enum State { Closed = 0, OpenedForRead = 1, OpenedForWrite = 2 };

    virtual ~SEQM_SequentialIO();

    virtual bool isOpen() const = 0;
    virtual DWORD OpenForRead(const wchar_t* deviceName, DWORD* blockSize, ARCH_ErrorInjector* injector,
                              uint64_t* location) = 0;
    virtual DWORD Read(uint64_t location, BYTE** buffer, DWORD* bytesRead, uint64_t* nextLocation) = 0;
    [[nodiscard]] virtual DWORD Close() = 0;
    [[nodiscard]] virtual DWORD OpenForWrite(const wchar_t* deviceName, DWORD* blockSize, ARCH_ErrorInjector* injector,
                                             uint64_t* location) = 0;
    [[nodiscard]] virtual DWORD Write(DWORD bytesUsed, bool fileMark, uint64_t* nextLocation, bool flush,
                                      BYTE** nextBuffer, DWORD* nextBufferSize) = 0;
    virtual void GetWriteBuffer(BYTE** nextBuffer, DWORD* nextBufferSize, uint64_t* nextLocation) = 0;
    virtual bool isWritable() = 0;
    virtual bool isPositioningStrange() const = 0;
    virtual void setBlockPacking(bool allowed) = 0;
    virtual DWORD GetCapacity(uint64_t* bytes) = 0;
    virtual DWORD GetPosition(uint64_t* location) = 0;
    [[nodiscard]] virtual DWORD SetPosition(DWORD method, uint64_t* location) = 0;
    [[nodiscard]] virtual DWORD WriteFileMarks(DWORD numberOfMarks) = 0;
    virtual bool hasFileMarks() const = 0;
    virtual DWORD ResetToUserBlockSize() = 0;
    virtual DWORD CountBufferedBlocks(const BYTE* data) = 0;
    virtual DWORD GetStatistics(bool write, uint64_t* bytes, DWORD* errorsCorrected, DWORD* uncorrectedErrors,
                                DWORD* reopens, DWORD* retries, DWORD* threshold) = 0;
    virtual DWORD GetDeviceIdentity(std::string& identity, std::string& address) = 0;
    virtual HANDLE GetHandle() const = 0;

    // Holds back part of a tape's capacity (kind 31: the scale factor and,
    // below 15 GiB, 3 percent more); other kinds keep the value.
    static void AdjustCapacity(uint64_t* bytes, DWORD deviceKind, DWORD ignored);
    // bytes / 100 * (100 - "SEQM_ScaleFactor"); unless exact, 3 more percent
    // below 15 GiB.
    static void ScaleCapacity(uint64_t* bytes, DWORD ignored, bool exact);

protected:
    State m_state = Closed;
    std::wstring m_deviceName;
    int32_t m_blockSize = -1;
};
