/*
 * Produces one sequence of backup streams from a file and its AppleDouble companion. Open reads
 * the companion's descriptors up front and keeps the entries that have an AFP stream name. Read
 * then passes on the main file's streams from the base reader, leaving out those the companion
 * replaces, and afterwards turns the kept entries into named streams. In both parts m_pending
 * holds header bytes still to be handed over and m_remaining counts the content left of the
 * current stream. An error recorded by Open makes Read refuse, so a damaged companion fails the
 * file before any data is delivered.
 */
#include "FLSY/FLSY_BkReadAppleDouble.h"

#include <algorithm>
#include <cstring>

#include "LFIL/LFIL_FileUtils.h"
#include "diag/DIAG_Assert.h"
#include "private/iFLSY_FileCalls.h"
#include "private/iFLSY_ForkFile.h"
#include "private/iFLSY_Report.h"
#include "win32/Win32Backup.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Handle.h"

namespace {

const wchar_t kFile[] = L"FLSY_BkReadAppleDouble";
constexpr DWORD kAfpInfoSize = sizeof(AfpInfo);
constexpr DWORD kFinderInfoSize = sizeof(AfpInfo::finderInfo);

std::wstring Number(unsigned long long value) { return std::to_wstring(value); }

// Success does not mean that count bytes came: at the end of the file ReadFile succeeds with
// fewer, so callers must also compare got with what they asked for.
bool ReadExactly(HANDLE file, void* buffer, DWORD count, DWORD& got)
{
    got = 0;
    return ::ReadFile(file, buffer, count, &got, nullptr) != FALSE;
}

bool MoveTo(HANDLE file, uint64_t offset)
{
    return iFLSY_MoveFilePointer(file, static_cast<int64_t>(offset), FILE_BEGIN);
}

// What makes the descriptors unusable, empty when nothing does: an id met
// twice (a fork would be handed over again and again), or an entry outside
// the companion (size bytes) or over its header and descriptors.
std::wstring CompanionFault(const std::vector<AppleDoubleEntry>& entries, uint64_t descriptorsEnd, uint64_t size)
{
    std::vector<uint32_t> ids;
    for (const AppleDoubleEntry& entry : entries) {
        ids.push_back(entry.GetId());
        const uint64_t offset = entry.GetOffset();
        // The sum is made in 64 bits, so a 32-bit offset plus a 32-bit length cannot wrap and slip
        // past the check against size.
        const uint64_t end = offset + entry.GetLength();
        // With descriptorsEnd 50 and size 100, an entry at 40 of 20 bytes is refused, while one at
        // 60 of 40 bytes ends exactly at 100 and passes. An empty entry occupies nothing, so its
        // offset is not checked.
        if (entry.GetLength() > 0 && (offset < descriptorsEnd || end > size)) {
            return L"entry id " + Number(entry.GetId()) + L" at " + Number(offset) + L".." + Number(end) +
                   L" lies outside " + Number(descriptorsEnd) + L".." + Number(size);
        }
    }
    // adjacent_find sees only neighbours, so equal ids must be brought together first. Only this
    // copy is sorted; the entries keep the order of the companion, which is also the order their
    // streams come out in.
    std::sort(ids.begin(), ids.end());
    const auto repeated = std::adjacent_find(ids.begin(), ids.end());
    if (repeated != ids.end()) {
        return L"entry id " + Number(*repeated) + L" repeated";
    }
    return std::wstring();
}

}  // namespace

// Close takes any other handle value for an open companion, so the member has to start as
// INVALID_HANDLE_VALUE.
FLSY_BkReadAppleDouble::FLSY_BkReadAppleDouble() : m_companion(INVALID_HANDLE_VALUE) { m_afpInfo.Init(); }

FLSY_BkReadAppleDouble::~FLSY_BkReadAppleDouble() { FLSY_BkReadAppleDouble::Close(); }

void FLSY_BkReadAppleDouble::Open(const wchar_t* path, DWORD options, bool calculateCRC, ARCH_ErrorInjector* injector)
{
    // The base checks the path and closes what was open, the companion too.
    FLSY_BkReadSFM::Open(path, options, calculateCRC, injector);
    if (IsError()) {
        return;
    }
    m_readState = ReadingMainData;
    const bool examine = (options & kExamineCompanion) != 0;
    // Starts as "none found" when an examination was asked for; ReadCompanionDescriptors raises it
    // to kCompanionRead once the companion has been examined.
    m_companionExamined = examine ? LFIL_CheckedFile::kNoCompanion : LFIL_CheckedFile::kCompanionNotRead;
    // Whatever lies there: a folder or another entry that is no regular file
    // fails the read. (A "._" name is hidden always: the open's answer is
    // the whole look.)
    ReadCompanionDescriptors(LFIL_GetAppleDoubleCompanion(path).std(), examine);
}

