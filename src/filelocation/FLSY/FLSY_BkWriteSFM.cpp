/*
 * Writes a backup stream, handed over in blocks cut at any point, to a target file through
 * BackupWrite. Write drives m_parser from state to state: a header is gathered, then the stream is
 * written, kept or discarded. Dispose makes that choice for each header, and Keep and Kept receive
 * the streams a derived class wants for itself. Errors are recorded on the object while Write goes
 * on consuming its input, so a caller must ask for them. The order of calls is Open, Write as
 * often as needed, Finish, then Close, with m_context carrying BackupWrite's own state between
 * calls.
 */
#include "FLSY/FLSY_BkWriteSFM.h"

#include <algorithm>

#include "diag/DIAG_Assert.h"
#include "private/iFLSY_Report.h"
#include "win32/Win32Backup.h"
#include "win32/Win32Error.h"
#include "win32/Win32Volume.h"

namespace {

const wchar_t kFile[] = L"FLSY_BkWriteSFM";

// What the file system cannot keep of a named stream: its size, its room,
// its name.
bool NamedStreamNotKept(DWORD error)
{
    return error == ERROR_FILE_TOO_LARGE || error == ERROR_DISK_FULL || error == ERROR_FILENAME_EXCED_RANGE;
}

// Stream kinds the system does not keep at all.
bool KindNotKept(DWORD id) { return id == BACKUP_EA_DATA || (id >= BACKUP_LINK && id <= BACKUP_REPARSE_DATA); }

}  // namespace

FLSY_BkWriteSFM::FLSY_BkWriteSFM() = default;

FLSY_BkWriteSFM::~FLSY_BkWriteSFM() { FLSY_BkWriteSFM::Close(); }

void FLSY_BkWriteSFM::Open(const LFIL_NameAt& target, DWORD attributes, bool includeSecurity, bool calculateCRC,
                           bool isFile, ARCH_ErrorInjector* injector)
{
    // An empty target is refused before Close runs, so a file that is already open stays open.
    if (target.IsEmpty()) {
        DIAG_OnPreconditionFailure(L"pFilePathname != 0", nullptr, kFile, __LINE__);
        SetLastError(ERROR_INVALID_PARAMETER);
        return;
    }
    // Close must come before Create and the settings below: it zeroes m_fileSystemFlags, which
    // Create is given to fill, and sets m_processSecurity back to true.
    Close();
    if (!Create(target, attributes, includeSecurity, true, isFile, &m_fileSystemFlags)) {
        return;
    }
    m_processSecurity = includeSecurity;
    SetCalculateCRC(calculateCRC);
    SetErrorInjector(injector);
}

DWORD FLSY_BkWriteSFM::Write(DWORD count, const BYTE* data)
{
    if (!IsOpen()) {
        DIAG_OnPreconditionFailure(L"IsOpen()", nullptr, kFile, __LINE__);
        return count;
    }
    const BYTE* input = data;
    // The test of count comes first: an empty block has no byte to damage.
    bool injected = count > 0 && InjectWriteError();
    if (injected) {
        // The caller's block stays as it was: a copy is damaged.
        m_damaged.assign(data, data + count);
        // The middle byte is changed: in a block of 5 bytes it is byte 2. The XOR flips four of
        // its bits, so the value always differs.
        m_damaged[count / 2] ^= 0x55;
        input = m_damaged.data();
    }
    uint64_t discarded = 0;
    size_t used = 0;
    for (;;) {
        iFLSY_StreamParser::State state = m_parser.state;
        if (state == iFLSY_StreamParser::GatherHeader || state == iFLSY_StreamParser::GatherOffset) {
            if (used == count) {
                break;
            }
            used += m_parser.Gather(input + used, count - used, *this, GetCalculateCRC());
            if (m_parser.state == iFLSY_StreamParser::Bad) {
                SetLastError(ERROR_BAD_FORMAT);
            }
            continue;
        }
        // Nothing in Write leads out of Bad, so the rest of this block and all later blocks are
        // discarded until Close resets the parser.
        if (state == iFLSY_StreamParser::Bad) {
            discarded += count - used;
            break;
        }
        if (state == iFLSY_StreamParser::WriteHeader) {
            if (!TakeHeader(discarded)) {
                WriteHeader(injected, discarded);
            }
            continue;
        }
        // A stream may span blocks. If 10 bytes of a block follow a header that announces 100, the
        // piece is 10 and 90 remain; the next pass gets a piece of 0 and leaves the loop, and the
        // next block goes on from there.
        size_t piece = static_cast<size_t>(std::min<uint64_t>(m_parser.remaining, count - used));
        // A piece of 0 ends the loop only while content is still due. An empty stream must pass
        // on, so that Consumed(0) can take the parser to the next header.
        if (piece == 0 && m_parser.remaining > 0) {
            break;
        }
        if (state == iFLSY_StreamParser::WriteContent) {
            WriteContent(input + used, piece, injected, discarded);
        } else {
            TakeContent(input + used, piece, discarded);
        }
        used += piece;
    }
    AddBytesWritten(count - discarded);
    // The whole block counts as taken even after a failure; a smaller result would not tell the
    // caller anything about errors.
    return count;
}

bool FLSY_BkWriteSFM::TakeHeader(uint64_t& discarded)
{
    const wchar_t* reason = nullptr;
    switch (Dispose(m_parser.header, reason)) {
    case Disposition::Write:
        return false;
    case Disposition::Keep:
        m_keeping = true;
        break;
    case Disposition::Skip:
        SkipStream(m_parser.header, reason);
        discarded += m_parser.gathered;
        break;
    }
    // Kept and skipped streams share the Discard state; m_keeping alone tells TakeContent whether
    // to hand the bytes on or count them as discarded.
    m_parser.state = iFLSY_StreamParser::Discard;
    // A kept stream without content still gets Keep with zero bytes and then Kept, so a derived
    // class learns that it was there.
    if (m_parser.remaining == 0) {
        TakeContent(nullptr, 0, discarded);
    }
    return true;
}

