/*
 * Converts Macintosh file metadata between AFP named streams, AppleDouble entries and Helios
 * records. Numbers in the AppleDouble and Helios structures are big-endian byte arrays, read and
 * written through GetBig and PutBig whatever the machine's byte order, while the AfpInfo fields
 * are set as native numbers. Helios comments are Mac Roman and pass through one shared table to
 * and from UTF-16. For an AppleDouble header, the ids and lengths of the entries have to be set
 * before FLSY_LayOutAppleDoubleEntries works out the offsets.
 */
#include "FLSY/FLSY_MacFormats.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <unordered_map>

#include "LFIL/LFIL_CheckedFile.h"
#include "LFIL/LFIL_PathName.h"
#include "PFIL/PFIL_Mac2NT.h"
#include "win32/Win32Time.h"

namespace {

const wchar_t kResourceForkName[] = L":AFP_Resource:$DATA";
const wchar_t kCommentName[] = L":Comments:$DATA";
const wchar_t kAfpInfoName[] = L":AFP_AfpInfo:$DATA";

uint32_t GetBig(const uint8_t* bytes, int count)
{
    // The first byte ends up highest, so the bytes 12 34 give 0x1234. A count above 4 would shift
    // the leading bytes out of the result.
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

void PutBig(uint8_t* bytes, int count, uint32_t value)
{
    // Filled from the last byte back, lowest bits first. Bits that do not fit are dropped: 0x12345
    // in two bytes is stored as 23 45.
    for (int i = count - 1; i >= 0; --i) {
        bytes[i] = static_cast<uint8_t>(value & 0xFF);
        value >>= 8;
    }
}

// Mac OS Roman 0x80-0xFF: Apple's table (the euro sign at 0xDB) with the
// ohm sign at 0xBD and "_" for the Apple logo at 0xF0.
struct RomanTables {
    std::array<char16_t, 128> high;
    std::unordered_map<char16_t, uint8_t> reverse;

    RomanTables()
    {
        const std::array<wchar_t, 128>& published = PFIL_MacRomanHigh();
        for (size_t i = 0; i < high.size(); ++i) {
            high[i] = static_cast<char16_t>(published[i]);
        }
        high[0xDB - 0x80] = 0x20AC;
        high[0xF0 - 0x80] = u'_';
        for (size_t i = 0; i < high.size(); ++i) {
            // emplace keeps the first byte for a character that occurs twice. "_" gets an entry
            // for 0xF0 here, but FLSY_UnicodeToMacRoman handles ASCII before it looks here, so an
            // underscore stays 0x5F.
            reverse.emplace(high[i], static_cast<uint8_t>(0x80 + i));
        }
    }
};

const RomanTables& Roman()
{
    // Built at the first call; the language initializes a local static once even when several
    // threads arrive together, and the tables are const from then on.
    static const RomanTables tables;
    return tables;
}

// Seconds since 1970-01-01 UTC of a FILETIME, modulo 2^32.
uint32_t UnixSecondsOf(const FILETIME& time)
{
    uint64_t ticks = PlatformFileTimeValue(time);
    constexpr uint64_t kTicksTo1970 = 116444736000000000ull;
    // A FILETIME counts 100-nanosecond ticks, 10000000 to a second, so 116444736010000000 gives 1.
    // The subtraction is signed for times before 1970: one second before gives -1, returned as
    // 0xFFFFFFFF.
    int64_t seconds = (static_cast<int64_t>(ticks) - static_cast<int64_t>(kTicksTo1970)) / 10000000;
    return static_cast<uint32_t>(seconds);
}

}  // namespace

void FLSY_ReverseBytes(const void* source, int count, void* destination)
{
    // The copy lets source and destination be the same memory. Its size limits count to 4.
    uint8_t bytes[4];
    std::memcpy(bytes, source, count);
    for (int i = 0; i < count; ++i) {
        static_cast<uint8_t*>(destination)[i] = bytes[count - 1 - i];
    }
}

void AfpInfo::Init()
{
    std::memset(this, 0, sizeof(*this));
    signature = kSignature;
    version = kVersion;
}

void AppleDoubleHeader::Init()
{
    // This zeroes the entry count too, so SetNumEntries has to come after Init.
    std::memset(this, 0, sizeof(*this));
    PutBig(magic, 4, kMagic);
    PutBig(version, 4, kVersion);
}

uint16_t AppleDoubleHeader::GetNumEntries() const { return static_cast<uint16_t>(GetBig(numEntries, 2)); }
void AppleDoubleHeader::SetNumEntries(uint16_t count) { PutBig(numEntries, 2, count); }
uint32_t AppleDoubleHeader::GetMagic() const { return GetBig(magic, 4); }
uint32_t AppleDoubleHeader::GetVersion() const { return GetBig(version, 4); }

uint32_t AppleDoubleEntry::GetId() const { return GetBig(id, 4); }
void AppleDoubleEntry::SetId(uint32_t value) { PutBig(id, 4, value); }
uint32_t AppleDoubleEntry::GetOffset() const { return GetBig(offset, 4); }
void AppleDoubleEntry::SetOffset(uint32_t value) { PutBig(offset, 4, value); }
uint32_t AppleDoubleEntry::GetLength() const { return GetBig(length, 4); }
void AppleDoubleEntry::SetLength(uint32_t value) { PutBig(length, 4, value); }

std::wstring FLSY_GetAfpStreamName(uint32_t entryId)
{
    switch (entryId) {
    case FLSY_EntryResourceFork:
        return kResourceForkName;
    case FLSY_EntryComment:
        return kCommentName;
    case FLSY_EntryFinderInfo:
        return kAfpInfoName;
    default:
        // The empty name stands for an entry that has no AFP stream.
        return std::wstring();
    }
}

uint32_t FLSY_GetAppleDoubleEntryId(const std::wstring& streamName)
{
    // The comparison is exact, letter case included. All three ids have a name that is not empty,
    // so an empty stream name gives 0, the value for "no such entry".
    for (uint32_t id : {FLSY_EntryFinderInfo, FLSY_EntryResourceFork, FLSY_EntryComment}) {
        if (streamName == FLSY_GetAfpStreamName(id)) {
            return id;
        }
    }
    return 0;
}

bool FLSY_IsAfpStreamName(const std::wstring& streamName) { return FLSY_GetAppleDoubleEntryId(streamName) != 0; }

void FLSY_LayOutAppleDoubleEntries(AppleDoubleEntry* entries, size_t count)
{
    // The data follows the header and the whole entry table, in table order and without gaps. With
    // the format's 26-byte header and 12-byte entries, two entries put the first data at 50; if
    // that is the 32-byte Finder info, the second starts at 82.
    uint32_t offset = static_cast<uint32_t>(sizeof(AppleDoubleHeader) + sizeof(AppleDoubleEntry) * count);
    for (size_t i = 0; i < count; ++i) {
        if (entries[i].GetId() == FLSY_EntryFinderInfo) {
            entries[i].SetLength(sizeof(AfpInfo::finderInfo));
        }
        entries[i].SetOffset(offset);
        offset += entries[i].GetLength();
    }
}

std::wstring FLSY_GetHeliosResourcePath(const std::wstring& path)
{
    // The resource folder goes between the directory and the last component, and the file keeps
    // its name inside it.
    LFIL_PathName::Pair parts = LFIL_PathName(path).SplitDirectory();
    return LFIL_PathName::Combine(LFIL_PathName::Combine(parts.first, LFIL_HeliosResourceFolder), parts.second);
}

int FLSY_MacRomanToUnicode(std::u16string& holder, const uint8_t* bytes, int count)
{
    // A negative count means text that ends in a zero byte; otherwise zero bytes are converted
    // like any others.
    if (count < 0) {
        count = static_cast<int>(std::strlen(reinterpret_cast<const char*>(bytes)));
    }
    const RomanTables& roman = Roman();
    holder.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        holder[i] = bytes[i] < 0x80 ? static_cast<char16_t>(bytes[i]) : roman.high[bytes[i] - 0x80];
    }
    return count;
}

