#include "SEQM/SEQM_SequentialIO.h"

#include "SEQM/SEQM_BufferPool.h"
#include "private/iSEQM_Inject.h"
#include "private/iSEQM_Log.h"

namespace {

const wchar_t kFile[] = L"SEQM_SequentialIO";
const DWORD kDefaultScaleFactor = 10;

}  // namespace

SEQM_SequentialIO::SEQM_SequentialIO(bool shortReadsAllowed)
    : m_pool(std::make_unique<SEQM_BufferPool>(shortReadsAllowed))
{
}

SEQM_SequentialIO::~SEQM_SequentialIO() = default;

bool SEQM_SequentialIO::isAnyIoOutstanding() const { return m_pool->HasOutstanding(); }

DWORD SEQM_SequentialIO::FinishTransfers(bool) { return ERROR_SUCCESS; }

void SEQM_SequentialIO::SetEndOfDataForNextRead(uint64_t) {}

void SEQM_SequentialIO::FinishBeforeClose()
{
    DWORD finished = FinishTransfers(true);
    if (finished != ERROR_SUCCESS) {
        iSEQM_Log('W', kFile, __LINE__,
                  L"Failed to cleanup overlapped IO buffer - error ignored." +
                      iSEQM_StatusText(finished, ARCH_KindTape));
    }
}

DWORD SEQM_SequentialIO::FinishWritesBeforeReading()
{
    if (m_state != OpenedForWrite || m_readsInSequence != 0) {
        return ERROR_SUCCESS;
    }
    DWORD status = FinishTransfers(true);
    if (status != ERROR_SUCCESS) {
        iSEQM_Log('E', kFile, __LINE__,
                  L"Error finishing writes when switching to reading." + iSEQM_StatusText(status, ARCH_KindTape));
    }
    return status;
}

DWORD SEQM_SequentialIO::EndWrite(DWORD status, BYTE** nextBuffer, DWORD* nextBufferSize, uint64_t* nextLocation)
{
    if (status == ERROR_SUCCESS && iSEQM_InjectWriteError(m_injector, kFile)) {
        status = ERROR_CRC;
        m_currentLocation = iSEQM_MAX_LOCATION;
    }
    if (status != ERROR_SUCCESS) {
        // The write's failure is the one answered; the transfers end (are
        // cancelled) whatever the earlier ones answer.
        static_cast<void>(FinishTransfers(false));
        return status;
    }
    if (nextBuffer != nullptr) {
        GetWriteBuffer(nextBuffer, nextBufferSize, nextLocation);
    } else {
        *nextLocation = m_nextWriteLocation;
    }
    return ERROR_SUCCESS;
}

bool SEQM_SequentialIO::AcceptsRead(BYTE** buffer, DWORD* bytesRead, uint64_t* nextLocation)
{
    return iSEQM_REQUIRE(buffer != 0) && iSEQM_REQUIRE(bytesRead != 0) && iSEQM_REQUIRE(nextLocation != 0) &&
           iSEQM_REQUIRE(isOpen()) && iSEQM_REQUIRE(m_state == OpenedForRead || !m_pool->Lent());
}

bool SEQM_SequentialIO::AcceptsLend(BYTE** nextBuffer, DWORD* nextBufferSize, uint64_t* nextLocation)
{
    const int write = m_pool->WriteBuffer();
    return iSEQM_REQUIRE(!m_pool->Lent()) && iSEQM_REQUIRE(nextBuffer != 0) && iSEQM_REQUIRE(nextBufferSize != 0) &&
           iSEQM_REQUIRE(nextLocation != 0) && iSEQM_REQUIRE(write < 0 || !(*m_pool)[write].isIoOutstanding()) &&
           iSEQM_REQUIRE(m_nextWriteLocation != iSEQM_MAX_LOCATION);
}

bool SEQM_SequentialIO::AcceptsLoanBack(DWORD bytesUsed, uint64_t* nextLocation)
{
    const int write = m_pool->WriteBuffer();
    return iSEQM_REQUIRE(m_pool->Lent()) && iSEQM_REQUIRE(nextLocation != 0) && iSEQM_REQUIRE(write >= 0) &&
           iSEQM_REQUIRE(bytesUsed <= m_pool->WriteRoom()) && iSEQM_REQUIRE(m_state == OpenedForWrite) &&
           iSEQM_REQUIRE(isOpen()) && iSEQM_REQUIRE(!(*m_pool)[write].isIoOutstanding()) &&
           iSEQM_REQUIRE(m_nextWriteLocation != iSEQM_MAX_LOCATION);
}

void SEQM_SequentialIO::ScaleCapacity(uint64_t* bytes, DWORD, bool exact)
{
    DWORD percent = iSEQM_ReadSetting(L"SEQM_ScaleFactor", kDefaultScaleFactor);
    if (percent == 0 || percent > 90) {
        iSEQM_Log('W', kFile, __LINE__,
                  iSEQM_TEXT(L"The registry key SEQM\\SEQM_ScaleFactor specifies an invalid value = "
                             << percent << L". The default value fudge factor of " << kDefaultScaleFactor
                             << L" will be used instead."));
        percent = kDefaultScaleFactor;
    }
    if (!exact && *bytes < 15ull * (1ull << 30)) {
        percent += 3;
    }
    *bytes = *bytes / 100 * (100 - percent);
}

void SEQM_SequentialIO::AdjustCapacity(uint64_t* bytes, DWORD deviceKind, DWORD ignored)
{
    if (deviceKind == SEQM_DeviceKindTape) {
        ScaleCapacity(bytes, ignored, false);
    }
}
