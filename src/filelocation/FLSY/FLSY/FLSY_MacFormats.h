#pragma once
// The three ways file servers keep a Macintosh file's resource fork, Finder
// information and comment, byte for byte, and the conversions between them.
// Inside the system they always travel as the named streams
// ":AFP_AfpInfo:$DATA" (AfpInfo, little-endian), ":AFP_Resource:$DATA" (the
// resource fork) and ":Comments:$DATA" (UTF-16LE, no terminator). An
// AppleDouble companion ("._" and the file's name) holds them as entries
// (big-endian); a Helios resource file (".rsrc" beside the file) begins with
// a HeliosInfo record (big-endian) and holds the resource fork from byte 512.
#include <cstdint>
#include <string>

#include "win32/Win32Time.h"
#include "win32/Win32Types.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "AfpInfo is read in the host's byte order");

// Reverses the byte order of a 2- or 4-byte value (source and destination
// may be the same).
void FLSY_ReverseBytes(const void* source, int count, void* destination);

#pragma pack(push, 1)
// The ":AFP_AfpInfo:$DATA" stream: 60 bytes, little-endian.
struct AfpInfo {
    static constexpr uint32_t kSignature = 0x00504641;  // "AFP" and a zero byte
    static constexpr uint32_t kVersion = 0x00010000;
    static constexpr uint32_t kNeverBackedUp = 0x80000000;

    uint32_t signature;
    uint32_t version;
    uint32_t reserved;
    uint32_t backupTime;
    uint8_t finderInfo[32];  // Macintosh byte order; Finder flags at 8-9 (bytes 24-25 of the record)
    uint8_t prodosInfo[6];
    uint8_t reserved2[6];

    // All zero, then signature and version.
    void Init();
};

// The start of an AppleDouble file: 26 bytes, big-endian.
struct AppleDoubleHeader {
    static constexpr uint32_t kMagic = 0x00051607;
    static constexpr uint32_t kVersion = 0x00020000;

    uint8_t magic[4];
    uint8_t version[4];
    uint8_t filler[16];
    uint8_t numEntries[2];

    void Init();
    uint16_t GetNumEntries() const;
    void SetNumEntries(uint16_t count);
    uint32_t GetMagic() const;
    uint32_t GetVersion() const;
};

// One entry after the header: 12 bytes, big-endian.
struct AppleDoubleEntry {
    uint8_t id[4];
    uint8_t offset[4];
    uint8_t length[4];

    uint32_t GetId() const;
    void SetId(uint32_t value);
    uint32_t GetOffset() const;
    void SetOffset(uint32_t value);
    uint32_t GetLength() const;
    void SetLength(uint32_t value);
};

// The information record at the start of a Helios resource file: 316
// bytes, big-endian. A file with neither comment nor resource fork holds
// only its first 64 bytes.
struct HeliosInfo {
    static constexpr uint32_t kMagic = 0x03681093;
    static constexpr uint32_t kSecondMagic = 0x12345678;
    static constexpr uint16_t kVersion = 0x0102;
    static constexpr size_t kShortSize = 64;
    static constexpr size_t kCommentBytes = 199;
    // The resource fork follows from here.
    static constexpr size_t kResourceForkOffset = 512;

    uint8_t magic[4];
    uint8_t secondMagic[4];
    uint8_t version[2];
    uint8_t invisible[2];
    uint8_t reserved[2];
    uint8_t reserved2[6];
    uint8_t serverField[4];
    uint8_t creationTime[4];
    uint8_t backupTime[4];
    uint8_t finderInfo[32];
    uint8_t reserved3[52];
    uint8_t commentLength;
    uint8_t comment[kCommentBytes];
};
#pragma pack(pop)

static_assert(sizeof(AfpInfo) == 60, "AfpInfo layout");
static_assert(sizeof(AppleDoubleHeader) == 26, "AppleDouble header layout");
static_assert(sizeof(AppleDoubleEntry) == 12, "AppleDouble entry layout");
static_assert(sizeof(HeliosInfo) == 316, "Helios record layout");

// The AppleDouble entry ids of the three streams.
enum FLSY_AppleDoubleEntryId : uint32_t { FLSY_EntryResourceFork = 2, FLSY_EntryComment = 4, FLSY_EntryFinderInfo = 9 };

// 2 ":AFP_Resource:$DATA", 4 ":Comments:$DATA", 9 ":AFP_AfpInfo:$DATA",
// any other id "".
std::wstring FLSY_GetAfpStreamName(uint32_t entryId);
// The reverse, comparing exactly; 0 for any other name.
uint32_t FLSY_GetAppleDoubleEntryId(const std::wstring& streamName);
bool FLSY_IsAfpStreamName(const std::wstring& streamName);
// Entry 9 gets the length 32; the entries then lie one after another, the
// first right after the header and the n entries, in the list's order.
void FLSY_LayOutAppleDoubleEntries(AppleDoubleEntry* entries, size_t count);
// The path's folder, then ".rsrc", then the path's file name.
std::wstring FLSY_GetHeliosResourcePath(const std::wstring& path);

// Mac OS Roman (Apple's table with 0xBD the ohm sign U+2126 and 0xF0 "_")
// to UTF-16, one unit per byte; count below 0: up to the first zero byte.
// Answers the units made.
int FLSY_MacRomanToUnicode(std::u16string& holder, const uint8_t* bytes, int count);
// UTF-16 to Mac OS Roman, one byte per unit: below 0x80 as it is, else the
// first byte whose table entry is the unit, else "_". count below 0: up to
// the first zero unit. Answers the bytes made.
int FLSY_UnicodeToMacRoman(std::string& holder, const char16_t* text, int count);

// The AfpInfo and comment a Helios record stands for; bytesRead tells how
// much of the record the file held (the comment is read only past 64, and
// never past 199 bytes or what was read). Answers sizeof(AfpInfo).
int FLSY_HeliosInfoToAfpInfo(const HeliosInfo& record, size_t bytesRead, AfpInfo& afpInfo, std::u16string& comment,
                             int& commentLength);
// The Helios record for an AfpInfo, a comment (cut to 199 Mac Roman
// bytes), the resource fork's size and the creation time. Answers the
// record's size: 64 without comment and resource fork, else 316.
size_t FLSY_AfpInfoToHeliosInfo(const AfpInfo& afpInfo, const char16_t* comment, int commentLength,
                                uint64_t resourceForkSize, const FILETIME& creation, HeliosInfo& record);
