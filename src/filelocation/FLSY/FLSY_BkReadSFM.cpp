/*
 * Delivers a file as the sequence of streams that BackupRead gives, header and content in turn.
 * Read repeats three steps: hand over waiting header bytes, read content while m_remaining is
 * above 0, then fetch the next header and let BeginStream prepare it. m_context carries
 * BackupRead's position between calls, for Seek as well, and must be released in Close while the
 * handle is still open.
 */
#include "FLSY/FLSY_BkReadSFM.h"

#include <algorithm>
#include <cstring>

#include "diag/DIAG_Assert.h"
#include "private/iFLSY_Report.h"
#include "win32/Win32Backup.h"
#include "win32/Win32Error.h"
#include "win32/Win32Volume.h"

namespace {

const wchar_t kFile[] = L"FLSY_BkReadSFM";

// The last 8 bytes before endOfHeader hold the offset with the lowest byte first; 00 10 00 00 00
// 00 00 00 gives 4096.
uint64_t SparseOffsetOf(const BYTE* endOfHeader)
{
    uint64_t offset = 0;
    for (int i = 7; i >= 0; --i) {
        offset = (offset << 8) | endOfHeader[i - 8];
    }
    return offset;
}

}  // namespace

FLSY_BkReadSFM::FLSY_BkReadSFM() = default;

FLSY_BkReadSFM::~FLSY_BkReadSFM() { FLSY_BkReadSFM::Close(); }

void FLSY_BkReadSFM::Open(const wchar_t* path, DWORD options, bool calculateCRC, ARCH_ErrorInjector* injector)
{
    if (path == nullptr) {
        DIAG_OnPreconditionFailure(L"pFilePathname != 0", nullptr, kFile, __LINE__);
        SetLastError(ERROR_INVALID_PARAMETER);
        return;
    }
    Close();
    DWORD flags = 0;
    if (!OpenWithRetries(path, &flags)) {
        return;
    }
    m_moreData = true;
    SetPath(path);
    // Security streams need both: a volume that keeps access control lists and a caller who asked
    // for them.
    m_processSecurity = (flags & FILE_PERSISTENT_ACLS) != 0 && (options & kIncludeSecurity) != 0;
    SetCalculateCRC(calculateCRC);
    SetErrorInjector(injector);
}

// Read must have set m_pendingCount before this call, because the end of the header, and with it a
// sparse block's offset, is found from it.
bool FLSY_BkReadSFM::BeginStream()
{
    m_pending = m_header;
    FLSY_StreamHeader header = FLSY_StreamHeader::From(m_header);
    if (header.id != BACKUP_SPARSE_BLOCK) {
        // Decided at the start of a stream and kept for the sparse blocks after it, which continue
        // the same data and offsets.
        m_crcThisStream = GetCalculateCRC() && IsDataOrResourceFork(m_header);
        m_streamOffset = 0;
        return true;
    }
    // The offset of a sparse block is the last 8 bytes of the header read;
    // the decision for the main data stays.
    uint64_t offset = SparseOffsetOf(m_header + m_pendingCount);
    if (!AdvanceToSparseBlock(m_streamOffset, offset, m_crcThisStream)) {
        SetLastError(ERROR_BAD_FORMAT);
        return false;
    }
    return true;
}

// The caller passes its own file and line, so the report names the reader that was called. The
// derived AppleDouble reader uses this check too.
bool FLSY_BkReadSFM::MayReadInto(const BYTE* buffer, const wchar_t* file, int line) const
{
    if (IsOpen() && !IsError() && buffer != nullptr) {
        return true;
    }
    DIAG_OnPreconditionFailure(!IsOpen()   ? L"IsOpen()"
                               : IsError() ? L"!IsError()"
                                           : L"pBuffer != 0",
                               nullptr, file, line);
    return false;
}

DWORD FLSY_BkReadSFM::Read(DWORD count, BYTE* buffer)
{
    if (!MayReadInto(buffer, kFile, __LINE__)) {
        return 0;
    }
    DWORD result = 0;
    while (m_moreData && result < count) {
        if (m_pendingCount > 0) {
            // The header goes out in as many pieces as the caller's buffers require: a 20-byte
            // header read 8 bytes at a time leaves in pieces of 8, 8 and 4.
            DWORD piece = std::min(m_pendingCount, count - result);
            std::memcpy(buffer + result, m_pending, piece);
            m_pending += piece;
            m_pendingCount -= piece;
            result += piece;
            continue;
        }
        if (m_remaining > 0) {
            DWORD asked = static_cast<DWORD>(std::min<uint64_t>(m_remaining, count - result));
            DWORD got = 0;
            if (!BackupReadWithRetry(buffer + result, asked, got, false, m_processSecurity, &m_context)) {
                break;
            }
            if (m_crcThisStream) {
                UpdateCRC(buffer + result, got);
            }
            // A short read ends the data without an error here; a caller who needs the whole
            // stream must compare the count, as the AppleDouble reader does.
            m_moreData = got == asked;
            m_remaining -= got;
            m_streamOffset += got;
            result += got;
            continue;
        }
        DWORD headerBytes = 0;
        if (!ReadHeader(m_header, headerBytes, m_remaining, m_processSecurity, &m_context) || headerBytes == 0) {
            m_moreData = false;
            break;
        }
        m_pendingCount = headerBytes;
        if (!BeginStream()) {
            m_moreData = false;
            // The header of a rejected sparse block must not be handed over, so its waiting bytes
            // are dropped.
            m_pendingCount = 0;
            break;
        }
    }
    SetBytesRead(GetBytesRead() + result);
    return result;
}

uint64_t FLSY_BkReadSFM::Seek(DWORD low, DWORD high)
{
    uint64_t wanted = (static_cast<uint64_t>(high) << 32) | low;
    DWORD error = 0;
    uint64_t skipped = BackupSeekCounted(wanted, &m_context, error);
    if (error != 0) {
        SetLastError(error);
    }
    // Limited to what was left, because the unsigned counter would wrap to a huge value below 0.
    m_remaining -= std::min(m_remaining, skipped);
    return skipped;
}

bool FLSY_BkReadSFM::IsMoreData() const
{
    if (!IsOpen()) {
        DIAG_OnPreconditionFailure(L"IsOpen()", nullptr, kFile, __LINE__);
    }
    return m_moreData;
}

void FLSY_BkReadSFM::Close()
{
    // A failed release is recorded as an error, but closing goes on, so the handle and the state
    // are given up in any case.
    if (m_context != nullptr) {
        if (!::BackupRead(m_handle, nullptr, 0, nullptr, TRUE, FALSE, &m_context)) {
            SetLastError(::GetLastError());
        }
        m_context = nullptr;
    }
    m_moreData = false;
    m_remaining = 0;
    m_crcThisStream = false;
    m_pending = nullptr;
    m_pendingCount = 0;
    m_streamOffset = 0;
    FLSY_BackupRead::Close();
}
