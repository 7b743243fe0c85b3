#pragma once
// The abstract reader: hands one file or folder to its caller as a Win32
// backup stream in pieces of the caller's choosing. It opens the object with
// retries while another handle keeps it from being read (a sharing
// violation), reads stream headers, and reads through BackupRead with
// retries, resuming after a sharing or lock violation at the very byte
// reached before the failed call.
#include <memory>
#include <string>

#include "FLSY/FLSY_BackupIO.h"
#include "LFIL/LFIL_CheckedFile.h"

class FLSY_BackupRead : public FLSY_BackupIO {
public:
    // Option bit 0 of Open: include security streams.
    static constexpr DWORD kIncludeSecurity = 1;
    // Option bit 1 of Open: note what the handle of the file that keeps the
    // forks of the file beside it (an AppleDouble "._" companion, a Helios
    // resource file) describes as it is opened, before anything of it is
    // read (ExaminedCompanion).
    static constexpr DWORD kExamineCompanion = 2;

    FLSY_BackupRead();
    ~FLSY_BackupRead() override;

    virtual void Open(const wchar_t* path, DWORD options, bool calculateCRC, ARCH_ErrorInjector* injector) = 0;
    // Bytes placed in the buffer; 0 at the end or on failure (test IsError).
    virtual DWORD Read(DWORD count, BYTE* buffer) = 0;
    // Skips content of the current stream; answers the bytes skipped.
    virtual uint64_t Seek(DWORD low, DWORD high) = 0;
    virtual bool IsMoreData() const = 0;
    virtual bool ProcessSecurity() const = 0;
    // Whether the stream read so far ended as a stream ends: without an
    // error, or with error 38 (ERROR_HANDLE_EOF) and no more data, which is
    // how a file of a Helios volume without a resource file ends (the last
    // read may still have placed bytes).
    bool EndedNormally() const;
    // What an Open with kExamineCompanion and the reads since found of that
    // file: where it lies, whether there was one and, when one was read, its
    // description (the companion fields of checked). A reader that takes the
    // forks from the file itself answers LFIL_CheckedFile::kCompanionNotRead.
    virtual void ExaminedCompanion(LFIL_CheckedFile& checked) const;

    uint64_t GetBytesRead() const { return m_bytesRead; }
    void SetBytesRead(uint64_t count) { m_bytesRead = count; }
    // When the read failed because of the file that keeps the object's forks
    // beside it (a companion or resource file that is no regular file, or
    // cannot be opened): what is wrong with that file, naming it. Empty
    // otherwise.
    const std::wstring& ForkFileFault() const { return m_forkFileFault; }

    void Close() override;

protected:
    // Opens the object for backup reading, up to FLSY_MaxRetries attempts
    // while it is busy; fileSystemFlags (when asked for) get the volume's
    // flags, 0 when those cannot be had. True when open. What is neither a
    // file nor a folder (a FIFO, a device) is refused unread with
    // ERROR_CANT_ACCESS_FILE.
    bool OpenWithRetries(const wchar_t* path, DWORD* fileSystemFlags);
    // Reads a header into buffer: 20 bytes, the name, and for a sparse block
    // its 8-byte offset (remaining then excludes it). headerBytes 0: the end
    // of the stream. A name over kLargestName bytes is a malformed stream
    // (error 11). False on failure.
    bool ReadHeader(BYTE* buffer, DWORD& headerBytes, uint64_t& remaining, bool processSecurity, LPVOID* context);
    // BackupRead with retries (see the .cpp); false with the last error set.
    bool BackupReadWithRetry(BYTE* buffer, DWORD count, DWORD& got, bool abort, bool processSecurity, LPVOID* context);
    // BackupSeek that keeps the resume position; answers what was skipped.
    uint64_t BackupSeekCounted(uint64_t count, LPVOID* context, DWORD& error);
    // Rebuilds the context at the position of the object's stream; answers
    // 0 or a Win32 error.
    DWORD ReSeek(uint64_t position, LPVOID* context, bool processSecurity);
    // The read fails for the file that keeps the forks: error and fault
    // kept, the fault logged.
    void RefuseForkFile(DWORD error, const std::wstring& fault);

    // Every byte of the object's stream read or skipped through the
    // context: where a retry resumes.
    uint64_t m_streamPosition = 0;

public:
    static constexpr DWORD kLargestName = 520;
    static constexpr DWORD kLargestHeader = 20 + kLargestName + 8;

private:
    uint64_t m_bytesRead = 0;
    std::wstring m_forkFileFault;
};
