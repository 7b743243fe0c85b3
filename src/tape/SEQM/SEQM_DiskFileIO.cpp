#include "SEQM/SEQM_DiskFileIO.h"

#include <algorithm>
#include <cstring>

#include "LFIL/LFIL_CreateFile.h"
#include "LFIL/LFIL_FileUtils.h"
#include "SEQM/SEQM_BufferPool.h"
#include "STRG/STRG_tstring.h"
#include "private/iSEQM_Inject.h"
#include "private/iSEQM_Log.h"
#include "win32/Win32File.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Tape.h"
#include "win32/Win32Volume.h"

namespace {

const wchar_t kFile[] = L"SEQM_DiskFileIO";
const DWORD kBlock = SEQM_DiskFileIO::kBlockSize;

void LogStatus(char category, int line, const std::wstring& text, DWORD code, int kind = ARCH_KindTape)
{
    iSEQM_Log(category, kFile, line, text + iSEQM_StatusText(code, kind));
}

void LogVerbose(int line, const std::wstring& text)
{
    if (iSEQM_DebugEnabled()) {
        iSEQM_Log('d', kFile, line, text);
    }
}

// The end of a file reads as the end of the recorded data.
DWORD EndOfFileAsEndOfData(DWORD status) { return status == ERROR_HANDLE_EOF ? ERROR_NO_DATA_DETECTED : status; }

}  // namespace

SEQM_DiskFileIO::SEQM_DiskFileIO() : SEQM_SequentialIO(true) {}

SEQM_DiskFileIO::~SEQM_DiskFileIO()
{
    if (isOpen()) {
        static_cast<void>(Close());  // the stream buffer closes and checks first
    }
    m_pool->Release();
}

bool SEQM_DiskFileIO::isOpen() const { return m_hFile != INVALID_HANDLE_VALUE; }

// ---- opening and closing --------------------------------------------------------------------

DWORD SEQM_DiskFileIO::OpenFile(const wchar_t* fileName, State access)
{
    if (!iSEQM_REQUIRE(m_state == Closed) || !iSEQM_REQUIRE(access != Closed) || !iSEQM_REQUIRE(!isOpen()) ||
        !iSEQM_REQUIRE(fileName != 0) || !iSEQM_REQUIRE(::wcslen(fileName) > 0) ||
        !iSEQM_REQUIRE(::wcslen(fileName) < 260)) {
        return ERROR_INVALID_PARAMETER;
    }
    m_deviceName = fileName;
    bool write = access == OpenedForWrite;
    m_hFile = LFIL_CreateFile(fileName, write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ, nullptr,
                              write ? OPEN_ALWAYS : OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr, true);
    m_bytesRead = 0;
    m_bytesWritten = 0;
    m_readErrors = 0;
    m_writeErrors = 0;
    if (m_hFile == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        LogStatus('E', __LINE__, L"File '" + m_deviceName + L"' could not be opened for read/write access.", error,
                  ARCH_KindLogic);
        m_currentLocation = iSEQM_MAX_LOCATION;
        m_deviceName.clear();
        return error != ERROR_SUCCESS ? error : ERROR_OPEN_FAILED;
    }
    m_state = access;
    m_currentLocation = 0;
    m_nextWriteLocation = 0;
    return ERROR_SUCCESS;
}

DWORD SEQM_DiskFileIO::CloseFile()
{
    if (!iSEQM_REQUIRE(isOpen()) || !iSEQM_REQUIRE(m_state != Closed)) {
        return ERROR_INVALID_HANDLE;
    }
    DWORD status = ERROR_SUCCESS;
    if (!CloseHandle(m_hFile)) {
        status = GetLastError();
        LogStatus('E', __LINE__, L"Failed to close file handle, error will be ignored.", status);
    }
    m_hFile = INVALID_HANDLE_VALUE;
    m_state = Closed;
    m_deviceName.clear();
    return status;
}

// Buffers of whole blocks, placed at byte offsets.
DWORD SEQM_DiskFileIO::BuildPool()
{
    DWORD bufferSize = std::max(SEQM_BufferPool::ConfiguredBytes() / kBlock * kBlock, kBlock);
    m_pool->Idle();
    return m_pool->Build(1, bufferSize, SEQM_BufferPool::ConfiguredCount());
}

