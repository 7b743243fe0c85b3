/*
 * Carries file data between Win32 backup streams and MTF streams on a medium. When archiving,
 * BindNextBackupStream parses a stream header from m_reader and leaves the id, name and
 * m_remaining for bodyLength and writeBody, which put the prefix and data on the medium. When
 * restoring, readBody turns the MTF header back into a Win32 header for m_writer and copies the
 * data after it. Sparse files reuse the same object for each following block, so their loops save
 * and restore m_header. Disk failures are remembered while the medium side still moves the
 * declared number of bytes; tape failures stop the copy at once.
 */
#include "CMTF/CMTF_DataStream.h"

#include <algorithm>
#include <cstring>

#include "ARCH/ARCH_Messages.h"
#include "CMTF/CMTF_DescriptorBlock.h"
#include "CMTF/CMTF_Layout.h"
#include "FLSY/FLSY_BackupRead.h"
#include "FLSY/FLSY_BackupWrite.h"
#include "SEQM/SEQM_StreamBuffer.h"
#include "private/iCMTF_Log.h"
#include "win32/Win32CodePage.h"

namespace {

const wchar_t kFile[] = L"CMTF_DataStream";
// Covers just the fixed fields; the stream name follows them in the backup data and is read or
// written separately.
constexpr DWORD kWin32HeaderSize = CMTF_Layout::BackupStream::End;
constexpr DWORD kSparseKind = 9;
constexpr DWORD kNoMoreStreams = ERROR_HANDLE_EOF;
constexpr DWORD kInvalidOwner = 1307;  // the owner of a security stream cannot be set

// Win32 backup stream kinds 0..9 and their MTF ids; kind 5 (hard link)
// and unknown kinds have none.
constexpr int kNone = -1;
// The index is the Win32 kind, so the order of the entries matters. Both lookup functions below
// use this one table, which keeps the two directions in step.
constexpr int kKindToId[] = {kNone,        CMTF_ID_STAN, CMTF_ID_NTEA, CMTF_ID_NACL, CMTF_ID_ADAT,
                             kNone,        CMTF_ID_NTPR, CMTF_ID_NTOI, CMTF_ID_NTRP, CMTF_ID_SPAR};

bool IdOfKind(DWORD kind, uint32_t& idValue)
{
    // The range test comes first because kind is read from the backup data and may be larger than
    // the table.
    if (kind >= sizeof(kKindToId) / sizeof(kKindToId[0]) || kKindToId[kind] == kNone) {
        return false;
    }
    idValue = CMTF_IdValue(static_cast<CMTF_Id>(kKindToId[kind]));
    return true;
}

// Inverse of IdOfKind by linear search. When no entry matches, kind is left as the caller had it.
bool KindOfId(uint32_t idValue, DWORD& kind)
{
    for (DWORD k = 0; k < sizeof(kKindToId) / sizeof(kKindToId[0]); ++k) {
        if (kKindToId[k] != kNone && CMTF_IdValue(static_cast<CMTF_Id>(kKindToId[k])) == idValue) {
            kind = k;
            return true;
        }
    }
    return false;
}

// Gives the name as little-endian UTF-16 bytes, the form in which m_name holds names, so IsWanted
// can compare the two vectors directly. U+20AC becomes AC 20.
std::vector<BYTE> Utf16Bytes(const std::wstring& text)
{
    std::u16string units = PlatformWideToUtf16(text);
    std::vector<BYTE> bytes;
    for (char16_t unit : units) {
        bytes.push_back(static_cast<BYTE>(unit & 0xFF));
        bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    return bytes;
}

// Separates a file that somebody else holds open or locked from one that failed to read for
// another reason.
uint32_t LockOrUnreadable(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? CMTF_DataStream::kLockConflict
                                                                               : CMTF_DataStream::kUnreadable;
}

ARCH_ErrorCode Tape(DWORD status) { return ARCH_ErrorCode(status, ARCH_KindTape); }

}  // namespace

CMTF_DataStream::CMTF_DataStream() : CMTF_Stream(uint32_t{0}) {}

CMTF_DataStream::CMTF_DataStream(CMTF_Id wanted, const std::wstring& wantedName)
    : CMTF_Stream(CMTF_IdValue(wanted)), m_wantedId(CMTF_IdValue(wanted)), m_wantedName(Utf16Bytes(wantedName))
{
    // Remembered because BindNextBackupStream sets kContainsSecurity for such a stream even when
    // the Win32 attributes lack that bit.
    m_wantedSecurity = wanted == CMTF_ID_NACL;
}

CMTF_DataStream::~CMTF_DataStream() = default;

// Clears everything that belongs to one stream, including the id, length and attributes. The
// wanted id and name and m_writingDisabled are left alone, since they apply across streams. The
// sparse loops call this before each block.
void CMTF_DataStream::Reset(uint32_t idValue)
{
    SetId(idValue);
    SetExpectedId(idValue);
    SetLength(0);
    SetFileSystemAttributes(0);
    m_remaining = 0;
    m_win32Kind = 0;
    m_win32Attributes = 0;
    m_name.clear();
    m_whole.clear();
    m_sparseOffset = 0;
    m_bytesCopied = 0;
    m_corruptOffset = 0;
    m_corruptAttributes = 0;
    m_corrupt = false;
}

void CMTF_DataStream::GetCorruption(bool& corrupt, uint64_t& offset, uint32_t& attributes) const
{
    corrupt = m_corrupt;
    offset = m_corruptOffset;
    attributes = m_corruptAttributes;
}

std::wstring CMTF_DataStream::GetName() const
{
    std::u16string units;
    // Takes two bytes per unit, low byte first; an odd byte at the end is dropped.
    for (size_t i = 0; i + 1 < m_name.size(); i += 2) {
        units.push_back(static_cast<char16_t>(m_name[i] | (m_name[i + 1] << 8)));
    }
    return PlatformUtf16ToWide(units);
}

// Keeps the offset of the first damage but collects the reasons of all calls. ReadChunk adds to
// m_bytesCopied before calling, so after a full chunk of 4096 and a short one of 1000 the offset
// is 5096, the first byte that was not read.
void CMTF_DataStream::MarkCorrupt(uint32_t attributes)
{
    if (!m_corrupt) {
        m_corruptOffset = m_bytesCopied;
    }
    m_corrupt = true;
    m_corruptAttributes |= attributes;
}

// ---- binding a backup stream ------------------------------------------------------------

ARCH_ErrorCode CMTF_DataStream::ReadHeaderPart(BYTE* bytes, DWORD count)
{
    DWORD got = m_reader->Read(count, bytes);
    if (m_reader->IsError()) {
        m_corruptAttributes |= LockOrUnreadable(m_reader->GetLastError());
        return ARCH_ErrorCode(m_reader->GetLastError(), ARCH_KindDisk);
    }
    if (got != count) {
        return ARCH_ErrorCode(ARCH_MSG_INVALID_STREAM_ID, ARCH_KindLogic);
    }
    return ARCH_ErrorCode();
}

// With no wanted id every kind is accepted. A wanted id that has no Win32 kind matches nothing,
// and an empty wanted name matches any name of the right kind.
bool CMTF_DataStream::IsWanted(DWORD kind) const
{
    DWORD wantedKind = 0;
    if (m_wantedId == 0 || !KindOfId(m_wantedId, wantedKind)) {
        return m_wantedId == 0;
    }
    return kind == wantedKind && (m_wantedName.empty() || m_name == m_wantedName);
}

// Advances to the next wanted stream and leaves the reader at the first byte of its data. The
// reader must stand on a header when this is called, so the data of the previous stream has to be
// consumed or skipped first.
ARCH_ErrorCode CMTF_DataStream::BindNextBackupStream()
{
    m_remaining = 0;
    if (m_reader == nullptr) {
        return ARCH_ErrorCode(ARCH_MSG_NO_FILE_SYSTEM_ACCESS, ARCH_KindConfig);
    }
    for (;;) {
        BYTE header[kWin32HeaderSize];
        DWORD got = m_reader->Read(kWin32HeaderSize, header);
        if (m_reader->IsError()) {
            m_corruptAttributes |= LockOrUnreadable(m_reader->GetLastError());
            return ARCH_ErrorCode(m_reader->GetLastError(), ARCH_KindDisk);
        }
        // Nothing at all where a header would start is the regular end of the streams. It is
        // reported as an error code that callers can test for, whereas a partial header is refused
        // as malformed.
        if (got == 0) {
            return ARCH_ErrorCode(kNoMoreStreams, ARCH_KindDisk);
        }
        if (got < kWin32HeaderSize) {
            return ARCH_ErrorCode(ARCH_MSG_INVALID_STREAM_ID, ARCH_KindLogic);
        }
        DWORD kind = CMTF_Get32(header + CMTF_Layout::BackupStream::Id);
        DWORD attributes = CMTF_Get32(header + CMTF_Layout::BackupStream::Attributes);
        uint64_t size = CMTF_Get64(header + CMTF_Layout::BackupStream::Size);
        DWORD nameSize = CMTF_Get32(header + CMTF_Layout::BackupStream::NameSize);
        // Checked before the buffer is sized, so a damaged header cannot cause a huge allocation.
        if (nameSize > FLSY_BackupRead::kLargestName) {
            return ARCH_ErrorCode(ARCH_MSG_INVALID_STREAM_ID, ARCH_KindLogic);
        }
        m_name.assign(nameSize, 0);
        ARCH_ErrorCode status = nameSize == 0 ? ARCH_ErrorCode() : ReadHeaderPart(m_name.data(), nameSize);
        if (status.IsError()) {
            return status;
        }
        uint64_t sparseOffset = 0;
        // The data of a sparse block starts with its 8-byte file offset, which is counted in the
        // size. It is taken out here, so a size of 65544 leaves 65536 bytes of real data in
        // m_remaining.
        if (kind == kSparseKind) {
            BYTE offset[8];
            status = ReadHeaderPart(offset, sizeof offset);
            if (status.IsError()) {
                return status;
            }
            if (size < 8) {
                return ARCH_ErrorCode(ARCH_MSG_INVALID_STREAM_ID, ARCH_KindLogic);
            }
            sparseOffset = CMTF_Get64(offset);
            size -= 8;
        }
        // The name and any sparse offset are already consumed at this point, so size is exactly
        // the distance to the next header. Seek takes that distance as low and high 32-bit halves.
        if (!IsWanted(kind)) {
            uint64_t skipped = m_reader->Seek(static_cast<DWORD>(size), static_cast<DWORD>(size >> 32));
            if (m_reader->IsError()) {
                return ARCH_ErrorCode(m_reader->GetLastError(), ARCH_KindDisk);
            }
            if (skipped < size) {
                return ARCH_ErrorCode(ARCH_MSG_STREAM_SEEK_FAILED, ARCH_KindLogic);
            }
            continue;
        }
        // Set only for a wanted stream. Skipped streams leave m_win32Kind at its old value, which
        // lets ReadWholeStream see that nothing was found.
        m_win32Kind = kind;
        m_win32Attributes = attributes;
        m_remaining = size;
        m_sparseOffset = sparseOffset;
        uint16_t mtfAttributes = static_cast<uint16_t>(attributes & kModifiedWhenRead);
        if ((attributes & 0x2) != 0 || m_wantedSecurity) {
            mtfAttributes |= kContainsSecurity;
        }
        if ((attributes & 0x8) != 0) {
            mtfAttributes |= kSparse;
        }
        SetFileSystemAttributes(mtfAttributes);
        uint32_t idValue = 0;
        if (!IdOfKind(kind, idValue)) {
            return ARCH_ErrorCode(ARCH_MSG_UNKNOWN_MTF_STREAM, ARCH_KindLogic);
        }
        SetId(idValue);
        // The main stream of a sparse file carries no data of its own, because the data comes in
        // the sparse blocks after it. A nonzero size would contradict that.
        if ((mtfAttributes & kSparse) != 0 && kind != kSparseKind && size != 0) {
            return ARCH_ErrorCode(ARCH_MSG_INVALID_SPARSE_HEADER, ARCH_KindLogic);
        }
        return ARCH_ErrorCode();
    }
}

// Loads the next wanted stream into m_whole, for streams small enough to hold in memory. If it is
// absent, the result is success with m_whole empty.
ARCH_ErrorCode CMTF_DataStream::ReadWholeStream()
{
    m_whole.clear();
    ARCH_ErrorCode status = BindNextBackupStream();
    // Kind 0 means that no stream was bound since the last Reset, so the end of the data just says
    // the wanted stream does not exist. The reader's error is cleared because this is not a
    // failure.
    if (status.GetCode() == kNoMoreStreams && m_win32Kind == 0) {
        m_reader->SetLastError(0);
        return ARCH_ErrorCode();
    }
    if (status.IsError()) {
        return status;
    }
    // The limit also keeps the later cast of the size from losing anything before the read.
    if (m_remaining > kLargestWholeStream) {
        return ARCH_ErrorCode(ARCH_MSG_STREAM_TOO_LARGE, ARCH_KindLogic);
    }
    // The data of a sparse stream lies in separate blocks, which a single buffer filled from this
    // stream would not contain.
    if ((GetFileSystemAttributes() & kSparse) != 0) {
        return ARCH_ErrorCode(ARCH_MSG_SPARSE_STREAM_NOT_BUFFERED, ARCH_KindLogic);
    }
    m_whole.resize(static_cast<size_t>(m_remaining));
    DWORD got = m_whole.empty() ? 0 : m_reader->Read(static_cast<DWORD>(m_whole.size()), m_whole.data());
    if (m_reader->IsError()) {
        m_whole.clear();
        return ARCH_ErrorCode(m_reader->GetLastError(), ARCH_KindDisk);
    }
    if (got != m_whole.size()) {
        m_whole.clear();
        return ARCH_ErrorCode(ARCH_MSG_SHORT_STREAM, ARCH_KindLogic);
    }
    // The data now lives in m_whole; bodyLength and writeBody must not look for it in the reader
    // again.
    m_remaining = 0;
    return ARCH_ErrorCode();
}

// ---- archiving --------------------------------------------------------------------------

int64_t CMTF_DataStream::bodyLength()
{
    uint64_t data = m_whole.empty() ? m_remaining : m_whole.size();
    if (GetId() == CMTF_IdValue(CMTF_ID_ADAT)) {
        data += 4 + m_name.size();
    } else if (GetId() == CMTF_IdValue(CMTF_ID_SPAR)) {
        data += 8;
    }
    return static_cast<int64_t>(data);
}

// Writes the prefix that bodyLength counted, then the data from m_whole or straight from the
// reader. For a sparse file the data part is the chain of blocks written by WriteSparseBlocks.
ARCH_ErrorCode CMTF_DataStream::writeBody(SEQM_StreamBuffer& stream)
{
    DWORD status = ERROR_SUCCESS;
    if (GetId() == CMTF_IdValue(CMTF_ID_ADAT)) {
        BYTE size[4];
        CMTF_Put32(size, static_cast<uint32_t>(m_name.size()));
        status = stream.Write(size, sizeof size);
        if (status == ERROR_SUCCESS && !m_name.empty()) {
            status = stream.Write(m_name.data(), static_cast<DWORD>(m_name.size()));
        }
    } else if (GetId() == CMTF_IdValue(CMTF_ID_SPAR)) {
        BYTE offset[8];
        CMTF_Put64(offset, m_sparseOffset);
        status = stream.Write(offset, sizeof offset);
    }
    if (status != ERROR_SUCCESS) {
        return Tape(status);
    }
    if (!m_whole.empty()) {
        status = stream.Write(m_whole.data(), static_cast<DWORD>(m_whole.size()));
        // Swapping with an empty vector releases the memory, which clear would normally keep.
        std::vector<BYTE>().swap(m_whole);
        return Tape(status);
    }
    // A block itself can carry the sparse attribute too. Excluding CMTF_ID_SPAR sends it to
    // CopyToMedium and keeps WriteSparseBlocks from starting again inside a block.
    bool sparseData = (GetFileSystemAttributes() & kSparse) != 0 && GetId() != CMTF_IdValue(CMTF_ID_SPAR);
    ARCH_ErrorCode result = sparseData ? WriteSparseBlocks(stream) : CopyToMedium(stream);
    // A marker follows the damaged stream on the next 4-byte boundary. Blocks do not write their
    // own: WriteSparseBlocks hands their damage to the main stream, so one marker follows the
    // whole set. After a tape error nothing more is written.
    if (m_corrupt && GetId() != CMTF_IdValue(CMTF_ID_SPAR) && !result.IsTapeError()) {
        CMTF_CorruptStream corrupt;
        status = stream.PadToResult(4);
        ARCH_ErrorCode written = status == ERROR_SUCCESS ? CMTF_WriteStream(stream, corrupt) : Tape(status);
        if (written.IsError()) {
            return written;
        }
    }
    return result;
}

// Binds and writes the blocks one by one through this same object, until a block without data ends
// the set. The damage found in a block is kept in locals, because Reset wipes the members before
// the next one.
ARCH_ErrorCode CMTF_DataStream::WriteSparseBlocks(SEQM_StreamBuffer& stream)
{
    BYTE ownHeader[kHeaderSize];
    // Reset and the binding of each block overwrite m_header. The copy lets writeBody see the main
    // stream's id again when it decides on the marker.
    std::memcpy(ownHeader, m_header, kHeaderSize);
    bool corrupt = false;
    uint64_t corruptOffset = 0;
    uint32_t corruptAttributes = 0;
    uint64_t copied = 0;
    ARCH_ErrorCode result;
    for (;;) {
        Reset(0);
        ARCH_ErrorCode bound = BindNextBackupStream();
        if (bound.IsError() || m_win32Kind != kSparseKind) {
            if (bound.IsError()) {
                result = ARCH_ErrorCode(bound.GetCode(), ARCH_KindDisk);
                iCMTF_LogStatus('E', kFile, __LINE__, L"Error reading sparse block header.", bound);
            } else {
                result = ARCH_ErrorCode(ARCH_MSG_SPARSE_BLOCK_MISSING, ARCH_KindLogic);
                iCMTF_Log('E', kFile, __LINE__, L"Expected sparse block header, got ???");
            }
            if (!corrupt) {
                corruptOffset = copied;
            }
            corrupt = true;
            corruptAttributes |= kUnreadable;
            break;
        }
        copied = m_sparseOffset;
        // Must be taken before the write, because CopyToMedium counts m_remaining down to 0 for
        // every block.
        bool lastBlock = m_remaining == 0;
        // After damage the remaining blocks are only passed over, which moves the reader past the
        // set so that the next bind finds a header.
        if (corrupt) {
            SkipInBackupStream(m_remaining);
        } else {
            DWORD status = stream.PadToResult(4);
            ARCH_ErrorCode written = status == ERROR_SUCCESS ? CMTF_WriteStream(stream, *this) : Tape(status);
            bool failed = false;
            uint64_t offset = 0;
            uint32_t attributes = 0;
            GetCorruption(failed, offset, attributes);
            if (failed) {
                corrupt = true;
                corruptOffset = offset;
                corruptAttributes |= attributes;
            }
            if (written.IsError() && !result.IsError()) {
                result = written;
            }
            // A disk error lets the loop go on to the end of the set, but with a failed medium
            // there is no point in reading further.
            if (written.IsTapeError()) {
                break;
            }
        }
        if (lastBlock) {
            break;
        }
    }
    std::memcpy(m_header, ownHeader, kHeaderSize);
    m_expectedId = GetId();
    m_corrupt = corrupt;
    m_corruptOffset = corruptOffset;
    m_corruptAttributes = corruptAttributes;
    return result;
}

// Moves past data that is not going to be copied. The outcome of the seek is deliberately dropped
// and the reader's error cleared, because the callers have already recorded the damage.
void CMTF_DataStream::SkipInBackupStream(uint64_t count)
{
    if (count == 0) {
        return;
    }
    m_reader->Seek(static_cast<DWORD>(count), static_cast<DWORD>(count >> 32));
    m_reader->SetLastError(0);
}

// Reads up to chunk bytes and returns how many are real; the caller fills the rest with zeros.
// Once the stream is corrupt it no longer touches the reader and returns 0.
DWORD CMTF_DataStream::ReadChunk(BYTE* buffer, DWORD chunk, ARCH_ErrorCode& disk)
{
    if (m_corrupt) {
        return 0;
    }
    DWORD got = m_reader->Read(chunk, buffer);
    m_bytesCopied += got;
    if (m_reader->IsError()) {
        DWORD error = m_reader->GetLastError();
        disk = ARCH_ErrorCode(error, ARCH_KindDisk);
        m_reader->SetLastError(0);
        iCMTF_LogStatus('E', kFile, __LINE__, L"Error reading stream from disk.", disk);
        MarkCorrupt(LockOrUnreadable(error));
        // m_remaining still includes this chunk, so subtracting got gives the distance to the next
        // stream header.
        SkipInBackupStream(m_remaining - got);
    } else if (got < chunk) {
        MarkCorrupt(kLengthChanged);
    }
    return got;
}

ARCH_ErrorCode CMTF_DataStream::CopyToMedium(SEQM_StreamBuffer& stream)
{
    // The stream always gets its declared length: once it is corrupt the
    // rest is zeros.
    ARCH_ErrorCode disk;
    // Fills buffers lent by the stream, so the data is not copied in between. With 10000 bytes
    // left and loans of 4096 the chunks are 4096, 4096 and 1808, and the last loan goes back with
    // 2288 bytes unused.
    while (m_remaining > 0) {
        SEQM_StreamBuffer::Loan loan;
        BYTE* buffer = nullptr;
        DWORD lent = 0;
        DWORD status = stream.LoanWriteBuffer(&buffer, &lent, loan);
        if (status != ERROR_SUCCESS) {
            return Tape(status);
        }
        DWORD chunk = static_cast<DWORD>(std::min<uint64_t>(m_remaining, lent));
        DWORD got = 0;
        // An exception must not escape here, because the loan is still out and the declared length
        // still has to be filled. It is turned into corruption, and the zero fill below completes
        // the chunk.
        try {
            got = ReadChunk(buffer, chunk, disk);
        } catch (...) {
            iCMTF_Log('E', kFile, __LINE__, L"Unexpected exception thrown while copying stream to tape.");
            MarkCorrupt(kUnexpectedFailure);
            disk = ARCH_ErrorCode(ARCH_MSG_UNEXPECTED_EXCEPTION, ARCH_KindDisk);
            got = 0;
        }
        std::memset(buffer + got, 0, chunk - got);
        status = stream.ReturnLoan(loan, lent - chunk);
        if (status != ERROR_SUCCESS) {
            return Tape(status);
        }
        m_remaining = m_remaining > chunk ? m_remaining - chunk : 0;
    }
    return disk;
}

// ---- restoring --------------------------------------------------------------------------

ARCH_ErrorCode CMTF_DataStream::readBody(SEQM_StreamBuffer& stream)
{
    m_name.clear();
    m_remaining = GetLength();
    m_win32Attributes = GetFileSystemAttributes() & 0xB;
    if (!KindOfId(GetId(), m_win32Kind)) {
        return ARCH_ErrorCode(ARCH_MSG_UNKNOWN_MTF_STREAM, ARCH_KindLogic);
    }
    if (GetId() == CMTF_IdValue(CMTF_ID_ADAT)) {
        // The name must lie inside the stream and be one a stream can have.
        BYTE size[4];
        if (m_remaining < sizeof size) {
            return ARCH_ErrorCode(ARCH_MSG_TAPE_FORMAT_INVALID, ARCH_KindLogic);
        }
        DWORD status = stream.Read(size, sizeof size);
        if (status != ERROR_SUCCESS) {
            return Tape(status);
        }
        uint32_t nameSize = CMTF_Get32(size);
        // The test above guarantees at least 4 bytes, so the subtraction cannot wrap. With a
        // length of 128 a name may take up to 124 bytes, and a 24-byte name leaves 100 of data.
        if (nameSize > m_remaining - sizeof size || nameSize > FLSY_BackupRead::kLargestName) {
            return ARCH_ErrorCode(ARCH_MSG_TAPE_FORMAT_INVALID, ARCH_KindLogic);
        }
        m_name.resize(nameSize);
        status = nameSize == 0 ? ERROR_SUCCESS : stream.Read(m_name.data(), nameSize);
        if (status != ERROR_SUCCESS) {
            return Tape(status);
        }
        m_remaining -= sizeof size + nameSize;
    } else if (GetId() == CMTF_IdValue(CMTF_ID_SPAR) && m_remaining < 8) {
        return ARCH_ErrorCode(ARCH_MSG_TAPE_FORMAT_INVALID, ARCH_KindLogic);
    }
    // m_writingDisabled outlives a single stream: once the disk is full, later streams are read
    // past without even a header being written.
    if (m_writer != nullptr && !m_writingDisabled) {
        BYTE header[kWin32HeaderSize];
        CMTF_Put32(header + CMTF_Layout::BackupStream::Id, m_win32Kind);
        CMTF_Put32(header + CMTF_Layout::BackupStream::Attributes, m_win32Attributes);
        CMTF_Put64(header + CMTF_Layout::BackupStream::Size, m_remaining);
        CMTF_Put32(header + CMTF_Layout::BackupStream::NameSize, static_cast<uint32_t>(m_name.size()));
        m_writer->Write(kWin32HeaderSize, header);
        if (!m_writer->IsError() && !m_name.empty()) {
            m_writer->Write(static_cast<DWORD>(m_name.size()), m_name.data());
        }
        if (m_writer->IsError()) {
            return ARCH_ErrorCode(m_writer->GetLastError(), ARCH_KindDisk);
        }
    }
    bool sparseData = (GetFileSystemAttributes() & kSparse) != 0 && GetId() != CMTF_IdValue(CMTF_ID_SPAR);
    if (!sparseData) {
        ARCH_ErrorCode result = CopyToDisk(stream);
        // The result already holds the error. Clearing it in the writer keeps the header check of
        // the next stream from reporting it again.
        if (m_writer != nullptr) {
            m_writer->SetLastError(0);
        }
        return result;
    }
    if (m_remaining != 0) {
        return ARCH_ErrorCode(ARCH_MSG_INVALID_SPARSE_HEADER, ARCH_KindLogic);
    }
    return ReadSparseBlocks(stream);
}

// Reads the blocks after a sparse main stream, each through CMTF_Stream::read on this same object,
// until the closing block or an error.
ARCH_ErrorCode CMTF_DataStream::ReadSparseBlocks(SEQM_StreamBuffer& stream)
{
    BYTE ownHeader[kHeaderSize];
    std::memcpy(ownHeader, m_header, kHeaderSize);
    ARCH_ErrorCode result;
    for (;;) {
        // Only sparse blocks may follow: anything else is refused, so a
        // crafted medium cannot nest sparse streams.
        Reset(CMTF_IdValue(CMTF_ID_SPAR));
        DWORD status = stream.SkipPadToResult(4);
        if (status != ERROR_SUCCESS) {
            result = Tape(status);
            break;
        }
        result = CMTF_Stream::read(stream);
        // A length of 8 is an offset with no data, which is what WriteSparseBlocks produces for
        // the last block.
        if (result.IsError() || GetLength() == 8) {
            break;
        }
    }
    // Gives the caller back the id, length and attributes of the main stream in place of those of
    // the last block.
    std::memcpy(m_header, ownHeader, kHeaderSize);
    m_expectedId = 0;
    return result;
}

// Drains the whole stream from the medium even when nothing can be written, so that the next
// header is found where it belongs. The first disk error is returned at the end.
ARCH_ErrorCode CMTF_DataStream::CopyToDisk(SEQM_StreamBuffer& stream)
{
    if (m_writer == nullptr) {
        m_writingDisabled = true;
    }
    bool stopped = false;
    ARCH_ErrorCode disk;
    while (m_remaining > 0) {
        SEQM_StreamBuffer::Loan loan;
        BYTE* buffer = nullptr;
        DWORD lent = 0;
        DWORD status = stream.LoanReadBuffer(&buffer, &lent, loan);
        if (status != ERROR_SUCCESS) {
            return Tape(status);
        }
        DWORD chunk = static_cast<DWORD>(std::min<uint64_t>(m_remaining, lent));
        if (!m_writingDisabled && !stopped) {
            m_writer->Write(chunk, buffer);
            if (m_writer->IsError()) {
                DWORD error = m_writer->GetLastError();
                if (!disk.IsError()) {
                    disk = ARCH_ErrorCode(error, ARCH_KindDisk);
                }
                // A full disk turns off writing for later streams as well. A refused owner stops
                // just this stream, since the others can still be restored. After other errors the
                // next chunk is tried again.
                m_writingDisabled = m_writingDisabled || error == ERROR_DISK_FULL;
                stopped = stopped || error == kInvalidOwner;
            }
        }
        status = stream.ReturnLoan(loan, lent - chunk);
        if (status != ERROR_SUCCESS) {
            return Tape(status);
        }
        m_remaining -= chunk;
    }
    return disk;
}

// ---- the corrupt-stream marker ----------------------------------------------------------

CMTF_CorruptStream::CMTF_CorruptStream() : CMTF_Stream(CMTF_IdValue(CMTF_ID_CRPT)) {}

// The marker has no content in either direction; its header alone says that the stream before it
// is damaged.
ARCH_ErrorCode CMTF_CorruptStream::writeBody(SEQM_StreamBuffer&) { return ARCH_ErrorCode(); }

ARCH_ErrorCode CMTF_CorruptStream::readBody(SEQM_StreamBuffer&) { return ARCH_ErrorCode(); }
