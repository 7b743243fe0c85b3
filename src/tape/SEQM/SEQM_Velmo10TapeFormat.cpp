/*
 * Writes and reads an archive tape through a stream buffer: a medium header with a file mark, then
 * save sets of a header record, file records with their data, a catalogue, a trailer record and a
 * file mark. Writing a set means writeSaveSetHeader, then writeFile per file, then
 * writeSaveSetTrailer, since they share the entry list, the byte total and the start block kept by
 * fillSaveSetLocation. File and catalogue records take one path, WriteFileRecord, and their data
 * starts where a placement rule says that readFile and CheckCatalog repeat. Outcomes are reported
 * through the status argument as a code with its kind.
 */
#include "SEQM/SEQM_Velmo10TapeFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>

#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Guid.h"
#include "FLSY/FLSY_BackupFactory.h"
#include "FLSY/FLSY_BkReadSFM.h"
#include "FLSY/FLSY_FileInfo.h"
#include "LCMN/LCMN_ProcessFunctions.h"
#include "SEQM/SEQM_Diagnostics.h"
#include "SEQM/SEQM_StreamBuffer.h"
#include "SEQM/SEQM_Velmo10Catalog.h"
#include "locations/SEQM_TapeLocationWithSize.h"
#include "private/iSEQM_Log.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Tape.h"
#include "win32/Win32Time.h"

namespace {
const wchar_t kFile[] = L"SEQM_Velmo10TapeFormat";
using namespace SEQM_Velmo10;
constexpr DWORD kEncryptedAttribute = 0x4000;
constexpr uint64_t kNoBlock = ~uint64_t(0);

void Log(char category, int line, const std::wstring& text) { iSEQM_Log(category, kFile, line, text); }

void Fail(ARCH_ErrorCode& status, char category, int line, const std::wstring& text, uint32_t code, int kind)
{
    Log(category, line, text);
    status.Set(code, kind);
}

std::wstring Status(DWORD code, int kind) { return iSEQM_StatusText(code, kind); }

// A plain file's backup stream: one data stream header without a name and
// the file's bytes.
DWORD OwnFileSizes(const wchar_t* path, uint64_t* dataBytes, uint64_t* headerBytes)
{
    // Both sizes are set only on success. The 20 header bytes are the stream header that
    // CheckCatalog reads in front of the catalogue text.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return GetLastError();
    *dataBytes = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    *headerBytes = 20;
    return ERROR_SUCCESS;
}

// A GUID from its text (ASCII85, UUID or hex); the null GUID otherwise.
GUID ParseGuid(const std::wstring& text)
{
    COMN_Guid guid;
    // Sixteen bytes make 20 characters in ASCII85, 32 in hex and 36 as a UUID with dashes; text of
    // another length is not parsed at all.
    if (text.size() == 20 || text.size() == 32 || text.size() == 36) {
        // Only printable ASCII goes on, so narrowing the text character by character below loses
        // nothing.
        bool plain = std::all_of(text.begin(), text.end(), [](wchar_t c) { return c > 0x20 && c < 0x7F; });
        if (plain) guid.FromString(std::string(text.begin(), text.end()).c_str());
    }
    GUID out;
    guid.GetGuid(out);
    return out;
}

std::wstring Ascii85(const GUID& guid) { return COMN_Guid(guid).ToAscii85WString(); }

// The name and extension of a path.
std::wstring LeafName(const std::wstring& path)
{
    // Both kinds of slash count. A path without one is returned whole, and a path ending in one
    // gives an empty name.
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool EqualIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    // Case is folded one wchar_t at a time under the current C locale.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(x) == std::towlower(y);
           });
}

// Copies a wide text into a fixed array, NUL-terminated.
template <size_t N>
void CopyBounded(wchar_t (&target)[N], const std::wstring& text)
{
    // Longer text is cut to leave room for the terminator: an array of 8 takes at most 7
    // characters.
    size_t count = std::min(text.size(), N - 1);
    std::wmemcpy(target, text.data(), count);
    target[count] = 0;
}

// Removes a temporary file when it goes out of scope.
struct TempFile {
    // An empty path means there is nothing to delete. Keep this as a single local object, because
    // a copy's destructor would delete the same path.
    std::wstring path;
    ~TempFile()
    {
        if (!path.empty()) DeleteFileW(path.c_str());
    }
};

std::wstring DateText(const FILETIME& time)
{
    SYSTEMTIME date{};
    FileTimeToSystemTime(&time, &date);
    // Gives month/day/year without leading zeros, such as 3/7/2009. No time zone is applied here;
    // writeTapeHeader builds the medium header with SEQM_LocalTimeNow.
    return std::to_wstring(date.wMonth) + L"/" + std::to_wstring(date.wDay) + L"/" + std::to_wstring(date.wYear);
}
}  // namespace

const wchar_t* SEQM_GetVelmo10FormatName() { return L"Vesk Galvorin Archive Tape"; }

SEQM_Velmo10BackupHooks SEQM_Velmo10BackupHooks::Default()
{
    // WriteFileRecord and readFile report a missing reader or writer hook as an error, but sizes
    // is called without a test, so replacement hooks have to supply it.
    SEQM_Velmo10BackupHooks hooks;
    hooks.reader = [](const wchar_t* path) { return FLSY_BackupFactory::CreateReader(path); };
    hooks.writer = [](const wchar_t* path) { return FLSY_BackupFactory::CreateWriter(path); };
    hooks.sizes = FLSY_GetArchiveSizes;
    return hooks;
}

SEQM_Velmo10TapeFormat::SEQM_Velmo10TapeFormat(uint32_t blockSize, SEQM_StreamBuffer* stream,
                                               SEQM_Velmo10BackupHooks hooks)
    : SEQM_TapeFormat(blockSize), m_stream(stream), m_hooks(std::move(hooks))
{
    iSEQM_REQUIRE(SEQM_IsLittleEndian());
    SEQM_MLLDebugLevel();  // the label code's setting is read with the first format
}

// ---- sizes ----------------------------------------------------------------

uint64_t SEQM_Velmo10TapeFormat::estimateSize(uint64_t bytes, uint32_t files, uint32_t)
{
    const uint64_t block = blockSize();
    // A block size of zero has to be caught before the rounding below.
    if (!iSEQM_REQUIRE(blockSize() != 0)) return 0;
    const uint64_t record = SEQM_RoundUp(kRecordSize, block);
    // The catalogue is estimated as its own record plus a fixed amount and 633 bytes per file,
    // whatever the real path lengths are.
    const uint64_t catalog = record + 1068 + 633 * uint64_t(files) + 65;
    // One record each for set header, set trailer and file, plus a spare block per file for
    // rounding its data. With 65536-byte blocks, records that fit one block, 100000 bytes and 2
    // files, this is 2 + 4 + 2 + 2 = 10 blocks.
    return SEQM_RoundUp(bytes, block) + (2 + uint64_t(files)) * record + uint64_t(files) * block +
           SEQM_RoundUp(catalog, block);
}