DWORD SEQM_DiskFileIO::Open(const wchar_t* fileName, DWORD* blockSize, ARCH_ErrorInjector* injector, uint64_t* location,
                            State access)
{
    if (!iSEQM_REQUIRE(m_state == Closed) || !iSEQM_REQUIRE(location != 0) || !iSEQM_REQUIRE(blockSize != 0) ||
        !iSEQM_REQUIRE(*blockSize == 0)) {
        return ERROR_INVALID_PARAMETER;
    }
    *blockSize = kBlock;
    *location = iSEQM_MAX_LOCATION;
    // The end named for this open, if it reads; no later open inherits it.
    const uint64_t endOfData = access == OpenedForRead ? m_endOfData : iSEQM_MAX_LOCATION;
    m_endOfData = iSEQM_MAX_LOCATION;
    DWORD status = OpenFile(fileName, access);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    m_endOfData = endOfData;
    status = BuildPool();
    if (status != ERROR_SUCCESS) {
        return status;
    }
    m_injector = injector;
    m_readsInSequence = 0;
    status = LoadSoftFileMarks();
    m_nextWriteLocation = m_currentLocation;
    *location = m_currentLocation;
    return status;
}

DWORD SEQM_DiskFileIO::OpenForRead(const wchar_t* fileName, DWORD* blockSize, ARCH_ErrorInjector* injector,
                                   uint64_t* location)
{
    return Open(fileName, blockSize, injector, location, OpenedForRead);
}

DWORD SEQM_DiskFileIO::OpenForWrite(const wchar_t* fileName, DWORD* blockSize, ARCH_ErrorInjector* injector,
                                    uint64_t* location)
{
    return Open(fileName, blockSize, injector, location, OpenedForWrite);
}

DWORD SEQM_DiskFileIO::Close()
{
    if (m_state == Closed || !isOpen()) {
        return ERROR_SUCCESS;
    }
    FinishBeforeClose();
    DWORD status = CloseFile();
    // The next file of this device reuses the buffers.
    m_pool->Idle();
    m_marks.Clear();
    m_injector = nullptr;
    m_endOfData = iSEQM_MAX_LOCATION;
    return status;
}

void SEQM_DiskFileIO::SetEndOfDataForNextRead(uint64_t location)
{
    if (iSEQM_REQUIRE(!isOpen())) {
        m_endOfData = location;
    }
}

// The marks of an existing file, newest first: its last block is an SFMB
// that lists the marks before it; when that list is full, the oldest mark
// it lists is an SFMB with the older ones. Each SFMB is parsed from its own
// 1024 bytes, however much a buffer read around it. A file that goes on
// behind the end of its data named for the open has its last block there.
DWORD SEQM_DiskFileIO::LoadSoftFileMarks()
{
    if (!iSEQM_REQUIRE(isOpen())) {
        return ERROR_INVALID_HANDLE;
    }
    m_marks.Clear();
    DWORD status = MoveFilePointer(0, FILE_END);
    if (status != ERROR_SUCCESS || m_currentLocation == 0) {
        return status;
    }
    const bool goesOn = m_endOfData < m_currentLocation;
    const uint64_t end = goesOn ? m_endOfData : m_currentLocation;
    if (end == 0) {
        return MoveFilePointer(0, FILE_BEGIN);
    }
    uint64_t location = end - 1;
    bool first = true;
    for (;;) {
        status = MoveFilePointer(static_cast<LONGLONG>(location * kBlock), FILE_BEGIN);
        if (status != ERROR_SUCCESS || !m_pool->HasFree()) {
            return status != ERROR_SUCCESS ? status : ERROR_NOT_ENOUGH_MEMORY;
        }
        int iBuf = m_pool->TakeFree(true);
        status = PostRead(location, iBuf);
        if (status == ERROR_SUCCESS) {
            m_loadingMarks = true;
            status = WaitForIO();
            m_loadingMarks = false;
        }
        if (status != ERROR_SUCCESS) {
            return status;
        }
        DWORD available = 0;
        const BYTE* image = (*m_pool)[iBuf].GetPointerAt(location * kBlock, 0, &available);
        if (goesOn) {
            available = static_cast<DWORD>(std::min<uint64_t>(available, (end - location) * kBlock));
        }
        if (image == nullptr || (first ? available != kBlock : available < kBlock)) {
            break;
        }
        if (first) {
            m_marks.AddMark(location);
        }
        uint64_t older = 0;
        status = m_marks.LoadImage(image, kBlock, first, &older);
        if (status == ERROR_INSUFFICIENT_BUFFER) {
            if (older >= location) {
                return ERROR_INVALID_DATA;
            }
            location = older;
            first = false;
            continue;
        }
        if (status != ERROR_SUCCESS) {
            return status;
        }
        if (iSEQM_DebugEnabled()) {
            iSEQM_Log('d', kFile, __LINE__, m_marks.Describe());
        }
        break;
    }
    // Writing continues at the end; reading starts at the beginning.
    return MoveFilePointer(m_state == OpenedForWrite ? static_cast<LONGLONG>(end * kBlock) : 0, FILE_BEGIN);
}

