// Recording archive runs: rows of every kind, the registered files'
// archive state, and what a failure leaves behind.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>

#include "ArchiveCatalogueTest.h"
#include "COMN/COMN_Exception.h"
#include "CORB/CORB_ObjectId.h"
#include "DBAR/DBAR_ArchiveRegistration.h"
#include "DBAR/DBAR_LatestArchives.h"
#include "DBAR/DBAR_Messages.h"
#include "DBIF/DBIF_DBTXManagerForThread.h"
#include "DBIF/DBIF_Messages.h"
#include "DBIF/DBIF_Schema.h"
#include "DBIF/DBIF_UnRecoverableDBException.h"
#include "PFIL/PFIL_Messages.h"
#include "testsupport/PeersCalls.h"
#include "idl/CORB.hh"

using dbartest::Entry;
using dbartest::Id;
using dbartest::LocalTime;
using dbartest::Quote;
using dbartest::Text;

namespace {

// Starts each test with a registered medium of 5 * 2^30 bytes for the physical archives to lie on,
// and shares one jacket and one creation time, 10:00 local time, between the runs. Tests build a
// run, register it and then read the tables directly.
class DBAR_Registration : public dbartest::ArchiveCatalogueTest {
protected:
    const COMN_Guid medium = Id(0x70);
    const CORB_ObjectId jacket = CORB_ObjectId(Id(0x40));
    const RWTime created = LocalTime(2024, 1, 15, 10, 0);

    void SetUp() override
    {
        dbartest::ArchiveCatalogueTest::SetUp();
        RegisterMedium(medium, 5ull << 30);
    }

    // A run of the jacket with the logical archive's id and creation time.
    DBAR_LogicalArchive Run(const COMN_Guid& id) const
    {
        DBAR_LogicalArchive archive;
        archive.SetId(id);
        archive.SetCreateTime(created);
        return archive;
    }

    // The table name goes into the statement as text, so pass a fixed name. The count comes back
    // as text too, which is why tests compare it with "0" or "1".
    std::string Rows(const std::string& table) const { return db->Query("SELECT COUNT(*) FROM " + table); }

    // The instant's UTC date-time as the catalogue's clients show it.
    static std::string UtcText(const RWTime& time)
    {
        // Zeroed first, then filled with the instant's fields in UTC. The formatted text has 19
        // characters and its end mark, so 32 are enough.
        std::tm fields{};
        time.extract(&fields, RWZone::utc());
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &fields);
        return text;
    }
};