int FLSY_UnicodeToMacRoman(std::string& holder, const char16_t* text, int count)
{
    if (count < 0) {
        count = static_cast<int>(std::char_traits<char16_t>::length(text));
    }
    const RomanTables& roman = Roman();
    holder.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        char16_t unit = text[i];
        if (unit < 0x80) {
            holder[i] = static_cast<char>(unit);
            continue;
        }
        auto found = roman.reverse.find(unit);
        // Each UTF-16 unit gives exactly one byte, so the lengths match; a surrogate pair becomes
        // two underscores.
        holder[i] = found != roman.reverse.end() ? static_cast<char>(found->second) : '_';
    }
    return count;
}

int FLSY_HeliosInfoToAfpInfo(const HeliosInfo& record, size_t bytesRead, AfpInfo& afpInfo, std::u16string& comment,
                             int& commentLength)
{
    afpInfo.Init();
    // Zero in a Helios record means no backup, which AfpInfo marks with kNeverBackedUp;
    // FLSY_AfpInfoToHeliosInfo leaves the field zero for that mark.
    uint32_t backupTime = GetBig(record.backupTime, 4);
    afpInfo.backupTime = backupTime == 0 ? AfpInfo::kNeverBackedUp : backupTime;
    std::memcpy(afpInfo.finderInfo, record.finderInfo, sizeof afpInfo.finderInfo);
    commentLength = 0;
    comment.clear();
    constexpr size_t kCommentStart = offsetof(HeliosInfo, comment);
    if (bytesRead > HeliosInfo::kShortSize && record.commentLength != 0 && bytesRead > kCommentStart) {
        // The comment is limited by its recorded length, the size of the field and the bytes
        // really read, since a record may end early: a recorded length of 50 with 30 comment bytes
        // read gives 30.
        size_t length = std::min<size_t>({record.commentLength, HeliosInfo::kCommentBytes, bytesRead - kCommentStart});
        commentLength = FLSY_MacRomanToUnicode(comment, record.comment, static_cast<int>(length));
    }
    return sizeof(AfpInfo);
}

