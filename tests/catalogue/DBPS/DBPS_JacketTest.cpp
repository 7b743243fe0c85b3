// Jacket records read from the jacket views with their location lists and
// layer flag, and the path-migration calls.
#include "COMN/COMN_Messages.h"
#include "COMN/COMN_UnrecoverableException.h"
#include "DBIF/DBIF_StoredProc.h"
#include "DBIF/DBIF_StoredProcFactory.h"
#include "DBPS/DBPS_JacketInfo.h"
#include "DBPS/DBPS_PathMigrateHelper.h"
#include "RegisteredFileTest.h"
#include "win32/Win32CodePage.h"

using namespace dbpstest;

namespace {

using cataloguetest::Quote;

// Longer than the 31 characters a jacket record keeps, so reading it back shows the cut.
const std::string kName40 = "Forty characters of a jacket name, cut!!";

// Writes rows straight into the catalogue tables and reads them back through the DBPS calls, so a
// test controls exactly what is stored, including values the layer must refuse.
class Jackets : public CatalogueTest {
protected:
    // A jacket row: state, name and root folder columns as SQL (NULL allowed).
    void Jacket(const CORB_ObjectId& id, int state, const std::string& name, const std::string& root)
    {
        // The name is quoted here, but root is pasted in as three SQL values, which is how a
        // caller can pass NULL for one of them. 4294967295 is the largest 32-bit unsigned value
        // and shows that the version is not read as a signed number.
        db->Execute("INSERT INTO dbcs_jckd (elmntid, dbrowversionid, procstatedbrowversionid, name,"
                    " nameucbeforerename, groupid, createdtm, kindcd, pagetypecd, apabehaviouronrip,"
                    " maxspeassignedtopenum, fileservername, sharename, pathname, jckdstatecd) VALUES (" +
                    Quote(Text(id)) + ", 7, 4294967295, " + Quote(name) + ", 'OLD NAME', " + Quote(Text(group)) +
                    ", '2024-01-15 23:30:00', 1, 1, 2, 9, " + root + ", " + std::to_string(state) + ")");
    }
    // The columns text is raw SQL for server, share and path. Kind 0 is read back as an image list
    // and kind 1 as a font list; number gives the place within the list.
    void Location(const CORB_ObjectId& id, int kind, int number, const std::string& columns)
    {
        db->Execute("INSERT INTO dbcs_jckdloclistitem VALUES (" + Quote(Text(id)) + ", " + std::to_string(kind) + ", " +
                    std::to_string(number) + ", " + columns + ")");
    }
    void Layers(const CORB_ObjectId& id, int count)
    {
        // Each row gets an id of its own, so one jacket can have several layers.
        for (int i = 0; i < count; ++i) {
            db->Execute("INSERT INTO dbcs_layerdefinition VALUES (" +
                        Quote(Text(CORB_ObjectId(CORB_ObjectId::kCreate))) + ", " + Quote(Text(id)) + ", 'layer')");
        }
    }
    // Every record the view kind gives for the jacket.
    std::vector<JCKD_JacketInfo> Read(const CORB_ObjectId& id, int32_t viewKind)
    {
        // One record is reused for all calls and copied into the result after each, so a value
        // left over from the row before would show up in the copies.
        DBPS_IterativeJacketInfoQuery query(database, id, viewKind);
        std::vector<JCKD_JacketInfo> records;
        JCKD_JacketInfo record;
        while (query.GetNext(&record)) {
            records.push_back(record);
        }
        // Asking again after the end must be harmless and give the same answer.
        EXPECT_FALSE(query.GetNext(&record)) << "false again after the end";
        return records;
    }

    // The group all jackets of one test belong to.
    CORB_ObjectId group{CORB_ObjectId::kCreate};
};

}  // namespace