void FLSY_BkWriteSFM::TakeContent(const BYTE* data, size_t count, uint64_t& discarded)
{
    if (m_keeping) {
        Keep(data, count);
    } else {
        discarded += count;
    }
    m_parser.Consumed(count);
    // The parser is back at GatherHeader only when the last byte of the stream was consumed, so
    // Kept runs once for each kept stream.
    if (m_keeping && m_parser.state == iFLSY_StreamParser::GatherHeader) {
        m_keeping = false;
        Kept();
    }
}

void FLSY_BkWriteSFM::WriteHeader(bool injected, uint64_t& discarded)
{
    DWORD written = 0;
    DWORD size = m_parser.gathered;
    if (::BackupWrite(m_handle, m_parser.header, size, &written, FALSE, m_processSecurity, &m_context) &&
        written == size) {
        // The damaged bytes were written, so the injected fault is recorded as a CRC error.
        if (injected) {
            SetLastError(ERROR_CRC);
        }
        m_parser.state = iFLSY_StreamParser::WriteContent;
        return;
    }
    // A short write may leave no error code; ERROR_OUTOFMEMORY then stands for it, as 0 would read
    // as success.
    DWORD error = ::GetLastError() != 0 ? ::GetLastError() : ERROR_OUTOFMEMORY;
    // Refused has already dealt with a stream the file system cannot hold; only other errors are
    // logged as disk errors.
    if (!Refused(error)) {
        SetLastError(error);
        iFLSY_Log('E', kFile, __LINE__, L"Disk write error, file " + GetPath() + L"." + iFLSY_StatusText(error));
    }
    // The content of a header that was not written is never written as data.
    discarded += size;
    m_parser.state = iFLSY_StreamParser::Discard;
    if (m_parser.remaining == 0) {
        m_parser.Consumed(0);
    }
}

void FLSY_BkWriteSFM::WriteContent(const BYTE* data, size_t count, bool injected, uint64_t& discarded)
{
    DWORD written = 0;
    bool ok = ::BackupWrite(m_handle, const_cast<BYTE*>(data), static_cast<DWORD>(count), &written, FALSE,
                            m_processSecurity, &m_context) &&
              written == count;
    if (!ok) {
        DWORD error = ::GetLastError() != 0 ? ::GetLastError() : ERROR_OUTOFMEMORY;
        if (Refused(error)) {
            // The header and earlier pieces were counted as written before, so they are taken back
            // along with this piece. With a header of 20 bytes, content of 100, 60 remaining and a
            // piece of 10, that is 20 + 40 + 10 = 70.
            discarded += m_parser.gathered + (m_parser.contentSize - m_parser.remaining) + count;
            m_parser.Consumed(count);
            // If this was the last piece, Consumed has already moved on to the next header, and
            // forcing Discard would lose that stream.
            if (m_parser.state == iFLSY_StreamParser::WriteContent) {
                m_parser.state = iFLSY_StreamParser::Discard;
            }
            return;
        }
        SetLastError(error);
        iFLSY_Log('E', kFile, __LINE__, L"Disk write error, file " + GetPath() + L"." + iFLSY_StatusText(error));
    } else if (injected) {
        SetLastError(ERROR_CRC);
    }
    if (m_parser.crcThisStream) {
        UpdateCRC(data, count);
    }
    m_parser.Consumed(count);
}

// Decides whether a failed write only means that the target cannot hold this stream, which is then
// skipped. ERROR_DISK_FULL on a named stream skips it and is still recorded as an error; the same
// code on the main data gives false and stays a write failure.
bool FLSY_BkWriteSFM::Refused(DWORD error)
{
    FLSY_StreamHeader fields = FLSY_StreamHeader::From(m_parser.header);
    bool named = fields.id == BACKUP_ALTERNATE_DATA;
    bool noStreams = named && (error == ERROR_NOT_SUPPORTED || (m_fileSystemFlags & FILE_NAMED_STREAMS) == 0);
    bool kindNotKept = KindNotKept(fields.id) && error == ERROR_NOT_SUPPORTED;
    bool notKept = named && NamedStreamNotKept(error);
    if (!noStreams && !kindNotKept && !notKept) {
        return false;
    }
    ::SetLastError(error);
    SkipStream(m_parser.header, nullptr);
    if (notKept) {
        SetLastError(error);
    }
    return true;
}

void FLSY_BkWriteSFM::ReleaseContext()
{
    if (m_context != nullptr) {
        // TRUE asks BackupWrite to free its context instead of writing. Clearing m_context
        // afterwards lets Finish and Close both call this.
        if (!::BackupWrite(m_handle, nullptr, 0, nullptr, TRUE, FALSE, &m_context)) {
            SetLastError(::GetLastError());
        }
        m_context = nullptr;
    }
}

void FLSY_BkWriteSFM::Finish()
{
    if (!IsOpen()) {
        return;
    }
    // Times are set after all content, since later writes would change them again, and CloseFile
    // comes last because times and attributes are set through the handle.
    ApplyFileTimes(m_handle);
    ReleaseContext();
    ApplyAttributes(m_handle, GetAttributes());
    CloseFile();
}

// Without a Finish before it, this leaves the times and attributes of the target unapplied.
void FLSY_BkWriteSFM::Close()
{
    // Releasing a context needs no open handle.
    ReleaseContext();
    CloseFile();
    m_parser.Reset();
    m_keeping = false;
    m_fileSystemFlags = 0;
    m_processSecurity = true;
    FLSY_BackupWrite::Close();
}