uint64_t SEQM_Velmo10TapeFormat::spaceLeftAfter(uint64_t bytes, uint32_t files, uint32_t folders, uint64_t capacity)
{
    if (blockSize() == 0) return 0;
    // A partly usable last block does not count: a capacity of 200000 with 65536-byte blocks gives
    // 196608.
    const uint64_t whole = capacity / blockSize() * blockSize();
    // One file more than asked for is planned, so the result is the space left once a further
    // file's overhead is paid.
    const uint64_t needed = estimateSize(bytes, files + 1, folders);
    // The values are unsigned, so a plain subtraction would wrap to a huge number when the data
    // does not fit.
    return whole > needed ? whole - needed : 0;
}

// ---- records --------------------------------------------------------------

DWORD SEQM_Velmo10TapeFormat::WriteRecordPadded(const SEQM_Velmo10Record& record)
{
    // The pad makes whatever follows start on a block boundary, which positioning by block number
    // relies on. After a failed write no pad is tried.
    DWORD result = m_stream->Write(record.Bytes(), kRecordSize);
    return result != ERROR_SUCCESS ? result : m_stream->PadToResult(blockSize());
}

DWORD SEQM_Velmo10TapeFormat::ReadRecord(SEQM_Velmo10Record& record)
{
    // Reads the record's own bytes and leaves the pad alone, because a file's data may follow in
    // the same block. Callers skip the pad when their record stands alone.
    return m_stream->Read(record.Bytes(), kRecordSize);
}

// ---- medium header and trailer -------------------------------------------

void SEQM_Velmo10TapeFormat::writeTapeHeader(ARCH_ErrorCode& status, const GUID& mediumId,
                                             const std::wstring& mediumName, std::string* label)
{
    SEQM_Velmo10MediumHeader header;
    header.Build(Ascii85(mediumId), mediumName, SEQM_LocalTimeNow());
    // The label copy is taken before the write, so the caller has it even when the tape refuses
    // the header.
    if (label != nullptr) label->assign(reinterpret_cast<const char*>(header.Bytes()), kMediumHeaderSize);
    DWORD result = m_stream->Write(header.Bytes(), kMediumHeaderSize);
    if (result == ERROR_SUCCESS) result = m_stream->PadToResult(blockSize());
    SEQM_StreamBuffer::FileMark mark;
    // Header, pad and file mark are a chain: the first failure stops the rest, and its code is
    // what status receives.
    if (result == ERROR_SUCCESS) result = m_stream->WriteFileMark(mark);
    status.Set(result, ARCH_KindTape);
}

void SEQM_Velmo10TapeFormat::readTapeHeader(ARCH_ErrorCode& status, GUID& mediumId)
{
    // Only the header bytes are consumed; the pad and the file mark behind them are left for the
    // caller to pass.
    BYTE bytes[kMediumHeaderSize];
    DWORD result = m_stream->Read(bytes, kMediumHeaderSize);
    if (result != ERROR_SUCCESS) {
        status.Set(result, ARCH_KindLogic);
        return;
    }
    // The magic is checked ahead of Load so that a medium of another format is reported as such
    // and not as a wrong version.
    uint32_t magic = SEQM_Velmo10MediumHeader::MagicOf(bytes, sizeof bytes);
    if (magic != kMagic) {
        Fail(status, 'W', __LINE__, iSEQM_TEXT(L"Medium header has the wrong magic number: " << magic),
             ARCH_MSG_TAPE_FORMAT_INVALID, ARCH_KindLogic);
        return;
    }
    SEQM_Velmo10MediumHeader header;
    if (!header.Load(bytes, sizeof bytes)) {
        Fail(status, 'W', __LINE__,
             iSEQM_TEXT(L"Medium header has the wrong version: "
                        << SEQM_Velmo10MediumHeader::VersionOf(bytes, sizeof bytes)),
             ARCH_MSG_TAPE_FORMAT_INVALID, ARCH_KindLogic);
        return;
    }
    // The caller's id changes only once the header has passed both checks. An id text that
    // ParseGuid does not take gives the null GUID with a clear status.
    mediumId = ParseGuid(header.GetWide(Medium::Id));
    status.Clear();
}

void SEQM_Velmo10TapeFormat::writeTapeTrailer(ARCH_ErrorCode& status, const GUID& mediumId, uint32_t value)
{
    // The medium id goes into Name and the caller's value into Sequence, where positionAtEndOfData
    // picks both up again. The record text is tested there too, so the two must stay alike.
    SEQM_Velmo10Record record;
    record.Start(MediumTrailer, L"End of Tape");
    record.SetWide(Record::Name, Ascii85(mediumId));
    record.Set32(Record::Sequence, value);
    record.SetAllTimes(SEQM_LocalTimeNow());
    status.Set(WriteRecordPadded(record), ARCH_KindTape);
}

bool SEQM_Velmo10TapeFormat::ReadTrailerRecord(ARCH_ErrorCode& status, SEQM_Velmo10Record& record, uint32_t wrongCode)
{
    // wrongCode is used for a record with wrong contents, so each caller decides how grave that
    // is; a failed read keeps its own code.
    DWORD result = ReadRecord(record);
    if (result != ERROR_SUCCESS) {
        Fail(status, 'E', __LINE__, L"Can't read tape trailer." + Status(result, ARCH_KindTape), result, ARCH_KindTape);
        return false;
    }
    // A block that is no record (file data of a set cut short) is told by
    // its magic before its pad is looked at.
    if (record.Magic() == kMagic) result = m_stream->SkipPadToResult(blockSize());
    // This one code is taken as a pad holding something other than zeros, which is a format fault
    // and not a drive fault.
    if (result == ERROR_INVALID_DATATYPE) {
        Fail(status, 'W', __LINE__, L"Medium trailer is not followed by zeros.", wrongCode, ARCH_KindLogic);
        return false;
    }
    if (result != ERROR_SUCCESS) {
        Fail(status, 'E', __LINE__, L"Can't read tape trailer." + Status(result, ARCH_KindTape), result, ARCH_KindTape);
        return false;
    }
    // With a wrong magic the skip above was passed over and result still says success, so this
    // test is what turns the block away.
    if (record.Magic() != kMagic) {
        Fail(status, 'W', __LINE__, iSEQM_TEXT(L"Medium trailer has the wrong magic number: " << record.Magic()),
             wrongCode, ARCH_KindLogic);
        return false;
    }
    // The version decision is left to ConvertOlder here, whereas readSaveSetHeader, readFile and
    // CheckCatalog insist on kVersion.
    if (!record.ConvertOlder()) {
        Fail(status, 'W', __LINE__, iSEQM_TEXT(L"Medium trailer has the wrong version: " << record.Version()),
             wrongCode, ARCH_KindLogic);
        return false;
    }
    return true;
}

