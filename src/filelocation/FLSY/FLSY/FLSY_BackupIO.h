#pragma once
// The base of every backup-stream reader and writer: the object's path and
// handle, the last error, the running CRC-32 and the test hook that injects
// errors. No operation throws: failures are kept as the last error (Win32
// codes, 11 a malformed stream, 23 an injected error), which callers test
// after each call.
//
// The CRC of an object covers the main data (sparse gaps counted as zero
// bytes, so it is the CRC of the dense file) and then the resource fork
// (":AFP_Resource:$DATA"), nothing else: headers, names, sparse offsets,
// other streams, the AFP information and the comment never count.
#include <cstdint>
#include <string>

#include "COMN/COMN_Crc32.h"
#include "win32/Win32Types.h"

struct ARCH_ErrorInjector;

// The fields of a stream header (20 bytes, then the name) as they lie in
// the stream, little-endian.
struct FLSY_StreamHeader {
    DWORD id = 0;
    DWORD attributes = 0;
    uint64_t size = 0;
    DWORD nameSize = 0;

    static FLSY_StreamHeader From(const BYTE* bytes);
};

class FLSY_BackupIO {
public:
    FLSY_BackupIO();
    virtual ~FLSY_BackupIO();
    FLSY_BackupIO(const FLSY_BackupIO&) = delete;
    FLSY_BackupIO& operator=(const FLSY_BackupIO&) = delete;

    virtual bool IsOpen() const;
    // Closes the file and clears path, last error and CRC.
    virtual void Close();
    // Closes the handle; a failure is logged and kept as the last error.
    void CloseFile();

    void SetHandle(HANDLE handle);
    HANDLE GetHandle() const { return m_handle; }
    void SetPath(const std::wstring& path) { m_path = path; }
    std::wstring GetPath() const { return m_path; }

    DWORD GetLastError() const { return m_lastError; }
    void SetLastError(DWORD code) { m_lastError = code; }
    bool IsError() const { return m_lastError != 0; }

    void SetCalculateCRC(bool on) { m_calculateCRC = on; }
    bool GetCalculateCRC() const { return m_calculateCRC; }
    void SetErrorInjector(ARCH_ErrorInjector* injector) { m_injector = injector; }
    ARCH_ErrorInjector* GetErrorInjector() const { return m_injector; }

    void ResetCRC();
    void UpdateCRC(const void* bytes, size_t count);
    uint32_t GetCRC() const { return m_crc.GetValue(); }
    uint64_t GetCRCByteCount() const { return m_crcBytes; }

    // A main data stream (id 1), or the resource fork stream (id 4 named
    // ":AFP_Resource:$DATA" in any letter case). header: 20 bytes and the name.
    static bool IsDataOrResourceFork(const BYTE* header);

    // A sparse block at blockOffset follows main data counted up to
    // streamOffset: with countCRC the gap goes into the CRC as zero bytes.
    // The offset then moves to the block. A block before the data counted
    // is malformed: false, nothing added.
    bool AdvanceToSparseBlock(uint64_t& streamOffset, uint64_t blockOffset, bool countCRC);

protected:
    // The injector's disk-read counter: true (error 23 kept, logged) when
    // an injected read error is due now.
    bool InjectReadError();
    // The injector's disk-write counter: true (logged) when due now.
    bool InjectWriteError();

    HANDLE m_handle;

private:
    std::wstring m_path;
    DWORD m_lastError = 0;
    COMN_Crc32 m_crc;
    uint64_t m_crcBytes = 0;
    bool m_calculateCRC = false;
    ARCH_ErrorInjector* m_injector = nullptr;
};
