#pragma once
// The sequential device on a tape drive: overlapped transfers of whole tape
// blocks through a pool of locked buffers, positions through the tape calls,
// and the drive's identity, counters and remaining capacity over SCSI. The
// format above works in user blocks; a tape written in larger blocks is
// detected on reading and served several user blocks out of each tape
// block (packing), with locations translated both ways from the packing
// origin, where user and tape blocks coincide.
#include <string>

#include "SEQM/SEQM_SequentialIO.h"
#include "SEQM/SEQM_TapeDriveQuery.h"
#include "win32/Win32Tape.h"

class SEQM_TapeIO : public SEQM_SequentialIO {
public:
    SEQM_TapeIO();
    ~SEQM_TapeIO() override;

    bool isOpen() const override;
    [[nodiscard]] DWORD OpenForRead(const wchar_t* deviceName, DWORD* blockSize, ARCH_ErrorInjector* injector,
                                    uint64_t* location) override;
    [[nodiscard]] DWORD Read(uint64_t location, BYTE** buffer, DWORD* bytesRead, uint64_t* nextLocation) override;
    [[nodiscard]] DWORD Close() override;
    [[nodiscard]] DWORD OpenForWrite(const wchar_t* deviceName, DWORD* blockSize, ARCH_ErrorInjector* injector,
                                     uint64_t* location) override;
    [[nodiscard]] DWORD Write(DWORD bytesUsed, bool fileMark, uint64_t* nextLocation, bool flush, BYTE** nextBuffer,
                              DWORD* nextBufferSize) override;
    void GetWriteBuffer(BYTE** nextBuffer, DWORD* nextBufferSize, uint64_t* nextLocation) override;
    bool isWritable() override;
    bool isPositioningStrange() const override;
    void setBlockPacking(bool allowed) override { m_packingAllowed = allowed; }
    [[nodiscard]] DWORD GetCapacity(uint64_t* bytes) override;
    [[nodiscard]] DWORD GetPosition(uint64_t* location) override;
    [[nodiscard]] DWORD SetPosition(DWORD method, uint64_t* location) override;
    [[nodiscard]] DWORD WriteFileMarks(DWORD numberOfMarks) override;
    bool hasFileMarks() const override { return true; }
    [[nodiscard]] DWORD ResetToUserBlockSize() override;
    [[nodiscard]] DWORD CountBufferedBlocks(const BYTE* data) override;
    [[nodiscard]] DWORD GetStatistics(bool write, uint64_t* bytes, DWORD* errorsCorrected, DWORD* uncorrectedErrors,
                                      DWORD* reopens, DWORD* retries, DWORD* threshold) override;
    [[nodiscard]] DWORD GetDeviceIdentity(std::string& identity, std::string& address) override;
    HANDLE GetHandle() const override { return m_hBase; }

    DWORD GetTapeBlockSize() const { return m_tapeBlockSize; }

private:
    DWORD Open(const wchar_t* deviceName, DWORD* blockSize, ARCH_ErrorInjector* injector, uint64_t* location,
               State access);
    DWORD OpenDevice(const wchar_t* deviceName, State access);
    DWORD CloseDevice();
    DWORD GetParameters(DWORD operation, DWORD* size, void* information);
    DWORD SetParameters(DWORD operation, void* information);
    void WaitForIdle();
    // The drive information, and whether a size (0: variable) is within its limits.
    DWORD ReadDriveLimits(DWORD size, TAPE_GET_DRIVE_PARAMETERS& drive);
    DWORD DetermineBlockSize(DWORD& size);
    DWORD SetDriveBlockSize(DWORD size);
    DWORD DetectBlockSize(uint64_t tapeLocation, int& iBuf);
    // Reads and deletes the setting; true when this open writes variable blocks.
    bool ReadMixedBlockSizeSetting();
    DWORD BuildPool(DWORD blockSize, bool oneBlockPerBuffer);
    DWORD PositionDrive(DWORD method, uint64_t location);
    DWORD ReadPosition();
    [[nodiscard]] DWORD FinishTransfers(bool flush) override;
    DWORD WaitForIO(int iBuf);
    DWORD CancelIO(int iBuf);
    DWORD PostRead(uint64_t tapeLocation, int iBuf);
    DWORD PostWrite(DWORD bytes, int iBuf, bool writeTapeMark);
    [[nodiscard]] DWORD WriteBuffer(DWORD bytesUsed, bool fileMark, uint64_t* nextLocation, bool flush,
                                    BYTE** nextBuffer, DWORD* nextBufferSize);
    DWORD ReadRetries(uint64_t tapeLocation, int iBuf, DWORD status);
    DWORD Reopen(DWORD firstError);
    void InjectReadError(uint64_t location, BYTE* data, DWORD* bytes, DWORD& status);
    void ReadAhead(uint64_t tapeLocation);
    int FindBuffer(uint64_t tapeLocation, DWORD offset) const;
    int TakeFree(bool fromBack = false);
    bool Packing() const;
    uint64_t ToTape(uint64_t user, DWORD* offset) const;
    uint64_t ToUser(uint64_t tape) const;

    HANDLE m_hBase = INVALID_HANDLE_VALUE;
    HANDLE m_hTape = INVALID_HANDLE_VALUE;
    bool m_timeoutReopenDone = false;
    SEQM_TapeDriveQuery m_driveQuery;
    bool m_scsiUsable = false;
    DWORD m_tapeBlockSize = static_cast<DWORD>(-1);
    int32_t m_mixedBlockSize = 0;
    bool m_packingAllowed = true;
    bool m_variableBlock = false;
    std::string m_identity;
    std::string m_address;
    uint64_t m_packingOrigin = iSEQM_MAX_LOCATION;
    uint64_t m_lastVariableBlock = iSEQM_MAX_LOCATION;
    DWORD m_timeoutReopens = 0;
    // The user location SetPosition went to inside a packed tape block,
    // while the drive stays at that block.
    uint64_t m_positionedUser = iSEQM_MAX_LOCATION;
};