void SEQM_Velmo10TapeFormat::readTapeTrailer(ARCH_ErrorCode& status, uint32_t&, GUID&)
{
    // Either of two records will do at this position: the end-of-tape trailer or the header of a
    // further save set. The two unnamed arguments are never filled.
    SEQM_Velmo10Record record;
    if (!ReadTrailerRecord(status, record, ARCH_MSG_TAPE_FORMAT_INVALID)) return;
    if (record.Type() == MediumTrailer && record.NarrowStartsWith(Record::HeaderStr, "End of Tape")) {
        iSEQM_DEBUG(L"Tape trailer is OK");
        status.Clear();
        return;
    }
    const std::wstring name = record.GetWide(Record::Name);
    // A save-set header is recognised by its type and a physical archive id of 36 characters, the
    // length of a UUID with dashes.
    if (record.Type() == SaveSetHeader && name.size() == 36) {
        iSEQM_DEBUG(L"Save-set header is OK");
        status.Clear();
        return;
    }
    Fail(status, 'W', __LINE__,
         iSEQM_TEXT(L"Medium-trailer/save-set-header has unexpected FileType & contents: "
                    << record.Type() << L" fileHeaderStr = " << record.GetNarrow(Record::HeaderStr) << L" fileName = "
                    << name << L" strlen(fileName) = " << name.size()),
         ARCH_MSG_TAPE_FORMAT_INVALID, ARCH_KindLogic);
}

uint32_t SEQM_Velmo10TapeFormat::maxMediaLabel(uint32_t& labelSize)
{
    // This is the same number of bytes that writeTapeHeader puts into its label copy and that
    // claimMediaLabel loads.
    labelSize = kMediumHeaderSize;
    return 0;
}

uint32_t SEQM_Velmo10TapeFormat::claimMediaLabel(const uint8_t* label, uint32_t size, SEQM_MediaLabelInfo& info)
{
    // Nothing in info is touched until magic and version have passed, so a refused label leaves
    // the caller's structure as it was.
    uint32_t magic = SEQM_Velmo10MediumHeader::MagicOf(label, size);
    if (magic != kMagic) {
        iSEQM_DEBUG(iSEQM_TEXT(L"Medium header has the wrong magic number: " << magic));
        return ERROR_BAD_FORMAT;
    }
    SEQM_Velmo10MediumHeader header;
    if (!header.Load(label, size)) {
        uint32_t version = SEQM_Velmo10MediumHeader::VersionOf(label, size);
        // Versions from 3 to kVersion that Load refuses are turned down silently; only a version
        // outside that range is logged.
        if (version < 3 || version > kVersion)
            Log('W', __LINE__, iSEQM_TEXT(L"Medium header has the wrong version: " << version));
        return ERROR_BAD_FORMAT;
    }
    const std::wstring id = header.GetWide(Medium::Id).substr(0, 127);
    std::wstring type, description;
    switch (header.Get32(Medium::Kind)) {
    case 0:
        type = L"Vesk Brannhold Archive Tape";
        // The first character of the id is dropped: "X12345" is described as "Brannhold tape
        // 12345". An id of one character or none adds nothing.
        description = L"Brannhold tape " + (id.size() > 1 ? id.substr(1, 64) : std::wstring());
        break;
    case 1:
        type = L"Vesk Galvorin Archive Tape";
        description = L"Galvorin tape " + header.GetWide(Medium::Name).substr(0, 64);
        break;
    default:
        type = L"Vesk Tape of Unknown Type";
        description = L"Unknown Vesk tape format";
        break;
    }
    description += L" created on " + DateText(header.GetTime(Medium::Created));
    CopyBounded(info.LabelType, type);
    std::string idBytes = PlatformWideToUtf8(id);
    // The limit is in bytes, as UTF-8 may need more than one per character. No terminator is
    // added; LabelIDSize alone tells where the id ends.
    info.LabelIDSize = uint32_t(std::min(idBytes.size(), sizeof info.LabelID));
    std::memcpy(info.LabelID, idBytes.data(), info.LabelIDSize);
    CopyBounded(info.LabelAppDescr, description);
    return 0;
}

void SEQM_Velmo10TapeFormat::positionAtEndOfData(ARCH_ErrorCode& status, uint32_t& value, uint64_t& endOfData,
                                                 GUID& mediumId)
{
    // The offset is minus one in unsigned form: one block back. The tape therefore has to stand
    // directly behind the trailer's block when this is called.
    DWORD result = m_stream->SetPosition(TAPE_SPACE_RELATIVE_BLOCKS, uint64_t(-1));
    // Meeting a file mark on the way back means that the last thing on the tape is not a trailer
    // block.
    if (result == ERROR_FILEMARK_DETECTED) {
        status.Set(ARCH_MSG_TAPE_FORMAT_INVALID, ARCH_KindTape);
        return;
    }
    if (result != ERROR_SUCCESS) {
        status.Set(result, ARCH_KindTape);
        return;
    }
    uint64_t block = 0;
    // The block number is fetched before the read, which moves the tape past the trailer.
    result = m_stream->GetPosition(&block);
    if (result != ERROR_SUCCESS) {
        status.Set(result, ARCH_KindTape);
        return;
    }
    SEQM_Velmo10Record record;
    // The non-permanent form of the format error is used for this trailer, unlike in
    // readTapeTrailer.
    if (!ReadTrailerRecord(status, record, ARCH_MSG_TAPE_FORMAT_INVALID_NON_PERMANENT)) return;
    if (!record.NarrowStartsWith(Record::HeaderStr, "End of Tape")) {
        Fail(status, 'W', __LINE__, L"Medium trailer has the wrong FileHeaderStr",
             ARCH_MSG_TAPE_FORMAT_INVALID_NON_PERMANENT, ARCH_KindLogic);
        return;
    }
    if (record.Type() != MediumTrailer) {
        Fail(status, 'W', __LINE__, iSEQM_TEXT(L"Medium trailer has the wrong FileType: " << record.Type()),
             ARCH_MSG_TAPE_FORMAT_INVALID_NON_PERMANENT, ARCH_KindLogic);
        return;
    }
    // The three results are set only after text and type have been checked. They stay set even if
    // the repositioning below fails.
    mediumId = ParseGuid(record.GetWide(Record::Name));
    value = record.Get32(Record::Sequence);
    endOfData = block;
    // Goes back to the trailer's own block, so that the next write starts there and replaces the
    // trailer.
    result = m_stream->SetPosition(TAPE_LOGICAL_BLOCK, block, kNoBlock, true);
    status.Set(result, ARCH_KindTape);
}

// ---- writing a save set -------------------------------------------------

