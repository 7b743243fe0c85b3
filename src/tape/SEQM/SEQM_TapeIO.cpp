#include "SEQM/SEQM_TapeIO.h"

#include <algorithm>
#include <cstring>

#include "ARCH/ARCH_ErrorInjector.h"
#include "ARCH/ARCH_Messages.h"
#include "CNFG/CNFG_RegNamedValue.h"
#include "SEQM/SEQM_BufferPool.h"
#include "private/iSEQM_Inject.h"
#include "private/iSEQM_Log.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Process.h"
#include "win32/Win32Security.h"
#include "win32/Win32Sync.h"
#include "win32/Win32Tape.h"
#include "win32/Win32Time.h"

namespace {

const wchar_t kFile[] = L"SEQM_TapeIO";
const int kParameterTries = 5;
const DWORD kDetectionBufferSize = 65536;

void LogStatus(char category, int line, const std::wstring& text, DWORD code, int kind = ARCH_KindTape)
{
    iSEQM_Log(category, kFile, line, text + iSEQM_StatusText(code, kind));
}

void LogDebug(int line, const std::wstring& text, DWORD code)
{
    if (iSEQM_DebugEnabled()) {
        LogStatus('d', line, text, code);
    }
}

bool Transient(DWORD code) { return code == ERROR_NOT_READY || code == ERROR_BUS_RESET; }

// Runs a tape call up to five times while the drive is not ready or its
// bus was reset, logging each failed try when debugging.
template <typename Call>
DWORD RetryTransient(const wchar_t* debugText, Call call)
{
    DWORD status = ERROR_SUCCESS;
    for (int attempt = 0; attempt < kParameterTries; ++attempt) {
        status = call();
        if (status == ERROR_SUCCESS) {
            break;
        }
        LogDebug(__LINE__, debugText, status);
        if (!Transient(status)) {
            break;
        }
    }
    return status;
}

bool EndsReadLoop(DWORD code)
{
    switch (code) {
    case ERROR_SUCCESS:
    case ERROR_CRC:
    case ERROR_FILEMARK_DETECTED:
    case ERROR_HANDLE_EOF:
    case ERROR_NO_DATA_DETECTED:
    case ERROR_END_OF_MEDIA:
    case ERROR_DEVICE_REQUIRES_CLEANING:
    case ERROR_INVALID_BLOCK_LENGTH:
        return true;
    default:
        return false;
    }
}

bool NeedsReopen(DWORD code)
{
    return code == ERROR_SEM_TIMEOUT || code == ERROR_IO_DEVICE || code == ERROR_DEVICE_REINITIALIZATION_NEEDED ||
           code == ERROR_INVALID_FUNCTION;
}

// The soft error thresholds, read once.
DWORD Threshold(bool write)
{
    static const DWORD readThreshold = [] {
        CNFG_RegNamedValue<DWORD> value(L"Archiver", L"SoftReadErrorThreshold", 12,
                                        L"When more than this number of soft read errors per gigabyte of data read "
                                        L"are experienced a warning will be logged against the task.",
                                        false);
        return value.Value();
    }();
    static const DWORD writeThreshold = [] {
        CNFG_RegNamedValue<DWORD> value(L"Archiver", L"SoftWriteErrorThreshold", 50,
                                        L"When more than this number of soft write errors per gigabyte of data "
                                        L"written are experienced a warning will be logged against the task.",
                                        false);
        return value.Value();
    }();
    return write ? writeThreshold : readThreshold;
}

}  // namespace

SEQM_TapeIO::SEQM_TapeIO() = default;

SEQM_TapeIO::~SEQM_TapeIO()
{
    if (isOpen()) {
        static_cast<void>(Close());  // the stream buffer closes and checks first
    }
    m_pool->Release();
}

bool SEQM_TapeIO::isOpen() const { return m_hTape != INVALID_HANDLE_VALUE; }

// ---- locations ----------------------------------------------------------------

bool SEQM_TapeIO::Packing() const
{
    return m_packingAllowed && m_packingOrigin != iSEQM_MAX_LOCATION && m_blockSize > 0 &&
           static_cast<DWORD>(m_blockSize) < m_tapeBlockSize && m_tapeBlockSize != static_cast<DWORD>(-1);
}

uint64_t SEQM_TapeIO::ToTape(uint64_t user, DWORD* offset) const
{
    *offset = 0;
    if (!Packing() || user == iSEQM_MAX_LOCATION || user < m_packingOrigin) {
        return user;
    }
    uint64_t ratio = m_tapeBlockSize / static_cast<DWORD>(m_blockSize);
    uint64_t distance = user - m_packingOrigin;
    *offset = static_cast<DWORD>(distance % ratio) * static_cast<DWORD>(m_blockSize);
    return m_packingOrigin + distance / ratio;
}

uint64_t SEQM_TapeIO::ToUser(uint64_t tape) const
{
    if (!Packing() || tape == iSEQM_MAX_LOCATION || tape < m_packingOrigin) {
        return tape;
    }
    uint64_t ratio = m_tapeBlockSize / static_cast<DWORD>(m_blockSize);
    return m_packingOrigin + (tape - m_packingOrigin) * ratio;
}

// ---- opening and closing --------------------------------------------------------

