// Black lists: block ranges and file names of failed reads per medium.
#include <gtest/gtest.h>

#include "AELM/AELM_BlackList.h"
#include "AELM/AELM_SaveSet.h"
#include "locations/EDSK_DiskLocation.h"
#include "locations/SEQM_DiskFileLocation.h"
#include "testsupport/TestSupport.h"

namespace {

using Range = AELM_BlackList::Range;

// The id is created at run time, so the expected log texts below are built from it instead of
// being written out.
const COMN_Guid kMedium(COMN_Guid::kCreate);

// Reduces the entries kept for one medium to plain pairs of first and last block, dropping the
// block size, so that a whole result compares in one EXPECT_EQ. The pairs come in the container's
// iteration order, which the comparison therefore checks too; a medium without entries gives an
// empty vector.
std::vector<std::pair<uint64_t, uint64_t>> RangesOf(const AELM_BlackList& list, const COMN_Guid& medium)
{
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    auto entries = list.GetRanges().equal_range(medium);
    for (auto it = entries.first; it != entries.second; ++it) {
        ranges.emplace_back(it->second.first, it->second.last);
    }
    return ranges;
}

// The leading number of the stored text selects the form of the location. In the rows below, 003
// and 007 lead to block ranges, 001 and 008 to file names.
AMDM_MediumLocation::Ptr Location(const std::wstring& stored) { return AMDM_MediumLocation::Create(stored); }

}  // namespace

