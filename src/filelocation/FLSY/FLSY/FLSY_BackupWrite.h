#pragma once
// The abstract writer: recreates a file or folder from a Win32 backup
// stream handed over in pieces of any size. It creates the target with
// retries, applies the file times and attributes when the object is
// finished, counts the bytes written and lists the streams it had to skip.
//
// The callers' sequence: Open, IsError?, SetFileTimes, Write for every
// piece (IsError after each), FinishAndGetBytes, then GetCRC,
// GetSkippedStreams, GetLastError.
//
// The target is a path or a name in a folder the caller holds open until
// the writer is finished (LFIL_NameAt): then the file, its attributes and
// its companions are reached in that folder only. A writer never writes
// through a symbolic link at its own name or its companions' (their opens
// do not follow one).
#include <string>

#include "FLSY/FLSY_BackupIO.h"
#include "LFIL/LFIL_NameAt.h"
#include "win32/Win32Time.h"

class FLSY_BackupWrite : public FLSY_BackupIO {
public:
    // 1966-06-06 06:06:06.006 UTC: the times of an object whose caller set none.
    static constexpr uint64_t kUnsetTime = 0x0199B098C4ED4560ull;

    FLSY_BackupWrite();
    ~FLSY_BackupWrite() override;

    virtual void Open(const LFIL_NameAt& target, DWORD attributes, bool includeSecurity, bool calculateCRC, bool isFile,
                      ARCH_ErrorInjector* injector) = 0;
    // Open on a path (null: no target).
    void Open(const wchar_t* path, DWORD attributes, bool includeSecurity, bool calculateCRC, bool isFile,
              ARCH_ErrorInjector* injector);
    // Consumes all input; answers count. Failures are kept as the last error.
    virtual DWORD Write(DWORD count, const BYTE* data) = 0;
    virtual void Finish() = 0;

    void SetFileTimes(const FILETIME& creation, const FILETIME& lastAccess, const FILETIME& lastWrite);
    FILETIME GetCreationTime() const { return m_creation; }
    FILETIME GetLastAccessTime() const { return m_lastAccess; }
    FILETIME GetLastWriteTime() const { return m_lastWrite; }
    DWORD GetAttributes() const { return m_attributes; }

    uint64_t GetBytesWritten() const { return m_bytesWritten; }
    void AddBytesWritten(uint64_t count) { m_bytesWritten += count; }
    // Display names of the streams skipped, joined by ", ".
    std::wstring GetSkippedStreams() const { return m_skippedStreams; }
    // When the file's forks could not be written to the file that keeps
    // them beside it (its AppleDouble "._" companion, its Helios resource
    // file): what is wrong, naming that file ("the resource file
    // \\S\share\.rsrc\f cannot be written: ..."); the last error is then
    // set. Empty otherwise.
    const std::wstring& ForkFileFault() const { return m_forkFileFault; }
    uint64_t FinishAndGetBytes();

    void Close() override;

protected:
    // Keeps the target and the attributes and opens the target (see
    // CreateFileForBackup); the open's error becomes the last error. True
    // when open. The path the writer's messages give (GetPath) is the
    // target's, or for a restore's temporary file the online file's.
    bool Create(const LFIL_NameAt& target, DWORD attributes, bool includeSecurity, bool write, bool isFile,
                DWORD* fileSystemFlags);
    // Writing: a file is created anew (a restore's temporary file, which
    // its FLSY_RestoreTarget made and holds, is written through a new
    // handle of that open file), a folder made where missing (a path with
    // all its missing parents) and then opened, never through a link at
    // the name (ERROR_CANT_RESOLVE_FILENAME). Not writing: an existing
    // object opened for reading. Up to FLSY_MaxRetries attempts while the
    // object is busy.
    HANDLE CreateFileForBackup(const LFIL_NameAt& target, bool includeSecurity, bool write, bool isFile, DWORD& error,
                               DWORD* fileSystemFlags, std::wstring* online = nullptr);
    // The target given to Open.
    const LFIL_NameAt& GetTarget() const { return m_target; }
    // Logs 'W' "Skipping stream ..." with the reason, or without one with
    // the text of the thread's last Win32 error, and lists the stream. The
    // last error is not changed. header: 20 bytes and the name.
    void SkipStream(const BYTE* header, const wchar_t* reason);
    // The file's forks could not be written: keeps the error as the last
    // error and the fault (the first one), logs 'E' "Not writing the forks
    // of <path>: <fault>", and tells a restore of the file, which then puts
    // nothing in place of the online file (FLSY_RestoreTarget).
    void FailForks(DWORD error, const std::wstring& fault);
    bool ApplyFileTimes(HANDLE handle);
    // Through the object's own handle, before it is closed.
    bool ApplyAttributes(HANDLE handle, DWORD attributes);

private:
    LFIL_NameAt m_target;
    std::wstring m_skippedStreams;
    std::wstring m_forkFileFault;
    DWORD m_attributes;
    FILETIME m_creation;
    FILETIME m_lastAccess;
    FILETIME m_lastWrite;
    uint64_t m_bytesWritten = 0;
};

// The name of a stream in messages: a named stream's name without its
// leading ":" and trailing ":$DATA", else the id's name
// ("BACKUP_EA_DATA" ... "BACKUP_INVALID").
std::wstring FLSY_StreamDisplayName(const BYTE* header);