DWORD SEQM_TapeIO::OpenDevice(const wchar_t* deviceName, State access)
{
    if (!iSEQM_REQUIRE(m_state == Closed) || !iSEQM_REQUIRE(access != Closed) || !iSEQM_REQUIRE(!isOpen()) ||
        !iSEQM_REQUIRE(m_hBase == INVALID_HANDLE_VALUE) || !iSEQM_REQUIRE(deviceName != 0) ||
        !iSEQM_REQUIRE(::wcslen(deviceName) > 0) || !iSEQM_REQUIRE(::wcslen(deviceName) < 260)) {
        return ERROR_INVALID_PARAMETER;
    }
    m_deviceName = deviceName;
    m_variableBlock = true;
    m_hBase = CreateFileW(deviceName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED | FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    DWORD status = ERROR_SUCCESS;
    if (m_hBase == INVALID_HANDLE_VALUE) {
        status = GetLastError();
    } else {
        m_scsiUsable = m_driveQuery.Open(m_hBase);
        DWORD rights = access == OpenedForWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
        if (DuplicateHandle(GetCurrentProcess(), m_hBase, GetCurrentProcess(), &m_hTape, rights, FALSE, 0)) {
            m_state = access;
        } else {
            status = GetLastError();
            m_hTape = INVALID_HANDLE_VALUE;
            CloseHandle(m_hBase);
            m_hBase = INVALID_HANDLE_VALUE;
            m_driveQuery.Open(INVALID_HANDLE_VALUE);
            m_identity.clear();
            m_address.clear();
            m_scsiUsable = false;
        }
    }
    if (status != ERROR_SUCCESS) {
        LogStatus('E', __LINE__, L"Device '" + m_deviceName + L"' could not be opened for exclusive read/write access.",
                  status, ARCH_KindLogic);
        m_currentLocation = iSEQM_MAX_LOCATION;
        return status;
    }
    return ReadPosition();
}

DWORD SEQM_TapeIO::CloseDevice()
{
    if (!iSEQM_REQUIRE(m_hBase != INVALID_HANDLE_VALUE) || !iSEQM_REQUIRE(m_hTape != INVALID_HANDLE_VALUE) ||
        !iSEQM_REQUIRE(m_state != Closed)) {
        return ERROR_INVALID_HANDLE;
    }
    DWORD status = ERROR_SUCCESS;
    for (HANDLE* handle : {&m_hTape, &m_hBase}) {
        if (!CloseHandle(*handle) && status == ERROR_SUCCESS) {
            status = GetLastError();
            LogStatus('E', __LINE__, L"Failed to close device handle, error will be ignored.", status);
        }
        *handle = INVALID_HANDLE_VALUE;
    }
    m_driveQuery.Open(INVALID_HANDLE_VALUE);
    m_scsiUsable = false;
    m_variableBlock = false;
    m_state = Closed;
    m_deviceName.clear();
    return status;
}

DWORD SEQM_TapeIO::Open(const wchar_t* deviceName, DWORD* blockSize, ARCH_ErrorInjector* injector, uint64_t* location,
                        State access)
{
    if (!iSEQM_REQUIRE(m_state == Closed) || !iSEQM_REQUIRE(location != 0) || !iSEQM_REQUIRE(blockSize != 0)) {
        return ERROR_INVALID_PARAMETER;
    }
    DWORD status = OpenDevice(deviceName, access);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    std::string identity;
    std::string address;
    // Only fills the identity cache: a drive that cannot be queried (6)
    // opens all the same, and its statistics report no identity.
    static_cast<void>(GetDeviceIdentity(identity, address));
    status = DetermineBlockSize(*blockSize);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    m_blockSize = static_cast<int32_t>(*blockSize);
    m_tapeBlockSize = *blockSize;
    DWORD driveSize = *blockSize;
    if (access == OpenedForWrite) {
        if (ReadMixedBlockSizeSetting()) {
            driveSize = 0;
            iSEQM_Log('E', kFile, __LINE__,
                      L"Debug tape will be written with variable block sizes. "
                      L"Expect warnings about reading an incorrect number of bytes.");
        }
    }
    status = SetDriveBlockSize(driveSize);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    m_packingOrigin = iSEQM_MAX_LOCATION;
    m_lastVariableBlock = iSEQM_MAX_LOCATION;
    m_nextWriteLocation = access == OpenedForWrite ? m_currentLocation : iSEQM_MAX_LOCATION;
    m_pool->EndLoan();
    m_positionedUser = iSEQM_MAX_LOCATION;
    *location = m_currentLocation;
    m_injector = injector;
    m_timeoutReopenDone = false;
    m_timeoutReopens = 0;
    m_readsInSequence = 0;
    return BuildPool(m_tapeBlockSize, false);
}

DWORD SEQM_TapeIO::OpenForRead(const wchar_t* deviceName, DWORD* blockSize, ARCH_ErrorInjector* injector,
                               uint64_t* location)
{
    return Open(deviceName, blockSize, injector, location, OpenedForRead);
}

DWORD SEQM_TapeIO::OpenForWrite(const wchar_t* deviceName, DWORD* blockSize, ARCH_ErrorInjector* injector,
                                uint64_t* location)
{
    return Open(deviceName, blockSize, injector, location, OpenedForWrite);
}

DWORD SEQM_TapeIO::Close()
{
    if (m_state == Closed || !isOpen()) {
        return ERROR_SUCCESS;
    }
    FinishBeforeClose();
    DWORD status = CloseDevice();
    m_identity.clear();
    m_address.clear();
    m_pool->Release();
    return status;
}

bool SEQM_TapeIO::ReadMixedBlockSizeSetting()
{
    DWORD value = 0;
    DWORD deleteError = 0;
    if (!iSEQM_TakeReleaseSetting(L"SEQM_MixedBlockSize", value, deleteError)) {
        // Absent: the mode stays as it was, and this open writes fixed blocks.
        return false;
    }
    if (deleteError != 0) {
        iSEQM_Log('W', kFile, __LINE__,
                  iSEQM_TEXT(L"Error returned by 'mixedBlockSize' RegistryDeleteValue : " << deleteError));
    }
    m_mixedBlockSize = value != 0 ? 1 : -1;
    return value != 0;
}

// ---- parameters and block size ------------------------------------------------------

void SEQM_TapeIO::WaitForIdle()
{
    for (int poll = 0; poll < 1200; ++poll) {
        bool busy = m_pool->AnyInProgress();
        if (!busy && poll >= 1) {
            return;
        }
        if (busy) {
            Sleep(100);
        }
    }
}

DWORD SEQM_TapeIO::GetParameters(DWORD operation, DWORD* size, void* information)
{
    if (!iSEQM_REQUIRE(m_hBase != INVALID_HANDLE_VALUE) || !iSEQM_REQUIRE(size != 0) || !iSEQM_REQUIRE(*size > 0) ||
        !iSEQM_REQUIRE(information != 0)) {
        return ERROR_INVALID_PARAMETER;
    }
    WaitForIdle();
    DWORD status = RetryTransient(L"Error returned by GetTapeParameters :",
                                  [&] { return GetTapeParameters(m_hBase, operation, size, information); });
    if (status == ERROR_SUCCESS) {
        return status;
    }
    iSEQM_Log('E', kFile, __LINE__,
              L"Failed to get tape parameters." + iSEQM_StatusText(status, ARCH_KindTape) +
                  iSEQM_TEXT(L", Operation = " << operation));
    return status;
}

DWORD SEQM_TapeIO::SetParameters(DWORD operation, void* information)
{
    if (!iSEQM_REQUIRE(m_hBase != INVALID_HANDLE_VALUE) || !iSEQM_REQUIRE(!isAnyIoOutstanding()) ||
        !iSEQM_REQUIRE(information != 0)) {
        return ERROR_INVALID_PARAMETER;
    }
    DWORD status = RetryTransient(L"Error returned by SetTapeParameters.",
                                  [&] { return SetTapeParameters(m_hBase, operation, information); });
    if (status == ERROR_SUCCESS) {
        return status;
    }
    LogStatus('E', __LINE__, L"Failed to set tape parameter.", status);
    return status;
}

DWORD SEQM_TapeIO::ReadDriveLimits(DWORD size, TAPE_GET_DRIVE_PARAMETERS& drive)
{
    DWORD length = sizeof(drive);
    DWORD status = GetParameters(GET_TAPE_DRIVE_INFORMATION, &length, &drive);
    if (status != ERROR_SUCCESS) {
        LogStatus('E', __LINE__, iSEQM_TEXT(L"Unable to validate requested block size " << size << L"."), status,
                  ARCH_KindLogic);
        return status;
    }
    if (size != 0 && (size < drive.MinimumBlockSize || size > drive.MaximumBlockSize)) {
        iSEQM_Log('E', kFile, __LINE__,
                  iSEQM_TEXT(L"Requested block size of " << size << L" bytes is not within the device limits of "
                                                         << drive.MinimumBlockSize << L" to " << drive.MaximumBlockSize
                                                         << L" bytes"));
        return ERROR_INVALID_BLOCK_LENGTH;
    }
    return ERROR_SUCCESS;
}

DWORD SEQM_TapeIO::DetermineBlockSize(DWORD& size)
{
    TAPE_GET_DRIVE_PARAMETERS drive;
    DWORD status = ReadDriveLimits(size, drive);
    if (status == ERROR_SUCCESS && size == 0) {
        size = drive.DefaultBlockSize;
    }
    return status;
}

DWORD SEQM_TapeIO::SetDriveBlockSize(DWORD size)
{
    if (!iSEQM_REQUIRE(m_hBase != INVALID_HANDLE_VALUE) || !iSEQM_REQUIRE(!isAnyIoOutstanding())) {
        return ERROR_INVALID_PARAMETER;
    }
    TAPE_GET_DRIVE_PARAMETERS drive;
    DWORD status = ReadDriveLimits(size, drive);
    if (status == ERROR_INVALID_BLOCK_LENGTH) {
        m_variableBlock = false;
        return status;
    }
    if (status != ERROR_SUCCESS) {
        return status;
    }
    m_variableBlock = size == 0;
    if (size == 0) {
        if (m_state != OpenedForRead) {
            iSEQM_Log('E', kFile, __LINE__,
                      L"Setting tape block size to 0 bytes! This will create a tape with variable block sizes!");
        }
        if ((drive.FeaturesLow & TAPE_DRIVE_VARIABLE_BLOCK) == 0) {
            iSEQM_Log('E', kFile, __LINE__,
                      L"Drive does not support variable block size. Device name = " + m_deviceName);
        }
    }
    TAPE_SET_MEDIA_PARAMETERS media = {size};
    return SetParameters(SET_TAPE_MEDIA_INFORMATION, &media);
}

DWORD SEQM_TapeIO::ResetToUserBlockSize()
{
    m_packingOrigin = iSEQM_MAX_LOCATION;
    m_lastVariableBlock = iSEQM_MAX_LOCATION;
    if (m_blockSize <= 0 || static_cast<DWORD>(m_blockSize) >= m_tapeBlockSize) {
        return ERROR_SUCCESS;
    }
    DWORD status = FinishTransfers(true);
    if (status == ERROR_SUCCESS) {
        status = SetDriveBlockSize(static_cast<DWORD>(m_blockSize));
    }
    if (status == ERROR_SUCCESS) {
        m_tapeBlockSize = static_cast<DWORD>(m_blockSize);
        status = BuildPool(m_tapeBlockSize, false);
    }
    return status == ERROR_SUCCESS ? ERROR_INSUFFICIENT_BUFFER : status;
}

DWORD SEQM_TapeIO::DetectBlockSize(uint64_t tapeLocation, int& iBuf)
{
    if (!iSEQM_REQUIRE(isOpen()) || !iSEQM_REQUIRE(m_pool->Holds(iBuf))) {
        return ERROR_INVALID_PARAMETER;
    }
    DWORD status = FinishTransfers(true);
    if (status == ERROR_SUCCESS) {
        status = BuildPool(kDetectionBufferSize, true);
    }
    if (status == ERROR_SUCCESS) {
        status = SetDriveBlockSize(0);
    }
    if (status == ERROR_SUCCESS) {
        iBuf = TakeFree(true);
        status = PostRead(tapeLocation, iBuf);
        if (status == ERROR_SUCCESS) {
            status = WaitForIO(iBuf);
        }
    }
    if (status == ERROR_SUCCESS || status == ERROR_PARTIAL_COPY) {
        DWORD tapeSize = (*m_pool)[iBuf].GetDataSize();
        status = FinishTransfers(true);
        if (status == ERROR_SUCCESS) {
            status = SetDriveBlockSize(tapeSize);
        }
        if (status == ERROR_SUCCESS) {
            status = BuildPool(tapeSize, false);
        }
        if (status == ERROR_SUCCESS) {
            iBuf = TakeFree();
            status = PostRead(tapeLocation, iBuf);
            if (status == ERROR_SUCCESS) {
                status = WaitForIO(iBuf);
            }
        }
        if (status == ERROR_INVALID_BLOCK_LENGTH && tapeSize < (*m_pool)[iBuf].GetDataSize()) {
            (*m_pool)[iBuf].SetDataSize(tapeSize);
            status = ERROR_SUCCESS;
        }
        if (status == ERROR_SUCCESS || status == ERROR_FILEMARK_DETECTED) {
            if (m_blockSize > 0 && static_cast<DWORD>(m_blockSize) == m_tapeBlockSize) {
                m_tapeBlockSize = tapeSize;
            }
            return status;
        }
    }
    LogStatus('E', __LINE__, L"Failed to auto-detect a valid tape block size.", status);
    return status;
}

// ---- the buffer pool ------------------------------------------------------------------

DWORD SEQM_TapeIO::BuildPool(DWORD blockSize, bool oneBlockPerBuffer)
{
    if (!iSEQM_REQUIRE(m_hBase != INVALID_HANDLE_VALUE) || !iSEQM_REQUIRE(!isAnyIoOutstanding()) ||
        !iSEQM_REQUIRE(blockSize > 0)) {
        return ERROR_INVALID_PARAMETER;
    }
    DWORD count = SEQM_BufferPool::ConfiguredCount();
    DWORD blocks = oneBlockPerBuffer ? 1 : std::max<DWORD>(1, SEQM_BufferPool::ConfiguredBytes() / blockSize);
    iSEQM_DEBUG(L"Using " << count << L" buffers of " << blockSize / 1024 * blocks << L"K bytes each for blocksize "
                          << blockSize);
    return m_pool->Build(blockSize, blocks, count);
}

int SEQM_TapeIO::TakeFree(bool fromBack)
{
    return m_pool->TakeFree([this](int oldest) { WaitForIO(oldest); }, fromBack);
}

int SEQM_TapeIO::FindBuffer(uint64_t tapeLocation, DWORD offset) const
{
    // An outstanding read answers for the locations it will fill.
    const SEQM_BufferPool& pool = *m_pool;
    for (int i = 0; i < pool.size(); ++i) {
        DWORD available = 0;
        const SEQM_OverlappedIOBuffer& buffer = pool[i];
        if (i != pool.WriteBuffer() && buffer.GetPointerAt(tapeLocation, offset, &available) != nullptr &&
            (available > 0 || buffer.isIoOutstanding())) {
            return i;
        }
    }
    return -1;
}

DWORD SEQM_TapeIO::CountBufferedBlocks(const BYTE* data)
{
    if (!iSEQM_REQUIRE(isOpen()) || !iSEQM_REQUIRE(!isAnyIoOutstanding())) {
        return 0;
    }
    return m_pool->CountBlocksFrom(data, 0);
}

// ---- transfers -------------------------------------------------------------------------

DWORD SEQM_TapeIO::WaitForIO(int iBuf)
{
    if (!iSEQM_REQUIRE(isOpen()) || !iSEQM_REQUIRE(m_pool->Holds(iBuf))) {
        return ERROR_INVALID_PARAMETER;
    }
    const SEQM_OverlappedIOBuffer& buffer = (*m_pool)[iBuf];
    if (!buffer.isIoOutstanding()) {
        return m_pool->Finish(iBuf);
    }
    bool read = buffer.isRead();
    DWORD status = m_pool->Finish(iBuf);
    if (status == ERROR_SUCCESS || status == ERROR_NO_DATA_DETECTED) {
        m_currentLocation = buffer.GetEndLocation();
    } else if (status == ERROR_FILEMARK_DETECTED && read) {
        m_currentLocation = buffer.GetEndLocation() + 1;
    } else {
        m_currentLocation = iSEQM_MAX_LOCATION;
    }
    return status;
}

DWORD SEQM_TapeIO::CancelIO(int iBuf)
{
    if (!iSEQM_REQUIRE(isOpen()) || !iSEQM_REQUIRE(m_pool->Holds(iBuf))) {
        return ERROR_INVALID_PARAMETER;
    }
    if ((*m_pool)[iBuf].isIoOutstanding()) {
        m_currentLocation = iSEQM_MAX_LOCATION;
    }
    return m_pool->Cancel(iBuf);
}

DWORD SEQM_TapeIO::FinishTransfers(bool flush)
{
    DWORD result = ERROR_SUCCESS;
    if (flush && m_state == OpenedForWrite && m_pool->HoldsUnwrittenBytes() &&
        m_currentLocation != iSEQM_MAX_LOCATION) {
        uint64_t next = 0;
        result = WriteBuffer(0, false, &next, true, nullptr, nullptr);
        if (result != ERROR_SUCCESS) {
            LogStatus('E', __LINE__, L"Failed to flush last bytes written to tape.", result);
        }
    }
    while (m_pool->HasOutstanding()) {
        int i = m_pool->Oldest();
        DWORD status = (*m_pool)[i].isRead() ? CancelIO(i) : WaitForIO(i);
        if (status != ERROR_SUCCESS) {
            LogStatus('E', __LINE__, L"Failed to flush last bytes written to tape.", status);
            result = result == ERROR_SUCCESS ? status : result;
        }
    }
    return result;
}

DWORD SEQM_TapeIO::PostRead(uint64_t tapeLocation, int iBuf)
{
    if (!iSEQM_REQUIRE(tapeLocation != iSEQM_MAX_LOCATION) || !iSEQM_REQUIRE(isOpen()) ||
        !iSEQM_REQUIRE(m_pool->Holds(iBuf))) {
        if (iBuf >= 0) {
            m_pool->PutBack(iBuf);
        }
        return ERROR_INVALID_PARAMETER;
    }
    ++m_readsInSequence;
    if (tapeLocation != m_currentLocation) {
        DWORD status = PositionDrive(TAPE_ABSOLUTE_BLOCK, tapeLocation);
        if (status != ERROR_SUCCESS) {
            m_pool->PutBack(iBuf);
            return status;
        }
        m_currentLocation = tapeLocation;
    }
    DWORD status = (*m_pool)[iBuf].StartRead(m_hTape, tapeLocation);
    if (status != ERROR_SUCCESS) {
        m_pool->PutBack(iBuf);
        m_currentLocation = iSEQM_MAX_LOCATION;
        return status;
    }
    m_pool->Started(iBuf);
    return ERROR_SUCCESS;
}

DWORD SEQM_TapeIO::PostWrite(DWORD bytes, int iBuf, bool writeTapeMark)
{
    if (!iSEQM_REQUIRE(m_state == OpenedForWrite) || !iSEQM_REQUIRE(isOpen()) || !iSEQM_REQUIRE(m_pool->Holds(iBuf)) ||
        !iSEQM_REQUIRE(bytes > 0 || writeTapeMark) || !iSEQM_REQUIRE(!(*m_pool)[iBuf].isIoOutstanding())) {
        return ERROR_INVALID_PARAMETER;
    }
    m_readsInSequence = 0;
    if (m_currentLocation == iSEQM_MAX_LOCATION) {
        m_pool->PutBack(iBuf);
        return ERROR_WRITE_FAULT;
    }
    if (bytes > 0) {
        DWORD status = (*m_pool)[iBuf].StartWrite(m_hTape, m_nextWriteLocation, bytes);
        if (status != ERROR_SUCCESS) {
            m_pool->PutBack(iBuf);
            m_currentLocation = iSEQM_MAX_LOCATION;
            return status;
        }
        m_pool->Started(iBuf);
        m_pool->ForgetOverlapping(iBuf, m_nextWriteLocation, (*m_pool)[iBuf].GetEndLocation());
    } else {
        m_pool->PutBack(iBuf);
    }
    if (writeTapeMark) {
        DWORD status = FinishTransfers(false);
        return status != ERROR_SUCCESS ? status : WriteFileMarks(1);
    }
    return ERROR_SUCCESS;
}

void SEQM_TapeIO::GetWriteBuffer(BYTE** nextBuffer, DWORD* nextBufferSize, uint64_t* nextLocation)
{
    if (!AcceptsLend(nextBuffer, nextBufferSize, nextLocation)) {
        return;
    }
    m_pool->LendWriteBuffer([this](int oldest) { WaitForIO(oldest); }, m_nextWriteLocation, 0, m_nextWriteLocation,
                            nextBuffer, nextBufferSize, nextLocation);
}

DWORD SEQM_TapeIO::Write(DWORD bytesUsed, bool fileMark, uint64_t* nextLocation, bool flush, BYTE** nextBuffer,
                         DWORD* nextBufferSize)
{
    if (!AcceptsLoanBack(bytesUsed, nextLocation)) {
        return ERROR_INVALID_PARAMETER;
    }
    m_pool->EndLoan();
    return WriteBuffer(bytesUsed, fileMark, nextLocation, flush, nextBuffer, nextBufferSize);
}

DWORD SEQM_TapeIO::WriteBuffer(DWORD bytesUsed, bool fileMark, uint64_t* nextLocation, bool flush, BYTE** nextBuffer,
                               DWORD* nextBufferSize)
{
    m_positionedUser = iSEQM_MAX_LOCATION;
    // Prepare for writing: reads end, and the drive goes back to where the
    // next write belongs.
    if (m_readsInSequence > 0) {
        m_readsInSequence = 0;
        DWORD status = FinishTransfers(true);
        if (status != ERROR_SUCCESS) {
            LogStatus('E', __LINE__, L"Ignoring error finishing reads when switching to writing.", status);
        }
    }
    if (m_nextWriteLocation < m_currentLocation) {
        DWORD status = PositionDrive(TAPE_ABSOLUTE_BLOCK, m_nextWriteLocation);
        if (status != ERROR_SUCCESS) {
            LogStatus('E', __LINE__, L"Error position tape for writing.", status);
            m_pool->DropWriteBuffer();
            return status;
        }
    }
    m_pool->AddWritten(bytesUsed);
    if (m_pool->WriteRoom() > 0 && !fileMark && !flush) {
        m_pool->LendRest(0, m_nextWriteLocation, nextBuffer, nextBufferSize, nextLocation);
        return ERROR_SUCCESS;
    }
    if (!m_pool->HasFree() && m_pool->HasOutstanding()) {
        int oldest = m_pool->Oldest();
        if ((*m_pool)[oldest].isIoOutstanding() && !(*m_pool)[oldest].isIoInProgress()) {
            DWORD status = WaitForIO(oldest);
            if (status != ERROR_SUCCESS) {
                m_pool->DropWriteBuffer();
                return status;
            }
        }
    }
    DWORD bytes = 0;
    int iBuf = m_pool->TakeWriteBuffer(&bytes);
    const SEQM_OverlappedIOBuffer& buffer = (*m_pool)[iBuf];
    DWORD status = PostWrite(bytes, iBuf, fileMark);
    if (status == ERROR_SUCCESS && flush) {
        status = FinishTransfers(false);
    }
    if (status == ERROR_SUCCESS) {
        m_nextWriteLocation = bytes > 0 ? buffer.GetLocation() +
                                              (bytes + buffer.bytesPerBlock() - 1) / buffer.bytesPerBlock() +
                                              (fileMark ? 1 : 0)
                                        : m_currentLocation;
        if (!m_pool->HasFree() && m_pool->HasOutstanding()) {
            status = WaitForIO(m_pool->Oldest());
        }
    }
    return EndWrite(status, nextBuffer, nextBufferSize, nextLocation);
}

DWORD SEQM_TapeIO::WriteFileMarks(DWORD numberOfMarks)
{
    bool writeOutstanding = m_pool->AnyWriteOutstanding();
    if (!iSEQM_REQUIRE(m_state == OpenedForWrite) || !iSEQM_REQUIRE(isOpen()) ||
        !iSEQM_REQUIRE(!writeOutstanding || (0 == numberOfMarks))) {
        return ERROR_INVALID_PARAMETER;
    }
    DWORD status = ERROR_SUCCESS;
    if (numberOfMarks == 0) {
        status = FinishTransfers(false);
        if (status != ERROR_SUCCESS) {
            return status;
        }
    }
    status = RetryTransient(L"Error returned by WriteTapemark :",
                            [&] { return WriteTapemark(m_hTape, TAPE_FILEMARKS, numberOfMarks, FALSE); });
    if (status == ERROR_SUCCESS && m_currentLocation != iSEQM_MAX_LOCATION) {
        m_currentLocation += numberOfMarks;
        m_nextWriteLocation = m_currentLocation;
    } else if (status != ERROR_SUCCESS) {
        m_currentLocation = iSEQM_MAX_LOCATION;
        m_nextWriteLocation = iSEQM_MAX_LOCATION;
        LogStatus('E', __LINE__, L"Failed to write a tape mark.", status);
    }
    return status;
}

// ---- reading -----------------------------------------------------------------------------

DWORD SEQM_TapeIO::Reopen(DWORD firstError)
{
    DWORD status = FinishTransfers(true);
    if (status != ERROR_SUCCESS) {
        LogStatus('E', __LINE__, L"Ignoring failure to cleanup outstanding overlapped IO.", status);
    }
    State access = m_state;
    std::wstring name = m_deviceName;
    CloseDevice();
    if (OpenDevice(name.c_str(), access) != ERROR_SUCCESS) {
        return firstError;
    }
    m_tapeBlockSize = static_cast<DWORD>(m_blockSize);
    status = SetDriveBlockSize(m_tapeBlockSize);
    if (status != ERROR_SUCCESS) {
        LogStatus('E', __LINE__, L"Error setting block size.", status);
        return firstError;
    }
    return ERROR_SUCCESS;
}

DWORD SEQM_TapeIO::ReadRetries(uint64_t tapeLocation, int iBuf, DWORD status)
{
    int budget = 4;
    for (;;) {
        if (EndsReadLoop(status)) {
            return status;
        }
        if (status == ERROR_PARTIAL_COPY && m_mixedBlockSize == 1) {
            return ERROR_SUCCESS;
        }
        DWORD firstError = status;
        if (NeedsReopen(status)) {
            budget = std::min(budget, 1);
            // One timeout re-open between open and close.
            if (status == ERROR_SEM_TIMEOUT && m_timeoutReopenDone) {
                return firstError;
            }
            iSEQM_Log('E', kFile, __LINE__,
                      L"Tape read failed." + iSEQM_StatusText(status, ARCH_KindTape) +
                          L" Attempting re-open to continue.");
            if (Reopen(firstError) != ERROR_SUCCESS) {
                return firstError;
            }
            if (status == ERROR_SEM_TIMEOUT) {
                ++m_timeoutReopens;
                m_timeoutReopenDone = true;
            }
        }
        m_pool->Withdraw(iBuf);
        status = PostRead(tapeLocation, iBuf);
        if (status != ERROR_SUCCESS) {
            return status;
        }
        status = WaitForIO(iBuf);
        if (budget-- < 1) {
            return status;
        }
    }
}

void SEQM_TapeIO::InjectReadError(uint64_t location, BYTE* data, DWORD* bytes, DWORD& status)
{
    iSEQM_InjectReadError(m_injector, static_cast<DWORD>(m_blockSize), location, data, bytes, status, kFile);
}

void SEQM_TapeIO::ReadAhead(uint64_t tapeLocation)
{
    if (FindBuffer(tapeLocation, 0) >= 0) {
        return;
    }
    if (!m_pool->HasFree() && m_pool->HasOutstanding()) {
        DWORD status = CancelIO(m_pool->Oldest());
        if (status != ERROR_SUCCESS) {
            LogStatus('W', __LINE__, L"Error cancelling old IO for new read-ahead.", status);
        }
    }
    int iBuf = TakeFree();
    DWORD status = iBuf < 0 ? ERROR_NOT_ENOUGH_MEMORY : PostRead(tapeLocation, iBuf);
    if (status != ERROR_SUCCESS) {
        LogStatus('W', __LINE__, L"Failed to post overlapped read - read-ahead will be skipped.", status);
    }
}

DWORD SEQM_TapeIO::Read(uint64_t location, BYTE** pBuffer, DWORD* pBytesRead, uint64_t* pNextLocation)
{
    if (!AcceptsRead(pBuffer, pBytesRead, pNextLocation)) {
        return ERROR_INVALID_PARAMETER;
    }
    m_positionedUser = iSEQM_MAX_LOCATION;
    DWORD offset = 0;
    uint64_t tapeLocation = ToTape(location, &offset);
    if (m_lastVariableBlock != iSEQM_MAX_LOCATION && tapeLocation > m_lastVariableBlock) {
        LogStatus('E', __LINE__, L"Cannot read past the last block in a variable block Velmo 1.0 tape.",
                  ERROR_INVALID_BLOCK, ARCH_KindLogic);
        return ERROR_INVALID_BLOCK;
    }
    if (DWORD status = FinishWritesBeforeReading(); status != ERROR_SUCCESS) {
        return status;
    }
    if (m_packingOrigin == iSEQM_MAX_LOCATION) {
        m_packingOrigin = location;
    }
    DWORD status = ERROR_SUCCESS;
    int iBuf = FindBuffer(tapeLocation, offset);
    if (iBuf < 0) {
        status = FinishTransfers(false);
        if (status != ERROR_SUCCESS) {
            return status;
        }
        iBuf = TakeFree();
        status = iBuf < 0 ? ERROR_NOT_ENOUGH_MEMORY : PostRead(tapeLocation, iBuf);
        if (status != ERROR_SUCCESS) {
            return status;
        }
    }
    if ((*m_pool)[iBuf].isIoOutstanding()) {
        status = WaitForIO(iBuf);
    }
    status = ReadRetries(tapeLocation, iBuf, status);
    if (status == ERROR_INVALID_BLOCK_LENGTH) {
        bool beforeLastVariable = m_lastVariableBlock == iSEQM_MAX_LOCATION || tapeLocation <= m_lastVariableBlock;
        bool sizesDiffer = m_blockSize > 0 && static_cast<DWORD>(m_blockSize) != m_tapeBlockSize;
        if (m_state == OpenedForRead &&
            (tapeLocation == m_packingOrigin || (sizesDiffer && beforeLastVariable) || !m_packingAllowed)) {
            status = DetectBlockSize(tapeLocation, iBuf);
            if (tapeLocation != m_packingOrigin && m_lastVariableBlock == iSEQM_MAX_LOCATION && m_packingAllowed) {
                m_lastVariableBlock = tapeLocation;
            }
            tapeLocation = ToTape(location, &offset);
        } else {
            iSEQM_Log('E', kFile, __LINE__, L"Invalid block size detected in middle of read operation.");
        }
    }
    DWORD available = 0;
    BYTE* data = m_pool->DataAt(iBuf, tapeLocation, offset, &available);
    *pBuffer = data;
    *pBytesRead = available;
    uint64_t end = iBuf >= 0 ? (*m_pool)[iBuf].GetEndLocation() : tapeLocation;
    *pNextLocation = ToUser(end + (status == ERROR_FILEMARK_DETECTED ? 1 : 0));
    InjectReadError(location, data, pBytesRead, status);
    if (status == ERROR_SUCCESS && m_readsInSequence >= 4) {
        ReadAhead(end);
    }
    return status;
}

// ---- positions ---------------------------------------------------------------------------

DWORD SEQM_TapeIO::PositionDrive(DWORD method, uint64_t location)
{
    DWORD status = FinishTransfers(true);
    if (status != ERROR_SUCCESS) {
        LogStatus('E', __LINE__, L"Failed to cleanup outstanding overlapped IO.", status);
        return status;
    }
    int tries = kParameterTries;
    for (int attempt = 0; attempt < tries; ++attempt) {
        status = SetTapePosition(m_hTape, method, 0, static_cast<DWORD>(location), static_cast<DWORD>(location >> 32),
                                 FALSE);
        if (status == ERROR_SUCCESS) {
            break;
        }
        LogDebug(__LINE__, L"Error returned by SetTapePosition :", status);
        if (status == ERROR_IO_DEVICE) {
            tries = 2;
        } else if (!Transient(status)) {
            break;
        }
    }
    if (status == ERROR_SUCCESS && method == TAPE_ABSOLUTE_BLOCK) {
        m_currentLocation = location;
        m_nextWriteLocation = location;
    } else {
        m_currentLocation = iSEQM_MAX_LOCATION;
        m_nextWriteLocation = iSEQM_MAX_LOCATION;
        if (status != ERROR_SUCCESS && status != ERROR_FILEMARK_DETECTED) {
            iSEQM_Log('E', kFile, __LINE__,
                      L"SetTapePosition failed for device '. " + m_deviceName + L"'." +
                          iSEQM_StatusText(status, ARCH_KindTape) +
                          iSEQM_TEXT(L", nPositionMethod = " << method << L", location = " << location));
        }
    }
    m_readsInSequence = 0;
    return status;
}

DWORD SEQM_TapeIO::ReadPosition()
{
    DWORD status = FinishTransfers(true);
    if (status != ERROR_SUCCESS) {
        LogStatus('E', __LINE__, L"Failed to cleanup outstanding overlapped IO.", status);
        return status;
    }
    DWORD partition = 0;
    DWORD low = 0;
    DWORD high = 0;
    status = RetryTransient(L"Error returned by GetTapePosition :",
                            [&] { return GetTapePosition(m_hTape, TAPE_ABSOLUTE_POSITION, &partition, &low, &high); });
    if (status != ERROR_SUCCESS) {
        m_currentLocation = iSEQM_MAX_LOCATION;
        LogStatus('E', __LINE__, L"GetTapePosition failed for device '. " + m_deviceName + L"'.", status);
        return status;
    }
    m_currentLocation = (static_cast<uint64_t>(high) << 32) | low;
    m_nextWriteLocation = m_currentLocation;
    return ERROR_SUCCESS;
}

DWORD SEQM_TapeIO::GetPosition(uint64_t* position)
{
    if (!iSEQM_REQUIRE(isOpen()) || !iSEQM_REQUIRE(position != 0)) {
        return ERROR_INVALID_PARAMETER;
    }
    DWORD status = ReadPosition();
    if (status != ERROR_SUCCESS) {
        return status;
    }
    DWORD offset = 0;
    bool inBlock = m_positionedUser != iSEQM_MAX_LOCATION && ToTape(m_positionedUser, &offset) == m_currentLocation;
    *position = inBlock ? m_positionedUser : ToUser(m_currentLocation);
    return ERROR_SUCCESS;
}

DWORD SEQM_TapeIO::SetPosition(DWORD method, uint64_t* location)
{
    uint64_t target = *location;
    m_positionedUser = iSEQM_MAX_LOCATION;
    if (method == TAPE_ABSOLUTE_BLOCK) {
        if (target == static_cast<uint64_t>(-1) || target == static_cast<uint64_t>(-2)) {
            iSEQM_Log('E', kFile, __LINE__, L"SetPosition to an absolute negative location.");
        }
        // The drive goes to the tape block that holds the user location.
        DWORD offset = 0;
        uint64_t tape = ToTape(target, &offset);
        if (offset != 0) {
            iSEQM_Log('W', kFile, __LINE__, iSEQM_TEXT(L"SetPosition to offset " << offset << L" in a block."));
            m_positionedUser = target;
        }
        target = tape;
    }
    uint64_t positioned = m_positionedUser;
    DWORD status = PositionDrive(method, target);
    // The user's place inside the block counts while the drive waits there.
    m_positionedUser = status == ERROR_SUCCESS ? positioned : iSEQM_MAX_LOCATION;
    return status;
}

// ---- the medium ----------------------------------------------------------------------------

bool SEQM_TapeIO::isWritable()
{
    if (!iSEQM_REQUIRE(m_hBase != INVALID_HANDLE_VALUE)) {
        return false;
    }
    TAPE_GET_MEDIA_PARAMETERS media;
    DWORD size = sizeof(media);
    DWORD status = GetParameters(GET_TAPE_MEDIA_INFORMATION, &size, &media);
    if (status != ERROR_SUCCESS) {
        LogStatus('E', __LINE__, L"GetTapeParameters failed, isWritable() will return false.", status, ARCH_KindLogic);
        return false;
    }
    return media.WriteProtected == 0;
}

bool SEQM_TapeIO::isPositioningStrange() const { return m_mixedBlockSize != 0 || m_variableBlock; }

DWORD SEQM_TapeIO::GetCapacity(uint64_t* bytes)
{
    if (!iSEQM_REQUIRE(m_hBase != INVALID_HANDLE_VALUE)) {
        return ERROR_INVALID_HANDLE;
    }
    TAPE_GET_DRIVE_PARAMETERS drive;
    DWORD size = sizeof(drive);
    DWORD status = GetParameters(GET_TAPE_DRIVE_INFORMATION, &size, &drive);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    status = PositionDrive(TAPE_SPACE_END_OF_DATA, 0);
    if (status == ERROR_SUCCESS) {
        status = ReadPosition();
    }
    if (status != ERROR_SUCCESS) {
        return status;
    }
    const uint64_t gib = 1ull << 30;
    uint64_t limit = iSEQM_ReadSetting(L"SEQM_CapacityLimit", 600);
    bool answered = false;
    if ((drive.FeaturesLow & TAPE_DRIVE_TAPE_REMAINING) != 0) {
        TAPE_GET_MEDIA_PARAMETERS media;
        size = sizeof(media);
        status = GetParameters(GET_TAPE_MEDIA_INFORMATION, &size, &media);
        if (status == ERROR_SUCCESS) {
            uint64_t capacity = static_cast<uint64_t>(media.Capacity.QuadPart);
            uint64_t remaining = static_cast<uint64_t>(media.Remaining.QuadPart);
            if (remaining > capacity || remaining / gib > limit || capacity / gib > limit || remaining == 0) {
                iSEQM_DEBUG(L"Windows reports medium capacity/remaining out of reasonable range. Capacity "
                            << capacity << L", remaining " << remaining << L", limit " << limit << L"GB.");
                *bytes = 0;
            } else {
                *bytes = remaining;
                ScaleCapacity(bytes, 0, true);
                answered = true;
            }
        }
    }
    if (!answered && m_scsiUsable) {
        uint64_t raw = 0;
        status = m_driveQuery.GetRemainingCapacity(&raw);
        if (status != ERROR_SUCCESS) {
            return status;
        }
        *bytes = raw;
        ScaleCapacity(bytes, 0, true);
        if (raw / gib > limit || raw == 0) {
            iSEQM_DEBUG(L"Drive reports medium remaining capacity out of reasonable range. Value " << raw / gib);
            *bytes = 0;
            if (raw == 0) {
                return ARCH_MSG_SUSPECT_SPACE_REMAINING;
            }
        }
    }
    return status;
}

DWORD SEQM_TapeIO::GetStatistics(bool write, uint64_t* bytes, DWORD* errorsCorrected, DWORD* uncorrectedErrors,
                                 DWORD* reopens, DWORD* retries, DWORD* threshold)
{
    if (!isOpen() || !m_scsiUsable) {
        return ERROR_INVALID_HANDLE;
    }
    *threshold = Threshold(write);
    *reopens = write ? 0 : m_timeoutReopens;
    WaitForIdle();
    SEQM_TapeErrorCounters counters;
    DWORD status = m_driveQuery.GetErrorCounters(!write, counters);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    *bytes = counters.bytesProcessed;
    *errorsCorrected = counters.errorsCorrected;
    *uncorrectedErrors = counters.uncorrectedErrors;
    *retries = counters.retries;
    return ERROR_SUCCESS;
}

DWORD SEQM_TapeIO::GetDeviceIdentity(std::string& identity, std::string& address)
{
    if (!m_scsiUsable) {
        return ERROR_INVALID_HANDLE;
    }
    if (!m_identity.empty() && !m_address.empty()) {
        identity = m_identity;
        address = m_address;
        return ERROR_SUCCESS;
    }
    DWORD status = m_driveQuery.GetIdentity(m_identity, m_address);
    identity = m_identity;
    address = m_address;
    return status;
}