// ---- transfers ----------------------------------------------------------------------------

int SEQM_DiskFileIO::TakeFree()
{
    return m_pool->TakeFree([this](int) { WaitForIO(); });
}

int SEQM_DiskFileIO::FindBuffer(uint64_t location) const
{
    const SEQM_BufferPool& pool = *m_pool;
    for (int i = 0; i < pool.size(); ++i) {
        const SEQM_OverlappedIOBuffer& buffer = pool[i];
        if (i == pool.WriteBuffer() || buffer.GetData() == nullptr) {
            continue;
        }
        uint64_t start = buffer.GetLocation();
        uint64_t byte = location * kBlock;
        if (buffer.isIoOutstanding()) {
            if (buffer.isRead() && byte >= start && byte < start + buffer.size()) {
                return i;
            }
            continue;
        }
        DWORD available = 0;
        if (buffer.GetPointerAt(byte, 0, &available) != nullptr && available > 0) {
            return i;
        }
    }
    return -1;
}

DWORD SEQM_DiskFileIO::CountBufferedBlocks(const BYTE* data)
{
    if (!iSEQM_REQUIRE(isOpen()) || !iSEQM_REQUIRE(!isAnyIoOutstanding())) {
        return 0;
    }
    return m_pool->CountBlocksFrom(data, kBlock);
}

DWORD SEQM_DiskFileIO::WaitForIO()
{
    if (!iSEQM_REQUIRE(isOpen()) || !iSEQM_REQUIRE(isAnyIoOutstanding())) {
        return ERROR_INVALID_PARAMETER;
    }
    int iBuf = m_pool->Oldest();
    SEQM_OverlappedIOBuffer& buffer = (*m_pool)[iBuf];
    bool read = buffer.isRead();
    DWORD status = EndOfFileAsEndOfData(m_pool->Finish(iBuf));
    if (status != ERROR_SUCCESS && status != ERROR_NO_DATA_DETECTED) {
        m_currentLocation = iSEQM_MAX_LOCATION;
        LogVerbose(__LINE__, iSEQM_TEXT(L"WaitForIO buffer " << iBuf << L" at " << buffer.GetLocation() / kBlock
                                                             << L" ended " << status));
    } else {
        m_currentLocation = buffer.GetEndLocation() / kBlock;
        DWORD size = buffer.GetDataSize();
        int64_t offset = 0;
        if (!read) {
            m_bytesWritten += size;
        } else {
            m_bytesRead += size;
            uint64_t start = buffer.GetLocation() / kBlock;
            if (!m_loadingMarks && m_marks.MarkInWindow(start, (size + kBlock - 1) / kBlock, &offset)) {
                status = ERROR_FILEMARK_DETECTED;
                buffer.SetDataSize(static_cast<DWORD>(offset) * kBlock);
                uint64_t behind = start + static_cast<uint64_t>(offset) + 1;
                if (MoveFilePointer(static_cast<LONGLONG>(behind * kBlock), FILE_BEGIN) == ERROR_SUCCESS) {
                    m_readsInSequence = 0;
                }
            }
        }
        if (status != ERROR_SUCCESS) {
            LogVerbose(__LINE__, iSEQM_TEXT(L"WaitForIO buffer " << iBuf << L" at " << buffer.GetLocation() / kBlock
                                                                 << L" ended " << status));
        }
    }
    return status;
}