// One run brings together the kinds of entry that are treated differently: a size that just fits,
// one that is too large, a file whose registered row must be left alone, and an entry with no
// registered file. Archive rows are expected for all four, changes to registered files for two.
TEST_P(DBAR_Registration, RecordsArchivesEntriesAndTheRegisteredFilesArchiveState)
{
    const COMN_Guid normal = Id(0x01), skipped = Id(0x02), big = Id(0x03);
    SeedRegisteredFile(normal, L"job\\normal.pdf");
    SeedRegisteredFile(skipped, L"job\\skipped.pdf");
    SeedRegisteredFile(big, L"job\\big.pdf");

    DBAR_LogicalArchive archive = Run(Id(0x50));
    // Added first, the larger id: registered second.
    DBAR_PhysicalArchive& later = AddPhysicalArchive(archive, Id(0x60, 0x02), medium);
    // 4294967295 is 2^32 - 1, the largest size a registered file's row can hold, so it is written
    // without a size line in the log. The big entry, one byte more, is the one that gets cut.
    DBAR_ArchiveFile normalEntry = Entry(normal, L"job\\normal.pdf", 4294967295ull, 11);
    normalEntry.SetCreationDateWhenArchive(normalEntry.GetModifiedTime());  // created and last changed at once
    later.AddFile(normalEntry);
    DBAR_PhysicalArchive& earlier = AddPhysicalArchive(archive, Id(0x60, 0x01), medium);
    DBAR_ArchiveFile skip = Entry(skipped, L"job\\skipped.pdf", 20, 12);
    // The entry is still recorded in the archive. The flag holds back the update of the registered
    // file, whose row is expected below with size 0 and no archived time.
    skip.SetSkipRegisteredFileUpdate(true);
    earlier.AddFile(skip);
    // A null id with owner path 7 stands for a file that is not registered. Its update finds no
    // row, which logs a line and lets the registration go on.
    DBAR_ArchiveFile folderEntry = Entry(COMN_Guid(), L"job\\unregistered.txt", 30, 13);
    folderEntry.SetOwnerPathId(7);
    earlier.AddFile(folderEntry);
    earlier.AddFile(Entry(big, L"job\\big.pdf", 4294967296ull, 14));

    DBAR_RegisterLogicalArchive(jacket, L"Job \u00e9t\u00e9", archive);

    EXPECT_EQ(Rows("dbcs_logicalarchive"), "1");
    EXPECT_EQ(db->ClientQuery("SELECT jckdname, logicalarchivecreatedtm FROM dbcs_logicalarchive"),
              "Job \xc3\xa9t\xc3\xa9|2024-01-15 10:00:00");
    EXPECT_EQ(Rows("dbcs_physicalarchive"), "2");
    // The owner is joined to an empty text so that COALESCE can put the word NULL in its place.
    // Ordering by file number shows the order of registration: three entries of the smaller
    // archive id, then the one of the larger.
    EXPECT_EQ(db->ClientQuery("SELECT physicalarchiveid || ':' || COALESCE(archivefileownerpathid || '', 'NULL')"
                              " FROM dbcs_archivefile ORDER BY archivefileno"),
              Text(Id(0x60, 0x01)) + ":NULL\n" + Text(Id(0x60, 0x01)) + ":7\n" + Text(Id(0x60, 0x01)) + ":NULL\n" +
                  Text(Id(0x60, 0x02)) + ":NULL")
        << "the smaller id goes first; the owner is NULL or 7";
    // The archive entry keeps the full size, split into units of 2^30 bytes and a remainder:
    // 4294967296 is 4 and 0. The path is likewise split into server, share and the rest.
    EXPECT_EQ(db->ClientQuery("SELECT archivefileservername || '|' || archivefilesharename || '|' ||"
                              " archivefilepathname || '|' || archivefilesizegb || '|' || archivefilesizegbremainder"
                              " FROM dbcs_archivefile WHERE archivefilepathid = 14"),
              "FILER|jobs|job\\big.pdf|4|0");

    // In the order of the path names: big, normal, skipped. Big holds the capped size, and the
    // archived time of both updated files is the run's creation time.
    std::string expected = Text(big) + "|4294967295|1|2024-01-15 10:00:00|0\n" +     //
                           Text(normal) + "|4294967295|1|2024-01-15 10:00:00|0\n" +  //
                           Text(skipped) + "|0|0||0";
    EXPECT_EQ(db->ClientQuery("SELECT regfileid, filesize, archivestatecd, archiveddtm, filestatecd FROM dbcs_regfile"
                              " ORDER BY pathname"),
              expected)
        << "two files updated (archived at the run's time), the skipped one untouched";
    // Big was created a day before its last change, normal has the same time twice. Different
    // values in neighbouring updates would expose a time carried over from one file to the next.
    EXPECT_EQ(db->ClientQuery("SELECT filecreatedtm || ' ' || filelastmoddtm FROM dbcs_regfile"
                              " WHERE archivestatecd = 1 ORDER BY pathname"),
              "2024-01-09 07:00:00 2024-01-10 08:00:00\n2024-01-10 08:00:00 2024-01-10 08:00:00")
        << "each file's own times, registered one after the other";
    std::string log = Log();
    std::string sizeLine = "File size=[4294967296] which is >= 2^32 for File with Id=[" + Text(big) +
                           "]. Size value will be truncated to 2^32 -1";
    EXPECT_NE(log.find(" I "), std::string::npos) << log;
    // The registered file's row holds a smaller number than the real size, so the log is expected
    // to name the real one.
    EXPECT_NE(log.find(sizeLine), std::string::npos) << log;
    EXPECT_EQ(log.find("File size=[4294967295]"), std::string::npos) << "2^32 - 1 is written as it is";
    EXPECT_NE(log.find("Attempted to update File with Id = " + Text(COMN_Guid()) +
                       ", but the file was not found in the RegisteredFile table."),
              std::string::npos)
        << "the entry without a registered file updates none: " << log;
}

