// The parameter helpers the catalogue modules share, and registered files'
// states and location keys.
#include <gtest/gtest.h>

#include <memory>

#include "COMN/COMN_Messages.h"
#include "COMN/COMN_UnrecoverableException.h"
#include "CORB/CORB_ObjectId.h"
#include "DBIF/DBIF_DBConnection.h"
#include "DBIF/DBIF_DBException.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "DBIF/DBIF_StoredProc.h"
#include "DBPS/DBPS_LocationKey.h"
#include "DBPS/DBPS_ParameterHelpers.h"
#include "DBPS/DBPS_RegisteredFile.h"
#include "cataloguetest/CatalogueTestDatabase.h"
#include "testsupport/TestSupport.h"

using cataloguetest::CatalogueTestDatabase;

namespace {

// The lambda runs while this constant is initialized, before the first test starts, so the whole
// process sees DBPS_diagDebug as 1. The last argument of setenv replaces a value inherited from
// the shell.
const bool kDebugSwitchOn = [] {
    setenv("DBPS_diagDebug", "1", 1);
    return true;
}();

// Gives a date value a fixed text that can be compared with a literal. std::tm counts years from
// 1900 and months from 0, so a stored 124 and 2 print as 2024-03. There is no null check here, so
// the tests use IsNull where they expect no date.
std::string DateText(const DBIF_Value& value)
{
    std::tm time = value.AsTime();
    char text[40];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", time.tm_year + 1900, time.tm_mon + 1,
                  time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
    return text;
}

TEST(DBPS_Parameters, ArchivalGroupSetsTheTimeOnlyForState1)
{
    RWTime when = cataloguetest::LocalTime(2024, 3, 4, 5, 6);
    // All three cases pass the same valid time, so a null ArchivedDtm can only come from the state
    // and not from a missing time.
    struct Case {
        int32_t state;
        bool hasTime;
    } cases[] = {{0, false}, {1, true}, {2, false}};
    for (const Case& c : cases) {
        // A new procedure for each case keeps the date set for state 1 from still being there when
        // state 2 is checked.
        DBIF_StoredProc procedure("DBCS_Test", nullptr);
        DBPS_SetArchivalInfoParameters(procedure, DBPS_ArchivalInfo{c.state, when});
        EXPECT_EQ(procedure.Get("ArchiveStateCd").AsInteger(), c.state);
        EXPECT_EQ(procedure.Get("ArchivedDtm").IsNull(), !c.hasTime) << c.state;
        if (c.hasTime) {
            EXPECT_EQ(DateText(procedure.Get("ArchivedDtm")), "2024-03-04 05:06:00");
        }
    }

    testsupport::TempDir scratch;
    testsupport::ScopedEnv logTo("VELMO_LOG_FILE", scratch.file("test.log"));
    DBIF_StoredProc procedure("DBCS_Test", nullptr);
    try {
        // 3 is the first value above the accepted 0 to 2. If the call returns normally, FAIL ends
        // the test.
        DBPS_SetArchivalInfoParameters(procedure, DBPS_ArchivalInfo{3, when});
        FAIL();
    } catch (const COMN_UnrecoverableException& e) {
        EXPECT_EQ(e.GetCode(), COMN_MSG_SIZE_OUT_OF_RANGE);
        EXPECT_STREQ(e.GetText(), L"switch statement failed with archivalState=3");
    }
    // The state must be checked before the first parameter is written: a refused call leaves even
    // ArchiveStateCd null.
    EXPECT_TRUE(procedure.Get("ArchiveStateCd").IsNull()) << "nothing is set";
    std::string log = testsupport::ReadFile(scratch.file("test.log"));
    EXPECT_NE(log.find(" E "), std::string::npos) << log;
    EXPECT_NE(log.find("DBPS_ArchivalInfo("), std::string::npos) << log;
}

TEST(DBPS_Parameters, FileAttributeGroupWritesLocalTimesAndTheSizeAsADecimal)
{
    DBIF_StoredProc procedure("DBCS_Test", nullptr);
    // 4294967295 is the largest unsigned 32-bit number. Passed on as a signed 32-bit integer it
    // would become -1, so the size is compared as text.
    DBPS_SetFileAttributeParameters(procedure, 4294967295u, cataloguetest::LocalTime(2023, 12, 31, 23, 59),
                                    RWTime(0UL));
    EXPECT_EQ(procedure.Get("FileSize").AsText(), "4294967295");
    EXPECT_EQ(DateText(procedure.Get("FileCreateDtm")), "2023-12-31 23:59:00");
    EXPECT_TRUE(procedure.Get("FileLastModDtm").IsNull()) << "the invalid time is no date";
    EXPECT_TRUE(procedure.Get("PathKind").IsNull());
    // The path kind is an optional last argument. The call above left it out and PathKind stayed
    // null; this one passes 2 on the same procedure.
    DBPS_SetFileAttributeParameters(procedure, 1, RWTime(0UL), RWTime(0UL), 2);
    EXPECT_EQ(procedure.Get("PathKind").AsInteger(), 2);
}

TEST(DBPS_Parameters, LocationKeysFoldCaseFully)
{
    // Full folding turns the sharp s into two letters, so STRASSE and its lower-case spelling give
    // one key. Lower-casing character by character would keep them apart.
    EXPECT_EQ(DBPS_LocationKey(L"FILER", L"Jobs", L"STRASSE\\A.PDF"),
              DBPS_LocationKey(L"filer", L"jobs", L"stra\u00dfe\\a.pdf"));
    // The key is server, share and path joined by backslashes, folded and in UTF-8: U+00C9 folds
    // to U+00E9, which is the bytes c3 a9.
    EXPECT_EQ(DBPS_LocationKey(L"FILER", L"jobs", L"\u00c9T\u00c9"), "filer\\jobs\\\xc3\xa9t\xc3\xa9");
    EXPECT_NE(DBPS_LocationKey(L"FILER", L"jobs", L"a\\b"), DBPS_LocationKey(L"FILER", L"jobs", L"a\\c"));
}

// Runs each test on the backend given as its parameter, with a database made anew in SetUp. The
// primary key of t_rows gives the tests a simple way to make a statement fail: inserting an id
// twice.
class DBPS_Catalogue : public ::testing::TestWithParam<DBIF_Backend> {
protected:
    void SetUp() override
    {
        db = std::make_unique<CatalogueTestDatabase>(GetParam());
        db->Execute("CREATE TABLE t_rows (id INTEGER NOT NULL PRIMARY KEY)");
    }
    std::unique_ptr<CatalogueTestDatabase> db;
};

// A guard undoes what its scope changed when a failure leaves it: to its
// savepoint, or, as the transaction's first work, the whole transaction;
// either way the transaction goes on and commits the rest.
TEST_P(DBPS_Catalogue, AnUnreleasedGuardUndoesItsScopeAndTheTransactionGoesOn)
{
    DBIF_Database database = db->Open();
    DBIF_DBConnection connection(database, true);
    connection.BeginTransaction();
    try {
        iDBAR_SavepointGuard guard(connection, "first");
        connection.ExecuteSql("INSERT INTO t_rows (id) VALUES (5)");
        // The second 5 breaks the primary key and throws. Unwinding destroys the guard before the
        // handler is entered, so the first 5 is already undone when the test goes on.
        connection.ExecuteSql("INSERT INTO t_rows (id) VALUES (5)");
        FAIL();
    } catch (const DBIF_DBException&) {
        // The guard rolled back while the failure left its scope.
    }
    connection.ExecuteSql("INSERT INTO t_rows (id) VALUES (1)");
    {
        iDBAR_SavepointGuard guard(connection, "kept");
        connection.ExecuteSql("INSERT INTO t_rows (id) VALUES (2)");
        // Without this call the guard would still be unreleased at the end of the scope, and row 2
        // would be missing from the result.
        guard.Release();
    }
    try {
        iDBAR_SavepointGuard guard(connection, "dropped");
        connection.ExecuteSql("INSERT INTO t_rows (id) VALUES (3)");
        // Row 1 was inserted after the first rollback, so this is a duplicate. Row 3 goes with it,
        // while 1 and 2, written before this guard, stay.
        connection.ExecuteSql("INSERT INTO t_rows (id) VALUES (1)");
        FAIL();
    } catch (const DBIF_DBException&) {
    }
    // PostgreSQL refuses further statements in a transaction after an error until it is rolled
    // back, at least to a savepoint. This insert therefore works only if the guard really rolled
    // back.
    connection.ExecuteSql("INSERT INTO t_rows (id) VALUES (4)");
    connection.CommitTransaction();
    EXPECT_EQ(db->ClientQuery("SELECT id FROM t_rows ORDER BY id"), "1\n2\n4")
        << "the transaction goes on after each rollback";
}

TEST_P(DBPS_Catalogue, RegisteredFileStateOfAnUnknownFileIsNoError)
{
    CORB_ObjectId known(CORB_ObjectId::kCreate);
    CORB_ObjectId unknown(CORB_ObjectId::kCreate);
    db->Execute("INSERT INTO dbcs_regfile (regfileid, fileservername, sharename, pathname, locationkey) VALUES (" +
                cataloguetest::Quote(known.AsString().std()) + ", 'S', 'J', 'p', 's\\j\\p')");
    testsupport::TempDir scratch;
    testsupport::ScopedEnv logTo("VELMO_LOG_FILE", scratch.file("test.log"));
    DBIF_Database database = db->Open();
    DBIF_DBConnection connection(database, true);
    connection.BeginTransaction();
    DBPS_SetRegisteredFileState(connection, known, 3);
    // An exception here would end the test before the commit. The unknown id must only leave a
    // line in the log.
    DBPS_SetRegisteredFileState(connection, unknown, 3);
    connection.CommitTransaction();
    // The single line also shows that no row was added for the unknown id.
    EXPECT_EQ(db->ClientQuery("SELECT filestatecd FROM dbcs_regfile"), "3");
    EXPECT_NE(testsupport::ReadFile(scratch.file("test.log"))
                  .find("Attempted to update File with Id = " + std::string(unknown.AsString().data()) +
                        ", but the file was not found in the RegisteredFile table."),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Backends, DBPS_Catalogue, ::testing::Values(DBIF_Backend::SQLite, DBIF_Backend::PostgreSQL),
                         [](const auto& info) { return std::string(cataloguetest::BackendName(info.param)); });

}  // namespace
