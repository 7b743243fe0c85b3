/*
 * Delivers a file and its Helios resource file as one sequence of backup streams. Read runs a
 * state machine: the main file's data and security streams come through BackupRead, then the
 * resource file is opened and yields an AfpInfo stream, the resource fork and a comment, the last
 * two only if present. Each header goes through HandOverHeader, and m_following names the state
 * after it. m_remaining is the content left of the current stream, and the read is over when
 * m_moreData is false. The resource file takes over the handle and path of the main file, so the
 * main file must be finished first.
 */
#include "FLSY/FLSY_BkReadHelios.h"

#include <algorithm>
#include <cstring>

#include "ARCH/ARCH_Messages.h"
#include "diag/DIAG_Assert.h"
#include "private/iFLSY_FileCalls.h"
#include "private/iFLSY_ForkFile.h"
#include "private/iFLSY_Report.h"
#include "win32/Win32Backup.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Handle.h"

namespace {

const wchar_t kFile[] = L"FLSY_BkReadHelios";

// The header ends with the block's offset, lowest byte first, so the bytes are taken from the last
// to the first. The bytes 00 00 01 00 00 00 00 00 give 65536.
uint64_t SparseOffsetOf(const BYTE* endOfHeader)
{
    uint64_t offset = 0;
    for (int i = 1; i <= 8; ++i) {
        offset = (offset << 8) | endOfHeader[-i];
    }
    return offset;
}

}  // namespace

FLSY_BkReadHelios::FLSY_BkReadHelios() { m_afpInfo.Init(); }

FLSY_BkReadHelios::~FLSY_BkReadHelios() { FLSY_BkReadHelios::Close(); }

void FLSY_BkReadHelios::Open(const wchar_t* path, DWORD options, bool calculateCRC, ARCH_ErrorInjector* injector)
{
    if (path == nullptr) {
        DIAG_OnPreconditionFailure(L"pFilePathname != 0", nullptr, kFile, __LINE__);
        SetLastError(ERROR_INVALID_PARAMETER);
        return;
    }
    Close();
    // On a failure m_opened and m_moreData stay false as Close left them.
    if (!OpenWithRetries(path, nullptr)) {
        return;
    }
    SetPath(path);
    SetCalculateCRC(calculateCRC);
    SetErrorInjector(injector);
    m_state = ReadDataHeader;
    m_moreData = true;
    m_opened = true;
    m_examine = (options & kExamineCompanion) != 0;
    // Stays at kNoCompanion until SwitchToResourceFile has examined a resource file, which happens
    // only after the main file's streams are read. ExaminedCompanion is therefore conclusive only
    // then.
    m_companionExamined = m_examine ? LFIL_CheckedFile::kNoCompanion : LFIL_CheckedFile::kCompanionNotRead;
}

void FLSY_BkReadHelios::ExaminedCompanion(LFIL_CheckedFile& checked) const
{
    checked.companion = m_companionExamined;
    checked.place = LFIL_CheckedFile::kResourceFolder;
    checked.companionFile = m_companionFile;
    checked.companionName = m_companionExamined == LFIL_CheckedFile::kCompanionRead ? m_companionName : std::wstring();
    // Its open looked in every letter case, and the check refused a twin.
    checked.companionInAnyCase = m_companionExamined != LFIL_CheckedFile::kCompanionNotRead;
}

// Finds the next stream of the main file worth delivering and queues its header. True can also
// mean that the main file is finished and the resource file comes next; false means that the read
// has ended.
bool FLSY_BkReadHelios::ReadDataStreamHeader()
{
    BYTE header[kLargestHeader];
    for (;;) {
        DWORD headerBytes = 0;
        if (!ReadHeader(header, headerBytes, m_remaining, false, &m_context)) {
            m_moreData = false;
            return false;
        }
        // No header and no failure is the regular end of the main file.
        if (headerBytes == 0) {
            m_state = OpenResourceFile;
            return true;
        }
        const FLSY_StreamHeader fields = FLSY_StreamHeader::From(header);
        if (fields.id == BACKUP_SPARSE_BLOCK) {
            // A block of the main data: its gap counts as zeros.
            if (!AdvanceToSparseBlock(m_streamOffset, SparseOffsetOf(header + headerBytes), m_crcThisStream)) {
                EndStream(ERROR_BAD_FORMAT);
                return false;
            }
        } else if (fields.id == BACKUP_DATA || fields.id == BACKUP_SECURITY_DATA) {
            // Decided once for each stream. Sparse blocks that follow belong to the same data, so
            // they keep this decision and m_streamOffset instead of starting anew.
            m_crcThisStream = GetCalculateCRC() && IsDataOrResourceFork(header);
            m_streamOffset = 0;
        } else {
            iFLSY_Log('E', kFile, __LINE__,
                      L"Skipping unexpected stream " + std::to_wstring(fields.id) + L" in file " + GetPath());
            DWORD error = 0;
            const uint64_t skipped = BackupSeekCounted(m_remaining, &m_context, error);
            // The next header can be read only from the end of this content. A short skip without
            // an error code ends the read too, and EndStream supplies ERROR_BAD_FORMAT.
            if (error != 0 || skipped < m_remaining) {
                EndStream(error);
                return false;
            }
            continue;
        }
        m_pending.Set(header, headerBytes);
        m_state = HandOverHeader;
        m_following = DataContent;
        return true;
    }
}

