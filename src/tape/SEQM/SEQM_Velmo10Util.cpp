/*
 * Reads and writes fixed-size binary header blocks whose integers are little-endian and whose text
 * is UTF-16 or single-byte. SEQM_Velmo10Image supplies the field accessors over a byte buffer; the
 * medium header and the record each hand it their own m_image array, so a setter changes the very
 * bytes that make up the block. Medium::Load and the record's ConvertOlder take blocks of older
 * versions and move their fields to the current offsets, decoding narrow text on the way. The free
 * functions at the end convert text, round sizes and fetch the file times and attributes.
 */
#include "SEQM/SEQM_Velmo10Util.h"

#include <cstring>

#include "private/iSEQM_Log.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Find.h"
#include "win32/Win32Process.h"
#include "win32/Win32Time.h"

namespace {
const wchar_t kFile[] = L"SEQM_Velmo10Util";
using namespace SEQM_Velmo10;

// Windows-1252 characters 0x80 to 0x9F; the five it leaves undefined keep
// their own value.
const char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The length of the UTF-8 sequence that starts at bytes[i], 0 when invalid.
size_t Utf8SequenceLength(const unsigned char* bytes, size_t i, size_t length)
{
    unsigned char lead = bytes[i];
    if (lead < 0x80) return 1;
    size_t count = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    // A sequence cut off by the end of the buffer counts as invalid. This test must come before
    // the reads below, which rely on all count bytes being there.
    if (count == 0 || i + count > length) return 0;
    for (size_t k = 1; k < count; ++k)
        if ((bytes[i + k] & 0xC0) != 0x80) return 0;
    // A continuation byte below 0xA0 after 0xE0, or below 0x90 after 0xF0, would spell a character
    // that fits a shorter sequence, so such overlong forms are refused.
    if (count == 3 && lead == 0xE0 && bytes[i + 1] < 0xA0) return 0;
    // 0xED followed by 0xA0 or more would encode a surrogate, U+D800 to U+DFFF, which UTF-8 does
    // not allow.
    if (count == 3 && lead == 0xED && bytes[i + 1] >= 0xA0) return 0;
    if (count == 4 && lead == 0xF0 && bytes[i + 1] < 0x90) return 0;
    // 0xF4 followed by 0x90 or more would lie beyond U+10FFFF, the last Unicode code point.
    if (count == 4 && lead == 0xF4 && bytes[i + 1] >= 0x90) return 0;
    return count;
}

bool IsUtf8(const char* text, size_t length)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < length;) {
        size_t count = Utf8SequenceLength(bytes, i, length);
        if (count == 0) return false;
        i += count;
    }
    return true;
}

// Text that fills its field has no terminator, so the search stops at limit and returns limit
// itself when no zero byte turns up.
size_t BoundedLength(const BYTE* bytes, size_t limit)
{
    const void* nul = std::memchr(bytes, 0, limit);
    return nul ? static_cast<size_t>(static_cast<const BYTE*>(nul) - bytes) : limit;
}

// Assembling the value from single bytes works at unaligned addresses and on any host byte order:
// 78 56 34 12 gives 0x12345678. Each byte is widened first so that the shift by 24 happens in
// unsigned arithmetic.
uint32_t Le32(const BYTE* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool IsZero(const FILETIME& time) { return time.dwLowDateTime == 0 && time.dwHighDateTime == 0; }
}  // namespace

// ---- field access -------------------------------------------------------

uint32_t SEQM_Velmo10Image::Get32(size_t offset) const { return Le32(m_bytes + offset); }

// The caller must choose an offset with four bytes left in the image. Shifting puts the low byte
// first, the order in which Le32 reads it back.
void SEQM_Velmo10Image::Set32(size_t offset, uint32_t value)
{
    BYTE* p = m_bytes + offset;
    for (int i = 0; i < 4; ++i)
        p[i] = BYTE(value >> (8 * i));
}

uint64_t SEQM_Velmo10Image::Get64(size_t offset) const
{
    return uint64_t(Get32(offset)) | uint64_t(Get32(offset + 4)) << 32;
}

