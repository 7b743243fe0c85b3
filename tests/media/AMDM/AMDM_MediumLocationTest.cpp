// Medium locations stored as text and rebuilt from it, and the reading
// order of locations.
#include <gtest/gtest.h>

#include <string>

#include "locations/AMDM_MediumLocation.h"
#include "locations/EDSK_DiskLocation.h"
#include "locations/SEQM_DiskFileLocation.h"
#include "testsupport/TestSupport.h"

namespace {

// Sends the log to a file in a temporary directory, so that a test can read the messages about the
// locations it refused.
class Locations : public testing::Test {
protected:
    std::string Log() const { return testsupport::ReadFile(m_log); }

    // The order of these three members matters: the log path needs the directory, and the
    // environment variable needs the path. They are destroyed in reverse, so the variable is reset
    // before the directory goes.
    testsupport::TempDir m_dir;
    std::string m_log = m_dir.file("test.log");
    testsupport::ScopedEnv m_logTo{"VELMO_LOG_FILE", m_log};
};

}  // namespace

TEST_F(Locations, StoredFormsRoundTripToTheirClasses)
{
    // The number in front selects the class: 001 a disk path, 003 a tape block, 007 a tape item,
    // 008 an item in a disk file. Writing a location again gives one normal form, with a comma and
    // a blank between members, so "5,0,100,16384" returns as "5, 0, 100, 16384". A file name that
    // itself contains commas comes back whole.
    struct Case {
        std::wstring stored;
        ARCH_MediumKind kind;
        std::wstring restored;  // the stored form written again
    } cases[] = {
        {L"001 a\\b.txt", ARCH_DiskMedium, L"001 a\\b.txt"},
        {L"003 1234", ARCH_TapeBlock, L"003 1234"},
        {L"007 5,  0, 100, 16384", ARCH_TapeItem, L"007 5, 0, 100, 16384"},
        {L"007 5,0,100,16384", ARCH_TapeItem, L"007 5, 0, 100, 16384"},
        {L"008 12, 0, 80, 1024, J_x.bkf", ARCH_DiskFileItem, L"008 12, 0, 80, 1024, J_x.bkf"},
        {L"008 12, 0, 80, 1024, J, 2024, x.bkf", ARCH_DiskFileItem, L"008 12, 0, 80, 1024, J, 2024, x.bkf"},
        // Numbers start after any commas and blanks and end at the next one;
        // missing ones read as 0, and one too large for 64 bits as the
        // largest signed value.
        {L"007 5,,, 7 ,8,9", ARCH_TapeItem, L"007 5, 7, 8, 9"},
        {L"007 -5, +7,\t8", ARCH_TapeItem, L"007 -5, 7, 8, 0"},
        {L"007 5, 99999999999999999999, 8, 9", ARCH_TapeItem, L"007 5, 9223372036854775807, 8, 9"},
        {L"007 5, " + std::wstring(70, L'1') + L", 8, 9", ARCH_TapeItem, L"007 5, 9223372036854775807, 8, 9"},
        {L"007 -99999999999999999999, 0, 0, 4294967295", ARCH_TapeItem,
         L"007 -9223372036854775808, 0, 0, 4294967295"},
        {L"003 -99999999999999999999", ARCH_TapeBlock, L"003 -9223372036854775808"},
        {L"008 12,0,80,1024, J_x.bkf", ARCH_DiskFileItem, L"008 12, 0, 80, 1024, J_x.bkf"},
    };
    for (const Case& c : cases) {
        AMDM_MediumLocation::Ptr location = AMDM_MediumLocation::Create(c.stored);
        // Stops at a refused form, because the lines after it use the location.
        ASSERT_NE(location.Get(), nullptr) << PlatformWideToUtf8(c.stored);
        EXPECT_EQ(location->type(), c.kind);
        EXPECT_EQ(location->ToStoredForm(), c.restored);
    }
    auto item = AMDM_MediumLocation::Create(L"007 5,  0, 100, 16384");
    // Casting to a reference throws if the class is another one, so this checks the class as well.
    // The reference is valid only while item holds the location.
    const auto& members = dynamic_cast<const SEQM_TapeLocationWithSize&>(*item);
    EXPECT_EQ(members.GetBlock(), 5);
    EXPECT_EQ(members.GetItemAddress(), 0u);
    EXPECT_EQ(members.GetSize(), 100u);
    EXPECT_EQ(members.GetBlockSize(), 16384u);
    auto file = AMDM_MediumLocation::Create(L"008 12, 0, 80, 1024, J, 2024, x.bkf");
    EXPECT_EQ(dynamic_cast<const SEQM_DiskFileLocation&>(*file).GetBlock(), 12)
        << "the name is what follows the last ', '";
    auto disk = AMDM_MediumLocation::Create(L"001 job\\3");
    EXPECT_EQ(dynamic_cast<const EDSK_DiskLocation&>(*disk).GetPath(), L"job\\3");

    // Only the given characters count, whatever follows them.
    const std::wstring longer = L"008 12, 0, 80, 1024, J_x.bkf99";
    SEQM_DiskFileLocation cut;
    // The length leaves out the final 99 although the buffer goes on, so reading up to the
    // terminator would give J_x.bkf99.
    ASSERT_EQ(cut.FromStoredForm(longer.size() - 2, longer.c_str()), 0);
    EXPECT_EQ(cut.GetFileName(), L"J_x.bkf");
    const std::wstring digits = L"007 5, 0, 100, 1638499";
    SEQM_TapeLocationWithSize shorter;
    ASSERT_EQ(shorter.FromStoredForm(digits.size() - 2, digits.c_str()), 0);
    EXPECT_EQ(shorter.GetBlockSize(), 16384u);
    // Five characters cover "003 7", so one digit of the five is read. The object is an item
    // location, which accepts the plain block form too.
    ASSERT_EQ(shorter.FromStoredForm(5, L"003 77777"), 0);
    EXPECT_EQ(shorter.GetBlock(), 7);
}