// Queues a header for content that BackupRead does not supply. It sets m_moreData again because
// its callers may have cleared it beforehand, so that leaving without a new stream ends the read.
void FLSY_BkReadHelios::BeginSynthesised(uint64_t size, const wchar_t* name, State following)
{
    m_remaining = size;
    m_pending.SetNamedStream(size, name);
    // The decision is taken from the finished header, so SetNamedStream has to come first.
    m_crcThisStream = GetCalculateCRC() && IsDataOrResourceFork(m_pending.Header());
    m_moreData = true;
    m_state = HandOverHeader;
    m_following = following;
}

// Changes from the main file to the resource file, reads its information record and starts the
// AfpInfo stream.
void FLSY_BkReadHelios::SwitchToResourceFile()
{
    // The context belongs to the main file's handle and must be released before SetHandle replaces
    // that handle. Set to null, it is not released again by Close with the wrong handle.
    if (m_context != nullptr) {
        ::BackupRead(m_handle, nullptr, 0, nullptr, TRUE, FALSE, &m_context);
        m_context = nullptr;
    }
    // Each early return below leaves this false, so the read ends there; only BeginSynthesised at
    // the end sets it again.
    m_moreData = false;
    m_remaining = 0;
    m_pending.Clear();
    m_comment.clear();
    const std::wstring resourcePath = FLSY_GetHeliosResourcePath(GetPath());
    iFLSY_ForkFile resource = iFLSY_OpenForkFile(LFIL_NameAt::OfPath(resourcePath), L"resource file", m_examine);
    if (resource.handle == INVALID_HANDLE_VALUE) {
        // Only a file without one has no resource file; one that is no
        // regular file or cannot be opened fails the read, and so does a
        // ".rsrc" that is no folder.
        if (resource.Missing()) {
            // Read accepts this one error once m_moreData is false, so a further call returns 0
            // bytes and reports no precondition failure.
            SetLastError(ERROR_HANDLE_EOF);
        } else {
            RefuseForkFile(resource.error, resource.fault);
        }
        return;
    }
    SetHandle(resource.handle);
    // From here GetPath names the resource file, which is why the path was derived from the main
    // file's before.
    SetPath(resourcePath);
    m_companionName = std::move(resource.name);
    const iFLSY_ForkFileSize measured = iFLSY_MeasureForkFile(m_handle, m_examine, m_companionFile);
    if (measured.examined) {
        m_companionExamined = LFIL_CheckedFile::kCompanionRead;
    }
    m_resourceSized = measured.sized;
    m_resourceSize = measured.size;
    // The record and the rest of the first 512 bytes in one read, which
    // leaves the file where a resource fork begins.
    BYTE head[HeliosInfo::kResourceForkOffset];
    DWORD got = 0;
    if (!::ReadFile(m_handle, head, sizeof head, &got, nullptr)) {
        SetLastError(::GetLastError());
        return;
    }
    // Files that end after the short form of the record are accepted; below that there is not
    // enough to convert.
    if (got < HeliosInfo::kShortSize) {
        SetLastError(ERROR_BAD_FORMAT);
        return;
    }
    // Only a full read leaves the file at the fork; otherwise BeginResourceFork has to move there
    // first.
    m_atResourceFork = got == sizeof head;
    // Zeroed first, so the fields that a short record does not reach have a defined value.
    // recordBytes tells the conversion how much really came.
    HeliosInfo record{};
    const DWORD recordBytes = std::min<DWORD>(got, sizeof record);
    std::memcpy(&record, head, recordBytes);
    int commentLength = 0;
    FLSY_HeliosInfoToAfpInfo(record, recordBytes, m_afpInfo, m_comment, commentLength);
    // Cut to the length the conversion reported, because both the size of the comment stream and
    // the test for an empty comment use size().
    m_comment.resize(static_cast<size_t>(commentLength));
    BeginSynthesised(sizeof m_afpInfo, L":AFP_AfpInfo:$DATA", AfpInfoContent);
}

