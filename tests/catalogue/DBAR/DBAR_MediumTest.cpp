// Media and medium input/output errors in the catalogue.
#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "ArchiveCatalogueTest.h"
#include "CORB/CORB_ObjectId.h"
#include "DBAR/DBAR_ArchiveRegistration.h"
#include "DBAR/DBAR_MediumIOError.h"
#include "DBAR/DBAR_Messages.h"
#include "DBAR/DBAR_QueryMedium.h"
#include "DBIF/DBIF_DBException.h"

using dbartest::Id;
using dbartest::LocalTime;
using dbartest::Quote;
using dbartest::Text;

namespace {

// Free space is stored in two columns, whole units of this size and the remaining bytes, so the
// tests build sizes from it.
constexpr uint64_t kGB = 1ull << 30;

class DBAR_Media : public dbartest::ArchiveCatalogueTest {
protected:
    // Drains the query and keeps the order of its rows, which the callers compare. One medium
    // object is reused for every row, so the id is taken before the next call.
    std::vector<COMN_Guid> Read(DBAR_QueryMedium& query)
    {
        std::vector<COMN_Guid> ids;
        DBAR_Medium medium;
        while (query.GetNext(&medium)) {
            ids.push_back(medium.GetMediumId());
        }
        return ids;
    }
};

TEST_P(DBAR_Media, QueriesByFreeSpaceAndById)
{
    // The sizes surround the limit of 5 GB + 100 bytes used below: empty, one byte, one byte
    // short, exactly enough, and more. The short and exact ones share the same whole GB, so only a
    // comparison that includes the remainder tells them apart.
    const COMN_Guid none = Id(1), oneByte = Id(2), short99 = Id(3), exact = Id(4), more = Id(5);
    RegisterMedium(none, 0);
    RegisterMedium(oneByte, 1);
    RegisterMedium(short99, 5 * kGB + 99);
    RegisterMedium(exact, 5 * kGB + 100);
    RegisterMedium(more, 6 * kGB, L"M\u00e9dium 6");
    DBIF_Database database = DBIF_DatabaseFactory::GetDatabase();

    DBAR_QueryMedium all(database);
    EXPECT_EQ(Read(all), (std::vector<COMN_Guid>{more, exact, short99, oneByte})) << "most free first, none without";
    // The minimum is inclusive, so the exact medium counts, and the order is the reverse of the
    // query without a minimum.
    DBAR_QueryMedium enough(database, 5 * kGB + 100);
    EXPECT_EQ(Read(enough), (std::vector<COMN_Guid>{exact, more})) << "least free first";

    DBAR_Medium medium;
    ASSERT_TRUE(DBAR_GetMediumById(database, more, &medium));
    EXPECT_EQ(medium.GetName(), L"M\u00e9dium 6");
    EXPECT_EQ(medium.GetFreeBytes(), 6 * kGB);
    EXPECT_TRUE(medium.IsFreeBytesValid());
    // No block size was set at registration, so this is the default.
    EXPECT_EQ(medium.GetBlockSize(), 16384u);
    // A failed lookup must leave the caller's object alone; the name set here would show an
    // overwrite.
    DBAR_Medium untouched;
    untouched.SetName(L"as it was");
    EXPECT_FALSE(DBAR_GetMediumById(database, Id(9), &untouched));
    EXPECT_EQ(untouched.GetName(), L"as it was");
    EXPECT_EQ(db->ClientQuery("SELECT archivemedmfreegb || ' ' || archivemedmfreegbremainder FROM dbcs_archmedm"
                              " WHERE archivemedmid = " +
                              Quote(Text(exact))),
              "5 100");
}

TEST_P(DBAR_Media, UpdatesChangeOneMediumAndRefuseAnUnknownOne)
{
    const COMN_Guid id = Id(1);
    // The queries below without a WHERE clause rely on this being the only medium in the test's
    // own catalogue.
    DBAR_Medium fresh;
    fresh.SetMediumId(id);
    fresh.SetName(L"new");
    DBAR_RegisterMedium(fresh);
    EXPECT_EQ(db->ClientQuery("SELECT archivemedmfreegb || ' ' || archivemedmfreegbremainder FROM dbcs_archmedm"),
              "0 0")
        << "a medium registered without free space";

    DBAR_SetMediumFreeSpace(id, 3 * kGB + 5);
    DBAR_SetMediumName(id, L"renamed");
    DBAR_SetMediumBlocksize(id, 65536);
    EXPECT_EQ(db->ClientQuery("SELECT archivemedmname || ' ' || archivemedmfreegb || ' ' ||"
                              " archivemedmfreegbremainder || ' ' || archivemedmblocksize FROM dbcs_archmedm"),
              "renamed 3 5 65536");
    // An exact multiple has remainder 0. The 5 left by the previous update would survive if only
    // the whole GB were written, giving 1 GB + 5 bytes.
    DBAR_SetMediumFreeSpace(id, kGB);
    EXPECT_EQ(db->ClientQuery("SELECT archivemedmfreegb || ' ' || archivemedmfreegbremainder FROM dbcs_archmedm"),
              "1 0");

    const COMN_Guid unknown = Id(9);
    // The texts are compared exactly, and they differ: the block size message has a space after
    // the equals sign, the other two have none.
    struct Case {
        const char* name;
        std::function<void()> update;
        std::string text;
    } cases[] = {
        {"free space", [&] { DBAR_SetMediumFreeSpace(unknown, 1); }, "Medium with Id =" + Text(unknown)},
        {"name", [&] { DBAR_SetMediumName(unknown, L"x"); }, "Medium with Id =" + Text(unknown)},
        {"block size", [&] { DBAR_SetMediumBlocksize(unknown, 1); }, "Medium with Id = " + Text(unknown)},
    };
    for (const Case& c : cases) {
        try {
            c.update();
            // Reached only when the update did not throw. ADD_FAILURE records this without leaving
            // the test, so the remaining cases still run.
            ADD_FAILURE() << c.name;
        } catch (const DBIF_DBException& e) {
            EXPECT_EQ(e.GetCode(), DBAR_MSG_MEDIUM_NOT_FOUND) << c.name;
            EXPECT_EQ(PlatformWideToUtf8(e.GetText()), c.text + " could not be found in the database.") << c.name;
        }
    }
    // Still one row: a refused update must not insert the unknown medium.
    EXPECT_EQ(db->Query("SELECT COUNT(*) FROM dbcs_archmedm"), "1");
}

TEST_P(DBAR_Media, ErrorReportsKeepEveryValue)
{
    DBAR_MediumIOError error;
    error.SetMediumId(Id(1));
    // This time is not read back here; the next test checks how times are stored.
    error.SetTime(RWTime(3900000000ul));
    error.SetMediumLocation(L"TAPE0003:0042");
    error.SetKindCode(2);
    error.SetPhysicalArchiveId(Id(2));
    error.SetDriveId("VENDOR  LTO-7 0001");
    // The largest unsigned 32-bit value, which a signed 32-bit column could not hold.
    error.SetPermanentErrors(4294967295u);
    error.SetCorrectedErrors(7);
    error.SetRetries(3);
    error.SetDataTransferred(1234.5);
    error.SetDataRate(0.1f);
    DBAR_MediumIOError::Register(error);
    EXPECT_EQ(db->ClientQuery("SELECT archioerrormedmid || '|' || archioerrormedmloc || '|' || archioerrorkindcd ||"
                              " '|' || archioerrorphysicalarchiveid || '|' || archioerrordriveid || '|' ||"
                              " archioerrorpermanenterrors || '|' || archioerrorcorrectederrors || '|' ||"
                              " archioerrorretries FROM dbcs_archioerr"),
              Text(Id(1)) + "|TAPE0003:0042|2|" + Text(Id(2)) + "|VENDOR  LTO-7 0001|4294967295|7|3");
    // Both floating-point values are parsed back to numbers, so the way a backend prints them does
    // not matter. 1234.5 is exact in binary, but 0.1 is not, so the rate is narrowed to float
    // before the comparison; as a double it could differ from 0.1f.
    EXPECT_EQ(std::stod(db->Query("SELECT archioerrordatatransferred FROM dbcs_archioerr")), 1234.5);
    EXPECT_EQ(static_cast<float>(std::stod(db->Query("SELECT archioerrordatarate FROM dbcs_archioerr"))), 0.1f)
        << "the single-precision rate reads back as it was";
}

// A time zone one hour east of UTC in winter: an archive keeps its local
// start and the UTC time of it, an error report the UTC time of the same
// instant.
TEST_P(DBAR_Media, ErrorTimesAreUtcAndArchiveStartsBothLocalAndUtc)
{
    // Must come before LocalTime, which would otherwise build 23:30 in the zone of the machine
    // running the test and shift the expected UTC texts.
    testsupport::ScopedZone zone("Europe/Berlin");
    RWTime instant = LocalTime(2024, 1, 15, 23, 30);
    RegisterMedium(Id(1), 0);
    DBAR_MediumIOError error;
    error.SetMediumId(Id(1));
    error.SetTime(instant);
    DBAR_MediumIOError::Register(error);
    DBAR_LogicalArchive archive;
    archive.SetId(Id(3));
    archive.SetCreateTime(instant);
    AddPhysicalArchive(archive, Id(4), Id(1));
    // The archive and the error report carry the same instant, so the 22:30 expected in both
    // tables shows that they convert it alike.
    DBAR_RegisterLogicalArchive(CORB_ObjectId(Id(5)), L"Job", archive);

    EXPECT_EQ(db->ClientQuery("SELECT logicalarchivecreatedtm || ' ' || logicalarchivecreateutcdtm"
                              " FROM dbcs_logicalarchive"),
              "2024-01-15 23:30:00 2024-01-15 22:30:00");
    EXPECT_EQ(db->ClientQuery("SELECT archioerrortime FROM dbcs_archioerr"), "2024-01-15 22:30:00");
}

// Runs each test once per backend; the fixture's SetUp creates its catalogue from this parameter.
INSTANTIATE_TEST_SUITE_P(Backends, DBAR_Media, ::testing::Values(DBIF_Backend::SQLite, DBIF_Backend::PostgreSQL),
                         dbartest::BackendName);

}  // namespace