void SEQM_Velmo10TapeFormat::writeSaveSetHeader(ARCH_ErrorCode& status, const std::wstring& logicalArchiveId,
                                                const std::wstring& physicalArchiveId, const GUID&,
                                                const std::wstring& jobName, const std::vector<std::wstring>& metadata,
                                                AMDM_MediumLocation&, uint32_t sequenceNumber)
{
    SEQM_Velmo10Record record;
    record.Start(SaveSetHeader, logicalArchiveId);
    record.SetWide(Record::Name, physicalArchiveId);
    record.SetWide(Record::Job, jobName);
    record.SetAllTimes(SEQM_LocalTimeNow());
    record.Set32(Record::Sequence, sequenceNumber);
    record.Set32(Record::Five12, 512);
    record.Set32(Record::Max255, 255);
    record.Set32(Record::UserDataLength, kUserDataBytes);
    record.Set32(Record::UserDataThree, 3);
    record.SetUserData(UserData::LogicalId, logicalArchiveId);
    // Cleared so that the id of an earlier set cannot reach this set's catalogue header.
    m_nextMediumId.clear();
    unsigned recognised = 0;  // one bit per field of the user data
    // The metadata is a flat list of name and value in turn. A last name without a value is
    // ignored, and so are unknown names.
    for (size_t i = 0; i + 1 < metadata.size(); i += 2) {
        const std::wstring& name = metadata[i];
        const std::wstring& value = metadata[i + 1];
        if (name == L"Jacket Id") {
            record.SetUserData(UserData::JacketId, Ascii85(ParseGuid(value)));
            recognised |= 1;
        } else if (name == L"Jacket Type") {
            record.SetUserData(UserData::JacketType, value);
            recognised |= 2;
        } else if (name == L"Next Medium Id") {
            m_nextMediumId = Ascii85(ParseGuid(value));
            record.SetUserData(UserData::NextMediumId, m_nextMediumId);
            recognised |= 4;
        } else if (name == L"Next Medium Name") {
            record.SetUserData(UserData::NextMediumName, value);
            recognised |= 8;
        }
    }
    // A header without its user data would name no jacket and no next
    // medium: nothing is written.
    if (recognised != 15) {
        Fail(status, 'E', __LINE__,
             L"User Data incomplete creating physical archive " + physicalArchiveId + L" in logical archive " +
                 logicalArchiveId,
             ARCH_MSG_ARCHIVE_NOT_CREATED, ARCH_KindLogic);
        return;
    }
    DWORD result = WriteRecordPadded(record);
    // Starts the bookkeeping of the new set: writeFile adds to the list and total, and
    // writeSaveSetTrailer turns them into the catalogue. An incomplete header returns before this
    // point and leaves the previous list in place.
    m_logicalId = logicalArchiveId;
    m_entries.clear();
    m_totalDataBytes = 0;
    // The trailer is numbered one above its header: header 7, trailer 8.
    m_counter = sequenceNumber + 1;
    status.Set(result, ARCH_KindTape);
}

void SEQM_Velmo10TapeFormat::writeFile(ARCH_ErrorCode& status, const std::wstring& accessPath,
                                       const std::wstring& archivedPath, bool includeSecurity, bool isFile,
                                       AMDM_MediumLocation& fileLocation, const uint64_t* setStart,
                                       ARCH_ErrorInjector* injector, FILETIME& creationTime, FILETIME& modifiedTime,
                                       uint64_t& archivedSize, uint32_t& crc)
{
    if (!iSEQM_REQUIRE(isFile)) {
        status.Set(ERROR_INVALID_PARAMETER, ARCH_KindLogic);
        return;
    }
    // Without a set start from the caller, item addresses count from the block last given to
    // fillSaveSetLocation, so that call has to come before the first file.
    WriteFileRecord(status, File, accessPath, archivedPath, includeSecurity, &fileLocation,
                    setStart ? *setStart : m_startBlock, injector, creationTime, modifiedTime, archivedSize, crc);
}

void SEQM_Velmo10TapeFormat::WriteFileRecord(ARCH_ErrorCode& status, uint32_t type, const std::wstring& accessPath,
                                             const std::wstring& archivedPath, bool includeSecurity,
                                             AMDM_MediumLocation* fileLocation, uint64_t setStart,
                                             ARCH_ErrorInjector* injector, FILETIME& creationTime,
                                             FILETIME& modifiedTime, uint64_t& archivedSize, uint32_t& crc)
{
    // Taken before anything is written, since the item address and the size in blocks are both
    // measured from the record's first block.
    uint64_t recordBlock = 0;
    DWORD result = m_stream->GetPosition(&recordBlock);
    if (result != ERROR_SUCCESS) {
        status.Set(result, ARCH_KindTape);
        return;
    }
    // The catalogue is a plain temporary file of this process: no share's
    // fork kind applies to it.
    const bool ownFile = type == Catalog;
    // The catalogue gets a fixed reader and does not depend on the hooks; for other types a
    // missing hook ends in the NULL reader error below.
    std::unique_ptr<FLSY_BackupRead> reader = ownFile           ? std::make_unique<FLSY_BkReadSFM>()
                                              : m_hooks.reader ? m_hooks.reader(accessPath.c_str())
                                                               : nullptr;
    if (!reader) {
        Fail(status, 'E', __LINE__, L"Got a NULL reader pointer.", ARCH_MSG_NO_FILE_SYSTEM_ACCESS, ARCH_KindConfig);
        return;
    }
    // Opening, file information, encryption and sizes are all settled before the first write, so a
    // file refused for one of these leaves nothing on the tape.
    reader->Open(accessPath.c_str(), includeSecurity ? FLSY_BackupRead::kIncludeSecurity : 0, true, injector);
    if (reader->IsError()) {
        status.Set(reader->GetLastError(), ARCH_KindDisk);
        return;
    }
    FILETIME created{}, accessed{}, modified{};
    DWORD attributes = 0;
    result = SEQM_GetFileInfo(reader->GetHandle(), accessPath.c_str(), &created, &accessed, &modified, &attributes);
    if (result != ERROR_SUCCESS) {
        Fail(status, 'E', __LINE__,
             L"SEQM_GetFileInfo() failed for file '" + accessPath + L"'." + Status(result, ARCH_KindDisk), result,
             ARCH_KindDisk);
        return;
    }
    if (attributes & kEncryptedAttribute) {
        Fail(status, 'E', __LINE__, L"Encrypted files cannot be archived (yet). File path: " + accessPath,
             ARCH_MSG_ENCRYPTED_FILE, ARCH_KindLogic);
        return;
    }
    // A time given by the caller wins; zero asks for the file's own, which is handed back through
    // the same argument.
    if (modifiedTime.dwLowDateTime == 0 && modifiedTime.dwHighDateTime == 0) modifiedTime = modified;
    creationTime = created;
    uint64_t dataBytes = 0, headerBytes = 0;
    // These sizes are a promise: the record states them before the data is read, and readers use
    // their sum to find the end. CopyToTape therefore has to deliver exactly that many bytes.
    result = ownFile ? OwnFileSizes(accessPath.c_str(), &dataBytes, &headerBytes)
                     : m_hooks.sizes(accessPath.c_str(), &dataBytes, &headerBytes, includeSecurity);
    if (result != ERROR_SUCCESS) {
        Fail(status, 'E', __LINE__,
             L"LFIL_ArchiveSizeByHandle() failed for file '" + accessPath + L"'." + Status(result, ARCH_KindDisk),
             result, ARCH_KindDisk);
        return;
    }
    SEQM_Velmo10Record record;
    // Only the last part of the path goes into the name fields. The full archived path has its own
    // field, which readFile compares.
    const std::wstring leaf = LeafName(archivedPath);
    record.Start(type, leaf);
    record.SetWide(Record::Name, leaf);
    record.SetDataBytes(dataBytes);
    record.Set32(Record::HeaderBytes, uint32_t(headerBytes));
    record.SetTimes(creationTime, accessed, modifiedTime);
    record.Set32(Record::Attributes, attributes);
    // Numbers start at 1 within a set. The catalogue is not in the list yet, so after three files
    // it gets number 4.
    record.Set32(Record::Sequence, uint32_t(m_entries.size() + 1));
    record.SetWide(Record::Path, archivedPath);
    result = m_stream->Write(record.Bytes(), kRecordSize);
    if (result != ERROR_SUCCESS) {
        status.Set(result, ARCH_KindTape);
        return;
    }
    const uint64_t total = dataBytes + headerBytes;
    // Data that fits into the rest of the record's block follows it directly; larger data starts
    // on a new block. With 60000 bytes left, 50000 follow at once and 70000 move on. The readers
    // repeat this test, so a change here has to be made there too.
    if (total > m_stream->BytesToMultiple(blockSize())) result = m_stream->PadToResult(blockSize());
    ARCH_ErrorCode copy;
    if (result == ERROR_SUCCESS) result = CopyToTape(*reader, total, copy);
    if (result == ERROR_SUCCESS) result = m_stream->PadToResult(blockSize());
    // An error already noted by the copy, such as a disk error, is kept; only otherwise is the
    // result put down to the tape.
    if (result != ERROR_SUCCESS && !copy.IsError()) copy.Set(result, ARCH_KindTape);
    // Bytes read and checksum are handed back even when the copy failed.
    archivedSize = reader->GetBytesRead();
    crc = reader->GetCRC();
    if (copy.IsError()) {
        status = copy;
        Log('E', __LINE__,
            L"Copy file from disk to tape failed for file '" + accessPath + L"'." +
                Status(copy.GetCode(), copy.GetKind()));
        return;
    }
    uint64_t endBlock = recordBlock;
    m_stream->GetPosition(&endBlock);
    // Addresses are relative to the set: with the set at block 100, the record at 107 and the end
    // at 110, the address is 7 and the size 3 blocks. readFile adds the start again.
    const uint64_t itemAddress = recordBlock - setStart;
    // The catalogue passes a null location; the cast then gives null as well and nothing is
    // filled.
    if (auto* location = dynamic_cast<SEQM_TapeLocationWithSize*>(fileLocation))
        location->SetAll(int64_t(setStart), itemAddress, endBlock - recordBlock, blockSize());
    // The catalogue neither lists itself nor adds to the data total in the trailer.
    if (type != Catalog) {
        m_entries.push_back({type == MacFile ? L'M' : L'F', archivedPath, modifiedTime, dataBytes, itemAddress});
        m_totalDataBytes += dataBytes;
    }
    status.Clear();
}

