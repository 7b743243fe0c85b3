#pragma once
// The sequential device over a .bkf file: the file is a tape of 1024-byte
// blocks (location = byte offset / 1024), moved through a pool of
// overlapped buffers. A file has no file marks, so the device keeps the
// table of soft file marks (the SFMB blocks the format writes in their
// place): loaded from the file's end at open, kept current while writing,
// and used to report marks while reading and spacing.
#include <string>

#include "SEQM/SEQM_SequentialIO.h"
#include "SEQM/SEQM_SoftFileMarkTable.h"
#include "win32/Win32Error.h"

class SEQM_DiskFileIO : public SEQM_SequentialIO {
public:
    static constexpr DWORD kBlockSize = 1024;

    SEQM_DiskFileIO();
    ~SEQM_DiskFileIO() override;

    bool isOpen() const override;
    // The file is opened for reading only (an archive on a read-only share
    // verifies and retrieves); blockSize must be 0 and becomes 1024.
    [[nodiscard]] DWORD OpenForRead(const wchar_t* fileName, DWORD* blockSize, ARCH_ErrorInjector* injector,
                                    uint64_t* location) override;
    [[nodiscard]] DWORD Read(uint64_t location, BYTE** buffer, DWORD* bytesRead, uint64_t* nextLocation) override;
    [[nodiscard]] DWORD Close() override;
    // Opens or creates the file for reading and writing.
    [[nodiscard]] DWORD OpenForWrite(const wchar_t* fileName, DWORD* blockSize, ARCH_ErrorInjector* injector,
                                     uint64_t* location) override;
    [[nodiscard]] DWORD Write(DWORD bytesUsed, bool fileMark, uint64_t* nextLocation, bool flush, BYTE** nextBuffer,
                              DWORD* nextBufferSize) override;
    void GetWriteBuffer(BYTE** nextBuffer, DWORD* nextBufferSize, uint64_t* nextLocation) override;
    bool isWritable() override;
    bool isPositioningStrange() const override { return false; }
    void setBlockPacking(bool) override {}
    [[nodiscard]] DWORD GetCapacity(uint64_t* bytes) override;
    [[nodiscard]] DWORD GetPosition(uint64_t* location) override;
    [[nodiscard]] DWORD SetPosition(DWORD method, uint64_t* location) override;
    [[nodiscard]] DWORD WriteFileMarks(DWORD numberOfMarks) override;
    bool hasFileMarks() const override { return false; }
    [[nodiscard]] DWORD ResetToUserBlockSize() override { return ERROR_SUCCESS; }
    [[nodiscard]] DWORD CountBufferedBlocks(const BYTE* data) override;
    [[nodiscard]] DWORD GetStatistics(bool write, uint64_t* bytes, DWORD* errorsCorrected, DWORD* uncorrectedErrors,
                                      DWORD* reopens, DWORD* retries, DWORD* threshold) override;
    [[nodiscard]] DWORD GetDeviceIdentity(std::string& identity, std::string& address) override;
    HANDLE GetHandle() const override { return m_hFile; }
    // The marks are then loaded from the block before that end, and reads
    // and spacing to the end of the data stop there.
    void SetEndOfDataForNextRead(uint64_t location) override;

    const SEQM_SoftFileMarkTable& SoftFileMarks() const { return m_marks; }

private:
    DWORD Open(const wchar_t* fileName, DWORD* blockSize, ARCH_ErrorInjector* injector, uint64_t* location,
               State access);
    DWORD OpenFile(const wchar_t* fileName, State access);
    DWORD CloseFile();
    DWORD BuildPool();
    DWORD LoadSoftFileMarks();
    DWORD PrepareForWrite();
    [[nodiscard]] DWORD FinishTransfers(bool flush) override;
    DWORD PostRead(uint64_t location, int iBuf);
    DWORD PostWrite(DWORD bytes, int iBuf);
    DWORD WaitForIO();
    DWORD CancelIO();
    [[nodiscard]] DWORD WriteBuffer(DWORD bytesUsed, bool fileMark, uint64_t* nextLocation, bool flush,
                                    BYTE** nextBuffer, DWORD* nextBufferSize);
    DWORD MoveFilePointer(LONGLONG distance, DWORD moveMethod);
    void ReadAhead(uint64_t location);
    int FindBuffer(uint64_t location) const;
    int TakeFree();
    std::wstring RootOfPath() const;

    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    uint64_t m_bytesRead = 0;
    DWORD m_readErrors = 0;
    SEQM_SoftFileMarkTable m_marks{kBlockSize};
    uint64_t m_bytesWritten = 0;
    DWORD m_writeErrors = 0;
    bool m_loadingMarks = false;
    // Where the data ends for reading: the set's recorded end, or none.
    uint64_t m_endOfData = iSEQM_MAX_LOCATION;
};