DWORD SEQM_DiskFileIO::CancelIO()
{
    if (!iSEQM_REQUIRE(isOpen()) || !iSEQM_REQUIRE(isAnyIoOutstanding())) {
        return ERROR_INVALID_PARAMETER;
    }
    int iBuf = m_pool->Oldest();
    bool running = (*m_pool)[iBuf].isIoOutstanding();
    if (running) {
        m_currentLocation = iSEQM_MAX_LOCATION;
    }
    DWORD status = m_pool->Cancel(iBuf);
    LogVerbose(__LINE__, running ? iSEQM_TEXT(L"CancelIO buffer " << iBuf << L" ended " << status)
                                 : iSEQM_TEXT(L"CancelIO buffer " << iBuf << L" no-oped."));
    return status;
}

DWORD SEQM_DiskFileIO::FinishTransfers(bool flush)
{
    DWORD result = ERROR_SUCCESS;
    if (flush && m_state == OpenedForWrite && m_pool->HoldsUnwrittenBytes()) {
        uint64_t next = 0;
        result = WriteBuffer(0, false, &next, true, nullptr, nullptr);
        if (result != ERROR_SUCCESS) {
            LogStatus('E', __LINE__, L"Failed to flush last bytes written to archive.", result);
        }
    }
    while (m_pool->HasOutstanding()) {
        const SEQM_OverlappedIOBuffer& oldest = (*m_pool)[m_pool->Oldest()];
        bool read = oldest.isRead();
        DWORD status = read && oldest.isIoInProgress() ? CancelIO() : WaitForIO();
        // A read's own outcome is met again when its block is read.
        if (!read && status != ERROR_SUCCESS) {
            LogStatus('E', __LINE__, L"Failed to flush last bytes written to archive.", status);
            result = result == ERROR_SUCCESS ? status : result;
        }
    }
    return result;
}

DWORD SEQM_DiskFileIO::PostRead(uint64_t location, int iBuf)
{
    if (!iSEQM_REQUIRE(location != iSEQM_MAX_LOCATION) || !iSEQM_REQUIRE(isOpen()) ||
        !iSEQM_REQUIRE(m_pool->Holds(iBuf))) {
        return ERROR_INVALID_PARAMETER;
    }
    if (location >= m_endOfData) {
        // Nothing is read behind the end of the data: the file ends there.
        (*m_pool)[iBuf].SetDataSize(0);
        m_pool->PutBack(iBuf);
        m_currentLocation = location;
        return ERROR_NO_DATA_DETECTED;
    }
    ++m_readsInSequence;
    if (location != m_currentLocation) {
        DWORD status = MoveFilePointer(static_cast<LONGLONG>(location * kBlock), FILE_BEGIN);
        m_readsInSequence = 0;
        if (status != ERROR_SUCCESS) {
            m_pool->PutBack(iBuf);
            LogVerbose(__LINE__, iSEQM_TEXT(L"PostRead buffer " << iBuf << L" at " << location << L" position failed "
                                                                << status));
            return status;
        }
    }
    DWORD status = EndOfFileAsEndOfData((*m_pool)[iBuf].StartRead(m_hFile, location * kBlock));
    if (status != ERROR_SUCCESS && status != ERROR_NO_DATA_DETECTED) {
        LogVerbose(__LINE__, iSEQM_TEXT(L"PostRead buffer " << iBuf << L" at " << location << L" failed " << status));
        m_pool->PutBack(iBuf);
        m_currentLocation = iSEQM_MAX_LOCATION;
        return status;
    }
    if (status == ERROR_NO_DATA_DETECTED) {
        // Nothing is pending: the buffer holds no data at the end of the file.
        (*m_pool)[iBuf].SetDataSize(0);
        m_pool->PutBack(iBuf);
        m_currentLocation = location;
        return status;
    }
    m_pool->Started(iBuf);
    return ERROR_SUCCESS;
}