void FLSY_BkReadAppleDouble::ExaminedCompanion(LFIL_CheckedFile& checked) const
{
    checked.companion = m_companionExamined;
    checked.place = LFIL_CheckedFile::kHiddenBeside;
    checked.companionFile = m_companionFile;
    // m_companionName is already set when the open succeeds, before the examination, so it is
    // passed on only when the examination took place.
    checked.companionName = m_companionExamined == LFIL_CheckedFile::kCompanionRead ? m_companionName : std::wstring();
    // Its open looked in every letter case, and the check refused a twin.
    checked.companionInAnyCase = m_companionExamined != LFIL_CheckedFile::kCompanionNotRead;
}

// Fills m_entries, or leaves it empty. A missing or completely empty companion is no error, and
// the file is then read as if it had none; a truncated or inconsistent one sets an error, which
// the next Read refuses.
void FLSY_BkReadAppleDouble::ReadCompanionDescriptors(const std::wstring& companion, bool examine)
{
    m_companionPath = companion;
    iFLSY_ForkFile fork = iFLSY_OpenForkFile(LFIL_NameAt::OfPath(companion), L"AppleDouble file", examine);
    // The handle stays open after this method, on its early returns too, because BeginEntry and
    // ReadEntryContent read the contents through it later. Close releases it.
    m_companion = fork.handle;
    if (m_companion == INVALID_HANDLE_VALUE) {
        if (!fork.Missing()) {
            RefuseForkFile(fork.error, fork.fault);
        }
        return;
    }
    m_companionName = std::move(fork.name);
    const iFLSY_ForkFileSize measured = iFLSY_MeasureForkFile(m_companion, examine, m_companionFile);
    if (measured.examined) {
        m_companionExamined = LFIL_CheckedFile::kCompanionRead;
    }
    AppleDoubleHeader header;
    DWORD got = 0;
    if (!ReadExactly(m_companion, &header, sizeof header, got)) {
        const DWORD error = ::GetLastError();
        iFLSY_Log('W', kFile, __LINE__,
                  L"Failed to read apple-double-header for file name = " + companion + L" WinError = " + Number(error));
        SetLastError(error);
        return;
    }
    // Zero bytes means an empty companion and passes silently; anything from one byte up to a
    // header less one is a damaged file.
    if (got < sizeof header) {
        if (got > 0) {
            iFLSY_Log('W', kFile, __LINE__,
                      L"Failed to get expected number of bytes for file header, got nBytes = " + Number(got) +
                          L" for file name = " + companion + L" WinError = " + Number(ERROR_BAD_FORMAT));
            SetLastError(ERROR_BAD_FORMAT);
        }
        return;
    }
    const uint16_t count = header.GetNumEntries();
    // The count is a 16-bit number, so even a damaged header can ask for no more than 65535
    // descriptors here.
    std::vector<AppleDoubleEntry> entries(count);
    const DWORD wanted = static_cast<DWORD>(count * sizeof(AppleDoubleEntry));
    if (!ReadExactly(m_companion, entries.data(), wanted, got) || got < wanted) {
        const DWORD error = got < wanted && ::GetLastError() == 0 ? ERROR_BAD_FORMAT : ::GetLastError();
        // Turns the bytes received into the place where reading stopped: with 12-byte descriptors,
        // 30 bytes give i = 2 (two whole ones) and 6 bytes of the third.
        const size_t i = got / sizeof(AppleDoubleEntry);
        std::wstring text = L"Failed to read descriptor (i=" + Number(i) + L") for file name = " + companion +
                            L" WinError = " + Number(error);
        const size_t partial = got % sizeof(AppleDoubleEntry);
        iFLSY_Log('W', kFile, __LINE__, partial > 0 ? text + L" only got = " + Number(partial) : text);
        SetLastError(error);
        return;
    }
    // Entries are judged against the measured size, so a companion whose size could not be found
    // is refused as well. The first usable byte is the one after the last descriptor.
    const std::wstring fault =
        !measured.sized ? L"its size is unknown" : CompanionFault(entries, sizeof header + wanted, measured.size);
    if (!fault.empty()) {
        iFLSY_Log('W', kFile, __LINE__, L"Damaged apple-double file, " + fault + L", file name = " + companion);
        SetLastError(ERROR_BAD_FORMAT);
        return;
    }
    // Only the three Macintosh entries become streams; the others
    // (dates, file information ...) have no stream of their own.
    for (const AppleDoubleEntry& entry : entries) {
        if (!FLSY_GetAfpStreamName(entry.GetId()).empty()) {
            m_entries.push_back(entry);
        }
    }
}