// A catalogue not upgraded to the step that keeps an archive's start
// without a zone: the archive records its local start as before, and a
// warning says once a task what is missing (again in the next task). The
// purge reads such a start as the earliest instant it can stand for.
// Upgraded while the program runs, the catalogue gets the start without a
// zone from the program's next registration on, and an information line
// says so once.
TEST_P(DBAR_Registration, ACatalogueWithoutTheStartWithoutAZoneGetsTheLocalOneAndAWarningOnceATask)
{
    // The fixture's database is let go before a new one takes its place, built up to schema step
    // 4. The connection and the medium belonged to the old one, so both are set up again.
    db.reset();
    db = std::make_unique<cataloguetest::CatalogueTestDatabase>(GetParam(), true, 4);
    ASSERT_EQ(DBIF_DatabaseFactory::Connect(L"test", false), 0);
    RegisterMedium(medium, 5ull << 30);
    // The one number serves as logical archive id, as part of the physical archive id and as path
    // id, so runs with different numbers share no key.
    const auto record = [&](unsigned char id) {
        DBAR_LogicalArchive archive = Run(Id(id));
        AddPhysicalArchive(archive, Id(id, 0x01), medium).AddFile(Entry(COMN_Guid(), L"job\\a.pdf", 10, id));
        DBAR_RegisterLogicalArchive(jacket, L"Job", archive);
    };
    record(0x50);
    record(0x51);
    EXPECT_EQ(db->ClientQuery("SELECT logicalarchivecreatedtm FROM dbcs_logicalarchive ORDER BY logicalarchiveid"),
              "2024-01-15 10:00:00\n2024-01-15 10:00:00");
    const std::string warning = "lacks schema step 5";
    const std::string log = Log();
    ASSERT_NE(log.find(warning), std::string::npos) << log;
    // Two registrations have run by now. A second hit behind the first would mean one warning for
    // each archive instead of one for the task.
    EXPECT_EQ(log.find(warning, log.find(warning) + 1), std::string::npos) << "once: " << log;
    DBIF_Schema::ReadStepsAgainWhereMissing(DBIF_DatabaseFactory::GetDatabase());  // as the next task begins
    record(0x54);
    record(0x55);
    EXPECT_EQ(testsupport::Occurrences(Log(), warning), 2u) << "once a task: " << Log();
    // The stored start has no zone, so 10:00 could have been meant in any. The earliest instant is
    // that of the zone furthest ahead, UTC+14: 10:00 read as UTC, less 14 hours, is 20:00 UTC on
    // 14 January.
    std::tm local = cataloguetest::CalendarFields(2024, 1, 15, 10, 0);
    const std::vector<DBAR_LatestArchive> latest =
        DBAR_QueryLatestArchives(COMN_Guid(jacket.objectId, sizeof(jacket.objectId)));
    // Four runs of the jacket have been recorded, but a single latest archive is expected. The
    // check must stop the test, since the next line reads the first element.
    ASSERT_EQ(latest.size(), 1u);
    EXPECT_EQ(latest[0].started, RWTime(RWTime(&local, RWZone::utc()).seconds() - 14 * 3600));

    // The schema steps are not read again by hand this time. The next registration has to notice
    // the new step by itself.
    DBIF_Schema::Upgrade(db->Open());
    record(0x52);
    record(0x53);
    // Limited to the two runs made after the upgrade. The expected text is computed from the
    // instant, not written out, because the UTC time of 10:00 local depends on the zone of the
    // machine.
    EXPECT_EQ(db->ClientQuery("SELECT logicalarchiveid || ':' || COALESCE(logicalarchivecreateutcdtm || '', 'NULL')"
                              " FROM dbcs_logicalarchive WHERE logicalarchiveid IN (" +
                              Quote(Text(Id(0x52))) + ", " + Quote(Text(Id(0x53))) + ") ORDER BY logicalarchiveid"),
              Text(Id(0x52)) + ":" + UtcText(created) + "\n" + Text(Id(0x53)) + ":" + UtcText(created));
    const std::string found = "has schema step 5 now";
    const std::string after = Log();
    ASSERT_NE(after.find(found), std::string::npos) << after;
    EXPECT_EQ(after.find(found, after.find(found) + 1), std::string::npos) << "once: " << after;
}

