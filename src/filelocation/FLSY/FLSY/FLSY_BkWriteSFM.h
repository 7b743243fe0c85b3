#pragma once
// The writer for volumes that keep Macintosh forks as named streams: it
// follows the incoming stream only as far as it needs to keep the CRC and
// to skip what the target cannot take, and passes everything else to
// BackupWrite.
//
// A stream the target refuses is skipped ('W' line, listed in
// GetSkippedStreams) and its content dropped: a named stream where the
// volume keeps none, a stream kind the system does not keep (error 50), and
// a named stream too large or too long a name for the volume, which also
// keeps its error as the last error, so that no fork is lost unnoticed. Any
// other failed header is kept as the last error and its content dropped; a
// failed content write is kept and the content still offered.
#include <vector>

#include "FLSY/FLSY_BackupWrite.h"
#include "private/iFLSY_StreamParser.h"

class FLSY_BkWriteSFM : public FLSY_BackupWrite {
public:
    FLSY_BkWriteSFM();
    ~FLSY_BkWriteSFM() override;

    using FLSY_BackupWrite::Open;
    void Open(const LFIL_NameAt& target, DWORD attributes, bool includeSecurity, bool calculateCRC, bool isFile,
              ARCH_ErrorInjector* injector) override;
    DWORD Write(DWORD count, const BYTE* data) override;
    // Applies the times, closes the file (a failed close is the last
    // error), then applies the attributes.
    void Finish() override;
    void Close() override;

protected:
    // How a stream whose header is complete is taken: written to the file
    // (the default), kept by a derived writer (its content goes to Keep and
    // its end to Kept; the writers that split the Macintosh streams off),
    // or skipped with SkipStream's reason and its content dropped.
    enum class Disposition { Write, Keep, Skip };
    virtual Disposition Dispose(const BYTE* /*header*/, const wchar_t*& /*reason*/) { return Disposition::Write; }
    virtual void Keep(const BYTE* /*data*/, size_t /*count*/) {}
    virtual void Kept() {}

private:
    // A stream that is not written: true when Dispose took it.
    bool TakeHeader(uint64_t& discarded);
    void TakeContent(const BYTE* data, size_t count, uint64_t& discarded);
    void WriteHeader(bool injected, uint64_t& discarded);
    void WriteContent(const BYTE* data, size_t count, bool injected, uint64_t& discarded);
    // A failed write of the current stream: true when it is skipped (its
    // content to be dropped), with the error kept or not as the kind says.
    bool Refused(DWORD error);
    void ReleaseContext();

    iFLSY_StreamParser m_parser;
    LPVOID m_context = nullptr;
    DWORD m_fileSystemFlags = 0;
    bool m_processSecurity = true;
    std::vector<BYTE> m_damaged;
    bool m_keeping = false;
};