DWORD SEQM_DiskFileIO::PostWrite(DWORD bytes, int iBuf)
{
    if (!iSEQM_REQUIRE(m_state == OpenedForWrite) || !iSEQM_REQUIRE(isOpen()) || !iSEQM_REQUIRE(m_pool->Holds(iBuf)) ||
        !iSEQM_REQUIRE(!(*m_pool)[iBuf].isIoOutstanding())) {
        return ERROR_INVALID_PARAMETER;
    }
    m_readsInSequence = 0;
    if (m_currentLocation == iSEQM_MAX_LOCATION) {
        LogVerbose(__LINE__, iSEQM_TEXT(L"PostWrite buffer " << iBuf << L" flushed."));
        m_pool->PutBack(iBuf);
        return ERROR_WRITE_FAULT;
    }
    if (bytes == 0) {
        m_pool->PutBack(iBuf);
        return ERROR_SUCCESS;
    }
    // A partly filled last block goes out whole, its tail zeroed.
    SEQM_OverlappedIOBuffer& buffer = (*m_pool)[iBuf];
    DWORD transfer = (bytes + kBlock - 1) / kBlock * kBlock;
    std::memset(buffer.GetData() + bytes, 0, transfer - bytes);
    uint64_t start = m_nextWriteLocation * kBlock;
    DWORD status = buffer.StartWrite(m_hFile, start, transfer);
    if (status != ERROR_SUCCESS) {
        LogVerbose(__LINE__,
                   iSEQM_TEXT(L"PostWrite buffer " << iBuf << L" at " << m_nextWriteLocation << L" failed " << status));
        m_pool->PutBack(iBuf);
        m_currentLocation = iSEQM_MAX_LOCATION;
        return status;
    }
    m_pool->Started(iBuf);
    m_pool->ForgetOverlapping(iBuf, start, start + transfer);
    return ERROR_SUCCESS;
}

DWORD SEQM_DiskFileIO::PrepareForWrite()
{
    if (m_readsInSequence > 0) {
        m_readsInSequence = 0;
        DWORD status = FinishTransfers(true);
        if (status != ERROR_SUCCESS) {
            LogStatus('E', __LINE__, L"Ignoring error finishing reads when switching to writing.", status,
                      ARCH_KindLogic);
        }
    }
    if (m_nextWriteLocation < m_currentLocation) {
        DWORD status = MoveFilePointer(static_cast<LONGLONG>(m_nextWriteLocation * kBlock), FILE_BEGIN);
        if (status != ERROR_SUCCESS) {
            LogStatus('E', __LINE__, L"Error position tape for writing.", status);
            return status;
        }
    }
    return ERROR_SUCCESS;
}

void SEQM_DiskFileIO::GetWriteBuffer(BYTE** nextBuffer, DWORD* nextBufferSize, uint64_t* nextLocation)
{
    if (!AcceptsLend(nextBuffer, nextBufferSize, nextLocation)) {
        return;
    }
    if (PrepareForWrite() != ERROR_SUCCESS) {
        *nextBuffer = nullptr;
        *nextBufferSize = 0;
        return;
    }
    m_pool->LendWriteBuffer([this](int) { WaitForIO(); }, m_nextWriteLocation * kBlock, kBlock, m_nextWriteLocation,
                            nextBuffer, nextBufferSize, nextLocation);
}

DWORD SEQM_DiskFileIO::Write(DWORD bytesUsed, bool fileMark, uint64_t* nextLocation, bool flush, BYTE** nextBuffer,
                             DWORD* nextBufferSize)
{
    if (!AcceptsLoanBack(bytesUsed, nextLocation)) {
        return ERROR_INVALID_PARAMETER;
    }
    m_pool->EndLoan();
    return WriteBuffer(bytesUsed, fileMark, nextLocation, flush, nextBuffer, nextBufferSize);
}