DWORD SEQM_Velmo10TapeFormat::CopyToTape(FLSY_BackupRead& reader, uint64_t total, ARCH_ErrorCode& status)
{
    // The count runs on the promised total, not on the end of the file, so bytes added to the file
    // meanwhile are not read.
    uint64_t left = total;
    while (left > 0) {
        SEQM_StreamBuffer::Loan loan;
        BYTE* buffer = nullptr;
        DWORD count = 0;
        // The file is read straight into a buffer lent by the stream, and Return says how many of
        // its bytes were filled.
        DWORD result = m_stream->LoanWriteBuffer(&buffer, &count, loan);
        if (result != ERROR_SUCCESS) return result;
        DWORD want = DWORD(std::min<uint64_t>(left, count));
        DWORD got = reader.Read(want, buffer);
        if (reader.IsError()) {
            // Handing back zero bytes keeps the failed read's buffer contents off the tape.
            loan.Return(0);
            status.Set(reader.GetLastError(), ARCH_KindDisk);
            return reader.GetLastError();
        }
        // With 100000 bytes promised and the file ending at 80000, the last 20000 are filled here,
        // perhaps over several rounds. Without this the loop would not end, as left would stop
        // shrinking.
        if (got == 0) {
            // The file shrank: the rest of the promised bytes are zeros.
            std::memset(buffer, 0, want);
            got = want;
        }
        // A short read is fine: just the bytes obtained are handed over, and the next round
        // borrows again for the rest.
        result = loan.Return(got);
        if (result != ERROR_SUCCESS) return result;
        left -= got;
    }
    return ERROR_SUCCESS;
}

// Writes the collected entries to a temporary file and returns its path even on failure, so that
// the caller can delete a half-written file.
std::wstring SEQM_Velmo10TapeFormat::WriteCatalogFile(ARCH_ErrorCode& status)
{
    std::wstring path = LCMN_GetTempFileName(RWWString()).std();
    if (path.empty()) {
        status.Set(ARCH_MSG_BAD_TAPE_CATALOG, ARCH_KindLogic);
        return path;
    }
    iSEQM_DEBUG(L"Dumping file list file to file name '" + path + L"'.");
    FILE* file = std::fopen(PlatformWideToUtf8(path).c_str(), "wb");
    // A file that could not be opened makes put fail, so that case takes the same way out as a
    // failed header line.
    auto put = [file](const std::wstring& line) {
        std::string bytes = SEQM_Velmo10Catalog::ToBytes(line);
        return file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    };
    // Both ids were stored by writeSaveSetHeader, which therefore has to have succeeded for this
    // set.
    bool good = put(SEQM_Velmo10Catalog::HeaderLine(m_logicalId, m_nextMediumId));
    if (!good) Log('E', __LINE__, L"Couldn't output catalogue header. Aborting catalogue write");
    // The first failed line ends the loop and also suppresses the total line.
    for (size_t i = 0; good && i < m_entries.size(); ++i) {
        const CatalogEntry& entry = m_entries[i];
        good = put(
            SEQM_Velmo10Catalog::EntryLine(entry.type, entry.path, entry.modified, entry.dataBytes, entry.itemAddress));
        if (!good)
            Log('E', __LINE__, L"Couldn't output catalogue entry for '" + entry.path + L"'. Aborting catalogue write");
    }
    if (good && !(good = put(SEQM_Velmo10Catalog::TotalLine(m_totalDataBytes))))
        Log('E', __LINE__, L"Couldn't output catalogue trailer. Aborting catalogue write");
    // Output is buffered, so a full disk may show only at the close; ignoring its result could put
    // a cut catalogue on the tape.
    if (file != nullptr && std::fclose(file) != 0) good = false;
    if (!good) status.Set(ARCH_MSG_BAD_TAPE_CATALOG, ARCH_KindLogic);
    return path;
}