// The low half goes first, matching Get64. SetTime uses the same order, so a time can also be read
// as one 64-bit number.
void SEQM_Velmo10Image::Set64(size_t offset, uint64_t value)
{
    Set32(offset, uint32_t(value));
    Set32(offset + 4, uint32_t(value >> 32));
}

FILETIME SEQM_Velmo10Image::GetTime(size_t offset) const { return FILETIME{Get32(offset), Get32(offset + 4)}; }

void SEQM_Velmo10Image::SetTime(size_t offset, const FILETIME& time)
{
    Set32(offset, time.dwLowDateTime);
    Set32(offset + 4, time.dwHighDateTime);
}

// Reading ends at the first zero unit or after units units, so both terminated and completely
// filled fields work. Units are gathered as UTF-16 and converted afterwards because wchar_t is
// wider than 16 bits on some platforms.
std::wstring SEQM_Velmo10Image::GetWide(size_t offset, size_t units) const
{
    std::u16string text;
    for (size_t i = 0; i < units; ++i) {
        const BYTE* p = m_bytes + offset + 2 * i;
        char16_t unit = char16_t(p[0] | p[1] << 8);
        if (unit == 0) break;
        text.push_back(unit);
    }
    return PlatformUtf16ToWide(text);
}

// Keeps one unit back for the terminator, so units must be at least 1. Longer text is cut.
void SEQM_Velmo10Image::SetWide(size_t offset, const std::wstring& text, size_t units)
{
    PutWide(offset, text, units, units - 1);
}

// May use the whole field and then leaves no terminator; readers have to stop at the field length,
// as GetWide does.
void SEQM_Velmo10Image::SetWideFilling(size_t offset, const std::wstring& text, size_t units)
{
    PutWide(offset, text, units, units);
}

void SEQM_Velmo10Image::PutWide(size_t offset, const std::wstring& text, size_t units, size_t limit)
{
    std::u16string wide = PlatformWideToUtf16(text);
    size_t count = std::min(wide.size(), limit);
    // When the cut falls between the halves of a surrogate pair, the leading half is dropped too.
    // With limit 3 and text of two letters plus one emoji, wide has 4 units, count starts at 3,
    // wide[2] is the high surrogate, and only the two letters are stored.
    if (count > 0 && count < wide.size() && wide[count - 1] >= 0xD800 && wide[count - 1] < 0xDC00) --count;
    // Zeroing the whole field first removes leftovers of a longer earlier value and supplies the
    // terminator.
    std::memset(m_bytes + offset, 0, 2 * units);
    for (size_t i = 0; i < count; ++i) {
        m_bytes[offset + 2 * i] = BYTE(wide[i]);
        m_bytes[offset + 2 * i + 1] = BYTE(wide[i] >> 8);
    }
}

std::wstring SEQM_Velmo10Image::GetNarrow(size_t offset, size_t bytes) const
{
    const BYTE* field = m_bytes + offset;
    return SEQM_DecodeNarrow(reinterpret_cast<const char*>(field), BoundedLength(field, bytes));
}

void SEQM_Velmo10Image::SetNarrow(size_t offset, const std::wstring& text)
{
    // One byte is held back, so the zeroed field still ends in a terminator after the copy.
    std::string narrow = SEQM_EncodeNarrow(text, kNarrowBytes - 1);
    std::memset(m_bytes + offset, 0, kNarrowBytes);
    std::memcpy(m_bytes + offset, narrow.data(), narrow.size());
}

bool SEQM_Velmo10Image::NarrowStartsWith(size_t offset, const char* text) const
{
    // Compares raw bytes without decoding and never looks past the field. An empty text matches.
    size_t length = std::min(std::strlen(text), kNarrowBytes);
    return std::memcmp(m_bytes + offset, text, length) == 0;
}

void SEQM_Velmo10Image::Clear() { std::memset(m_bytes, 0, m_size); }

// ---- medium header ------------------------------------------------------

SEQM_Velmo10MediumHeader::SEQM_Velmo10MediumHeader() : SEQM_Velmo10Image(m_image, sizeof m_image) { Clear(); }

