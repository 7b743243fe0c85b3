/*
 * Builds and parses the text catalogue of a save set: a header line, entry lines and a total line,
 * as little-endian UTF-16 with CR LF ends. The line functions return wide text, which ToBytes
 * turns into the bytes to store. On the way back, Feed takes byte pieces cut anywhere, AddUnit
 * collects units into lines, and EndLine sends the first line to ParseHeader and later ones to
 * ParseEntry, which hands path and item address to the checker. A bad line only raises the error
 * count and parsing goes on. Finish has to follow the last piece, or an unfinished line goes
 * uncounted.
 */
#include "SEQM/SEQM_Velmo10Catalog.h"

#include "win32/Win32CodePage.h"

namespace {
// Keeps the low 32 bits only, so a 64-bit value takes two calls, low half first: 0x100000002 gives
// "2" and, shifted right by 32, "1".
std::wstring Number(uint64_t value) { return std::to_wstring(uint32_t(value)); }

// The text as it is matched: behind the second '?', the first '.' and
// every '?' after it become blanks.
std::u16string Normalised(std::u16string line)
{
    // "F?a.txt?12.34?5?0?64?0 " becomes "F?a.txt?12 34 5 0 64 0 ". The dot in the path stays
    // because the search for a dot starts behind the second '?'.
    size_t second = line.find(u'?');
    if (second != std::u16string::npos) second = line.find(u'?', second + 1);
    if (second == std::u16string::npos) return line;
    size_t dot = line.find(u'.', second + 1);
    if (dot == std::u16string::npos) return line;
    line[dot] = u' ';
    for (size_t i = dot + 1; i < line.size(); ++i)
        if (line[i] == u'?') line[i] = u' ';
    return line;
}

// A cursor over one line for the bounded field readers.
struct Cursor {
    // Only a reference is held, so the line has to outlive the cursor.
    const std::u16string& text;
    size_t at = 0;

    // One or more units up to the next '?' (not included), at most limit.
    bool Field(std::u16string& out, size_t limit)
    {
        size_t end = text.find(u'?', at);
        // An empty field, an overlong one and one without a closing '?' all fail, and the cursor
        // then stays where it was.
        if (end == std::u16string::npos || end == at || end - at > limit) return false;
        out = text.substr(at, end - at);
        at = end;
        return true;
    }
    bool Literal(const char16_t* expected)
    {
        // A mismatch can leave the cursor partway through the literal, so callers give up the line
        // at the first failure.
        for (; *expected; ++expected, ++at)
            if (at >= text.size() || text[at] != *expected) return false;
        return true;
    }
    // A decimal number that fits 32 bits.
    bool Number32(uint32_t& value)
    {
        size_t start = at;
        uint64_t number = 0;
        // Ten digits cannot overflow the 64-bit sum. The test below then refuses an eleventh digit
        // and values past 32 bits: 4294967295 passes, 4294967296 does not.
        while (at < text.size() && text[at] >= u'0' && text[at] <= u'9' && at - start < 10)
            number = number * 10 + (text[at++] - u'0');
        if (at == start || number > 0xFFFFFFFFu || (at < text.size() && text[at] >= u'0' && text[at] <= u'9'))
            return false;
        value = uint32_t(number);
        return true;
    }
    // Some non-blank unit further on (the next medium id).
    bool HasWord() const { return text.find_first_not_of(u' ', at) != std::u16string::npos; }
    bool AtEnd() const { return at == text.size(); }
};
}  // namespace

namespace SEQM_Velmo10Catalog {
std::wstring HeaderLine(const std::wstring& logicalArchiveId, const std::wstring& nextMediumId)
{
    return L"VELMO_ARCHIVE503?" + logicalArchiveId + L"?0.0?" + nextMediumId + L"?0?0\r\n";
}

std::wstring EntryLine(wchar_t type, const std::wstring& path, const FILETIME& modified, uint64_t dataBytes,
                       uint64_t itemAddress)
{
    std::wstring line(1, type);
    line += L"?" + path + L"?" + Number(modified.dwLowDateTime) + L"." + Number(modified.dwHighDateTime);
    line += L"?" + Number(dataBytes) + L"?" + Number(dataBytes >> 32);
    // The blank before CR LF is needed: ParseEntry expects one behind each of the six numbers, the
    // last included.
    line += L"?" + Number(itemAddress) + L"?" + Number(itemAddress >> 32) + L" \r\n";
    return line;
}

std::wstring TotalLine(uint64_t totalDataBytes)
{
    return L"T?TOTAL_ARCHIVE_SIZE?0.0?" + Number(totalDataBytes) + L"?0?0\r\n";
}

std::string ToBytes(const std::wstring& text)
{
    std::u16string units = PlatformWideToUtf16(text);
    std::string bytes;
    bytes.reserve(2 * units.size());
    for (char16_t unit : units) {
        bytes.push_back(char(unit & 0xFF));
        bytes.push_back(char(unit >> 8));
    }
    return bytes;
}
}  // namespace SEQM_Velmo10Catalog

