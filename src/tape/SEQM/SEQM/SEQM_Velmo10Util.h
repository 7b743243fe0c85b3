#pragma once
// Records of the Velmo 1.0 tape format and the helpers that build and read
// them: the 1120-byte medium header, the 2948-byte record that every other
// structure uses, their fields (little-endian numbers, UTF-16LE wide texts
// of 260 units, narrow texts of 260 bytes) and the conversion of the older
// header versions 3 and 4 into the current layout.
//
// Narrow fields hold UTF-8 cut on a character boundary to at most 259
// bytes, then a NUL and zeros to the end of the field. Narrow text read
// from older media that is not valid UTF-8 is taken as Windows-1252.
#include <cstddef>
#include <cstdint>
#include <string>

#include "win32/Win32Time.h"
#include "win32/Win32Types.h"

namespace SEQM_Velmo10 {
constexpr uint32_t kMagic = 0x5645534B;
constexpr uint32_t kVersion = 5;
constexpr uint32_t kArchitectureIntel = 0x49494949;
constexpr DWORD kMediumHeaderSize = 1120;
constexpr DWORD kRecordSize = 2948;
constexpr DWORD kBlockSize = 16384;
constexpr size_t kTextUnits = 260;
constexpr size_t kNarrowBytes = 260;
constexpr DWORD kUserDataBytes = 346;
// The bytes an older (version 3 or 4) medium header needs: up to the end of
// its medium name.
constexpr DWORD kOldMediumHeaderSize = 604;

enum FileType : uint32_t {
    SaveSetHeader = 0,
    ArchiveTrailer = 1,
    MediumTrailer = 2,
    MacFile = 123,
    Catalog = 125,
    File = 127
};

// Medium header offsets.
namespace Medium {
constexpr size_t Magic = 0, Version = 4, Three = 8, Architecture = 12, Length = 16, Id = 20, Created = 540, One = 548,
                 Kind = 552, BlockSize = 576, One2 = 580, Five12 = 584, Max255 = 588, Wide520 = 592, Two = 596,
                 Name = 600;
}
// Record offsets.
namespace Record {
constexpr size_t HeaderStr = 0, Magic = 260, Version = 264, Three = 268, Length = 272, Type = 276, Name = 280,
                 Job = 800, SizeHigh = 1320, SizeLow = 1324, HeaderBytes = 1328, Created = 1332, Accessed = 1340,
                 Modified = 1348, Attributes = 1356, Sequence = 1360, Five12 = 1364, Max255 = 1368, OldText = 1372,
                 Path = 1892, UserDataLength = 2420, UserDataThree = 2424, UserData = 2428;
}
// User data, in UTF-16 units from its start. Each field fills its whole
// width when its text is that long: no field holds a terminator.
namespace UserData {
struct Field {
    size_t unit;   // first UTF-16 unit
    size_t units;  // width
};
constexpr Field JacketId{0, 20}, LogicalId{20, 36}, JacketType{56, 10}, NextMediumId{73, 36}, NextMediumName{109, 64};
constexpr size_t End = 173;
}
}  // namespace SEQM_Velmo10

// Field access on a fixed byte image.
class SEQM_Velmo10Image {
public:
    uint32_t Get32(size_t offset) const;
    void Set32(size_t offset, uint32_t value);
    uint64_t Get64(size_t offset) const;
    void Set64(size_t offset, uint64_t value);
    FILETIME GetTime(size_t offset) const;
    void SetTime(size_t offset, const FILETIME& time);
    // A wide field of units UTF-16 units: the text up to its NUL.
    std::wstring GetWide(size_t offset, size_t units = SEQM_Velmo10::kTextUnits) const;
    // Cut to units - 1 units (never inside a surrogate pair), then zeros.
    void SetWide(size_t offset, const std::wstring& text, size_t units = SEQM_Velmo10::kTextUnits);
    // A field without a terminator: cut to units units (never inside a
    // surrogate pair), then zeros.
    void SetWideFilling(size_t offset, const std::wstring& text, size_t units);
    // A narrow field: the UTF-8 text up to its NUL (Windows-1252 when it is
    // not valid UTF-8).
    std::wstring GetNarrow(size_t offset, size_t bytes = SEQM_Velmo10::kNarrowBytes) const;
    void SetNarrow(size_t offset, const std::wstring& text);
    // The narrow field starts with text (compared over the text's length).
    bool NarrowStartsWith(size_t offset, const char* text) const;