// In each case a valid physical archive is followed by one with a spoiled file. The valid one has
// the smaller id and so is registered first, which gives the failure rows and a registered file's
// update to undo.
TEST_P(DBAR_Registration, AFailureLeavesNothingOfTheLogicalArchive)
{
    SeedRegisteredFile(Id(0x01), L"a.pdf");
    // The three spoiled files fail for different reasons, each with its own code, so a case that
    // fails too early or for another reason is noticed.
    struct Case {
        const char* name;
        std::function<void(DBAR_ArchiveFile&)> spoil;
        int code;
    } cases[] = {
        {"path kind outside 1 and 2", [](DBAR_ArchiveFile& f) { f.SetPathKind(3); }, DBIF_MSG_VALUE_OUT_OF_RANGE},
        {"no primary data size", [](DBAR_ArchiveFile& f) { f = Entry(Id(0x01), L"b", 1, 2, false); },
         DBAR_MSG_PRIMARY_SIZE_NOT_SET},
        {"a path that is no UNC path", [](DBAR_ArchiveFile& f) { f.SetUncPath(L"C:\\jobs\\b"); },
         PFIL_MSG_BAD_UNC_PATH},
    };
    int run = 0;
    for (const Case& c : cases) {
        // Each run gets ids of its own. Run 1 uses logical id 0x51 with physical numbers 2 and 3,
        // run 2 uses 0x52 with 4 and 5, so no case can fail on a duplicate in place of its
        // intended error.
        DBAR_LogicalArchive archive = Run(Id(0x50 + ++run));
        AddPhysicalArchive(archive, Id(0x60, static_cast<unsigned char>(run * 2)), medium)
            .AddFile(Entry(Id(0x01), L"a.pdf", 10, 1));
        DBAR_ArchiveFile second = Entry(Id(0x01), L"b", 1, 2);
        c.spoil(second);
        AddPhysicalArchive(archive, Id(0x60, static_cast<unsigned char>(run * 2 + 1)), medium).AddFile(second);
        try {
            DBAR_RegisterLogicalArchive(jacket, L"Job", archive);
            // Records the failure without leaving the test, so the table checks below and the
            // remaining cases still run.
            ADD_FAILURE() << c.name;
        } catch (const COMN_Exception& e) {
            EXPECT_EQ(e.GetCode(), c.code) << c.name;
        }
        EXPECT_EQ(Rows("dbcs_logicalarchive"), "0") << c.name;
        EXPECT_EQ(Rows("dbcs_physicalarchive"), "0") << c.name;
        EXPECT_EQ(Rows("dbcs_archivefile"), "0") << c.name;
        // The registered file named in the first physical archive is back at archive state 0, so
        // its update was undone together with the archive rows.
        EXPECT_EQ(db->Query("SELECT archivestatecd FROM dbcs_regfile"), "0") << c.name;
    }
}

// The registration runs inside a transaction that already holds other work. Its failure has to
// undo its own rows and leave both the earlier row and the transaction usable.
TEST_P(DBAR_Registration, AFailureInsideTheThreadsTransactionRollsBackOnlyTheLogicalArchive)
{
    DBAR_LogicalArchive archive = Run(Id(0x50));
    AddPhysicalArchive(archive, Id(0x60, 0x01), medium).AddFile(Entry(COMN_Guid(), L"a", 1, 1));
    DBAR_ArchiveFile bad = Entry(COMN_Guid(), L"b", 1, 2);
    // Path kind 0 is refused when this second archive is written, after the first one has already
    // gone in.
    bad.SetPathKind(0);
    AddPhysicalArchive(archive, Id(0x60, 0x02), medium).AddFile(bad);
    {
        DBIF_DBTXManagerForThread thread(false);
        RegisterMedium(Id(0x71), 0, L"Earlier");
        EXPECT_THROW(DBAR_RegisterLogicalArchive(jacket, L"Job", archive), DBIF_UnRecoverableDBException);
        // Commits after the exception was caught. The medium named "Earlier" can be found below
        // only if the failure did not end or spoil the transaction.
        thread.Commit();
    }
    EXPECT_EQ(
        db->ClientQuery("SELECT archivemedmname FROM dbcs_archmedm WHERE archivemedmid = " + Quote(Text(Id(0x71)))),
        "Earlier")
        << "the thread's earlier row commits";
    EXPECT_EQ(Rows("dbcs_logicalarchive"), "0");
    EXPECT_EQ(Rows("dbcs_physicalarchive"), "0");
    EXPECT_EQ(Rows("dbcs_archivefile"), "0");
}