DWORD SEQM_DiskFileIO::WriteBuffer(DWORD bytesUsed, bool fileMark, uint64_t* nextLocation, bool flush,
                                   BYTE** nextBuffer, DWORD* nextBufferSize)
{
    DWORD status = PrepareForWrite();
    if (status != ERROR_SUCCESS) {
        return status;
    }
    m_pool->AddWritten(bytesUsed);
    if (fileMark) {
        // The block that ends the data is the SFMB written in the mark's place.
        m_marks.AddMark(m_nextWriteLocation + (m_pool->WriteBytes() + kBlock - 1) / kBlock - 1);
    }
    if (m_pool->WriteRoom() > 0 && !fileMark && !flush) {
        m_pool->LendRest(kBlock, m_nextWriteLocation, nextBuffer, nextBufferSize, nextLocation);
        return ERROR_SUCCESS;
    }
    if (!m_pool->HasFree() && m_pool->HasOutstanding() && !(*m_pool)[m_pool->Oldest()].isIoInProgress()) {
        status = WaitForIO();
        if (status != ERROR_SUCCESS) {
            return status;
        }
    }
    DWORD bytes = 0;
    int iBuf = m_pool->TakeWriteBuffer(&bytes);
    status = PostWrite(bytes, iBuf);
    if (status == ERROR_SUCCESS) {
        m_nextWriteLocation += (bytes + kBlock - 1) / kBlock;
        if (flush) {
            status = FinishTransfers(false);
        } else if (!m_pool->HasFree() && m_pool->HasOutstanding()) {
            status = WaitForIO();
        }
    }
    return EndWrite(status, nextBuffer, nextBufferSize, nextLocation);
}

DWORD SEQM_DiskFileIO::WriteFileMarks(DWORD numberOfMarks)
{
    if (!iSEQM_REQUIRE(numberOfMarks == 0)) {
        return ERROR_INVALID_PARAMETER;
    }
    return FinishTransfers(false);
}

// ---- reading ------------------------------------------------------------------------------

void SEQM_DiskFileIO::ReadAhead(uint64_t location)
{
    if (FindBuffer(location) >= 0) {
        return;
    }
    if (!m_pool->HasFree()) {
        DWORD status = FinishTransfers(false);
        if (status != ERROR_SUCCESS) {
            LogStatus('W', __LINE__, L"Error cancelling old IO for new read-ahead.", status);
        }
    }
    if (!m_pool->HasFree()) {
        return;
    }
    int iBuf = m_pool->TakeFree();
    DWORD status = PostRead(location, iBuf);
    if (status != ERROR_SUCCESS && status != ERROR_NO_DATA_DETECTED) {
        LogStatus('W', __LINE__, L"Failed to post overlapped read - read-ahead will be skipped.", status);
    }
}

DWORD SEQM_DiskFileIO::Read(uint64_t location, BYTE** pBuffer, DWORD* pBytesRead, uint64_t* pNextLocation)
{
    if (!AcceptsRead(pBuffer, pBytesRead, pNextLocation)) {
        return ERROR_INVALID_PARAMETER;
    }
    if (DWORD status = FinishWritesBeforeReading(); status != ERROR_SUCCESS) {
        return status;
    }
    DWORD status = ERROR_SUCCESS;
    int iBuf = FindBuffer(location);
    if (iBuf < 0) {
        status = FinishTransfers(false);
        if (status != ERROR_SUCCESS) {
            return status;
        }
        iBuf = TakeFree();
        status = iBuf < 0 ? ERROR_NOT_ENOUGH_MEMORY : PostRead(location, iBuf);
        if (status != ERROR_SUCCESS && status != ERROR_NO_DATA_DETECTED) {
            return status;
        }
    }
    while (status == ERROR_SUCCESS && (*m_pool)[iBuf].isIoOutstanding()) {
        status = WaitForIO();
    }
    DWORD available = 0;
    BYTE* data = m_pool->DataAt(iBuf, location * kBlock, 0, &available);
    if (m_endOfData != iSEQM_MAX_LOCATION) {
        // A transfer that reached past the end of the data delivers what
        // lies before it.
        available = static_cast<DWORD>(
            std::min<uint64_t>(available, location < m_endOfData ? (m_endOfData - location) * kBlock : 0));
    }
    if (available % kBlock != 0) {
        // The file ends inside this transfer's last block: the file was cut
        // short. Its whole blocks are data; the cut block is a data error.
        available -= available % kBlock;
        if (available == 0) {
            LogStatus('E', __LINE__,
                      iSEQM_TEXT(L"File '" << m_deviceName << L"' ends inside block " << location << L"."), ERROR_CRC);
            status = ERROR_CRC;
        }
    }
    // A buffer that kept its blocks from before (the last SFMB read at the
    // open, the blocks just written) ends at the first mark in it, as a
    // transfer does.
    int64_t mark = 0;
    if (status == ERROR_SUCCESS && m_marks.MarkInWindow(location, available / kBlock, &mark)) {
        available = static_cast<DWORD>(mark) * kBlock;
        status = ERROR_FILEMARK_DETECTED;
    }
    if (status == ERROR_SUCCESS && available == 0) {
        status = ERROR_NO_DATA_DETECTED;
    }
    *pBuffer = data;
    *pBytesRead = available;
    *pNextLocation = location + available / kBlock + (status == ERROR_FILEMARK_DETECTED ? 1 : 0);
    iSEQM_InjectReadError(m_injector, kBlock, location, data, pBytesRead, status, kFile);
    if (status == ERROR_SUCCESS && m_readsInSequence >= 4) {
        ReadAhead(*pNextLocation);
    }
    return status;
}