// Only kept entries are searched, so an entry without a stream name can never cause a stream of
// the main file to be left out.
bool FLSY_BkReadAppleDouble::CompanionHas(uint32_t entryId) const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [entryId](const AppleDoubleEntry& entry) { return entry.GetId() == entryId; });
}

DWORD FLSY_BkReadAppleDouble::Read(DWORD count, BYTE* buffer)
{
    if (!MayReadInto(buffer, kFile, __LINE__)) {
        return 0;
    }
    // The base's Read adds to the same counter for the headers read ahead in BeginMainStream. The
    // value is therefore remembered here and set afresh below, so that it counts only bytes placed
    // in the caller's buffer.
    const uint64_t before = GetBytesRead();
    DWORD result = 0;
    if (m_readState == ReadingMainData) {
        result = ReadMain(count, buffer);
    }
    // ReadMain may have just finished the main part, so the rest of the same buffer is filled from
    // the companion and one call can return bytes of both.
    if (m_readState == ReadingAppleDouble && result < count && !IsError()) {
        result += ReadCompanion(count - result, buffer + result);
    }
    SetBytesRead(before + result);
    return result;
}

// Moves to the next main stream to be delivered and puts its header in m_pending. False without an
// error means the main file has no more streams; false with an error means it failed.
bool FLSY_BkReadAppleDouble::BeginMainStream()
{
    for (;;) {
        BYTE header[kLargestHeader];
        const DWORD got = FLSY_BkReadSFM::Read(PlatformStreamHeaderSize, header);
        if (got == 0 || IsError()) {
            return false;
        }
        if (got != PlatformStreamHeaderSize) {
            DIAG_OnAssertFailure(L"STREAM_ID_SIZE == nIdBytes", nullptr, kFile, __LINE__);
            SetLastError(ERROR_BAD_FORMAT);
            return false;
        }
        const FLSY_StreamHeader fields = FLSY_StreamHeader::From(header);
        // The name follows the fixed part directly in the same buffer, so both can be handed over
        // as one header. A stream without a name has nameSize 0 and reads nothing here.
        const DWORD name = FLSY_BkReadSFM::Read(fields.nameSize, header + PlatformStreamHeaderSize);
        if (name != fields.nameSize || IsError()) {
            DIAG_OnAssertFailure(L"nRead == m_mainFileStreamId.dwStreamNameSize", nullptr, kFile, __LINE__);
            SetLastError(IsError() ? GetLastError() : ERROR_BAD_FORMAT);
            return false;
        }
        m_remaining = fields.size;
        // The base delivers a sparse block's 8-byte offset as part of its header, while the size
        // in the header counts it as content. Seek needs to know how much of it is still to be
        // read.
        m_sparseOffsetLeft = fields.id == BACKUP_SPARSE_BLOCK ? 8 : 0;
        // nameSize is in bytes and the string takes 16-bit units: ":AFP_Resource:$DATA" has 38
        // bytes and 19 units.
        const std::wstring streamName = PlatformUtf16ToWide(
            std::u16string(reinterpret_cast<const char16_t*>(header + PlatformStreamHeaderSize), fields.nameSize / 2));
        // Both the AFP name and a matching entry are needed. If the companion lacks, say, the
        // resource fork, the main file's own stream of that name is still delivered.
        const bool replaced = fields.id == BACKUP_ALTERNATE_DATA && FLSY_IsAfpStreamName(streamName) &&
                              CompanionHas(FLSY_GetAppleDoubleEntryId(streamName));
        if (!replaced) {
            m_pending.Set(header, PlatformStreamHeaderSize + fields.nameSize);
            return true;
        }
        // The companion's copy of this stream comes later: skip this one.
        const uint64_t skipped =
            FLSY_BkReadSFM::Seek(static_cast<DWORD>(m_remaining), static_cast<DWORD>(m_remaining >> 32));
        if (IsError()) {
            return false;
        }
        // A partial skip would leave the base inside the old content, and its next bytes would be
        // taken for a header.
        if (skipped != m_remaining) {
            SetLastError(ERROR_SEEK);
            return false;
        }
    }
}