// Three locations and three layers hang on one jacket, and still exactly one record must come
// back: related rows must not multiply it.
TEST_P(Jackets, ARecordWithItsLocationListsAndLayers)
{
    CORB_ObjectId id(CORB_ObjectId::kCreate);
    Jacket(id, 0, kName40, "'SRV', 'Jobs', 'J1'");
    // Number 2 is stored before number 1, so the order checked below can come only from the
    // number, not from the order of insertion.
    Location(id, 0, 2, "'SRV', 'Images', 'two'");
    Location(id, 0, 1, "'SRV', 'Images', 'one'");
    Location(id, 1, 5, "NULL, 'X', 'fonts'");
    Layers(id, 3);

    std::vector<JCKD_JacketInfo> records = Read(id, DBPS_ActiveJacketsView);
    ASSERT_EQ(records.size(), 1u);
    const JCKD_JacketInfo& jacket = records[0];
    EXPECT_EQ(CORB_ObjectId(jacket.info.id), id);
    EXPECT_EQ(jacket.info.dbRowVersion, 7u);
    EXPECT_EQ(jacket.info.procStateDBRowVersion, 4294967295u);
    // 40 characters are stored and 31 kept, ending in "jacket na".
    EXPECT_EQ(jacket.name.length(), 31u);
    EXPECT_EQ(PlatformWideToUtf8(jacket.GetName().std()), kName40.substr(0, 31));
    // The stored time is taken as local time, so the expected seconds depend on the time zone of
    // the machine.
    EXPECT_EQ(jacket.creationDateTime, cataloguetest::LocalTime(2024, 1, 15, 23, 30).seconds());
    EXPECT_EQ(jacket.kind, JCKD::JCKD_JobKindLibrary);
    EXPECT_EQ(jacket.pageType, JCKD::JCKD_CTLW);
    EXPECT_EQ(jacket.APAbehaviourOnRIP, JCKD::JCKD_APANone);
    EXPECT_EQ(jacket.maxSPEAssignedToPENum, 9u);
    EXPECT_EQ(Names(jacket.rootFolder), "SRV|Jobs|J1");
    // Any layer row sets the flag; the jacket below without layers must read false.
    EXPECT_TRUE(jacket.isLayeredPdfVersioningJob);
    ASSERT_EQ(jacket.locationListSeq.length(), 2u);
    EXPECT_EQ(jacket.locationListSeq[0].kind, JCKD::JCKD_ImageInclusionLocationList);
    ASSERT_EQ(jacket.locationListSeq[0].locationSeq.length(), 2u);
    EXPECT_EQ(Names(jacket.locationListSeq[0].locationSeq[0]), "SRV|Images|one");
    EXPECT_EQ(Names(jacket.locationListSeq[0].locationSeq[1]), "SRV|Images|two");
    EXPECT_EQ(jacket.locationListSeq[1].kind, JCKD::JCKD_FontInclusionLocationList);
    ASSERT_EQ(jacket.locationListSeq[1].locationSeq.length(), 1u);
    // The row has the share 'X', but without a server a share means nothing, so both come back
    // empty and only the path stays.
    EXPECT_EQ(Names(jacket.locationListSeq[1].locationSeq[0]), "||fonts") << "no server: the share is dropped";

    // One list kind alone is the list at index 0.
    CORB_ObjectId fontsOnly(CORB_ObjectId::kCreate);
    // The index in the sequence is not the kind: with no image locations, the font list moves up
    // to index 0.
    Jacket(fontsOnly, 0, "F", "'SRV', 'Jobs', 'J2'");
    Location(fontsOnly, 1, 1, "'SRV', 'Fonts', 'f'");
    records = Read(fontsOnly, DBPS_AllJacketsView);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].isLayeredPdfVersioningJob);
    ASSERT_EQ(records[0].locationListSeq.length(), 1u);
    EXPECT_EQ(records[0].locationListSeq[0].kind, JCKD::JCKD_FontInclusionLocationList);

    // Only one list kind asked for.
    DBIF_DBConnection connection(database, true);
    JCKD::idlLocationListSeq lists;
    // The jacket has lists of both kinds; the 1 restricts the reading to fonts, so a single list
    // is expected.
    DBPS_ReadJacketLocationLists(connection, Text(id), 1, lists);
    ASSERT_EQ(lists.length(), 1u);
    EXPECT_EQ(lists[0].kind, JCKD::JCKD_FontInclusionLocationList);
}