// ---- positions ----------------------------------------------------------------------------

DWORD SEQM_DiskFileIO::MoveFilePointer(LONGLONG distance, DWORD moveMethod)
{
    LONG high = static_cast<LONG>(distance >> 32);
    SetLastError(ERROR_SUCCESS);
    DWORD low = SetFilePointer(m_hFile, static_cast<LONG>(distance & 0xFFFFFFFF), &high, moveMethod);
    DWORD error = low == INVALID_SET_FILE_POINTER ? GetLastError() : ERROR_SUCCESS;
    if (error != ERROR_SUCCESS) {
        m_currentLocation = iSEQM_MAX_LOCATION;
        m_nextWriteLocation = iSEQM_MAX_LOCATION;
        return error;
    }
    uint64_t pointer = (static_cast<uint64_t>(static_cast<DWORD>(high)) << 32) | low;
    m_currentLocation = pointer / kBlock;
    m_nextWriteLocation = m_currentLocation;
    return ERROR_SUCCESS;
}

DWORD SEQM_DiskFileIO::GetPosition(uint64_t* location)
{
    if (!iSEQM_REQUIRE(isOpen())) {
        return ERROR_INVALID_HANDLE;
    }
    DWORD status = FinishTransfers(true);
    if (status != ERROR_SUCCESS) {
        LogStatus('E', __LINE__, L"Failed to cleanup outstanding overlapped IO.", status);
        return status;
    }
    // Transfers carry their own offsets: the block the last one ended at
    // is the position; only when that is unknown does the file pointer tell.
    if (m_currentLocation == iSEQM_MAX_LOCATION) {
        status = MoveFilePointer(0, FILE_CURRENT);
        if (status != ERROR_SUCCESS) {
            LogStatus('E', __LINE__, L"GetPosition failed for file " + m_deviceName + L".", status);
            return status;
        }
    }
    m_nextWriteLocation = m_currentLocation;
    *location = m_currentLocation;
    return ERROR_SUCCESS;
}

DWORD SEQM_DiskFileIO::SetPosition(DWORD method, uint64_t* location)
{
    if (!iSEQM_REQUIRE(isOpen()) || !iSEQM_REQUIRE(location != 0)) {
        return ERROR_INVALID_HANDLE;
    }
    DWORD status = FinishTransfers(true);
    if (status != ERROR_SUCCESS) {
        LogStatus('E', __LINE__, L"Failed to cleanup outstanding overlapped IO.", status);
        return status;
    }
    LONGLONG target = 0;
    DWORD moveMethod = FILE_BEGIN;
    DWORD result = ERROR_SUCCESS;
    switch (method) {
    case TAPE_REWIND:
        break;
    case TAPE_ABSOLUTE_BLOCK:
        target = static_cast<LONGLONG>(*location * kBlock);
        break;
    case TAPE_SPACE_END_OF_DATA:
        moveMethod = FILE_END;
        break;
    case TAPE_SPACE_RELATIVE_BLOCKS:
    case TAPE_SPACE_FILEMARKS: {
        uint64_t current = 0;
        status = GetPosition(&current);
        if (status != ERROR_SUCCESS) {
            return status;
        }
        int64_t count = static_cast<int64_t>(*location);
        uint64_t block = 0;
        if (method == TAPE_SPACE_RELATIVE_BLOCKS) {
            int64_t offset = 0;
            block = static_cast<uint64_t>(static_cast<int64_t>(current) + count);
            // Spacing stops at a mark as on a tape: behind it going forwards,
            // on it going backwards.
            if (m_marks.MarkInWindow(current, count, &offset)) {
                block = static_cast<uint64_t>(static_cast<int64_t>(current) + offset + (count > 0 ? 1 : 0));
                result = ERROR_FILEMARK_DETECTED;
            }
        } else {
            result = m_marks.FindMark(current, count, &block);
            if (result == ERROR_NO_DATA_DETECTED) {
                moveMethod = FILE_END;
            }
        }
        target = moveMethod == FILE_END ? 0 : static_cast<LONGLONG>(block * kBlock);
        break;
    }
    default:
        iSEQM_Log('E', kFile, __LINE__,
                  iSEQM_TEXT(L"SetPosition failed for file " << m_deviceName << L". Unsupported position method - "
                                                             << method));
        return ERROR_INVALID_PARAMETER;
    }
    if (moveMethod == FILE_END && m_endOfData != iSEQM_MAX_LOCATION) {
        moveMethod = FILE_BEGIN;
        target = static_cast<LONGLONG>(m_endOfData * kBlock);
    }
    m_readsInSequence = 0;
    status = MoveFilePointer(target, moveMethod);
    if (status != ERROR_SUCCESS) {
        LogStatus('E', __LINE__, L"SetPosition failed for file " + m_deviceName + L".", status);
        return status;
    }
    *location = m_currentLocation;
    return result;
}