void SEQM_Velmo10MediumHeader::Build(const std::wstring& idText, const std::wstring& name, const FILETIME& created)
{
    // Clearing first makes every byte not set below zero, whatever the image held before.
    Clear();
    Set32(Medium::Magic, kMagic);
    Set32(Medium::Version, kVersion);
    Set32(Medium::Three, 3);
    Set32(Medium::Architecture, kArchitectureIntel);
    Set32(Medium::Length, kMediumHeaderSize);
    SetWide(Medium::Id, idText);
    SetTime(Medium::Created, created);
    Set32(Medium::One, 1);
    Set32(Medium::Kind, 1);
    Set32(Medium::BlockSize, kBlockSize);
    Set32(Medium::One2, 1);
    Set32(Medium::Five12, 512);
    Set32(Medium::Max255, 255);
    Set32(Medium::Wide520, 520);
    Set32(Medium::Two, 2);
    SetWide(Medium::Name, name);
}

uint32_t SEQM_Velmo10MediumHeader::MagicOf(const BYTE* bytes, size_t size)
{
    // A buffer too short to hold the fields yields 0, as does one with a different architecture
    // value, so callers need only compare the result with the magic they expect.
    if (bytes == nullptr || size < 16) return 0;
    return Le32(bytes + Medium::Architecture) == kArchitectureIntel ? Le32(bytes + Medium::Magic) : 0;
}

uint32_t SEQM_Velmo10MediumHeader::VersionOf(const BYTE* bytes, size_t size)
{
    if (bytes == nullptr || size < 8) return 0;
    return Le32(bytes + Medium::Version);
}

bool SEQM_Velmo10MediumHeader::Load(const BYTE* bytes, size_t size)
{
    uint32_t version = VersionOf(bytes, size);
    // All rejections happen before the first write to m_image, so a failed Load leaves the earlier
    // contents in place. A short buffer gives version 0 and fails here.
    if (MagicOf(bytes, size) != kMagic || version < 3 || version > kVersion) return false;
    if (version == kVersion) {
        if (size < kMediumHeaderSize) return false;
        std::memcpy(m_image, bytes, kMediumHeaderSize);
        return true;
    }
    if (size < kOldMediumHeaderSize) return false;
    // Older layouts hold narrow text, so later fields sit at other offsets. The image is rebuilt
    // field by field from the caller's buffer, with only the first 16 bytes taken over as they
    // are.
    Clear();
    std::memcpy(m_image, bytes, 16);
    Set32(Medium::Length, kMediumHeaderSize);
    auto narrow = [bytes](size_t at) {
        return SEQM_DecodeNarrow(reinterpret_cast<const char*>(bytes + at), BoundedLength(bytes + at, kNarrowBytes));
    };
    auto old32 = [bytes](size_t at) { return Le32(bytes + at); };
    SetWide(Medium::Id, narrow(20));
    Set32(Medium::Created, old32(280));
    Set32(Medium::Created + 4, old32(284));
    // Each pair is the old offset, then the new one: the value at 288 goes to 548. Old offsets 300
    // and 336 are not carried over.
    const size_t moves[][2] = {{288, 548}, {292, 552}, {296, 556}, {304, 560}, {308, 564}, {312, 568},
                               {316, 572}, {320, 576}, {324, 580}, {328, 584}, {332, 588}, {340, 596}};
    for (const auto& move : moves)
        Set32(move[1], old32(move[0]));
    Set32(Medium::Wide520, 520);
    SetWide(Medium::Name, narrow(344));
    return true;
}

// ---- records ------------------------------------------------------------

SEQM_Velmo10Record::SEQM_Velmo10Record() : SEQM_Velmo10Image(m_image, sizeof m_image) { Clear(); }

void SEQM_Velmo10Record::Start(uint32_t type, const std::wstring& headerStr)
{
    Clear();
    SetNarrow(Record::HeaderStr, headerStr);
    Set32(Record::Magic, kMagic);
    Set32(Record::Version, kVersion);
    Set32(Record::Three, 3);
    Set32(Record::Length, kRecordSize);
    Set32(Record::Type, type);
}

void SEQM_Velmo10Record::SetTimes(const FILETIME& created, const FILETIME& accessed, const FILETIME& modified)
{
    SetTime(Record::Created, created);
    SetTime(Record::Accessed, accessed);
    SetTime(Record::Modified, modified);
}