// Fills up to room bytes from as many main streams as fit. It returns early on an error or when
// the main part ends, and what was placed until then still counts.
DWORD FLSY_BkReadAppleDouble::ReadMain(DWORD room, BYTE* buffer)
{
    DWORD placed = 0;
    while (placed < room) {
        if (!m_pending.Empty()) {
            placed += m_pending.HandOver(buffer + placed, room - placed);
            // Content may follow only when the whole header is out. If the buffer filled up in the
            // middle of it, the next call goes on with the rest.
            m_inMainContent = m_pending.Empty();
            continue;
        }
        if (m_inMainContent && m_remaining > 0) {
            const DWORD asked = static_cast<DWORD>(std::min<uint64_t>(m_remaining, room - placed));
            const DWORD got = FLSY_BkReadSFM::Read(asked, buffer + placed);
            placed += got;
            m_remaining -= got;
            // Counts down over the first content bytes and stops at 0: a first read of 5 bytes
            // leaves 3, and the next of 100 takes off only those 3.
            m_sparseOffsetLeft -= std::min(got, m_sparseOffsetLeft);
            if (IsError()) {
                return placed;
            }
            // The base ends quietly on a short read, but the header already handed over promised
            // more, so here it becomes an error.
            if (got < asked) {
                SetLastError(ERROR_BAD_FORMAT);
                return placed;
            }
            continue;
        }
        m_inMainContent = false;
        if (!BeginMainStream()) {
            if (!IsError()) {
                m_readState = ReadingAppleDouble;
            }
            return placed;
        }
    }
    return placed;
}

// Prepares the header of entry m_entry and moves the companion to its content. False with
// m_readState unchanged means no entries are left; on a failure EndCompanion has already set Done.
bool FLSY_BkReadAppleDouble::BeginEntry()
{
    if (m_entry >= m_entries.size()) {
        return false;
    }
    const AppleDoubleEntry& entry = m_entries[m_entry];
    const bool finderInfo = entry.GetId() == FLSY_EntryFinderInfo;
    // The Finder info is delivered inside a whole AfpInfo record, so its stream has the record's
    // size and not the entry's.
    m_remaining = finderInfo ? kAfpInfoSize : entry.GetLength();
    m_pending.SetNamedStream(m_remaining, FLSY_GetAfpStreamName(entry.GetId()));
    m_inEntry = true;
    if (!MoveTo(m_companion, entry.GetOffset())) {
        EndCompanion(::GetLastError(), L"Failed to read stream data");
        return false;
    }
    if (finderInfo) {
        m_afpInfo.Init();
        DWORD got = 0;
        // A longer entry is cut to the field; a shorter one leaves the rest of the field as Init
        // set it.
        const DWORD wanted = std::min<DWORD>(kFinderInfoSize, entry.GetLength());
        if (!ReadExactly(m_companion, m_afpInfo.finderInfo, wanted, got)) {
            EndCompanion(::GetLastError(), L"Failed to read stream data");
            return false;
        }
        if (got < wanted) {
            EndCompanion(ERROR_BAD_FORMAT, L"Got fewer bytes than expected during read of stream data");
            return false;
        }
    }
    return true;
}

// Delivers the next piece of the current entry. The caller makes sure that the header is out and
// that m_remaining is above 0.
DWORD FLSY_BkReadAppleDouble::ReadEntryContent(DWORD room, BYTE* buffer)
{
    const AppleDoubleEntry& entry = m_entries[m_entry];
    const DWORD piece = static_cast<DWORD>(std::min<uint64_t>(m_remaining, room));
    if (entry.GetId() == FLSY_EntryFinderInfo) {
        // The position in the record follows from what is left: of a 60-byte record with 40 bytes
        // left, copying goes on at byte 20.
        std::memcpy(buffer, reinterpret_cast<const BYTE*>(&m_afpInfo) + (kAfpInfoSize - m_remaining), piece);
        m_remaining -= piece;
        return piece;
    }
    DWORD got = 0;
    if (!ReadExactly(m_companion, buffer, piece, got)) {
        EndCompanion(::GetLastError(), L"Failed to read stream data");
        return 0;
    }
    // The Finder info has returned above, so of the companion's contents only the resource fork
    // enters the CRC.
    if (entry.GetId() == FLSY_EntryResourceFork && GetCalculateCRC()) {
        UpdateCRC(buffer, got);
    }
    m_remaining -= got;
    if (got < piece) {
        // The entry reaches past the companion's end.
        EndCompanion(ERROR_BAD_FORMAT, L"Got fewer bytes than expected during read of stream data");
    }
    return got;
}