size_t FLSY_AfpInfoToHeliosInfo(const AfpInfo& afpInfo, const char16_t* comment, int commentLength,
                                uint64_t resourceForkSize, const FILETIME& creation, HeliosInfo& record)
{
    std::memset(&record, 0, sizeof record);
    PutBig(record.magic, 4, HeliosInfo::kMagic);
    PutBig(record.secondMagic, 4, HeliosInfo::kSecondMagic);
    PutBig(record.version, 2, HeliosInfo::kVersion);
    // Finder flags bit 0x4000: the high byte is record byte 24.
    PutBig(record.invisible, 2, (afpInfo.finderInfo[8] & 0x40) != 0 ? 1 : 0);
    PutBig(record.creationTime, 4, UnixSecondsOf(creation));
    if (afpInfo.backupTime != AfpInfo::kNeverBackedUp) {
        PutBig(record.backupTime, 4, afpInfo.backupTime);
    }
    std::memcpy(record.finderInfo, afpInfo.finderInfo, sizeof record.finderInfo);
    bool hasComment = comment != nullptr && commentLength > 0;
    // The short form has no room for a comment. The fork's size is not stored; it only decides
    // that a file with a resource fork gets the full record.
    if (!hasComment && resourceForkSize == 0) {
        return HeliosInfo::kShortSize;
    }
    if (hasComment) {
        std::string roman;
        // Cutting the UTF-16 text also bounds the bytes, as each unit becomes one, so the copy
        // below stays within the comment field.
        int length = std::min<int>(commentLength, static_cast<int>(HeliosInfo::kCommentBytes));
        FLSY_UnicodeToMacRoman(roman, comment, length);
        record.commentLength = static_cast<uint8_t>(roman.size());
        std::memcpy(record.comment, roman.data(), roman.size());
    }
    return sizeof(HeliosInfo);
}
