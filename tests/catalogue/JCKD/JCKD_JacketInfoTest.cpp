// The jacket record: its defaults and the bounded names.
#include <gtest/gtest.h>

#include "CORB/CORB_ObjectId.h"
#include "JCKD/JCKD_JacketInfo.h"
#include "JCKD/JCKD_Messages.h"
#include "testsupport/MessageTableCheck.h"

// Pins three things about jackets: how both name setters cut a long text, what a new record holds
// before anything is set, and that the message table keeps its code range, names and texts. The
// tests share no state, and each builds what it checks.
TEST(JCKD_JacketInfo, NamesKeepAtMost31UnitsAndNeverHalfAPair)
{
    // A character outside the basic plane counts as two units. After 30 letters its pair would end
    // at unit 32, so it is dropped whole and 30 units remain; after 29 letters it ends at 31 and
    // stays.
    struct Case {
        std::wstring text;
        std::wstring kept;
        CORBA::ULong units;
    } cases[] = {
        {std::wstring(40, L'n'), std::wstring(31, L'n'), 31},
        {std::wstring(30, L'a') + L"\U0001F600", std::wstring(30, L'a'), 30},
        {std::wstring(29, L'a') + L"\U0001F600", std::wstring(29, L'a') + L"\U0001F600", 31},
        {L"", L"", 0},
    };
    for (const Case& c : cases) {
        JCKD_JacketInfo jacket;
        jacket.SetName(c.text);
        jacket.SetNameUCBeforeRename(c.text);
        EXPECT_EQ(jacket.name.length(), c.units);
        EXPECT_EQ(jacket.nameUCBeforeRename.length(), c.units);
        EXPECT_EQ(jacket.GetName().std(), c.kept);
    }
}

TEST(JCKD_JacketInfo, ANewRecordHasNoPageTypeAndNoKind)
{
    JCKD_JacketInfo jacket;
    EXPECT_TRUE(CORB_ObjectId(jacket.info.id).IsNull());
    EXPECT_EQ(jacket.pageType, JCKD::JCKD_NumberOfJacketPageTypes);
    EXPECT_EQ(jacket.kind, JCKD::JCKD_NumberOfJobKinds);
    EXPECT_FALSE(jacket.isLayeredPdfVersioningJob);
    EXPECT_EQ(jacket.maxSPEAssignedToPENum, 0u);
    EXPECT_EQ(jacket.locationListSeq.length(), 0u);
}

TEST(JCKD_Messages, TheTableNamesItsCodes)
{
    testsupport::ExpectMessageTable(JCKD_Messages(), "JCKD_MSG_", 1030000, 1030999);
    EXPECT_EQ(JCKD_MSG_JACKET_NOT_FOUND, 1030020);
    EXPECT_STREQ(JCKD_Messages().Name(1030020), "JCKD_MSG_JACKET_NOT_FOUND");
    EXPECT_STREQ(JCKD_Messages().Text(1030020), "Jacket does not exist.");
}
