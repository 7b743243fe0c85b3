// The Velmo 1.0 text catalogue: the lines as written and the bounded
// reader, fed in pieces of any size.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "SEQM/SEQM_Velmo10Catalog.h"

namespace {

namespace cat = SEQM_Velmo10Catalog;

// Expectations and results for one reader run. The callback from Checker() captures this object's
// address, so the object must stay in place and outlive the reader that holds the callback.
struct Checked {
    std::map<std::wstring, uint64_t> expected;
    std::map<std::wstring, uint64_t> seen;
    SEQM_Velmo10CatalogReader::Checker Checker()
    {
        return [this](const std::wstring& path, uint64_t item) {
            // Recorded before the lookup, so a refused entry also shows up in seen.
            seen[path] = item;
            auto found = expected.find(path);
            return found != expected.end() && found->second == item;
        };
    }
};

// A well-formed catalogue of four lines: header, two entries, total. The first entry's size and
// the second's item number exceed 32 bits, so both halves of each number have to survive the round
// trip.
std::string Catalogue()
{
    FILETIME modified{0x89ABCDEFu, 0x01D9ABCDu};
    std::wstring text = cat::HeaderLine(L"0123456789abcdef0123456789abcdef0123", L"ABCDEFGHIJKLMNOPQRST");
    text += cat::EntryLine(L'F', L"\\\\srv\\jobs\\A 1\\\u00e9t\u00e9.pdf", modified, 0x100000005ull, 7);
    text += cat::EntryLine(L'M', L"\\\\srv\\jobs\\A 1\\b.txt", modified, 12, 0x200000003ull);
    text += cat::TotalLine(0x300000011ull);
    return cat::ToBytes(text);
}

TEST(SEQMVelmo10Catalog, LinesAreWrittenInTheirFixedFormats)
{
    FILETIME modified{10, 20};
    EXPECT_EQ(cat::HeaderLine(L"L", L"N"), L"VELMO_ARCHIVE503?L?0.0?N?0?0\r\n");
    // Each 64-bit number is written as two decimal fields, low half first: size 0x100000002
    // becomes 2?1 and item 0x300000004 becomes 4?3. The time is low.high, here 10.20.
    EXPECT_EQ(cat::EntryLine(L'F', L"C:\\a.b", modified, 0x100000002ull, 0x300000004ull),
              L"F?C:\\a.b?10.20?2?1?4?3 \r\n");
    // Only the low 32 bits of the total are kept.
    EXPECT_EQ(cat::TotalLine(0x100000007ull), L"T?TOTAL_ARCHIVE_SIZE?0.0?7?0?0\r\n");
}

// Fed whole, byte by byte and in odd pieces (splitting characters, and the
// CR from its LF), the same catalogue gives the same entries and no error.
TEST(SEQMVelmo10Catalog, ReadsTheSameEntriesHoweverTheBytesAreSplit)
{
    const std::string bytes = Catalogue();
    for (size_t piece : {bytes.size(), size_t(1), size_t(3), size_t(7), size_t(1067)}) {
        Checked checked;
        checked.expected = {{L"\\\\srv\\jobs\\A 1\\\u00e9t\u00e9.pdf", 7},
                            {L"\\\\srv\\jobs\\A 1\\b.txt", 0x200000003ull}};
        SEQM_Velmo10CatalogReader reader(checked.Checker());
        for (size_t at = 0; at < bytes.size(); at += piece) {
            // The last piece is cut to what remains, so no piece runs past the end of the string.
            size_t n = std::min(piece, bytes.size() - at);
            reader.Feed(reinterpret_cast<const unsigned char*>(bytes.data()) + at, n);
        }
        reader.Finish();
        EXPECT_EQ(reader.Errors(), 0u) << "piece " << piece;
        // The header and total lines count as well as the two entries.
        EXPECT_EQ(reader.Lines(), 4u);
        // An entry the reader dropped would never reach the checker; comparing the whole maps
        // shows it.
        EXPECT_EQ(checked.seen, checked.expected);
    }
}

// Each bad line counts once, and the good lines around it still count as
// good; nothing is read past the reader's line buffer.
TEST(SEQMVelmo10Catalog, EachBadLineCountsAsOneError)
{
    const std::wstring header = cat::HeaderLine(L"L", L"N");
    // Size 3 and item 4, both with a high half of 0; the item matches the 4 expected for this path
    // below.
    const std::wstring good = L"F?C:\\a?1.2?3?0?4?0 \r\n";
    // Each line breaks one rule. 4294967296 is 2^32, one more than 32 bits hold, while 00000000003
    // is a small value with too many digits. The rejected entry is well formed, but its path is
    // not in expected, so the checker refuses it.
    struct Case {
        const char* name;
        std::wstring line;
    } cases[] = {
        {"a line of 20 '?'", std::wstring(20, L'?') + L"\r\n"},
        {"a line of 5000 characters", L"F?" + std::wstring(4990, L'x') + L"?1.2?3?0?4?0 \r\n"},
        {"a path longer than 260", L"F?" + std::wstring(300, L'p') + L"?1.2?3?0?4?0 \r\n"},
        {"a number over 32 bits", L"F?C:\\a?1.2?4294967296?0?4?0 \r\n"},
        {"a number of 11 digits", L"F?C:\\a?1.2?00000000003?0?4?0 \r\n"},
        {"a missing field", L"F?C:\\a?1.2?3?0?4 \r\n"},
        {"another type", L"X?C:\\a?1.2?3?0?4?0 \r\n"},
        {"text after the numbers", L"F?C:\\a?1.2?3?0?4?0 z\r\n"},
        {"a rejected entry", L"F?C:\\other?1.2?3?0?4?0 \r\n"},
    };
    for (const Case& c : cases) {
        Checked checked;
        checked.expected = {{L"C:\\a", 4}};
        SEQM_Velmo10CatalogReader reader(checked.Checker());
        // The bad line sits between two good ones: if it upset the reading of the line after it,
        // the error count would exceed 1. It still counts as a line, giving 5.
        const std::string bytes = cat::ToBytes(header + good + c.line + good + cat::TotalLine(9));
        reader.Feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        reader.Finish();
        EXPECT_EQ(reader.Errors(), 1u) << c.name;
        EXPECT_EQ(reader.Lines(), 5u) << c.name;
    }
}

TEST(SEQMVelmo10Catalog, ABadHeaderOrAnUnfinishedLastLineIsAnError)
{
    Checked checked;
    // The first text has 1.0 where HeaderLine writes 0.0. The second has a good header, then an
    // entry that stops before its CR LF.
    for (const std::wstring& text :
         {std::wstring(L"VELMO_ARCHIVE503?L?1.0?N?0?0\r\n"), cat::HeaderLine(L"L", L"N") + L"F?C:\\a?1.2?3?0?4?0 "}) {
        SEQM_Velmo10CatalogReader reader(checked.Checker());
        const std::string bytes = cat::ToBytes(text);
        reader.Feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        reader.Finish();
        EXPECT_EQ(reader.Errors(), 1u);
    }
}

}  // namespace
