#pragma once
// One write, verify or retrieve pass of the sequential media I/O: opens
// the stream when the pass needs it (a .bkf file) and closes it again,
// and reports the pass's I/O statistics to the save set once, from a
// snapshot of the device's counters taken at construction. Its kind value
// is the pass's operation.
#include <cstdint>
#include <string>

#include "locations/SEQM_IOStatistics.h"
#include "win32/Win32Types.h"

class AELM_SaveSet;
class SEQM_StreamBuffer;

class SEQM_MediaIOScope {
public:
    SEQM_MediaIOScope(SEQM_StreamBuffer& stream, AELM_SaveSet& saveSet, SEQM_IOOperation kindValue, const wchar_t* name,
                      bool writing, const uint64_t* byteTotal);
    // Finishes without a result.
    ~SEQM_MediaIOScope();
    SEQM_MediaIOScope(const SEQM_MediaIOScope&) = delete;
    SEQM_MediaIOScope& operator=(const SEQM_MediaIOScope&) = delete;

    // 0 when the stream is open already; else opens it (blockSize in:
    // wanted, out: what the device settled on).
    DWORD OpenStream(const wchar_t* fileName, DWORD& blockSize);
    bool OpenedStream() const { return m_opened; }
    void StartTiming();
    // Reports once (reportResult: the save set's answer, an
    // AELM_SoftErrorRating), then closes the stream it opened, or flushes a
    // written one: that result.
    [[nodiscard]] DWORD Finish(int32_t* reportResult = nullptr);

    // The statistics of the pass to the save set: its answer, or
    // AELM_SoftErrorsWithinLimits when the device's counters cannot be read
    // or went backwards.
    struct Snapshot {
        uint64_t bytes = 0;
        DWORD corrected = 0;
        DWORD uncorrected = 0;
        DWORD reopens = 0;
        DWORD retries = 0;
        DWORD tick = 0;
    };
    static int32_t ReportStatistics(SEQM_StreamBuffer& stream, AELM_SaveSet& saveSet, SEQM_IOOperation kindValue,
                                    const std::wstring& name, bool writing, const Snapshot& start, uint64_t byteTotal);

private:
    SEQM_StreamBuffer& m_stream;
    AELM_SaveSet& m_saveSet;
    SEQM_IOOperation m_kindValue;
    std::wstring m_name;
    bool m_writing;
    const uint64_t* m_byteTotal;
    bool m_reported = false;
    bool m_opened = false;
    bool m_haveSnapshot = false;
    Snapshot m_start;
};
