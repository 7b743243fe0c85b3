#pragma once
// The reader for volumes that keep Macintosh forks as named streams: it
// passes the system's backup stream through unchanged (data, sparse blocks,
// named streams with the forks among them, security when asked for and
// kept) and keeps the CRC on the way. Data goes straight into the caller's
// buffer; only headers pass through the reader's own buffer.
#include "FLSY/FLSY_BackupRead.h"

class FLSY_BkReadSFM : public FLSY_BackupRead {
public:
    FLSY_BkReadSFM();
    ~FLSY_BkReadSFM() override;

    void Open(const wchar_t* path, DWORD options, bool calculateCRC, ARCH_ErrorInjector* injector) override;
    DWORD Read(DWORD count, BYTE* buffer) override;
    uint64_t Seek(DWORD low, DWORD high) override;
    bool IsMoreData() const override;
    bool ProcessSecurity() const override { return m_processSecurity; }
    void Close() override;

protected:
    // Whether a read into buffer may go ahead: open, not failed, a buffer
    // given. Otherwise the failed precondition is reported for file and
    // line, the reading class's own.
    bool MayReadInto(const BYTE* buffer, const wchar_t* file, int line) const;

private:
    // Takes in a header just read: decides what the CRC counts.
    bool BeginStream();

    BYTE m_header[kLargestHeader];
    const BYTE* m_pending = nullptr;
    DWORD m_pendingCount = 0;
    uint64_t m_remaining = 0;
    uint64_t m_streamOffset = 0;
    bool m_crcThisStream = false;
    bool m_moreData = false;
    bool m_processSecurity = true;
    LPVOID m_context = nullptr;
};
