// A registered file's state and attributes brought up to date.
#include <gtest/gtest.h>

#include "ArchiveCatalogueTest.h"
#include "CORB/CORB_ObjectId.h"
#include "DBAR/DBAR_RegisteredFileUpdates.h"
#include "DBIF/DBIF_DBTXManagerForThread.h"

using dbartest::Id;
using dbartest::LocalTime;
using dbartest::Quote;
using dbartest::Text;

namespace {

// Starts each test with one registered file whose states are 4 and 1 and whose archived time is
// set, while its own times are null and its size is 0. These values differ from what the updates
// write, so a column that was touched by mistake, or missed, shows up in Row.
class DBAR_RegisteredFileUpdates : public dbartest::ArchiveCatalogueTest {
protected:
    const COMN_Guid file = Id(0x01);
    void SetUp() override
    {
        dbartest::ArchiveCatalogueTest::SetUp();
        SeedRegisteredFile(file, L"job\\a.pdf");
        // No WHERE clause is needed while the table holds the single row just seeded. Tests that
        // seed more files set the states again or compare with a reading taken beforehand.
        db->Execute("UPDATE dbcs_regfile SET filestatecd = 4, archivestatecd = 1,"
                    " archiveddtm = '2023-06-01 12:00:00'");
    }
    // Joins the columns with bars, a null showing as nothing between two bars. It does not sort or
    // filter, so it suits tests with one registered file; those with several use their own query
    // ordered by path name.
    std::string Row() const
    {
        return db->ClientQuery("SELECT filestatecd, archivestatecd, archiveddtm, filecreatedtm, filelastmoddtm,"
                               " filesize FROM dbcs_regfile");
    }
};

TEST_P(DBAR_RegisteredFileUpdates, AfterArchiveWritesAttributesArchiveStateAndFileState0)
{
    // The size column is capped at 2^32 - 1. 4294967295 is written as it is without a log line,
    // 4294967296 is written as 4294967295 with a warning, and 7 afterwards shows that a smaller
    // size replaces a larger one.
    struct Case {
        uint64_t size;
        const char* written;
        bool logged;
    } cases[] = {{4294967295ull, "4294967295", false}, {4294967296ull, "4294967295", true}, {7, "7", false}};
    for (const Case& c : cases) {
        // The warning of the second case would otherwise still be found in the third, which
        // expects none.
        testsupport::WriteFile(logFile, "");
        DBAR_UpdateRegisteredFileAfterArchive(DBIF_DatabaseFactory::GetDatabase(), CORB_ObjectId(file), c.size,
                                              LocalTime(2024, 5, 1, 8, 0), LocalTime(2024, 5, 2, 9, 30), 2);
        EXPECT_EQ(Row(), std::string("0|2|2023-06-01 12:00:00|2024-05-01 08:00:00|2024-05-02 09:30:00|") + c.written)
            << "creation time first; the archived time stays";
        std::string line = "File size=[" + std::to_string(c.size) + "] which is >= 2^32 for File with Id=[" +
                           Text(file) + "]. Size value will be truncated to 2^32 -1";
        EXPECT_EQ(Log().find(line) != std::string::npos, c.logged) << Log();
        EXPECT_EQ(Log().find(" W ") != std::string::npos, c.logged) << "a warning";
    }
}

// Only the file state moves, from 4 to 1. The archive state, the archived time, the null times and
// the size stay as seeded.
TEST_P(DBAR_RegisteredFileUpdates, SetStateWritesState1)
{
    DBAR_SetRegisteredFileState(DBIF_DatabaseFactory::GetDatabase(), CORB_ObjectId(file));
    EXPECT_EQ(Row(), "1|1|2023-06-01 12:00:00|||0");
}

// On PostgreSQL a failed statement spoils the whole transaction; the
// unknown file must leave the thread's transaction able to commit.
TEST_P(DBAR_RegisteredFileUpdates, AnUnknownFileChangesNothingAndTheThreadStillCommits)
{
    const CORB_ObjectId unknown(Id(0x09));
    {
        // One transaction of the thread spans the medium and both updates. The medium registered
        // first is the witness: its row can be read afterwards only if the commit still worked
        // after two updates that matched no file.
        DBIF_DBTXManagerForThread thread(false);
        RegisterMedium(Id(0x70), 0, L"Earlier");
        DBAR_UpdateRegisteredFileAfterArchive(DBIF_DatabaseFactory::GetDatabase(), unknown, 1,
                                              LocalTime(2024, 5, 1, 8, 0), LocalTime(2024, 5, 2, 9, 30), 1);
        DBAR_SetRegisteredFileState(DBIF_DatabaseFactory::GetDatabase(), unknown);
        thread.Commit();
    }
    EXPECT_EQ(Row(), "4|1|2023-06-01 12:00:00|||0");
    EXPECT_EQ(db->Query("SELECT archivemedmname FROM dbcs_archmedm"), "Earlier");
    std::string line = "Attempted to update File with Id = " + Text(Id(0x09)) +
                       ", but the file was not found in the RegisteredFile table.";
    size_t first = Log().find(line);
    ASSERT_NE(first, std::string::npos) << Log();
    // Searching from just behind the first hit finds a second copy of the line, one for each of
    // the two functions called.
    EXPECT_NE(Log().find(line, first + 1), std::string::npos) << "both updates say so";
}

// While a batch lives on the thread, the update functions queue into it instead of writing. Commit
// writes the queue, and destroying the batch without Commit drops it.
TEST_P(DBAR_RegisteredFileUpdates, ABatchWritesNothingBeforeItsCommitThenEveryUpdateInOrder)
{
    const COMN_Guid other = Id(0x02);
    SeedRegisteredFile(other, L"job\\b.pdf");
    // Queries the table at each call, so the same lambda gives the rows before, during and after
    // the batch. Ordering by path name puts a.pdf before b.pdf.
    const auto rows = [this] {
        return db->ClientQuery("SELECT filestatecd, archivestatecd, filelastmoddtm FROM dbcs_regfile ORDER BY pathname");
    };
    const std::string before = rows();
    const DBIF_Database database = DBIF_DatabaseFactory::GetDatabase();
    {
        // The inner scope ends this batch without a commit. Its size of 1 shows that the update
        // was queued there and so really was dropped.
        DBAR_RegisteredFileBatch dropped(database);
        DBAR_UpdateRegisteredFileAfterArchive(database, CORB_ObjectId(file), 1, LocalTime(2024, 5, 1, 8, 0),
                                              LocalTime(2024, 5, 2, 9, 30), 2);
        EXPECT_EQ(dropped.GetSize(), 1u);
    }
    EXPECT_EQ(rows(), before) << "a batch gone without its commit writes nothing";

    // Made before inner, so it receives the updates. A batch opened while another is active on the
    // thread stays empty, as the sizes 0 and 3 show.
    DBAR_RegisteredFileBatch batch(database);
    DBAR_RegisteredFileBatch inner(database);
    DBAR_UpdateRegisteredFileAfterArchive(database, CORB_ObjectId(file), 1, LocalTime(2024, 5, 1, 8, 0),
                                          LocalTime(2024, 5, 2, 9, 30), 2);
    DBAR_SetRegisteredFileState(database, CORB_ObjectId(other));
    DBAR_UpdateRegisteredFileAfterArchive(database, CORB_ObjectId(file), 1, LocalTime(2024, 5, 1, 8, 0),
                                          LocalTime(2024, 5, 3, 10, 0), 1);
    EXPECT_EQ(inner.GetSize(), 0u) << "the first batch of the thread holds";
    EXPECT_EQ(batch.GetSize(), 3u);
    EXPECT_EQ(rows(), before);
    // Commit answers the updates that failed, so an empty answer means success. It also empties
    // the queue.
    EXPECT_TRUE(batch.Commit().empty());
    EXPECT_EQ(batch.GetSize(), 0u);
    EXPECT_EQ(rows(), "0|1|2024-05-03 10:00:00\n1|0|") << "the later update of a file wins";
}

// A refused archive state makes one update fail; the batch's unit fails
// with it, and only that update is answered: the others are written. As
// the retrieve runs it, inside the thread's transaction, and without one.
TEST_P(DBAR_RegisteredFileUpdates, AFailedBatchAnswersOnlyTheUpdatesThatFailAlone)
{
    // Queued between the two good files, so that one success comes before the failure and one
    // after it.
    const COMN_Guid refused = Id(0x02);
    const COMN_Guid third = Id(0x03);
    SeedRegisteredFile(refused, L"job\\b.pdf");
    SeedRegisteredFile(third, L"job\\c.pdf");
    const DBIF_Database database = DBIF_DatabaseFactory::GetDatabase();
    for (const bool inThreadTransaction : {false, true}) {
        // Puts the states back for each round, so that the 0 and 2 expected in the second round
        // cannot be left over from the first.
        db->Execute("UPDATE dbcs_regfile SET filestatecd = 4, archivestatecd = 0");
        // Stays null in the first round, where the batch commits with no transaction of the thread
        // around it.
        std::unique_ptr<DBIF_DBTXManagerForThread> thread;
        if (inThreadTransaction) {
            thread = std::make_unique<DBIF_DBTXManagerForThread>(true);
        }
        std::vector<DBAR_RegisteredFileBatch::Failure> failures;
        {
            DBAR_RegisteredFileBatch batch(database);
            for (const COMN_Guid& id : {file, refused, third}) {
                DBAR_UpdateRegisteredFileAfterArchive(database, CORB_ObjectId(id), 5, LocalTime(2024, 5, 1, 8, 0),
                                                      LocalTime(2024, 5, 2, 9, 30), id == refused ? 3 : 2);
            }
            // Kept outside the scope because the batch is gone before the answers are checked and
            // before the thread commits.
            failures = batch.Commit();
        }
        // The batch's writes belong to the thread's transaction in this round, so it must commit
        // before the rows are read. The reset ends the manager before the next round begins.
        if (thread) {
            thread->Commit();
            thread.reset();
        }
        // Stops here on any other number, as the next lines read the first element.
        ASSERT_EQ(failures.size(), 1u) << inThreadTransaction;
        EXPECT_EQ(failures[0].fileId, CORB_ObjectId(refused));
        EXPECT_FALSE(failures[0].text.empty());
        EXPECT_EQ(db->ClientQuery("SELECT filestatecd, archivestatecd, filesize FROM dbcs_regfile ORDER BY pathname"),
                  "0|2|5\n4|0|0\n0|2|5")
            << "in the thread's transaction: " << inThreadTransaction;
    }
}

// A purge holds a file's attributes from its check and its state after the
// deletion: one statement. When the attributes are refused, the state must
// still reach the row (a deleted file never left shown online), alone.
TEST_P(DBAR_RegisteredFileUpdates, AStateAfterTheAttributesGoesInTheirStatementOrAloneWhenTheyAreRefused)
{
    const DBIF_Database database = DBIF_DatabaseFactory::GetDatabase();
    // Archive state 1 is accepted, so attributes and file state arrive together with no failure.
    // State 3 is refused: one failure is answered, the times stay null and the size 0, yet the
    // file state still becomes 1.
    struct Case {
        int32_t archiveState;
        size_t failures;
        const char* row;
    } cases[] = {{1, 0, "1|1|2023-06-01 12:00:00|2024-05-01 08:00:00|2024-05-02 09:30:00|5"},
                 {3, 1, "1|1|2023-06-01 12:00:00|||0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archiveState);
        // Clears what the first case wrote, so its times and size cannot pass for a result of the
        // second. The archived time is left alone and appears in both expected rows.
        db->Execute("UPDATE dbcs_regfile SET filestatecd = 0, archivestatecd = 1, filecreatedtm = NULL,"
                    " filelastmoddtm = NULL, filesize = 0");
        DBAR_RegisteredFileBatch batch(database);
        DBAR_UpdateRegisteredFileAfterArchive(database, CORB_ObjectId(file), 5, LocalTime(2024, 5, 1, 8, 0),
                                              LocalTime(2024, 5, 2, 9, 30), c.archiveState);
        DBAR_SetRegisteredFileState(database, CORB_ObjectId(file));
        // Two calls, one queued update: the state joined the attributes already waiting for the
        // same file.
        EXPECT_EQ(batch.GetSize(), 1u);
        EXPECT_EQ(batch.Commit().size(), c.failures);
        EXPECT_EQ(Row(), c.row);
    }
}

// Runs each test above once on SQLite and once on PostgreSQL, since the two differ in how a failed
// statement affects its transaction.
INSTANTIATE_TEST_SUITE_P(Backends, DBAR_RegisteredFileUpdates,
                         ::testing::Values(DBIF_Backend::SQLite, DBIF_Backend::PostgreSQL), dbartest::BackendName);

}  // namespace