    BYTE* Bytes() { return m_bytes; }
    const BYTE* Bytes() const { return m_bytes; }
    size_t Size() const { return m_size; }
    void Clear();

protected:
    SEQM_Velmo10Image(BYTE* bytes, size_t size) : m_bytes(bytes), m_size(size) {}
    SEQM_Velmo10Image(const SEQM_Velmo10Image&) = delete;
    SEQM_Velmo10Image& operator=(const SEQM_Velmo10Image&) = delete;

private:
    // At most limit units of the text, then zeros to units.
    void PutWide(size_t offset, const std::wstring& text, size_t units, size_t limit);

    BYTE* m_bytes;
    size_t m_size;
};

class SEQM_Velmo10MediumHeader : public SEQM_Velmo10Image {
public:
    SEQM_Velmo10MediumHeader();
    // A version-5 header: id as ASCII85 text, the name, creation time,
    // tape kind 1 and the block size.
    void Build(const std::wstring& idText, const std::wstring& name, const FILETIME& created);
    // The magic (0 unless the architecture is IIII) and the version of a
    // header image of size bytes; 0 when the bytes are too few.
    static uint32_t MagicOf(const BYTE* bytes, size_t size);
    static uint32_t VersionOf(const BYTE* bytes, size_t size);
    // Loads size bytes of a header of version 3, 4 or 5 into the version-5
    // layout. False (nothing loaded) for another version, a wrong magic or
    // fewer bytes than that version's header.
    bool Load(const BYTE* bytes, size_t size);

private:
    BYTE m_image[SEQM_Velmo10::kMediumHeaderSize];
};

class SEQM_Velmo10Record : public SEQM_Velmo10Image {
public:
    SEQM_Velmo10Record();
    // Zeros, FileHeaderStr, magic, version 5, 3, length and type.
    void Start(uint32_t type, const std::wstring& headerStr);
    void SetTimes(const FILETIME& created, const FILETIME& accessed, const FILETIME& modified);
    void SetAllTimes(const FILETIME& time) { SetTimes(time, time, time); }
    uint64_t DataBytes() const;
    void SetDataBytes(uint64_t bytes);
    uint32_t Magic() const { return Get32(SEQM_Velmo10::Record::Magic); }
    uint32_t Version() const { return Get32(SEQM_Velmo10::Record::Version); }
    uint32_t Type() const { return Get32(SEQM_Velmo10::Record::Type); }
    // A field of the save-set header's user data, at its exact width.
    std::wstring GetUserData(SEQM_Velmo10::UserData::Field field) const;
    void SetUserData(SEQM_Velmo10::UserData::Field field, const std::wstring& text);
    // Converts a record image of version 3 or 4 (read as kRecordSize bytes)
    // into the version-5 layout in place; version 5 stays. False for any
    // other version.
    bool ConvertOlder();

private:
    BYTE m_image[SEQM_Velmo10::kRecordSize];
};

// Helpers shared with the other sequential-media writers.
bool SEQM_IsLittleEndian();
// The local clock as a FILETIME.
FILETIME SEQM_LocalTimeNow();
// Count rounded up to a multiple of block (block non-zero).
uint64_t SEQM_RoundUp(uint64_t count, uint64_t block);
// Narrow text: valid UTF-8 as it stands, else Windows-1252.
std::wstring SEQM_DecodeNarrow(const char* bytes, size_t length);
// UTF-8 of text cut on a character boundary to at most maxBytes bytes.
std::string SEQM_EncodeNarrow(const std::wstring& text, size_t maxBytes);
// The file's times and attributes: times from the open handle, all three
// from the directory entry when any of them reads as zero; attributes
// always from the handle. Answers 0 or the Win32 error (logged).
DWORD SEQM_GetFileInfo(HANDLE file, const wchar_t* fileName, FILETIME* creationTime, FILETIME* lastAccessTime,
                       FILETIME* modifiedTime, DWORD* attributes);
