/*
 * Brackets one pass of stream I/O and turns the drive's running counters into a report for that
 * pass alone. Construction takes a baseline of counters and time, OpenStream opens the stream if
 * it is not open yet, and Finish reports the differences to the save set, then closes or flushes.
 * The destructor calls Finish too, so a pass abandoned early still goes through the same steps.
 * Without a readable baseline nothing is reported and the answer stays "within limits".
 */
#include "SEQM/SEQM_MediaIOScope.h"

#include "AELM/AELM_SaveSet.h"
#include "SEQM/SEQM_StreamBuffer.h"
#include "locations/SEQM_IOStatistics.h"
#include "win32/Win32Time.h"

namespace {
// The device's counters for one direction; false when they cannot be read.
bool ReadCounters(SEQM_StreamBuffer& stream, bool writing, SEQM_MediaIOScope::Snapshot& counters, DWORD* threshold)
{
    DWORD ignored = 0;
    return stream.GetStatistics(writing, &counters.bytes, &counters.corrected, &counters.uncorrected,
                                &counters.reopens, &counters.retries, threshold ? threshold : &ignored) == 0;
}
}  // namespace

// byteTotal is kept as a pointer and read only in Finish, so the caller's count may keep growing
// during the pass but must outlive this object.
SEQM_MediaIOScope::SEQM_MediaIOScope(SEQM_StreamBuffer& stream, AELM_SaveSet& saveSet, SEQM_IOOperation kindValue,
                                     const wchar_t* name, bool writing, const uint64_t* byteTotal)
    : m_stream(stream), m_saveSet(saveSet), m_kindValue(kindValue), m_name(name), m_writing(writing),
      m_byteTotal(byteTotal)
{
    m_haveSnapshot = ReadCounters(m_stream, m_writing, m_start, nullptr);
    m_start.tick = GetTickCount();
}

// A pass that leaves early has its failure already.
SEQM_MediaIOScope::~SEQM_MediaIOScope() { static_cast<void>(Finish()); }

DWORD SEQM_MediaIOScope::OpenStream(const wchar_t* fileName, DWORD& blockSize)
{
    if (m_stream.isOpen()) {
        return 0;
    }
    const DWORD status = m_stream.Open(fileName, &blockSize, m_writing ? 2 : 1);
    m_opened = status == 0;
    return status;
}

// Moves only the clock forward; the counter baseline stays as the constructor read it.
void SEQM_MediaIOScope::StartTiming() { m_start.tick = GetTickCount(); }

DWORD SEQM_MediaIOScope::Finish(int32_t* reportResult)
{
    int32_t answer = AELM_SoftErrorsWithinLimits;
    if (!m_reported && m_haveSnapshot) {
        answer = ReportStatistics(m_stream, m_saveSet, m_kindValue, m_name, m_writing, m_start,
                                  m_byteTotal ? *m_byteTotal : 0);
        m_reported = true;
    }
    if (reportResult != nullptr) {
        *reportResult = answer;
    }
    // Only a stream opened by this scope is closed here. Clearing the flag first keeps the
    // destructor's second call from closing it again. A stream that was already open stays open
    // and is flushed when writing.
    if (m_opened) {
        m_opened = false;
        return m_stream.Close();
    }
    return m_writing && m_stream.isOpen() ? m_stream.Flush() : 0;
}

int32_t SEQM_MediaIOScope::ReportStatistics(SEQM_StreamBuffer& stream, AELM_SaveSet& saveSet,
                                            SEQM_IOOperation kindValue, const std::wstring& name, bool writing,
                                            const Snapshot& start, uint64_t byteTotal)
{
    std::string identity = "(unknown)";
    std::string address;
    stream.GetDeviceIdentity(identity, address);
    Snapshot now;
    DWORD threshold = 0xFFFFFFFFu;
    // Counters that cannot be compared judge nothing.
    if (!ReadCounters(stream, writing, now, &threshold)) {
        return AELM_SoftErrorsWithinLimits;
    }
    if (now.bytes < start.bytes || now.corrected < start.corrected || now.uncorrected < start.uncorrected ||
        now.retries < start.retries) {
        return AELM_SoftErrorsWithinLimits;
    }
    // With 7 uncorrected errors at the start and 9 now, this pass is charged with 2. Even with
    // none, a medium data error noted in the save set selects the with-errors kind.
    const DWORD uncorrected = now.uncorrected - start.uncorrected;
    const bool troubled = uncorrected != 0 || saveSet.HasMediumDataError();
    const SEQM_IOErrorKind kind = writing ? (troubled ? SEQM_WriteWithErrors : SEQM_WriteWithoutErrors)
                                          : (troubled ? SEQM_ReadWithErrors : SEQM_ReadWithoutErrors);
    SEQM_IOStatistics record(kind, kindValue, identity, uncorrected, now.reopens - start.reopens,
                             now.corrected - start.corrected, now.retries - start.retries, byteTotal,
                             GetTickCount() - start.tick);
    record.SetOperationText(name);
    record.SetSecondDriveText(address);
    record.SetThreshold(threshold);
    return saveSet.ReportStatistics(record);
}