// The fork is what follows the first 512 bytes: a resource file of 1000 bytes gives a stream of
// 488.
void FLSY_BkReadHelios::BeginResourceFork()
{
    const uint64_t at = HeliosInfo::kResourceForkOffset;
    if (m_resourceSized && m_resourceSize > at &&
        (m_atResourceFork || iFLSY_MoveFilePointer(m_handle, at, FILE_BEGIN))) {
        BeginSynthesised(m_resourceSize - at, L":AFP_Resource:$DATA", ResourceFork);
        return;
    }
    // There is no fork to deliver, so no header is queued. The ResourceFork state is entered with
    // nothing left, and Read goes straight on to the comment.
    m_remaining = 0;
    m_state = ResourceFork;
}

DWORD FLSY_BkReadHelios::ReadResourceFork(DWORD room, BYTE* buffer)
{
    const DWORD asked = static_cast<DWORD>(std::min<uint64_t>(m_remaining, room));
    DWORD got = 0;
    if (!::ReadFile(m_handle, buffer, asked, &got, nullptr)) {
        EndStream(::GetLastError());
        return 0;
    }
    if (m_crcThisStream) {
        UpdateCRC(buffer, got);
    }
    m_remaining -= got;
    // The header has already announced the full size, so a file that shrank in the meantime cannot
    // be passed off as complete.
    if (got < asked) {
        // The file ended before the size it had.
        EndStream(ERROR_BAD_FORMAT);
    }
    return got;
}

DWORD FLSY_BkReadHelios::Read(DWORD count, BYTE* buffer)
{
    // An earlier error normally forbids reading. The exception is ERROR_HANDLE_EOF after the end,
    // which SwitchToResourceFile sets for a file without a resource file.
    if (!(IsOpen() || m_opened) || (IsError() && !(GetLastError() == ERROR_HANDLE_EOF && !m_moreData)) ||
        buffer == nullptr) {
        DIAG_OnPreconditionFailure(!(IsOpen() || m_opened) ? L"IsOpen() || m_isOpen"
                                   : buffer == nullptr     ? L"pBuffer != 0"
                                                           : L"!IsError() || (LastError() == 38L && !m_isMoreData)",
                                   nullptr, kFile, __LINE__);
        return 0;
    }
    DWORD result = 0;
    // One call may pass through several states and streams; it stops when the buffer is full or
    // m_moreData is cleared. Some states only change m_state and place no bytes.
    while (m_moreData && result < count) {
        switch (m_state) {
        case ReadDataHeader:
            ReadDataStreamHeader();
            break;
        case HandOverHeader:
            result += m_pending.HandOver(buffer + result, count - result);
            // A small buffer may take only part of the header; the state then stays and the next
            // call hands over the rest.
            if (m_pending.Empty()) {
                m_state = m_following;
            }
            break;
        case DataContent: {
            if (m_remaining == 0) {
                m_state = ReadDataHeader;
                break;
            }
            const DWORD asked = static_cast<DWORD>(std::min<uint64_t>(m_remaining, count - result));
            DWORD got = 0;
            if (!BackupReadWithRetry(buffer + result, asked, got, false, false, &m_context)) {
                m_moreData = false;
                break;
            }
            if (m_crcThisStream) {
                UpdateCRC(buffer + result, got);
            }
            result += got;
            m_remaining -= got;
            m_streamOffset += got;
            if (got < asked) {
                EndStream(ERROR_BAD_FORMAT);
            }
            break;
        }
        case OpenResourceFile:
            SwitchToResourceFile();
            break;
        case AfpInfoContent: {
            const DWORD piece = static_cast<DWORD>(std::min<uint64_t>(m_remaining, count - result));
            // The source position is the record's size less what is left, so a record split over
            // several calls continues where it stopped.
            std::memcpy(buffer + result, reinterpret_cast<const BYTE*>(&m_afpInfo) + (sizeof m_afpInfo - m_remaining),
                        piece);
            result += piece;
            m_remaining -= piece;
            if (m_remaining == 0) {
                BeginResourceFork();
            }
            break;
        }
        case ResourceFork:
            if (m_remaining > 0) {
                result += ReadResourceFork(count - result, buffer + result);
                break;
            }
            // Cleared first, so the read ends here unless a comment starts another stream.
            m_moreData = false;
            if (!m_comment.empty()) {
                // The stream size is in bytes at two per character: a comment of 5 characters
                // gives 10, and after 4 of them are handed over the copy goes on at byte 10 - 6 =
                // 4.
                BeginSynthesised(2 * m_comment.size(), L":Comments:$DATA", Comment);
            }
            break;
        case Comment: {
            const BYTE* bytes = reinterpret_cast<const BYTE*>(m_comment.data());
            const DWORD piece = static_cast<DWORD>(std::min<uint64_t>(m_remaining, count - result));
            // UTF-16LE on every host this builds for (little-endian).
            std::memcpy(buffer + result, bytes + (2 * m_comment.size() - m_remaining), piece);
            result += piece;
            m_remaining -= piece;
            if (m_remaining == 0) {
                m_moreData = false;
            }
            break;
        }
        }
    }
    SetBytesRead(GetBytesRead() + result);
    return result;
}