// ---- queries ------------------------------------------------------------------------------

bool SEQM_DiskFileIO::isWritable()
{
    if (!iSEQM_REQUIRE(isOpen())) {
        return false;
    }
    if (m_state == OpenedForWrite) {
        return true;
    }
    DWORD attributes = LFIL_GetAttributes(m_deviceName.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

std::wstring SEQM_DiskFileIO::RootOfPath() const
{
    const std::wstring& path = m_deviceName;
    if (path.size() >= 2 && path[1] == L':') {
        return path.substr(0, 2) + L"\\";
    }
    if (path.rfind(L"\\\\", 0) == 0) {
        size_t server = path.find(L'\\', 2);
        size_t share = server == std::wstring::npos ? server : path.find(L'\\', server + 1);
        return share == std::wstring::npos ? path + L"\\" : path.substr(0, share + 1);
    }
    // A path of this machine's own tree: the folder that holds the file,
    // whose file system may not be that of the tree's root.
    size_t last = path.find_last_of(L"\\/");
    return last == std::wstring::npos ? std::wstring(L".\\") : path.substr(0, last + 1);
}

DWORD SEQM_DiskFileIO::GetCapacity(uint64_t* bytes)
{
    if (!iSEQM_REQUIRE(isOpen())) {
        return ERROR_INVALID_HANDLE;
    }
    ULARGE_INTEGER available = {};
    if (!GetDiskFreeSpaceExW(RootOfPath().c_str(), &available, nullptr, nullptr)) {
        DWORD error = GetLastError();
        LogStatus('E', __LINE__, L"Failed to determine freespace on disk.", error, ARCH_KindDisk);
        *bytes = 0;
        return error;
    }
    *bytes = available.QuadPart;
    return ERROR_SUCCESS;
}

DWORD SEQM_DiskFileIO::GetStatistics(bool write, uint64_t* bytes, DWORD* errorsCorrected, DWORD* uncorrectedErrors,
                                     DWORD* reopens, DWORD* retries, DWORD* threshold)
{
    if (!isOpen()) {
        return ERROR_INVALID_HANDLE;
    }
    *bytes = write ? m_bytesWritten : m_bytesRead;
    *errorsCorrected = 0;
    *uncorrectedErrors = write ? m_writeErrors : m_readErrors;
    *reopens = 0;
    *retries = 0;
    *threshold = ~0u;
    return ERROR_INVALID_FUNCTION;
}

DWORD SEQM_DiskFileIO::GetDeviceIdentity(std::string& identity, std::string& address)
{
    wchar_t label[MAX_PATH + 1] = {};
    wchar_t system[MAX_PATH + 1] = {};
    if (!GetVolumeInformationW(RootOfPath().c_str(), label, MAX_PATH + 1, nullptr, nullptr, nullptr, system,
                               MAX_PATH + 1)) {
        return GetLastError();
    }
    identity = STRG_ToNarrow(label) + ":" + STRG_ToNarrow(system);
    address.clear();
    return ERROR_SUCCESS;
}