SEQM_Velmo10CatalogReader::SEQM_Velmo10CatalogReader(Checker checker) : m_checker(std::move(checker))
{
    m_line.reserve(SEQM_Velmo10Catalog::kMaxLineUnits);
}

void SEQM_Velmo10CatalogReader::Feed(const unsigned char* bytes, size_t count)
{
    size_t i = 0;
    // A piece may end in the middle of a unit. Pieces of 3 and 5 bytes give one unit, then one
    // joined across the cut, then two more.
    if (m_haveOddByte && count > 0) {
        AddUnit(char16_t(m_oddByte | bytes[0] << 8));
        m_haveOddByte = false;
        i = 1;
    }
    for (; i + 1 < count; i += 2)
        AddUnit(char16_t(bytes[i] | bytes[i + 1] << 8));
    if (i < count) {
        m_oddByte = bytes[i];
        m_haveOddByte = true;
    }
}

void SEQM_Velmo10CatalogReader::AddUnit(char16_t unit)
{
    // Only CR LF ends a normal line; a lone line feed is kept as text. An overflowed line has
    // dropped its text, so there the line feed alone has to do.
    if (unit == u'\n' && !m_overflow && !m_line.empty() && m_line.back() == u'\r') {
        m_line.pop_back();
        EndLine();
        return;
    }
    if (unit == u'\n' && m_overflow) {
        EndLine();
        return;
    }
    if (m_line.size() >= SEQM_Velmo10Catalog::kMaxLineUnits) {
        m_overflow = true;
        m_line.clear();
    }
    if (!m_overflow) m_line.push_back(unit);
}

void SEQM_Velmo10CatalogReader::EndLine()
{
    bool good = false;
    // m_lines also counts bad lines, so a broken header is not looked for again on the second
    // line.
    if (!m_overflow) good = m_lines == 0 ? ParseHeader(Normalised(m_line)) : ParseEntry(Normalised(m_line));
    if (!good) ++m_errors;
    ++m_lines;
    m_line.clear();
    m_overflow = false;
}

void SEQM_Velmo10CatalogReader::Finish()
{
    if (m_haveOddByte || m_overflow || !m_line.empty()) ++m_errors;
    m_haveOddByte = false;
    m_overflow = false;
    m_line.clear();
}

bool SEQM_Velmo10CatalogReader::ParseHeader(const std::u16string& line) const
{
    Cursor cursor{line};
    std::u16string type, id;
    return cursor.Field(type, SEQM_Velmo10Catalog::kMaxLineUnits) && cursor.Literal(u"?") &&
           cursor.Field(id, SEQM_Velmo10Catalog::kMaxLineUnits) && cursor.Literal(u"?0 0 ") && cursor.HasWord();
}

bool SEQM_Velmo10CatalogReader::ParseEntry(const std::u16string& line)
{
    // The total line is accepted by its first two units; its numbers are not read and the checker
    // is not called.
    if (line.size() >= 2 && line[0] == u'T' && line[1] == u'?') return true;
    Cursor cursor{line};
    std::u16string type, path;
    if (!cursor.Field(type, 1) || !cursor.Literal(u"?") || !cursor.Field(path, SEQM_Velmo10Catalog::kMaxPathUnits) ||
        !cursor.Literal(u"?"))
        return false;
    if (type != u"F" && type != u"M") return false;
    uint32_t numbers[6];
    for (uint32_t& number : numbers)
        if (!cursor.Number32(number) || !cursor.Literal(u" ")) return false;
    if (!cursor.AtEnd()) return false;
    // The six numbers are modified time, data size and item address, each low half first; 0 and 1
    // in the last pair give address 0x100000000. Without a checker, the entry counts as an error.
    uint64_t itemAddress = uint64_t(numbers[5]) << 32 | numbers[4];
    return m_checker && m_checker(PlatformUtf16ToWide(path), itemAddress);
}