// The registration as the first work of the thread's transaction: a
// failure part way (the first physical archive and its registered file
// written, the second refused) leaves none of it, and the thread's later
// work on the same transaction commits as it would have.
TEST_P(DBAR_Registration, AFailureAsTheThreadsFirstWorkLeavesNothingAndTheLaterWorkCommits)
{
    SeedRegisteredFile(Id(0x01), L"a.pdf");
    DBAR_LogicalArchive archive = Run(Id(0x50));
    AddPhysicalArchive(archive, Id(0x60, 0x01), medium).AddFile(Entry(Id(0x01), L"a.pdf", 10, 1));
    DBAR_ArchiveFile bad = Entry(COMN_Guid(), L"b", 1, 2);
    bad.SetPathKind(0);
    AddPhysicalArchive(archive, Id(0x60, 0x02), medium).AddFile(bad);
    {
        // Nothing is written in this transaction before the registration, so undoing its work
        // means going back to the very start of the transaction without ending it.
        DBIF_DBTXManagerForThread thread(false);
        EXPECT_THROW(DBAR_RegisterLogicalArchive(jacket, L"Job", archive), DBIF_UnRecoverableDBException);
        RegisterMedium(Id(0x71), 0, L"Later");
        // A second, valid run in the same transaction, with ids and a path id that the failed one
        // did not use. It shows that registering still works there, not just a plain insert.
        DBAR_LogicalArchive good = Run(Id(0x51));
        AddPhysicalArchive(good, Id(0x60, 0x03), medium).AddFile(Entry(COMN_Guid(), L"c", 1, 3));
        DBAR_RegisterLogicalArchive(jacket, L"Job", good);
        thread.Commit();
    }
    EXPECT_EQ(
        db->ClientQuery("SELECT archivemedmname FROM dbcs_archmedm WHERE archivemedmid = " + Quote(Text(Id(0x71)))),
        "Later")
        << "the thread's later row commits";
    // These queries have no filter on purpose. A single value in the answer proves both that the
    // good run was stored and that the failed one left no row.
    EXPECT_EQ(db->ClientQuery("SELECT logicalarchiveid FROM dbcs_logicalarchive"), Text(Id(0x51)));
    EXPECT_EQ(db->ClientQuery("SELECT physicalarchiveid FROM dbcs_physicalarchive"), Text(Id(0x60, 0x03)));
    EXPECT_EQ(db->ClientQuery("SELECT archivefilepathid FROM dbcs_archivefile"), "3");
    EXPECT_EQ(db->Query("SELECT archivestatecd FROM dbcs_regfile"), "0") << "the failed run's update is undone";
}

// The second run has a new logical id but names a physical archive that is already stored. The
// failure must be reported as duplicate data and take the second logical archive's row back with
// it.
TEST_P(DBAR_Registration, AnExistingPhysicalArchiveIsDuplicateData)
{
    DBAR_LogicalArchive first = Run(Id(0x50));
    AddPhysicalArchive(first, Id(0x60), medium).AddFile(Entry(COMN_Guid(), L"a", 1, 1));
    DBAR_RegisterLogicalArchive(jacket, L"Job", first);
    DBAR_LogicalArchive second = Run(Id(0x51));
    // Left without files, because the clash lies in the physical archive's own id.
    AddPhysicalArchive(second, Id(0x60), medium);
    try {
        DBAR_RegisterLogicalArchive(jacket, L"Job", second);
        FAIL();
    } catch (const CORB::idlFailure& failure) {
        // A duplicate reaches the caller as CORB::idlFailure, unlike the failures above, which are
        // caught as COMN_Exception or a DBIF exception. The cast matches the type of the code on
        // that side.
        EXPECT_EQ(failure.code, static_cast<CORB::idlUlong>(DBIF_MSG_DUPLICATE_DATA));
    }
    // The first run's row is the one that remains.
    EXPECT_EQ(Rows("dbcs_logicalarchive"), "1");
}

// Both backends must pass the same expectations. Undoing part of a transaction matters most on
// PostgreSQL, where a failed statement blocks the rest of it until a rollback.
INSTANTIATE_TEST_SUITE_P(Backends, DBAR_Registration, ::testing::Values(DBIF_Backend::SQLite, DBIF_Backend::PostgreSQL),
                         dbartest::BackendName);

}  // namespace