void SEQM_Velmo10TapeFormat::writeSaveSetTrailer(ARCH_ErrorCode& status, AMDM_MediumLocation& saveSetLocation,
                                                 ARCH_ErrorInjector* injector)
{
    // Declared ahead of the work so that the temporary file is removed on each way out, early
    // returns included.
    TempFile catalog;
    status.Clear();
    catalog.path = WriteCatalogFile(status);
    if (status.IsError()) return;
    FILETIME created{}, modified{};
    uint64_t size = 0;
    uint32_t crc = 0;
    // The catalogue is stored like a file, with its temporary path as archived path and no
    // security data. The zero modified time makes WriteFileRecord take the file's own.
    WriteFileRecord(status, Catalog, catalog.path, catalog.path, false, nullptr, m_startBlock, injector, created,
                    modified, size, crc);
    if (status.IsError()) {
        Log('E', __LINE__, L"Failed to write catalog." + Status(status.GetCode(), status.GetKind()));
        return;
    }
    SEQM_Velmo10Record record;
    record.Start(ArchiveTrailer, L"End of Archive");
    record.SetDataBytes(m_totalDataBytes);
    record.Set32(Record::Sequence, m_counter);
    record.SetAllTimes(SEQM_LocalTimeNow());
    DWORD result = WriteRecordPadded(record);
    SEQM_StreamBuffer::FileMark mark;
    if (result == ERROR_SUCCESS) result = m_stream->WriteFileMark(mark);
    uint64_t position = m_startBlock;
    // Read behind the file mark, so the size of the set includes the mark: a start at 100 and a
    // position of 131 give 31 blocks.
    if (result == ERROR_SUCCESS) result = m_stream->GetPosition(&position);
    if (result != ERROR_SUCCESS) {
        status.Set(result, ARCH_KindTape);
        return;
    }
    // Has to be set before the call below, which copies it into the location.
    m_setBlocks = position - m_startBlock;
    fillSaveSetLocation(m_startBlock, saveSetLocation);
}

// ---- reading a save set -------------------------------------------------

void SEQM_Velmo10TapeFormat::readSaveSetHeader(ARCH_ErrorCode& status, const AMDM_MediumLocation& saveSetLocation,
                                               const std::wstring& physicalArchiveId)
{
    uint64_t block = 0;
    blockOf(saveSetLocation, block);
    uint64_t position = 0;
    // An unknown position is only logged and reading goes on from where the tape stands; a known
    // but wrong one is corrected first.
    DWORD result = m_stream->GetPosition(&position);
    if (result != ERROR_SUCCESS) {
        Log('W', __LINE__,
            iSEQM_TEXT(L"Unable to get position, error " << result
                                                         << L", proceeding assuming tape correctly positioned"));
    } else if (position != block) {
        Log('W', __LINE__,
            iSEQM_TEXT(L"Tape positioned incorrectly for reading archive. Expected: "
                       << block << L" actual: " << position << L". Repositioning."));
        result = m_stream->SetPosition(TAPE_LOGICAL_BLOCK, block, kNoBlock, true);
        if (result != ERROR_SUCCESS) {
            Fail(status, 'E', __LINE__, L"Unable to position tape for reading archive.", result, ARCH_KindTape);
            return;
        }
    }
    SEQM_Velmo10Record record;
    result = ReadRecord(record);
    // The set header stands alone in its blocks, so its pad can be skipped before the contents are
    // checked; the tape then stands at the first file.
    if (result == ERROR_SUCCESS) result = m_stream->SkipPadToResult(blockSize());
    if (result != ERROR_SUCCESS) {
        status.Set(result, ARCH_KindTape);
        return;
    }
    const uint32_t bad = ARCH_MSG_TAPE_FORMAT_INVALID;
    if (record.Magic() != kMagic)
        return Fail(status, 'W', __LINE__, iSEQM_TEXT(L"Archive header has wrong magic number: " << record.Magic()),
                    bad, ARCH_KindLogic);
    if (record.Version() != kVersion)
        return Fail(status, 'W', __LINE__, iSEQM_TEXT(L"Archive header has wrong version number: " << record.Version()),
                    bad, ARCH_KindLogic);
    if (record.Type() != SaveSetHeader)
        return Fail(status, 'W', __LINE__, iSEQM_TEXT(L"Archive header has wrong file type: " << record.Type()), bad,
                    ARCH_KindLogic);
    const std::wstring id = record.GetWide(Record::Name);
    // The expected id is cut to kTextUnits before the comparison, so a longer one can still match
    // what the record holds. An empty id asks for no comparison.
    if (!physicalArchiveId.empty() && id != physicalArchiveId.substr(0, kTextUnits))
        return Fail(status, 'W', __LINE__, L"Archive header has wrong physical archive ID", bad, ARCH_KindLogic);
    iSEQM_DEBUG(L"Archive header is correct, archive ID: " + id);
    status.Clear();
}