DWORD FLSY_BkReadAppleDouble::ReadCompanion(DWORD room, BYTE* buffer)
{
    DWORD placed = 0;
    while (placed < room && m_readState == ReadingAppleDouble) {
        if (!m_inEntry && !BeginEntry()) {
            // BeginEntry also returns false after a failure, and then the state is Done already.
            if (m_readState == ReadingAppleDouble) {
                m_readState = Done;
            }
            break;
        }
        if (!m_pending.Empty()) {
            placed += m_pending.HandOver(buffer + placed, room - placed);
            continue;
        }
        if (m_remaining > 0) {
            placed += ReadEntryContent(room - placed, buffer + placed);
            continue;
        }
        m_inEntry = false;
        ++m_entry;
    }
    return placed;
}

// Ends the read for good. An error of 0 is replaced, since otherwise the caller would see an early
// end without a reason.
void FLSY_BkReadAppleDouble::EndCompanion(DWORD error, const std::wstring& text)
{
    iFLSY_Log('W', kFile, __LINE__,
              text + L" (i=" + Number(m_entry) + L") for file name = " + GetPath() + L" WinError = " + Number(error));
    SetLastError(error != 0 ? error : ERROR_BAD_FORMAT);
    m_readState = Done;
}

// Skips only within the content of the current stream and returns the bytes skipped. While a
// header is still being handed over, or between streams, it skips nothing.
uint64_t FLSY_BkReadAppleDouble::Seek(DWORD low, DWORD high)
{
    uint64_t wanted = (static_cast<uint64_t>(high) << 32) | low;
    const bool mainContent = m_readState == ReadingMainData && m_inMainContent;
    const bool entryContent = m_readState == ReadingAppleDouble && m_inEntry && m_pending.Empty();
    if (!mainContent && !entryContent) {
        return 0;
    }
    wanted = std::min(wanted, m_remaining);
    const uint64_t before = GetBytesRead();
    uint64_t skipped = 0;
    BYTE scratch[65536];
    while (skipped < wanted && !IsError()) {
        // What the main part's own reader can skip without reading, it skips.
        // (A sparse block's offset is read, not skipped.)
        if (mainContent && m_sparseOffsetLeft == 0) {
            const uint64_t done = FLSY_BkReadSFM::Seek(static_cast<DWORD>(wanted - skipped),
                                                       static_cast<DWORD>((wanted - skipped) >> 32));
            skipped += done;
            m_remaining -= done;
            // Any progress goes round again. When the base skipped nothing and set no error, the
            // bytes are read and dropped below instead.
            if (done > 0 || IsError()) {
                continue;
            }
        }
        // The piece is never larger than m_remaining, so ReadMain stops at the end of this stream
        // and does not begin the next one.
        const DWORD piece = static_cast<DWORD>(std::min<uint64_t>(wanted - skipped, sizeof scratch));
        const DWORD got = mainContent ? ReadMain(piece, scratch) : ReadEntryContent(piece, scratch);
        if (got == 0) {
            break;
        }
        skipped += got;
    }
    // ReadMain may have raised the counter through the base's Read, but skipped bytes are not
    // bytes read.
    SetBytesRead(before);
    return skipped;
}

// Can be true although nothing is left: if the main part ended exactly with the caller's buffer,
// only the next Read, returning 0, finds that out.
bool FLSY_BkReadAppleDouble::IsMoreData() const
{
    if (!IsOpen()) {
        DIAG_OnPreconditionFailure(L"IsOpen()", nullptr, kFile, __LINE__);
    }
    return m_readState != Done;
}

// Returns the object to its state before Open, so that one reader can serve several files. It may
// be called repeatedly, as the handle is reset after closing.
void FLSY_BkReadAppleDouble::Close()
{
    if (m_companion != INVALID_HANDLE_VALUE) {
        ::CloseHandle(m_companion);
        m_companion = INVALID_HANDLE_VALUE;
    }
    m_companionPath.clear();
    m_companionName.clear();
    m_companionExamined = LFIL_CheckedFile::kCompanionNotRead;
    m_readState = Done;
    m_entries.clear();
    m_pending.Clear();
    m_inMainContent = false;
    m_sparseOffsetLeft = 0;
    m_remaining = 0;
    m_entry = 0;
    m_inEntry = false;
    m_afpInfo.Init();
    FLSY_BkReadSFM::Close();
}