// View kind 1 gives state 0 but not state 2, kind 2 gives state 2 but not state 3, and kind 3
// gives state 3. Kind 0 and the otherwise unused kind 7 do not filter out the jackets asked for,
// which are in states 3 and 2.
TEST_P(Jackets, ViewsFollowTheJacketsState)
{
    CORB_ObjectId active(CORB_ObjectId::kCreate), renamed(CORB_ObjectId::kCreate), destroyed(CORB_ObjectId::kCreate);
    Jacket(active, 0, "A", "'S', 'J', 'a'");
    Jacket(renamed, 2, "R", "'S', 'J', 'r'");
    Jacket(destroyed, 3, "D", "'S', 'J', 'd'");
    struct Case {
        const CORB_ObjectId* id;
        int32_t viewKind;
        size_t rows;
    } cases[] = {{&active, 1, 1},    {&renamed, 1, 0},   {&renamed, 2, 1}, {&destroyed, 3, 1},
                 {&destroyed, 2, 0}, {&destroyed, 0, 1}, {&renamed, 7, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(Read(*c.id, c.viewKind).size(), c.rows) << "view kind " << c.viewKind;
    }
}

// A root folder needs its server. In a location list a missing server is accepted, as the test
// above shows, but a server without a share is not.
TEST_P(Jackets, IncompleteLocationsAreRefused)
{
    CORB_ObjectId noRoot(CORB_ObjectId::kCreate), badList(CORB_ObjectId::kCreate);
    Jacket(noRoot, 0, "No root", "NULL, 'Jobs', 'x'");
    Jacket(badList, 0, "Bad list", "'S', 'J', 'b'");
    Location(badList, 0, 1, "'SRV', NULL, 'p'");
    struct Case {
        const CORB_ObjectId* id;
        std::wstring text;
    } cases[] = {
        {&noRoot, L"No root folder location stored for jacket ID " + PlatformUtf8ToWide(Text(noRoot)) +
                      L", jacket name No root"},
        {&badList, L"Found an invalid jacket location list location in database."},
    };
    // The query is made outside the try, so the error has to come from GetNext, not from the
    // constructor.
    for (const Case& c : cases) {
        DBPS_IterativeJacketInfoQuery query(database, *c.id, DBPS_ActiveJacketsView);
        JCKD_JacketInfo record;
        try {
            query.GetNext(&record);
            ADD_FAILURE() << PlatformWideToUtf8(c.text);
        } catch (const COMN_UnrecoverableException& e) {
            EXPECT_EQ(e.GetCode(), COMN_MSG_GENERAL_ERROR);
            EXPECT_EQ(std::wstring(e.GetText()), c.text);
        } catch (const CORB::idlFailure& failure) {
            // The error may also arrive as an idlFailure. Its code is unsigned, hence the cast,
            // and its message only has to contain the text, whereas the exception's text must
            // equal it.
            CORB_Failure read(failure);
            EXPECT_EQ(read.GetCode(), static_cast<uint32_t>(COMN_MSG_GENERAL_ERROR));
            EXPECT_NE(read.GetMessage().std().find(c.text), std::wstring::npos)
                << PlatformWideToUtf8(read.GetMessage().std());
        }
        // Whichever way the error was raised, its text must be in the log too.
        EXPECT_NE(Log().find(PlatformWideToUtf8(c.text)), std::string::npos);
    }
}

// The bodies a test puts in place of the path-migration procedures write
// what they were given here.
std::vector<std::string> s_calls;
// What RecordMigrate returns as pIsMigrated; each case sets it before its call.
const char* s_answer = "F";

// Notes the job and the archive flag it was given, then answers with s_answer and a fixed count of
// 3, which the helper must pass on.
void RecordMigrate(DBIF_ProcedureCall& call)
{
    // A missing job arrives as SQL NULL and is written as the word NULL, so it can be told from a
    // job id in s_calls.
    const DBIF_Value& job = call.In("pJobId");
    s_calls.push_back("migrate " + (job.IsNull() ? std::string("NULL") : job.AsText()) + " " +
                      call.In("pArchiveOnly").AsText());
    call.Out("pIsMigrated", s_answer);
    call.Out("pMigratedCount", 3);
}

void RecordPostMigrate(DBIF_ProcedureCall&) { s_calls.push_back("post"); }

// Which procedure runs depends on the job: a null pointer or a real id calls the migration, while
// a pointer to a null id calls only the post-migration step.
TEST_P(Jackets, PathMigrationCalls)
{
    bool migrated = true;
    {
        // The catalogue's own bodies migrate nothing.
        CORB_ObjectId job(CORB_ObjectId::kCreate);
        // The helper reports through the reference. migrated starts as true, so the false below
        // must have been written by Execute.
        DBPS_PathMigrateHelper helper(&job, migrated);
        helper.Execute();
        EXPECT_FALSE(migrated);
        EXPECT_EQ(helper.MigratedCount(), 0);
    }
    // Register returns the body it replaces. Both are kept, because they have to be put back at
    // the end for the tests that follow in this process.
    DBIF_ProcedureBody migrate = DBIF_StoredProcFactory::Register("DBCS_PathMigrate_U", RecordMigrate);
    DBIF_ProcedureBody post = DBIF_StoredProcFactory::Register("DBCS_PostPathMigrate", RecordPostMigrate);
    CORB_ObjectId job(CORB_ObjectId::kCreate), nullJob;
    struct Case {
        const CORB_ObjectId* job;
        const char* answer;
        std::vector<std::string> calls;
        bool migrated;
    } cases[] = {
        {&nullJob, "T", {"post"}, false},
        {nullptr, "T", {"migrate NULL F"}, true},
        {&job, "F", {"migrate " + Text(job) + " F"}, false},
    };
    for (const Case& c : cases) {
        s_calls.clear();
        s_answer = c.answer;
        // Set to the opposite of the expected result, so a helper that leaves the variable alone
        // fails.
        migrated = !c.migrated;
        DBPS_PathMigrateHelper helper(c.job, migrated, "AQMW");
        helper.Execute();
        EXPECT_EQ(s_calls, c.calls);
        // For the null id the migration body does not run, so there is no answer or count to
        // compare.
        if (c.job == nullptr || !c.job->IsNull()) {
            EXPECT_EQ(migrated, c.migrated);
            EXPECT_EQ(helper.MigratedCount(), 3);
        }
    }
    // Neither T nor F: the answer must raise the invalid flag error and not be read as "not
    // migrated".
    s_answer = "X";
    DBPS_PathMigrateHelper helper(&job, migrated);
    try {
        helper.Execute();
        ADD_FAILURE();
    } catch (const COMN_Exception& e) {
        EXPECT_EQ(e.GetCode(), COMN_MSG_INVALID_FLAG);
    } catch (const CORB::idlFailure& failure) {
        EXPECT_EQ(CORB_Failure(failure).GetCode(), static_cast<uint32_t>(COMN_MSG_INVALID_FLAG));
    }
    // Puts the catalogue's own bodies back; otherwise later callers, such as this test's run on
    // the next backend, would get the recording ones.
    DBIF_StoredProcFactory::Register("DBCS_PathMigrate_U", migrate);
    DBIF_StoredProcFactory::Register("DBCS_PostPathMigrate", post);
}

// Runs every Jackets test once on SQLite and once on PostgreSQL, with the same expectations for
// both.
INSTANTIATE_TEST_SUITE_P(Backends, Jackets, ::testing::Values(DBIF_Backend::SQLite, DBIF_Backend::PostgreSQL),
                         BackendName);
