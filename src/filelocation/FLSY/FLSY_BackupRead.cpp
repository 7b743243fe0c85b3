#include "FLSY/FLSY_BackupRead.h"

#include <algorithm>

#include "FLSY/FLSY_Settings.h"
#include "private/iFLSY_Open.h"
#include "private/iFLSY_Report.h"
#include "win32/Win32Backup.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Sync.h"

namespace {

const wchar_t kFile[] = L"FLSY_BackupRead";

bool Busy(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

}  // namespace

FLSY_BackupRead::FLSY_BackupRead() = default;

FLSY_BackupRead::~FLSY_BackupRead() { FLSY_BackupRead::Close(); }

void FLSY_BackupRead::ExaminedCompanion(LFIL_CheckedFile& checked) const
{
    checked.companion = LFIL_CheckedFile::kCompanionNotRead;
}

bool FLSY_BackupRead::EndedNormally() const
{
    return !IsError() || (GetLastError() == ERROR_HANDLE_EOF && !IsMoreData());
}

void FLSY_BackupRead::Close()
{
    FLSY_BackupIO::Close();
    m_bytesRead = 0;
    m_streamPosition = 0;
    m_forkFileFault.clear();
}

void FLSY_BackupRead::RefuseForkFile(DWORD error, const std::wstring& fault)
{
    iFLSY_Log('W', kFile, __LINE__, L"Cannot read the forks of " + GetPath() + L": " + fault);
    SetLastError(error);
    m_forkFileFault = fault;
}

bool FLSY_BackupRead::OpenWithRetries(const wchar_t* path, DWORD* fileSystemFlags)
{
    CloseFile();
    DWORD error = 0;
    m_handle =
        iFLSY_OpenWithRetries(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS | FILE_ATTRIBUTE_NORMAL, error);
    SetLastError(error);
    if (error != 0) {
        return false;
    }
    if (PlatformKindOfOpened(m_handle) == PlatformOpenedOther) {
        // A FIFO or a device holds no file's data: never read (a FIFO that
        // another program holds open would keep the read waiting for it).
        iFLSY_Log('W', kFile, __LINE__, L"Not reading " + std::wstring(path) + L": it is neither a file nor a folder");
        CloseFile();
        SetLastError(ERROR_CANT_ACCESS_FILE);
        return false;
    }
    if (fileSystemFlags != nullptr) {
        *fileSystemFlags = iFLSY_FileSystemFlags(path);
    }
    return true;
}

bool FLSY_BackupRead::ReadHeader(BYTE* buffer, DWORD& headerBytes, uint64_t& remaining, bool processSecurity,
                                 LPVOID* context)
{
    headerBytes = 0;
    remaining = 0;
    DWORD got = 0;
    if (!BackupReadWithRetry(buffer, PlatformStreamHeaderSize, got, false, processSecurity, context)) {
        return false;
    }
    if (got == 0) {
        return true;
    }
    FLSY_StreamHeader header = FLSY_StreamHeader::From(buffer);
    if (got < PlatformStreamHeaderSize || header.nameSize > kLargestName) {
        SetLastError(ERROR_BAD_FORMAT);
        return false;
    }
    remaining = header.size;
    DWORD bytes = PlatformStreamHeaderSize;
    DWORD extra = header.nameSize;
    if (header.id == BACKUP_SPARSE_BLOCK) {
        if (remaining < 8) {
            SetLastError(ERROR_BAD_FORMAT);
            return false;
        }
        extra += 8;
        remaining -= 8;
    }
    if (extra > 0) {
        if (!BackupReadWithRetry(buffer + bytes, extra, got, false, processSecurity, context)) {
            return false;
        }
        if (got < extra) {
            SetLastError(ERROR_BAD_FORMAT);
            return false;
        }
        bytes += extra;
    }
    headerBytes = bytes;
    return true;
}

bool FLSY_BackupRead::BackupReadWithRetry(BYTE* buffer, DWORD count, DWORD& got, bool abort, bool processSecurity,
                                          LPVOID* context)
{
    got = 0;
    uint64_t resume = m_streamPosition;
    DWORD attempts = 0;
    for (;;) {
        SetLastError(0);
        if (::BackupRead(m_handle, buffer, count, &got, abort, processSecurity, context)) {
            break;
        }
        SetLastError(::GetLastError());
        bool retried = false;
        while (Busy(GetLastError())) {
            if (++attempts >= FLSY_MaxRetries()) {
                break;
            }
            DWORD status = ReSeek(resume, context, processSecurity);
            SetLastError(status);
            if (status != 0 && !Busy(status)) {
                iFLSY_Log('E', kFile, __LINE__, L"Abort BackupRead failed." + iFLSY_StatusText(status));
                return false;
            }
            Sleep(FLSY_RetrySleep());
            iFLSY_Debug(kFile, __LINE__, L"Sharing violation. Retrying");
            if (status == 0) {
                retried = true;
                break;
            }
        }
        if (!retried) {
            return false;
        }
    }
    m_streamPosition += got;
    return !InjectReadError();
}

uint64_t FLSY_BackupRead::BackupSeekCounted(uint64_t count, LPVOID* context, DWORD& error)
{
    DWORD low = 0;
    DWORD high = 0;
    error = 0;
    if (!::BackupSeek(m_handle, static_cast<DWORD>(count), static_cast<DWORD>(count >> 32), &low, &high, context)) {
        error = ::GetLastError();
    }
    uint64_t skipped = (static_cast<uint64_t>(high) << 32) | low;
    m_streamPosition += skipped;
    return skipped;
}

DWORD FLSY_BackupRead::ReSeek(uint64_t position, LPVOID* context, bool processSecurity)
{
    if (*context != nullptr && !::BackupRead(m_handle, nullptr, 0, nullptr, TRUE, FALSE, context)) {
        return ::GetLastError();
    }
    *context = nullptr;
    m_streamPosition = 0;
    BYTE scratch[kLargestHeader];
    // Reads up to count bytes of what must be passed over; false on failure.
    auto pass = [&](uint64_t count, DWORD& status) {
        while (count > 0 && m_streamPosition < position) {
            DWORD piece = static_cast<DWORD>(std::min<uint64_t>({count, sizeof scratch, position - m_streamPosition}));
            DWORD got = 0;
            if (!::BackupRead(m_handle, scratch, piece, &got, FALSE, processSecurity, context)) {
                status = ::GetLastError();
                return false;
            }
            if (got == 0) {
                status = ERROR_SEEK;
                return false;
            }
            m_streamPosition += got;
            count -= got;
        }
        return true;
    };
    while (m_streamPosition < position) {
        DWORD status = 0;
        BYTE header[PlatformStreamHeaderSize];
        uint64_t start = m_streamPosition;
        if (!pass(PlatformStreamHeaderSize, status)) {
            return status;
        }
        if (m_streamPosition < start + PlatformStreamHeaderSize) {
            return 0;
        }
        std::copy(scratch, scratch + PlatformStreamHeaderSize, header);
        FLSY_StreamHeader fields = FLSY_StreamHeader::From(header);
        uint64_t content = fields.size;
        uint64_t extra = fields.nameSize;
        if (fields.id == BACKUP_SPARSE_BLOCK && content >= 8) {
            extra += 8;
            content -= 8;
        }
        if (!pass(extra, status)) {
            return status;
        }
        uint64_t skip = std::min(content, position - m_streamPosition);
        if (skip > 0 && BackupSeekCounted(skip, context, status) < skip) {
            return status == 0 || status == ERROR_SEEK ? ERROR_SEEK : status;
        }
    }
    return 0;
}