void SEQM_Velmo10TapeFormat::readFile(ARCH_ErrorCode& status, const AMDM_MediumLocation& fileLocation,
                                      const uint64_t* setStart, const std::wstring& archivedPath,
                                      const LFIL_NameAt* destination, ARCH_ErrorInjector* injector,
                                      bool& includeSecurity, uint64_t& size, bool& isFile, uint32_t& crc,
                                      FILETIME* modifiedTime)
{
    // Both flags are fixed and do not reflect the record. Size and checksum are set only once the
    // writer has opened, so callers must not use them after an earlier failure.
    isFile = true;
    includeSecurity = false;
    if (modifiedTime != nullptr) {
        *modifiedTime = FILETIME{};
    }
    const uint64_t start = setStart ? *setStart : 0;
    // Undoes the subtraction made when writing: start 100 and item address 7 give block 107.
    // Without a set start the location's block is used as it is, and a location of neither kind
    // reads at the start itself.
    uint64_t block = start;
    if (const auto* item = dynamic_cast<const SEQM_TapeLocationWithSize*>(&fileLocation))
        block = start + item->GetItemAddress();
    else if (const auto* tape = dynamic_cast<const SEQM_TapeLocation*>(&fileLocation))
        block = start + uint64_t(tape->GetBlock());
    // The file's own name: a restore's destination is a temporary name.
    const std::wstring& name = !archivedPath.empty() || !destination ? archivedPath : destination->path;
    DWORD result = m_stream->SetPosition(TAPE_LOGICAL_BLOCK, block, kNoBlock, true);
    if (result != ERROR_SUCCESS)
        return Fail(status, 'W', __LINE__,
                    iSEQM_TEXT(L"Error positioning tape to block " << block << L" for file '" << name << L"'."
                                                                   << Status(result, ARCH_KindTape)),
                    result, ARCH_KindTape);
    SEQM_Velmo10Record record;
    // The pad is not skipped yet, because small data follows the record within the same block.
    result = ReadRecord(record);
    if (result != ERROR_SUCCESS)
        return Fail(status, 'W', __LINE__,
                    iSEQM_TEXT(L"Error reading file header at location " << block << L" for file '" << name << L"'."
                                                                         << Status(result, ARCH_KindTape)),
                    result, ARCH_KindTape);
    const uint32_t bad = ARCH_MSG_TAPE_FORMAT_INVALID;
    if (record.Magic() != kMagic)
        return Fail(status, 'W', __LINE__,
                    iSEQM_TEXT(L"File header at location " << block << L" has wrong magic number " << record.Magic()),
                    bad, ARCH_KindLogic);
    if (record.Version() != kVersion)
        return Fail(
            status, 'W', __LINE__,
            iSEQM_TEXT(L"File header at location " << block << L" has wrong version number " << record.Version()), bad,
            ARCH_KindLogic);
    // A catalogue can be restored through here like an ordinary file.
    if (record.Type() != MacFile && record.Type() != Catalog && record.Type() != File)
        return Fail(status, 'W', __LINE__,
                    iSEQM_TEXT(L"File header at location " << block << L" has wrong file type: " << record.Type()), bad,
                    ARCH_KindLogic);
    const std::wstring recordedPath = record.GetWide(Record::Path);
    ARCH_ErrorCode mismatch;
    // Case is ignored and the expected path is cut first, so a path too long for the record can
    // still match. A mismatch does not stop the restore: it is held back and reported after a
    // successful copy.
    if (!archivedPath.empty() && !EqualIgnoringCase(archivedPath.substr(0, kTextUnits - 1), recordedPath)) {
        Log('E', __LINE__,
            L"Specified source file does NOT match file header record: "
            L" Source fle: " +
                archivedPath + L", File header: " + recordedPath);
        mismatch.Set(ARCH_MSG_FILE_NAME_MISMATCH, ARCH_KindLogic);
    } else {
        iSEQM_DEBUG(L"File header is correct, source location: " + recordedPath);
    }
    if (modifiedTime != nullptr) {
        *modifiedTime = record.GetTime(Record::Modified);
    }
    const uint64_t total = record.DataBytes() + record.Get32(Record::HeaderBytes);
    // Has to mirror the test in WriteFileRecord; otherwise pad would be taken for data or data for
    // pad.
    if (total > m_stream->BytesToMultiple(blockSize())) result = m_stream->SkipPadToResult(blockSize());
    if (result != ERROR_SUCCESS) return status.Set(result, ARCH_KindTape);
    // A null destination is allowed: the hook then gets a null path and Open an empty LFIL_NameAt.
    std::unique_ptr<FLSY_BackupWrite> writer =
        m_hooks.writer ? m_hooks.writer(destination ? destination->path.c_str() : nullptr) : nullptr;
    if (!writer)
        return Fail(status, 'E', __LINE__, L"Got a NULL writer pointer.", ARCH_MSG_NO_FILE_SYSTEM_ACCESS,
                    ARCH_KindConfig);
    writer->Open(destination ? *destination : LFIL_NameAt(), record.Get32(Record::Attributes), false, true, true,
                 injector);
    ARCH_ErrorCode copy;
    if (writer->IsError()) copy.Set(writer->GetLastError(), ARCH_KindDisk);
    // When the writer did not open, no data is read and the tape stays at the start of this file's
    // data.
    if (!copy.IsError()) {
        writer->SetFileTimes(record.GetTime(Record::Created), record.GetTime(Record::Accessed),
                             record.GetTime(Record::Modified));
        result = CopyFromTape(*writer, total, copy);
        // Finishing comes before the error test below, so a fault raised while finishing still
        // counts against the file.
        size = writer->FinishAndGetBytes();
        if (!copy.IsError() && writer->IsError()) copy.Set(writer->GetLastError(), ARCH_KindDisk);
        // The pad is skipped only after a full copy; then the tape stands at the next record. An
        // earlier disk error keeps precedence over a tape error.
        if (!copy.IsError() && result == ERROR_SUCCESS) result = m_stream->SkipPadToResult(blockSize());
        if (!copy.IsError() && result != ERROR_SUCCESS) copy.Set(result, ARCH_KindTape);
        crc = writer->GetCRC();
    }
    if (copy.IsError()) {
        status = copy;
        Log('E', __LINE__,
            L"Copy file from tape to disk failed for file '" + name + L"'." + Status(copy.GetCode(), copy.GetKind()));
        return;
    }
    // Clear when the paths agreed or no path was given. Otherwise the file has been written in
    // full and the caller still learns of the mismatch.
    status = mismatch;
}

DWORD SEQM_Velmo10TapeFormat::CopyFromTape(FLSY_BackupWrite& writer, uint64_t total, ARCH_ErrorCode& status)
{
    uint64_t left = total;
    while (left > 0) {
        SEQM_StreamBuffer::Loan loan;
        BYTE* buffer = nullptr;
        DWORD count = 0;
        DWORD result = m_stream->LoanReadBuffer(&buffer, &count, loan);
        if (result != ERROR_SUCCESS) return result;
        // The last buffer may reach beyond the file into its pad or the next record; only the
        // file's share is taken.
        DWORD take = DWORD(std::min<uint64_t>(left, count));
        writer.Write(take, buffer);
        // The buffer goes back after the write has used it, and before the errors are looked at,
        // so a failed write also returns it. The writer's error is then reported ahead of the
        // stream's.
        result = loan.Return(take);
        if (writer.IsError()) {
            status.Set(writer.GetLastError(), ARCH_KindDisk);
            return writer.GetLastError();
        }
        if (result != ERROR_SUCCESS) return result;
        left -= take;
    }
    return ERROR_SUCCESS;
}

void SEQM_Velmo10TapeFormat::readSaveSetTrailer(ARCH_ErrorCode& status, SEQM_TapeCatalogNotify& listener)
{
    // Find the block of the catalogue (or, without one, the trailer).
    for (;;) {
        SEQM_StreamBuffer::Loan loan;
        BYTE* buffer = nullptr;
        DWORD count = 0;
        DWORD result = m_stream->LoanReadBuffer(&buffer, &count, loan);
        if (result != ERROR_SUCCESS) return status.Set(result, ARCH_KindTape);
        // Too few bytes for a record cannot be examined, and stepping on would not help, so the
        // search ends with an error.
        if (count < kRecordSize) {
            loan.Return(0);
            return status.Set(ERROR_INVALID_DATA, ARCH_KindTape);
        }
        SEQM_Velmo10Record probe;
        std::memcpy(probe.Bytes(), buffer, kRecordSize);
        const uint32_t type = probe.Type();
        // Blocks of file data pass through here as well, so version and length have to match along
        // with the type before a block is taken for a record. The magic is tested later, in
        // CheckCatalog.
        if (probe.Version() == kVersion && probe.Get32(Record::Length) == kRecordSize &&
            (type == Catalog || type == ArchiveTrailer)) {
            // Nothing is consumed, so CheckCatalog reads this same record again from its start. If
            // it is the trailer, CheckCatalog fails on the type.
            loan.Return(0);
            break;
        }
        if (type != MacFile && type != File)
            iSEQM_DEBUG(iSEQM_TEXT(L"Found unexpected file type (" << type << L") looking for catalog, continuing"));
        // Moves on by at most one block even when more was lent, as the catalogue record may start
        // at any block boundary. The search has no other limit: it ends with a find or an error.
        result = loan.Return(std::min<DWORD>(count, blockSize()));
        if (result != ERROR_SUCCESS) return status.Set(result, ARCH_KindTape);
    }
    CheckCatalog(status, listener);
    if (status.IsError()) {
        Log('E', __LINE__, L"Failed to read catalog." + Status(status.GetCode(), status.GetKind()));
        return;
    }
    // CheckCatalog has skipped the catalogue's pad, so the trailer record has to start right here.
    SEQM_Velmo10Record record;
    DWORD result = ReadRecord(record);
    if (result == ERROR_SUCCESS) result = m_stream->SkipPadToResult(blockSize());
    if (result != ERROR_SUCCESS) return status.Set(result, ARCH_KindTape);
    const uint32_t bad = ARCH_MSG_TAPE_FORMAT_INVALID;
    if (record.Magic() != kMagic)
        return Fail(status, 'W', __LINE__, iSEQM_TEXT(L"Archive trailer has wrong magic number: " << record.Magic()),
                    bad, ARCH_KindLogic);
    if (record.Version() != kVersion)
        return Fail(status, 'W', __LINE__,
                    iSEQM_TEXT(L"Archive trailer has wrong version number: " << record.Version()), bad, ARCH_KindLogic);
    if (record.Type() != ArchiveTrailer)
        return Fail(status, 'W', __LINE__, iSEQM_TEXT(L"Archive trailer has wrong file type: " << record.Type()), bad,
                    ARCH_KindLogic);
    if (!record.NarrowStartsWith(Record::HeaderStr, "End of Archive"))
        return Fail(status, 'W', __LINE__, L"Archive trailer has wrong FileHeaderStr", bad, ARCH_KindLogic);
    iSEQM_DEBUG(L"Archive trailer is correct");
    status.Clear();
}