uint64_t SEQM_Velmo10Record::DataBytes() const
{
    return uint64_t(Get32(Record::SizeHigh)) << 32 | Get32(Record::SizeLow);
}

// The halves have separate fields rather than one 64-bit slot, so Set64 does not fit here. A size
// of 5 GiB, 0x140000000, stores 1 in SizeHigh and 0x40000000 in SizeLow.
void SEQM_Velmo10Record::SetDataBytes(uint64_t bytes)
{
    Set32(Record::SizeHigh, uint32_t(bytes >> 32));
    Set32(Record::SizeLow, uint32_t(bytes));
}

std::wstring SEQM_Velmo10Record::GetUserData(UserData::Field field) const
{
    // Field positions count 16-bit units from the start of the user data, hence the doubling: unit
    // 10 begins 20 bytes in.
    return GetWide(Record::UserData + 2 * field.unit, field.units);
}

void SEQM_Velmo10Record::SetUserData(UserData::Field field, const std::wstring& text)
{
    // User data fields may be filled to the last unit without a terminator, and GetUserData copes
    // because it passes the field's length.
    SetWideFilling(Record::UserData + 2 * field.unit, text, field.units);
}

// Rewrites a loaded record in place from layout 3 or 4 to the current one. A current record is
// left alone and reported as success; any other version returns false with the image unchanged.
bool SEQM_Velmo10Record::ConvertOlder()
{
    uint32_t version = Version();
    if (version == kVersion) return true;
    if (version != 3 && version != 4) return false;
    BYTE old[kRecordSize];
    // Old and new fields overlap within the same array, so the source is copied aside before
    // anything is overwritten.
    std::memcpy(old, m_image, kRecordSize);
    auto narrow = [&old](size_t at, size_t limit) {
        // Clips a field that would run past the end of the record, so that decoding stays inside
        // the copy.
        size_t bytes = std::min(limit, size_t(kRecordSize) - at);
        return SEQM_DecodeNarrow(reinterpret_cast<const char*>(old + at), BoundedLength(old + at, bytes));
    };
    auto old32 = [&old](size_t at) { return Le32(old + at); };
    // Bytes before Record::Name stay as loaded. The rest is cleared so that fields the older
    // layout does not supply read as zero.
    std::memset(m_image + Record::Name, 0, kRecordSize - Record::Name);
    Set32(Record::Length, kRecordSize);
    SetWide(Record::Name, narrow(280, kNarrowBytes));
    SetWide(Record::Job, narrow(540, kNarrowBytes));
    Set32(Record::SizeHigh, old32(800));
    Set32(Record::SizeLow, old32(804));
    Set32(Record::HeaderBytes, old32(808));
    // The older layouts supply a single time, which stands in for creation, access and
    // modification alike.
    FILETIME time{old32(812), old32(816)};
    SetTimes(time, time, time);
    Set32(Record::Attributes, old32(820));
    Set32(Record::Sequence, old32(824));
    Set32(Record::Five12, old32(828));
    Set32(Record::Max255, old32(832));
    if (version == 3) {
        Set32(Record::UserDataLength, 260);
        Set32(Record::UserDataThree, old32(840));
        SetWide(Record::UserData, narrow(844, UserData::End), UserData::End);
        return true;
    }
    // This text is copied as raw 16-bit units without decoding. The next line forces its last unit
    // to zero, so it is terminated even if the old field was full.
    std::memcpy(m_image + Record::OldText, old + 836, 2 * kTextUnits);
    m_image[Record::OldText + 2 * kTextUnits - 2] = m_image[Record::OldText + 2 * kTextUnits - 1] = 0;
    SetWide(Record::Path, narrow(1356, kNarrowBytes));
    Set32(Record::UserDataLength, 4);
    Set32(Record::UserDataThree, old32(1620));
    SetWide(Record::UserData, narrow(1624, UserData::End), UserData::End);
    return true;
}

// ---- helpers ------------------------------------------------------------

bool SEQM_IsLittleEndian()
{
    // On a little-endian host the low byte of 1 comes first in memory. The image accessors do not
    // depend on this, since they build values by shifting.
    const uint16_t probe = 1;
    return *reinterpret_cast<const unsigned char*>(&probe) == 1;
}