// What can be skipped depends on the state. Main file content goes through BackupSeek and the
// resource fork through the file pointer, both no further than the end of the stream; while a
// header is being handed over, the call fails.
uint64_t FLSY_BkReadHelios::Seek(DWORD low, DWORD high)
{
    const uint64_t wanted = (static_cast<uint64_t>(high) << 32) | low;
    switch (m_state) {
    case ReadDataHeader:
    case DataContent: {
        DWORD error = 0;
        const uint64_t skipped = BackupSeekCounted(std::min(wanted, m_remaining), &m_context, error);
        if (error != 0) {
            SetLastError(error);
        }
        m_remaining -= std::min(m_remaining, skipped);
        return skipped;
    }
    case AfpInfoContent:
    case Comment:
        // The streams held in memory can be skipped only as a whole remainder. With 60 bytes left,
        // a request for 60 succeeds and one for 20 or 100 is an error.
        if (wanted == m_remaining) {
            m_remaining = 0;
            if (m_state == Comment) {
                m_moreData = false;
            } else {
                // Read would start the fork after the last byte of the record, so a skip over that
                // byte has to do it here.
                BeginResourceFork();
            }
            return wanted;
        }
        break;
    case ResourceFork: {
        // The distance is limited first, because a file pointer can be moved beyond the end of a
        // file without an error.
        const uint64_t distance = std::min(wanted, m_remaining);
        if (!iFLSY_MoveFilePointer(m_handle, static_cast<int64_t>(distance), FILE_CURRENT)) {
            SetLastError(::GetLastError());
            return 0;
        }
        m_remaining -= distance;
        return distance;
    }
    default:
        break;
    }
    SetLastError(static_cast<DWORD>(ARCH_MSG_STREAM_SEEK_FAILED));
    return 0;
}

bool FLSY_BkReadHelios::IsMoreData() const
{
    if (!(IsOpen() || m_opened)) {
        DIAG_OnPreconditionFailure(L"IsOpen() || m_isOpen", nullptr, kFile, __LINE__);
    }
    return m_moreData;
}

// An error of 0 becomes ERROR_BAD_FORMAT, so that a stream cut short is never reported without a
// cause.
void FLSY_BkReadHelios::EndStream(DWORD error)
{
    SetLastError(error != 0 ? error : ERROR_BAD_FORMAT);
    m_moreData = false;
}

void FLSY_BkReadHelios::Close()
{
    // BackupRead frees its context only through a call with the abort flag, and that call needs
    // the handle, so it comes before the base's Close.
    if (m_context != nullptr) {
        if (!::BackupRead(m_handle, nullptr, 0, nullptr, TRUE, FALSE, &m_context)) {
            SetLastError(::GetLastError());
        }
        m_context = nullptr;
    }
    m_moreData = false;
    m_opened = false;
    m_examine = false;
    m_companionExamined = LFIL_CheckedFile::kCompanionNotRead;
    m_companionName.clear();
    m_resourceSize = 0;
    m_resourceSized = false;
    m_atResourceFork = false;
    m_remaining = 0;
    m_streamOffset = 0;
    m_crcThisStream = false;
    m_pending.Clear();
    m_comment.clear();
    m_afpInfo.Init();
    m_state = ReadDataHeader;
    FLSY_BackupRead::Close();
}

// Returns an empty string when the resource folder below the given folder is a real folder or is
// not there at all, otherwise a text saying what lies in its place. A link is a fault whatever
// kind was found.
std::wstring FLSY_BkReadHelios::ResourceFolderFault(HANDLE folder, const std::wstring& path)
{
    PlatformFoundEntry found{};
    HANDLE opened = PlatformOpenFileOnlyAt(folder, LFIL_HeliosResourceFolder,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &found);
    // Only what was found matters here, so a file that did open is closed at once.
    if (opened != INVALID_HANDLE_VALUE) {
        ::CloseHandle(opened);
    }
    if (!found.link && (found.kind == PlatformEntryFolder || found.kind == PlatformEntryNone)) {
        return std::wstring();
    }
    return iFLSY_FolderFault(path, L"resource files", found.kind, found.link != FALSE);
}