void SEQM_Velmo10TapeFormat::CheckCatalog(ARCH_ErrorCode& status, SEQM_TapeCatalogNotify& listener)
{
    SEQM_Velmo10Record record;
    DWORD result = ReadRecord(record);
    if (result != ERROR_SUCCESS) return status.Set(result, ARCH_KindTape);
    const uint32_t bad = ARCH_MSG_TAPE_FORMAT_INVALID;
    if (record.Magic() != kMagic)
        return Fail(status, 'W', __LINE__, iSEQM_TEXT(L"Archive catalog has wrong magic number: " << record.Magic()),
                    bad, ARCH_KindLogic);
    if (record.Version() != kVersion)
        return Fail(status, 'W', __LINE__,
                    iSEQM_TEXT(L"Archive catalog has wrong version number: " << record.Version()), bad, ARCH_KindLogic);
    if (record.Type() != Catalog)
        return Fail(status, 'W', __LINE__, iSEQM_TEXT(L"Archive catalog has wrong file type: " << record.Type()), bad,
                    ARCH_KindLogic);
    const uint64_t total = record.DataBytes() + record.Get32(Record::HeaderBytes);
    // The same placement test as in WriteFileRecord decides whether the catalogue's data starts in
    // this block or the next.
    if (total > m_stream->BytesToMultiple(blockSize())) result = m_stream->SkipPadToResult(blockSize());
    if (result != ERROR_SUCCESS) return status.Set(result, ARCH_KindTape);
    BYTE header[20];
    // The size test also protects the subtraction below, which would wrap for a total under 20.
    if (total < sizeof header || m_stream->Read(header, sizeof header) != ERROR_SUCCESS)
        return status.Set(ARCH_MSG_BAD_TAPE_CATALOG, ARCH_KindLogic);
    const FLSY_StreamHeader stream = FLSY_StreamHeader::From(header);
    // One stream has to fill the whole item: with a total of 1020 its size must be 1000.
    if (stream.id != 1 || stream.size != total - sizeof header)
        return status.Set(ARCH_MSG_BAD_TAPE_CATALOG, ARCH_KindLogic);
    // Called for each well-formed entry line; a false answer from the listener adds one to the
    // reader's errors.
    SEQM_Velmo10CatalogReader reader([&listener](const std::wstring& path, uint64_t itemAddress) {
        SEQM_TapeCatalogEntry entry;
        entry.path = path;
        // A plain tape location whose block is the item address: it agrees
        // with a file's item location of that address.
        auto* location = new SEQM_TapeLocation;
        location->SetBlock(int64_t(itemAddress));
        entry.location = AMDM_MediumLocation::Ptr(location);
        return listener.CheckCatalogEntry(entry, false);
    });
    uint64_t left = stream.size;
    while (left > 0) {
        SEQM_StreamBuffer::Loan loan;
        BYTE* buffer = nullptr;
        DWORD count = 0;
        result = m_stream->LoanReadBuffer(&buffer, &count, loan);
        if (result != ERROR_SUCCESS) return status.Set(result, ARCH_KindTape);
        DWORD take = DWORD(std::min<uint64_t>(left, count));
        // Buffers end at arbitrary places, even within a character; the reader keeps the open
        // remainder until the next piece.
        reader.Feed(buffer, take);
        loan.Return(take);
        left -= take;
    }
    // Has to come before Errors is read, since a catalogue cut off in mid-line is only counted
    // here.
    reader.Finish();
    result = m_stream->SkipPadToResult(blockSize());
    if (result != ERROR_SUCCESS) return status.Set(result, ARCH_KindTape);
    // Bad entries are reported as one total after the whole text was read, so the listener sees
    // the good entries behind a bad one too.
    if (reader.Errors() > 0)
        return Fail(status, 'E', __LINE__,
                    iSEQM_TEXT(L"Verify found " << reader.Errors() << L" errors in tape catalog."),
                    ARCH_MSG_BAD_TAPE_CATALOG, ARCH_KindLogic);
    status.Clear();
}

// ---- locations ------------------------------------------------------------

AMDM_MediumLocation* SEQM_Velmo10TapeFormat::newLocation(bool)
{
    // Starts with kBlockSize; the block size in use is filled in later by SetAll. No pointer is
    // kept here, so the object belongs to the caller.
    return new SEQM_TapeLocationWithSize(kBlockSize, ARCH_TapeItem);
}

uint64_t SEQM_Velmo10TapeFormat::blockOf(const AMDM_MediumLocation& saveSetLocation, uint64_t& block)
{
    const auto* tape = dynamic_cast<const SEQM_TapeLocation*>(&saveSetLocation);
    // The block comes back both through the argument and as the result. A location that is no tape
    // location gives 0.
    block = tape ? uint64_t(tape->GetBlock()) : 0;
    return block;
}

void SEQM_Velmo10TapeFormat::fillSaveSetLocation(uint64_t startBlock, AMDM_MediumLocation& saveSetLocation)
{
    // More than a getter for the caller: the start block is remembered, and writeFile and
    // writeSaveSetTrailer measure from it.
    m_startBlock = startBlock;
    if (auto* location = dynamic_cast<SEQM_TapeLocationWithSize*>(&saveSetLocation))
        location->SetAll(int64_t(startBlock), 0, m_setBlocks, blockSize());
    else if (auto* tape = dynamic_cast<SEQM_TapeLocation*>(&saveSetLocation))
        tape->SetBlock(int64_t(startBlock));
}
