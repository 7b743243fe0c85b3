#pragma once
// The writer for volumes whose file server keeps a Macintosh file's forks
// in a resource file of the same name in the folder ".rsrc" beside it. The
// main data (sparse blocks included) goes to the file through BackupWrite
// without security processing; ":AFP_AfpInfo:$DATA", ":AFP_Resource:$DATA"
// and ":Comments:$DATA" (with the sparse blocks that follow one of them,
// which extend it: a sparse resource fork comes back whole) are kept in
// memory and written at Finish into the
// resource file: a HeliosInfo record (64 bytes when there is neither
// comment nor resource fork), then 196 zero bytes and the resource fork
// from byte 512. Any other named stream, and any stream kind but data,
// security and sparse blocks, is skipped.
//
// The file server creates the resource file itself once the data file
// appears: Finish first waits for it and reads its record (the server's
// field at bytes 20-23 is kept), trying 16 times 335 ms apart, and then
// writes the file anew all the same (a record it never found is logged, and
// is no error of the write). Where the ".rsrc" folder is missing the writer
// makes it, as the server would have, and neither waits nor reads there (no
// server keeps that folder); so in a ".rsrc" folder it made earlier. Forks
// that cannot be written (the folder cannot be made or entered, or is a
// link; what lies under the resource file's name is no regular file, or
// cannot be written) are logged and kept as the last error with
// ForkFileFault; they never undo the data file, and a restore puts nothing
// in place of the online file then (FLSY_RestoreTarget).
#include <string>
#include <vector>

#include "FLSY/FLSY_BkWriteSFM.h"
#include "FLSY/FLSY_MacFormats.h"

class FLSY_BkWriteHelios : public FLSY_BkWriteSFM {
public:
    FLSY_BkWriteHelios();
    ~FLSY_BkWriteHelios() override;

    // Security is never processed, whatever includeSecurity asks.
    using FLSY_BackupWrite::Open;
    void Open(const LFIL_NameAt& target, DWORD attributes, bool includeSecurity, bool calculateCRC, bool isFile,
              ARCH_ErrorInjector* injector) override;
    void Finish() override;
    void Close() override;

protected:
    Disposition Dispose(const BYTE* header, const wchar_t*& reason) override;
    void Keep(const BYTE* data, size_t count) override;
    void Kept() override;

private:
    // The server's record, when it could be read (size: its size, 0 when
    // none, which leaves the writer's error as it was). False when what
    // lies under the resource file's name is no regular file (a folder, a
    // FIFO ...): nothing of it is read, and it is left as it is.
    bool ReadServerRecord(const LFIL_NameAt& resource, HeliosInfo& record, size_t& size);
    // The wait for the server to write its record, then ReadServerRecord.
    bool WaitForServerRecord(const LFIL_NameAt& resource, HeliosInfo& record, size_t& size);
    void WriteResourceFile();
    // The resource file as the file's own name has it (a restore's
    // temporary file shows its online name), for messages: made only for
    // one.
    std::wstring ShownPath() const;
    std::wstring Shown() const;
    Disposition ExtendKept(const BYTE* header, const FLSY_StreamHeader& fields, const wchar_t*& reason);
    // Where a Macintosh stream of the entry id is kept once collected.
    std::vector<BYTE>& KeptBuffer(uint32_t entryId);

    uint64_t m_openTime = 0;  // milliseconds of the steady clock at Open
    uint32_t m_collecting = 0;
    uint32_t m_lastKept = 0;  // the Macintosh stream just kept, 0 after any other header
    std::vector<BYTE> m_collected;
    std::vector<BYTE> m_afpInfo;
    std::vector<BYTE> m_comment;
    std::vector<BYTE> m_resourceFork;
    bool m_hasAfpInfo = false;
    bool m_hasComment = false;
    bool m_hasResourceFork = false;
};