FILETIME SEQM_LocalTimeNow()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    // The result holds local wall-clock time, not the UTC usual for a FILETIME. It stays zero if
    // the conversion fails.
    FILETIME time{0, 0};
    SystemTimeToFileTime(&now, &time);
    return time;
}

// Block must not be zero, and count + block - 1 must fit in 64 bits. With block 512, 1000 becomes
// 1511 / 512 * 512 = 1024, while 1024 and 0 stay as they are.
uint64_t SEQM_RoundUp(uint64_t count, uint64_t block) { return (count + block - 1) / block * block; }

std::wstring SEQM_DecodeNarrow(const char* bytes, size_t length)
{
    // The whole string is judged at once, and one invalid sequence sends all of it to
    // Windows-1252. For the bytes 63 61 66 E9, E9 asks for three bytes where one is left, so the
    // text decodes as "café". Plain ASCII reads the same either way.
    if (IsUtf8(bytes, length)) return PlatformUtf8ToWide(std::string(bytes, length));
    std::wstring text;
    text.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // Only 0x80 to 0x9F need the table; in Windows-1252 the other bytes equal their Unicode
        // code points.
        text.push_back(c >= 0x80 && c < 0xA0 ? wchar_t(kCp1252High[c - 0x80]) : wchar_t(c));
    }
    return text;
}

std::string SEQM_EncodeNarrow(const std::wstring& text, size_t maxBytes)
{
    std::string narrow = PlatformWideToUtf8(text);
    if (narrow.size() <= maxBytes) return narrow;
    size_t cut = maxBytes;
    // Steps back while the first byte to be dropped is a continuation byte, so no character is
    // split. "aé" is 61 C3 A9; with maxBytes 2 the cut moves from A9 to C3 and leaves "a".
    while (cut > 0 && (static_cast<unsigned char>(narrow[cut]) & 0xC0) == 0x80)
        --cut;
    narrow.resize(cut);
    return narrow;
}

DWORD SEQM_GetFileInfo(HANDLE file, const wchar_t* fileName, FILETIME* creationTime, FILETIME* lastAccessTime,
                       FILETIME* modifiedTime, DWORD* attributes)
{
    // The single & evaluates every check, where && would stop at the first that fails.
    bool held = iSEQM_REQUIRE(file != INVALID_HANDLE_VALUE) & iSEQM_REQUIRE(fileName != 0) &
                iSEQM_REQUIRE(creationTime != 0) & iSEQM_REQUIRE(lastAccessTime != 0) &
                iSEQM_REQUIRE(modifiedTime != 0) & iSEQM_REQUIRE(attributes != 0);
    if (!held) return ERROR_INVALID_PARAMETER;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) {
        // The error code is saved before logging, because later calls may overwrite it.
        DWORD error = GetLastError();
        iSEQM_Log(
            'E', kFile, __LINE__,
            iSEQM_TEXT(L"GetFileInformationByHandle() failed for file '" << fileName << L"'.  Error Code: " << error));
        return error;
    }
    *creationTime = info.ftCreationTime;
    *lastAccessTime = info.ftLastAccessTime;
    *modifiedTime = info.ftLastWriteTime;
    *attributes = info.dwFileAttributes;
    // If any of the three times is zero, all three are taken from the directory entry found by
    // name instead. The attributes remain those read through the handle.
    if (!IsZero(*creationTime) && !IsZero(*lastAccessTime) && !IsZero(*modifiedTime)) return ERROR_SUCCESS;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(fileName, &found);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        iSEQM_Log('E', kFile, __LINE__,
                  iSEQM_TEXT(L"FindFirstFile failed for file '" << fileName << L"'.  Error Code: " << error));
        // The output parameters already hold the values from the handle at this point, although an
        // error is returned.
        return error;
    }
    FindClose(search);
    *creationTime = found.ftCreationTime;
    *lastAccessTime = found.ftLastAccessTime;
    *modifiedTime = found.ftLastWriteTime;
    // The times are not tested again, so a zero from the directory entry is passed on to the
    // caller.
    return ERROR_SUCCESS;
}