TEST_F(Locations, MalformedStoredFormsGiveNoLocation)
{
    testsupport::DiagFailureRecorder reports;
    // 4 characters of prefix and 296 more make the 300 named in the log.
    const std::wstring tooLong = L"001 " + std::wstring(296, L'x');
    // The forms fail for different reasons: an unknown type, no path, too long, no number, too few
    // members, and no type at all, which is read as type 0.
    for (const std::wstring& stored : {std::wstring(L"012 x"), std::wstring(L"001 "), tooLong, std::wstring(L"007 abc"),
                                       std::wstring(L"008 1, 2"), std::wstring(L"abc"), std::wstring()}) {
        EXPECT_EQ(AMDM_MediumLocation::Create(stored).Get(), nullptr) << PlatformWideToUtf8(stored);
    }
    EXPECT_NE(Log().find("Invalid medium location type (12). Unable to process."), std::string::npos) << Log();
    EXPECT_NE(Log().find("Invalid medium location type (0). Unable to process."), std::string::npos);
    EXPECT_NE(Log().find("of 300 characters. Unable to process."), std::string::npos);
    EXPECT_NE(Log().find("Invalid medium location '007 abc'. Unable to process."), std::string::npos);
    EXPECT_EQ(AMDM_MediumLocation::parseType(1, L"7"), 7);
    // Reading stops at the first character that is no digit, so the 1 further on is not found and
    // the result is 0.
    EXPECT_EQ(AMDM_MediumLocation::parseType(5, L"abc 1"), 0);
}

TEST_F(Locations, APlainBlockLoadsIntoItemLocationsButNotTheOtherWayRound)
{
    testsupport::DiagFailureRecorder reports;
    // Given a block size of its own, so that it shows whether loading a plain block overwrites it.
    SEQM_TapeLocationWithSize item(16384);
    const std::wstring block = L"003 1234";
    EXPECT_EQ(item.FromStoredForm(block.size(), block.c_str()), 0);
    EXPECT_EQ(item.GetBlock(), 1234);
    EXPECT_EQ(item.GetBlockSize(), 16384u) << "the item's own members stay";
    SEQM_DiskFileLocation file;
    file.SetFileName(L"J.bkf");
    EXPECT_EQ(file.FromStoredForm(block.size(), block.c_str()), 0);
    // Only the block comes from the text; the name set before and the default block size of 1024
    // are still there.
    EXPECT_EQ(file.ToStoredForm(), L"008 1234, 0, 0, 1024, J.bkf");
    EXPECT_TRUE(reports.Reports().empty());

    SEQM_TapeLocation tape;
    const std::wstring itemText = L"007 5, 0, 100, 16384";
    // The item form has members that a plain block location cannot hold, so it is refused and the
    // block stays 0.
    EXPECT_NE(tape.FromStoredForm(itemText.size(), itemText.c_str()), 0);
    EXPECT_EQ(tape.GetBlock(), 0);
    // 47 characters in all. A number too large is otherwise cut to the 64-bit limit, but a block
    // form of this length is refused as a whole.
    const std::wstring longBlock = L"003 " + std::wstring(43, L'9');
    EXPECT_NE(tape.FromStoredForm(longBlock.size(), longBlock.c_str()), 0);
    // Three characters hold the type and nothing after it, which already fails the precondition.
    EXPECT_NE(tape.FromStoredForm(3, L"003"), 0);
    // One report for each of the three refusals; the two accepted loads above gave none.
    ASSERT_EQ(reports.Reports().size(), 3u);
    EXPECT_EQ(reports.Reports()[0].kind, L"Assertion");
    EXPECT_EQ(reports.Reports()[2].kind, L"Precondition");
}

TEST_F(Locations, ReadingOrder)
{
    SEQM_TapeLocation block5;
    block5.SetBlock(5);
    SEQM_TapeLocation block7;
    block7.SetBlock(7);
    // Here the first two numbers are the block and the item's address in it; the address decides
    // between items of the same block.
    SEQM_TapeLocationWithSize item5a(5, 10, 1, 1024);
    SEQM_TapeLocationWithSize item5b(5, 20, 1, 1024);
    SEQM_TapeLocationWithSize item6(6, 0, 1, 1024);
    SEQM_DiskFileLocation file;
    EDSK_DiskLocation disk;
    // Holds references, so the locations above must outlive the table. A plain block and an item
    // in the same block are not before each other in either direction, a location is not before
    // itself, and pairs with the disk location have no order.
    struct Case {
        const AMDM_MediumLocation& a;
        const AMDM_MediumLocation& b;
        bool before;
    } cases[] = {
        {block5, block7, true}, {block7, block5, false}, {item5a, item5b, true},  {item5b, item5a, false},
        {item5b, item6, true},  {item5a, block7, true},  {block5, item5a, false}, {item5a, block5, false},
        {block5, item6, true},  {file, item6, false},    {disk, disk, false},     {block5, disk, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The index is printed because a bare true or false would not tell which pair failed.
        EXPECT_EQ(cases[i].a.isBefore(cases[i].b), cases[i].before) << "case " << i;
    }
}