TEST(BlackList, RangesMergeWithTheFirstEntryTheyOverlap)
{
    // Log file and diagnostic level are set before the first list is used, because the messages
    // checked at the end are written while ranges are added. One log collects the messages of all
    // the cases.
    testsupport::TempDir dir;
    testsupport::ScopedEnv logTo("VELMO_LOG_FILE", dir.file("test.log"));
    testsupport::ScopedEnv verbose("AELM_diagDebug", "2");
    // Sharing one block is enough to merge: 110 to 112 and 112 to 120 become 110 to 120. In the
    // last row 100 to 205 overlaps both entries but widens just the first; 200 to 210 stays as it
    // is, so kept ranges may overlap each other.
    struct Case {
        std::vector<std::pair<uint64_t, uint64_t>> added;
        std::vector<std::pair<uint64_t, uint64_t>> kept;
    } cases[] = {
        {{{110, 112}, {111, 112}}, {{110, 112}}},
        {{{110, 112}, {112, 120}}, {{110, 120}}},
        {{{110, 112}, {112, 120}, {100, 111}}, {{100, 120}}},
        {{{110, 112}, {100, 130}}, {{100, 130}}},
        {{{110, 112}, {200, 210}}, {{110, 112}, {200, 210}}},
        {{{110, 112}, {200, 210}, {100, 205}}, {{100, 205}, {200, 210}}},
    };
    for (const Case& c : cases) {
        AELM_BlackList list;
        for (const auto& range : c.added) {
            list.AddRange(kMedium, {range.first, range.second, 16384});
        }
        EXPECT_EQ(RangesOf(list, kMedium), c.kept);
    }
    const std::string log = testsupport::ReadFile(dir.file("test.log"));
    const std::string medium = kMedium.ToUuidString();
    // The three messages stand for the three outcomes: a range already covered (first row), an
    // entry widened (second row) and a new entry (fifth row).
    EXPECT_NE(log.find("Blacklist from 111 to 112 on medium " + medium + " covered by previous blacklist."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Blacklist entry extended to cover from 110 to 120 on medium " + medium), std::string::npos);
    EXPECT_NE(log.find("Blacklisting from 200 to 210 on medium " + medium), std::string::npos);
}

TEST(BlackList, AFailedReadAddsItsPlaceInTheFormOfTheSaveSetsLocation)
{
    // A range ends at its first block plus the rounded-up number of blocks. In the first row that
    // is 100 + 10 = 110, and 16385 bytes in blocks of 16384 make 2, giving 112. In the third row
    // 32 KiB is 2 blocks past 12, giving 14, and 80 KiB makes 5 more, giving 19.
    struct Case {
        const wchar_t* start;  // the save set's stored location, or null
        const wchar_t* file;   // the file's, or null
        uint32_t blockSize;    // the save set's
        uint64_t fileSize;
        bool added;
        std::vector<std::pair<uint64_t, uint64_t>> ranges;
        const wchar_t* name;  // the file name black-listed, or null
    } cases[] = {
        {L"003 100", L"003 10", 16384, 16385, true, {{110, 112}}, nullptr},
        {L"003 100", L"007 10, 0, 2, 16384", 16384, 16384, true, {{110, 111}}, nullptr},
        // An item of 80 blocks of 1024 bytes at address 32 KiB, read in blocks of 16384.
        {L"007 12, 0, 500, 1024", L"007 12, 32, 80, 1024", 16384, 0, true, {{14, 19}}, nullptr},
        {L"001 job\\3", L"001 sub\\a.pdf", 1024, 0, true, {}, L"job\\3\\sub\\a.pdf"},
        {L"008 0, 0, 0, 1024, J_x.bkf", L"008 5, 7, 9, 1024, J_x.bkf", 0, 0, true, {}, L"J_x.bkf"},
        // What the forms need is missing: nothing is added.
        {L"003 100", L"003 10", 0, 100, false, {}, nullptr},
        {L"007 12, 0, 500, 1024", L"007 12, 32, 80, 1024", 0, 0, false, {}, nullptr},
        {L"007 12, 0, 500, 1024", nullptr, 16384, 0, false, {}, nullptr},
        {L"003 100", L"008 5, 7, 9, 1024, J_x.bkf", 0, 0, false, {}, nullptr},
        {nullptr, L"003 10", 16384, 0, false, {}, nullptr},
        {L"001 job\\3", nullptr, 1024, 0, false, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(PlatformWideToUtf8(c.start != nullptr ? c.start : L"(none)") + " / " +
                     PlatformWideToUtf8(c.file != nullptr ? c.file : L"(none)"));
        AELM_SaveSet saveSet(COMN_Guid(), COMN_Guid(), kMedium, L"J");
        saveSet.SetBlockSize(c.blockSize);
        // A null leaves the location unset, which is a different case from a location whose form
        // does not fit.
        if (c.start != nullptr) {
            saveSet.SetLocation(Location(c.start));
        }
        AELM_ArchiveFileInstance file(true, AELM_ArchiveFileInstance::kRegistered);
        file.setFileSize(c.fileSize);
        if (c.file != nullptr) {
            file.SetLocationFromText(c.file);
        }
        AELM_BlackList list;
        EXPECT_EQ(list.AddFromError(saveSet, file), c.added);
        EXPECT_EQ(RangesOf(list, kMedium), c.ranges);
        if (c.name != nullptr) {
            EXPECT_TRUE(list.IsFileBlackListed(kMedium, c.name));
            // The repeated call must return true as well, so the result does not tell whether a
            // new entry was made.
            EXPECT_TRUE(list.AddFromError(saveSet, file)) << "a name is kept once";
        }
    }
}

TEST(BlackList, LookUps)
{
    AELM_BlackList list;
    const COMN_Guid other(COMN_Guid::kCreate);
    SEQM_TapeLocationWithSize inside(100, 16, 2, 1024);  // blocks 101 to 102 of 16 KiB
    SEQM_TapeLocationWithSize outside(200, 0, 16, 1024);
    EXPECT_FALSE(list.IsLocationBlackListed(kMedium, inside)) << "no entries";
    EXPECT_FALSE(list.HoldsAnyOf(kMedium)) << "no entries";
    // First and last are the same block, which shows that the last block belongs to the range: the
    // location starting at 101 is hit.
    list.AddRange(kMedium, {101, 101, 16384});
    EXPECT_TRUE(list.HoldsAnyOf(kMedium)) << "a range alone";
    EXPECT_FALSE(list.HoldsAnyOf(other));
    EXPECT_TRUE(list.IsLocationBlackListed(kMedium, inside));
    EXPECT_FALSE(list.IsLocationBlackListed(kMedium, outside));
    EXPECT_FALSE(list.IsLocationBlackListed(other, inside));
    EXPECT_FALSE(list.IsMediumBlackListed(kMedium));
    // A range from 0 to the largest 64-bit number stands for the whole medium; the single block on
    // kMedium above does not.
    list.AddRange(other, {0, ~uint64_t(0), 16384});
    EXPECT_TRUE(list.IsMediumBlackListed(other));

    AELM_SaveSet saveSet(COMN_Guid(), COMN_Guid(), kMedium, L"J");
    saveSet.SetLocation(Location(L"001 Job\\1"));
    AELM_ArchiveFileInstance file(true, AELM_ArchiveFileInstance::kRegistered);
    file.SetLocationFromText(L"001 a.pdf");
    ASSERT_TRUE(list.AddFromError(saveSet, file));
    EXPECT_TRUE(list.IsFileBlackListed(kMedium, L"Job\\1\\a.pdf"));
    // The first list already holds a range for kMedium, so a new one is needed to show that a name
    // without any range counts.
    AELM_BlackList named;
    ASSERT_TRUE(named.AddFromError(saveSet, file));
    EXPECT_TRUE(named.HoldsAnyOf(kMedium)) << "a file name alone";
    EXPECT_FALSE(named.HoldsAnyOf(other));
    EXPECT_FALSE(list.IsFileBlackListed(kMedium, L"job\\1\\a.pdf")) << "case-sensitive";
    EXPECT_FALSE(list.IsFileBlackListed(other, L"Job\\1\\a.pdf"));
}
