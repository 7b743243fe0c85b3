/*
 * Runs the DBIF database layer against a real catalogue, each test once on SQLite and once on
 * PostgreSQL. SetUp makes a database with two linked tables and one parent row. A test then
 * reaches it in one of three ways: an Operation whose lambda runs on a connection the layer picks,
 * a DBIF_DBConnection driven by hand on a database from db->Open, or a child process judged by its
 * exit code and log. Results are mostly read back through db, apart from the connection under
 * test. Stored procedures, schema steps, the claim hook and the numbers given to SetNumber are set
 * through static calls, so tests choose their own procedure names and set limits before the code
 * that reads them.
 */
#include <gtest/gtest.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CORB/CORB_Failure.h"
#include "DBIF/DBIF_BaseTransactionalOperation.h"
#include "DBIF/DBIF_CurrentTransactionSlot.h"
#include "DBIF/DBIF_DBConnection.h"
#include "DBIF/DBIF_DBManager.h"
#include "DBIF/DBIF_DBTXManagerForThread.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "DBIF/DBIF_Messages.h"
#include "DBIF/DBIF_QueryOperation.h"
#include "DBIF/DBIF_ReadScope.h"
#include "DBIF/DBIF_RecoverableDBException.h"
#include "DBIF/DBIF_Schema.h"
#include "DBIF/DBIF_Selector.h"
#include "DBIF/DBIF_StoredProcFactory.h"
#include "DBIF/DBIF_TableFactory.h"
#include "DBIF/DBIF_UInt64Decimal.h"
#include "DBIF/DBIF_UnRecoverableDBException.h"
#include "cataloguetest/CatalogueTestDatabase.h"
#include "idl/CORB.hh"
#include "private/iDBIF_ConnectionPool.h"
#include "private/iDBIF_DatabaseImpl.h"
#include "testsupport/Await.h"
#include "testsupport/TestSupport.h"

using cataloguetest::CatalogueTestDatabase;

namespace {

// Each constraint is there to be broken by a test: the primary key and the UNIQUE name give
// duplicates, the CHECK gives a value out of range. The amount may be null, and a CHECK passes
// when its condition is unknown, so inserts that leave the amount out go through.
const char kFixture[] =
    "CREATE TABLE t_parent (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(40) NOT NULL UNIQUE,"
    " amount INTEGER CHECK (amount >= 0))";
// The foreign key can be broken from both ends, and the tests expect a different code for each:
// inserting a child whose parent does not exist, and deleting a parent that still has a child.
const char kChild[] =
    "CREATE TABLE t_child (id INTEGER NOT NULL PRIMARY KEY, parent INTEGER NOT NULL REFERENCES t_parent (id))";

// An operation whose work is a function of the test.
class Operation : public DBIF_BaseTransactionalOperation {
public:
    // A lambda alone makes an operation, with 1 as its commit mode; the read tests pass
    // DBIF_DBTXManager::kReadOnly instead. Most lambdas capture locals of the test by reference,
    // so those locals must outlive the call of Execute.
    explicit Operation(std::function<void(const DBIF_DBConnection&)> work, int mode = 1)
        : m_work(std::move(work)), m_mode(mode)
    {
    }
    const char* GetPackageName() override { return "TEST"; }
    void DoWork(const DBIF_DBConnection& connection) override
    {
        // Counted before the work, so that an attempt which throws is counted too. The tests of
        // retries rely on this: five failing attempts must leave 5 here.
        ++runs;
        m_work(connection);
    }
    int GetCommitMode() override { return m_mode; }
    int runs = 0;

private:
    std::function<void(const DBIF_DBConnection&)> m_work;
    int m_mode;
};

// Drops the number of changed rows that ExecuteSql returns; a test that checks this number calls
// ExecuteSql itself.
void Exec(const DBIF_DBConnection& connection, const std::string& sql) { connection.ExecuteSql(sql); }

// Asks through db, not through the connection or operation under test. The table name is pasted
// into the statement as it stands, and std::stoll throws if the answer does not begin with a
// number.
long long Count(const CatalogueTestDatabase& db, const std::string& table)
{
    return std::stoll(db.Query("SELECT COUNT(*) FROM " + table));
}

// The fixture of every test here. GetParam names the backend, and a test branches on it where the
// two databases differ in SQL, in locking or in what an error does to a transaction.
class DBIF_Catalogue : public ::testing::TestWithParam<DBIF_Backend> {
protected:
    // The order matters: t_child refers to t_parent, so the parent table comes first. The row (1,
    // 'one', 1) is the baseline of the later checks; a count of 1 in t_parent means that a test's
    // own inserts left nothing behind.
    void SetUp() override
    {
        db = std::make_unique<CatalogueTestDatabase>(GetParam());
        db->Execute(kFixture);
        db->Execute(kChild);
        db->Execute("INSERT INTO t_parent (id, name, amount) VALUES (1, 'one', 1)");
    }
    // Needed before an Operation or a thread scope, which take their database from
    // DBIF_DatabaseFactory and are not handed one. The function returns void because the ASSERT
    // macros of GoogleTest can be used only in such functions.
    void Connect() { ASSERT_EQ(DBIF_DatabaseFactory::Connect(L"test", false), 0); }

    // Runs the probe program as a child with the environment of this test's database, and returns
    // its exit code and error output. A process of its own is needed where the outcome is the end
    // of the process, as with the watchdog, or where a setting is read once while the process sets
    // itself up.
    testsupport::ChildResult Probe(const std::vector<std::string>& arguments, const std::string& log)
    {
        std::vector<std::string> argv = {DBIF_PROBE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // A copy, so the variables set below hold for this one child and do not reach later calls.
        auto environment = db->Environment();
        environment["VELMO_LOG_FILE"] = log;
        environment["DBIF_diagDebug"] = "2";
        environment["LCMN_EXCEPTION_INFO_FATAL_EXCEPTION_POLICY"] = "terminate";
        return testsupport::RunChild(argv, environment);
    }

    // Built in SetUp and not with the fixture object, so that its tables are made in the same
    // place and a failure there belongs to the test.
    std::unique_ptr<CatalogueTestDatabase> db;
    // Holds the logs of the child processes, and gives a path at which no database file exists.
    testsupport::TempDir scratch;
};

// Goes through four states of one database: as set up, with a utility row, the same without the
// check, and with no schema version. Each step builds on the tables the step before has left, so
// the order cannot be changed freely.
TEST_P(DBIF_Catalogue, LogonChecksVersionUtilitiesAndPassword)
{
    std::string log = scratch.file("probe.log");
    testsupport::ChildResult result = Probe({"connect"}, log);
    EXPECT_EQ(result.exitCode, 0) << result.error;
    std::string text = testsupport::ReadFile(log);
    EXPECT_NE(text.find("Connected to database; schema version = '1.1'"), std::string::npos) << text;
    EXPECT_NE(text.find("Password: *****"), std::string::npos);
    EXPECT_EQ(text.find(db->Password()), std::string::npos) << "the password is never logged";
    struct stat info {};
    // The search below passes whenever the password is not found, which would also be so for a
    // file that was never written. The test therefore stops here unless the registry file exists.
    ASSERT_EQ(stat(db->Environment().at("VELMO_REGISTRY").c_str(), &info), 0);
    std::string store = testsupport::ReadFile(db->Environment().at("VELMO_REGISTRY"));
    EXPECT_EQ(store.find(db->Password()), std::string::npos) << "the registry holds the password encrypted";

    db->Execute("INSERT INTO dbcs_utility VALUES ('backup', 'T', 'T')");
    // The same row must let one logon pass and stop the other: the two runs differ only in the
    // "nocheck" argument, so the failure after it comes from the check of the utilities.
    EXPECT_EQ(Probe({"connect", "nocheck"}, log).exitCode, 0) << "without the check the utility is not looked at";
    result = Probe({"connect"}, log);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(testsupport::ReadFile(log).find("at least one database utility is either running"), std::string::npos);

    // The utility row has to go first; otherwise the next logon could fail because of it, and the
    // missing schema version would not be what is tested.
    db->Execute("DELETE FROM dbcs_utility");
    db->Execute("DELETE FROM dbcs_schemaversion");
    result = Probe({"connect"}, log);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(testsupport::ReadFile(log).find("Couldn't obtain a schema version from the database."),
              std::string::npos);
    EXPECT_NE(testsupport::ReadFile(log).find("DBIF_DBManager("), std::string::npos);
}

TEST_P(DBIF_Catalogue, WrongPasswordOrUnsafeKeyFileFailsTheLogon)
{
    // One letter added to the right password makes it a wrong one while server and user stay
    // valid, so the exception can be put down to the password.
    EXPECT_THROW(DBIF_DBManager::Logon(db->ServerName(), db->User(), db->Password() + "x"),
                 DBIF_UnRecoverableDBException);
    // This run must succeed before the file's mode is changed. With it, the failure of the next
    // run can come only from the mode 0640, which lets the file's group read the key.
    EXPECT_EQ(Probe({"connect"}, scratch.file("a.log")).exitCode, 0);
    ASSERT_EQ(chmod(db->KeyFile().c_str(), 0640), 0);
    // An exit code keeps the low 8 bits of the logon's result.
    EXPECT_EQ(Probe({"connect"}, scratch.file("b.log")).exitCode, DBIF_MSG_UNHANDLED_ERROR & 0xFF);
    EXPECT_NE(testsupport::ReadFile(scratch.file("b.log")).find("cannot be decrypted"), std::string::npos);
}

// Each constraint error has a code of its own and comes out of Execute in one of two shapes: a
// duplicate as a CORBA user exception, the others as DBIF_UnRecoverableDBException.
TEST_P(DBIF_Catalogue, ConstraintErrorsMapToCodes)
{
    Connect();
    // Each statement breaks exactly one rule of the fixture: 'one' is the name of row 1, no parent
    // has the id 99, and -1 is below the least amount of 0.
    struct Case {
        const char* sql;
        int code;
    } cases[] = {
        {"INSERT INTO t_parent (id, name) VALUES (2, 'one')", DBIF_MSG_DUPLICATE_DATA},
        {"INSERT INTO t_child (id, parent) VALUES (1, 99)", DBIF_MSG_PARENT_KEY_NOT_FOUND},
        {"INSERT INTO t_parent (id, name, amount) VALUES (3, 'three', -1)", DBIF_MSG_VALUE_OUT_OF_RANGE},
    };
    for (const Case& c : cases) {
        Operation operation([&](const DBIF_DBConnection& connection) { Exec(connection, c.sql); });
        try {
            operation.Execute();
            // Records the failure and goes on, where FAIL would leave the test and skip the
            // remaining cases.
            ADD_FAILURE() << c.sql;
        } catch (const CORBA::UserException&) {
            EXPECT_EQ(c.code, DBIF_MSG_DUPLICATE_DATA) << "only duplicates become failures";
        } catch (const DBIF_UnRecoverableDBException& e) {
            EXPECT_EQ(e.GetCode(), c.code) << c.sql;
        }
        // A broken constraint would break again on a second attempt, so the work must have run
        // just once, unlike the work that meets a lock.
        EXPECT_EQ(operation.runs, 1) << c.sql;
    }
    // The id 1 is still free in t_child, since the insert in the cases above was refused. With
    // this row the parent 1 has a dependant, and the same foreign key is now broken by the DELETE.
    db->Execute("INSERT INTO t_child (id, parent) VALUES (1, 1)");
    Operation remove([](const DBIF_DBConnection& connection) { Exec(connection, "DELETE FROM t_parent WHERE id = 1"); });
    try {
        remove.Execute();
        ADD_FAILURE();
    } catch (const DBIF_UnRecoverableDBException& e) {
        EXPECT_EQ(e.GetCode(), DBIF_MSG_DEPENDENT_ROWS_EXIST);
    }
    EXPECT_EQ(Count(*db, "t_parent"), 1);
}

// A unit of two statements fails at its second one: the row 5 goes in, then the row 6 repeats the
// name 'five'. The count of 1 at the end shows that the row 5 was undone with it.
TEST_P(DBIF_Catalogue, DuplicateReachesTheCallerAsFailure)
{
    Connect();
    Operation operation([](const DBIF_DBConnection& connection) {
        Exec(connection, "INSERT INTO t_parent (id, name) VALUES (5, 'five')");
        Exec(connection, "INSERT INTO t_parent (id, name) VALUES (6, 'five')");
    });
    try {
        operation.Execute();
        FAIL();
    } catch (const CORB::idlFailure& failure) {
        // The failure carries its code as an unsigned number, so the constant is cast to compare
        // like with like.
        EXPECT_EQ(failure.code, static_cast<CORB::idlUlong>(DBIF_MSG_DUPLICATE_DATA));
    }
    EXPECT_EQ(Count(*db, "t_parent"), 1) << "nothing of the failed unit is committed";
}

// Holds a lock on one connection while an operation tries for it on another, and checks that the
// layer gives up after the first attempt and four more.
TEST_P(DBIF_Catalogue, LocksAreRetriedFourTimes)
{
    CatalogueTestDatabase::SetNumber(L"BusyTimeout", 50);
    Connect();
    // The holder gets its own database object and connection, outside the transaction handling of
    // the operation. Its transaction has to stay open until Execute has returned, or one of the
    // attempts would get through.
    DBIF_Database other = db->Open();
    DBIF_DBConnection holder(other, true);
    std::string lockedWork;
    // SQLite lets one transaction write to a database at a time, so any insert is enough to keep
    // the other out. PostgreSQL locks single rows, so both sides go for row 1, and NOWAIT makes
    // the second fail at once where it would otherwise block until the holder ends.
    if (GetParam() == DBIF_Backend::SQLite) {
        Exec(holder, "INSERT INTO t_parent (id, name) VALUES (7, 'held')");
        lockedWork = "INSERT INTO t_parent (id, name) VALUES (8, 'waits')";
    } else {
        Exec(holder, "SELECT id FROM t_parent WHERE id = 1 FOR UPDATE");
        lockedWork = "SELECT id FROM t_parent WHERE id = 1 FOR UPDATE NOWAIT";
    }
    Operation operation([&](const DBIF_DBConnection& connection) { Exec(connection, lockedWork); });
    try {
        operation.Execute();
        FAIL();
    } catch (const DBIF_RecoverableDBException& e) {
        EXPECT_EQ(e.GetCode(), DBIF_MSG_TEMPORARY_CONFLICT);
        // A search that may match only at position 0 tests for a beginning: rfind gives 0 when the
        // text starts this way and npos otherwise. What follows is the text of the last error,
        // which differs between the backends.
        EXPECT_EQ(std::wstring(e.GetText()).rfind(
                      L"The maximum number of retries of a database operation has been exceeded. Last error was: ", 0),
                  0u)
            << e.GetText();
    }
    // One first run and four retries.
    EXPECT_EQ(operation.runs, 5);
    holder.RollbackTransaction();
}

// Follows one thread transaction through two operations: both work in it, a caught error inside
// the second does not spoil it, and it is completed once, by the scope.
TEST_P(DBIF_Catalogue, ThreadScopeJoinsCommitsOnceAndSurvivesACaughtError)
{
    Connect();
    // The counter is not tied to this test, so the checks compare it with its value at the start
    // and do not expect fixed numbers.
    long before = DBCS_CompleteNotificationTxCount();
    {
        DBIF_DBTXManagerForThread scope(true);
        // Used for its address alone, to show that the operation was handed the very connection of
        // the thread's transaction.
        const DBIF_DBConnection* outer = nullptr;
        Operation first([&](const DBIF_DBConnection& connection) {
            outer = &connection;
            Exec(connection, "INSERT INTO t_parent (id, name) VALUES (10, 'ten')");
        });
        first.Execute();
        EXPECT_EQ(outer, DBIF_CurrentTransactionSlot::Get()) << "the operation joined the thread's transaction";

        DBIF_StoredProcFactory::Register("TEST_Insert", [](DBIF_ProcedureCall& call) {
            // Bound values outlive the statement, which runs as it ends.
            const int64_t id = call.In("id").AsInteger();
            const std::string name = call.In("name").AsText();
            call.Connection().Sql() << "INSERT INTO t_parent (id, name) VALUES (:i, :n)", soci::use(id),
                soci::use(name);
        });
        Operation duplicate([](const DBIF_DBConnection& connection) {
            DBIF_StoredProc procedure = DBIF_StoredProcFactory::GetStoredProc("TEST_Insert", connection);
            // The name 'ten' is taken by the row 10, which this same transaction has inserted and
            // not yet committed, so the insert of 11 must fail.
            procedure.Set("id", 11).Set("name", "ten");
            try {
                procedure.Execute(connection);
                ADD_FAILURE();
            } catch (const DBIF_UnRecoverableDBException& e) {
                EXPECT_EQ(e.GetCode(), DBIF_MSG_DUPLICATE_DATA);
            }
            // On PostgreSQL a failed statement makes its transaction refuse further ones unless it
            // was undone to a savepoint. This second run on the same procedure object succeeds
            // only if the failure was undone that far and no further.
            procedure.Set("id", 12).Set("name", "twelve");
            procedure.Execute(connection);
        });
        duplicate.Execute();
        EXPECT_EQ(DBCS_CompleteNotificationTxCount(), before) << "borrowed units complete nothing";
        // Both operations have ended by now and the counter has not moved; the commit of the scope
        // is what raises it, by one for the two of them together.
        scope.Commit();
        EXPECT_EQ(DBCS_CompleteNotificationTxCount(), before + 1);
    }
    // The rows 10 and 12 were committed together. The row 11 was refused, but the query does not
    // ask for it.
    EXPECT_EQ(db->Query("SELECT COUNT(*) FROM t_parent WHERE id IN (10, 12)"), "2");
    EXPECT_EQ(DBIF_CurrentTransactionSlot::Get(), nullptr);
}

// At namespace scope because the hook is a plain function that captures nothing. The test sets it
// back to 0 before it installs the hook.
std::atomic<int> g_claims{0};

void CountClaim() { ++g_claims; }

// Counts how often a connection is claimed while reads, writes and failures follow each other in a
// read scope. The expected totals are 1 after five reads and a write, 2 after a failed read and
// its successor, and 3 after one read outside the scope.
TEST_P(DBIF_Catalogue, ReadScopeJoinsItsReadsLendsItsConnectionToWritesAndBeginsAgainAfterAFailure)
{
    Connect();
    g_claims = 0;
    // Installed after Connect, so that nothing the logon claims is counted.
    DBIF_DBConnection::SetClaimHook(CountClaim);
    long long count = 0;
    std::vector<const DBIF_DBConnection*> readers;
    // Reads the row count of a table in a read-only operation of its own. It leaves the
    // connection's address in readers and the number in count, by which the checks below tell
    // which connection served the read and how fresh its view was.
    auto read = [&](const std::string& table) {
        Operation query(
            [&](const DBIF_DBConnection& connection) {
                readers.push_back(&connection);
                connection.Sql() << "SELECT COUNT(*) FROM " + table, soci::into(count);
            },
            DBIF_DBTXManager::kReadOnly);
        query.Execute();
    };
    {
        DBIF_ReadScope reads(DBIF_DatabaseFactory::GetDatabase());
        // A scope inside a scope must add nothing: the reads below still have to share one claim.
        DBIF_ReadScope nested(DBIF_DatabaseFactory::GetDatabase());
        for (int i = 0; i < 5; ++i)
            read("t_parent");
        EXPECT_EQ(g_claims, 1) << "five reads, one transaction";
        ASSERT_EQ(readers.size(), 5u);
        // The same address five times, so the reads share one connection and were not merely
        // counted as one claim.
        EXPECT_TRUE(std::all_of(readers.begin(), readers.end(), [&](auto* c) { return c == readers[0]; }));

        const DBIF_DBConnection* writer = nullptr;
        Operation write([&](const DBIF_DBConnection& connection) {
            writer = &connection;
            Exec(connection, "INSERT INTO t_parent (id, name) VALUES (20, 'twenty')");
        });
        write.Execute();
        EXPECT_EQ(writer, readers[0]) << "a write runs on the scope's connection";
        EXPECT_EQ(g_claims, 1);
        // Read through db while the scope is still open. It sees the fixture's row and the row 20,
        // so the write was committed by itself and did not wait for the scope to end.
        EXPECT_EQ(db->Query("SELECT COUNT(*) FROM t_parent"), "2") << "in a transaction of its own, committed";
        // The row 21 goes in, then 22 repeats the name 'twenty' committed just before. The whole
        // unit is undone, and the next read must still count 2.
        Operation duplicate([](const DBIF_DBConnection& connection) {
            Exec(connection, "INSERT INTO t_parent (id, name) VALUES (21, 'twenty-one')");
            Exec(connection, "INSERT INTO t_parent (id, name) VALUES (22, 'twenty')");
        });
        EXPECT_THROW(duplicate.Execute(), CORB::idlFailure);
        read("t_parent");
        EXPECT_EQ(readers.back(), readers[0]) << "the connection came back to the scope";
        EXPECT_EQ(count, 2) << "whose next read begins anew: it sees the write, and nothing of the failed one";

        // This read fails for want of a table. The transaction it shared with the earlier reads
        // cannot be carried on, so the next read has to claim anew, and the total goes from 1 to
        // 2.
        EXPECT_ANY_THROW(read("t_missing"));
        read("t_parent");
        EXPECT_EQ(g_claims, 2) << "the read after a failure begins a new transaction";
        EXPECT_EQ(count, 2);
    }
    read("t_parent");
    EXPECT_EQ(g_claims, 3) << "without a scope each read has its own";
    // The hook is set through a static call and would go on counting in later tests if it were
    // left in place.
    DBIF_DBConnection::SetClaimHook(nullptr);
}

// A query that keeps its cursor between calls, counting the rows of
// t_parent one call at a time.
class ParentRows : public DBIF_Query1ParamOperation<long long> {
public:
    using DBIF_Query1ParamOperation::DBIF_Query1ParamOperation;
    // The first call opens the cursor, every call fetches one row, and false marks the end.
    // Because the cursor stays in the object, the connection is still in use after Query has
    // returned; the test of takers that cannot have a connection is built on that.
    bool Query(const DBIF_DBConnection& connection, long long* out) override
    {
        if (!m_open) {
            m_cursor = connection.Select("SELECT id FROM t_parent ORDER BY id", {});
            m_open = true;
        }
        if (!m_cursor.Fetch()) return false;
        *out = m_cursor.IntegerAt(0);
        return true;
    }

private:
    DBIF_DBCursor m_cursor;
    // Set once and never cleared, so one object makes a single pass over the table.
    bool m_open = false;
};

// With one connection in the process, a thread's reads in a scope and its
// writes (a unit of work, a thread transaction) go on one after the other:
// each write takes the scope's connection, whose transaction ended, and
// the reads after it see what it wrote.
TEST_P(DBIF_Catalogue, AWriteInsideAReadScopeTakesTheScopesConnectionWhenItIsTheOnlyOne)
{
    // Set before Connect, since the pool reads its limit when it is set up.
    CatalogueTestDatabase::SetNumber(L"MaximumConnectionCount", 1);
    Connect();
    std::vector<long long> counts;
    std::wstring failure;
    std::atomic<bool> done{false};
    // The work runs in a thread of its own so that a write which waits for its own thread's
    // connection shows as a failed check. On the main thread it would hang the test program.
    std::thread worker([&] {
        try {
            DBIF_ReadScope reads(DBIF_DatabaseFactory::GetDatabase());
            long long count = 0;
            auto read = [&] {
                Operation query(
                    [&](const DBIF_DBConnection& connection) {
                        connection.Sql() << "SELECT COUNT(*) FROM t_parent", soci::into(count);
                    },
                    DBIF_DBTXManager::kReadOnly);
                query.Execute();
                counts.push_back(count);
            };
            read();
            Operation write([](const DBIF_DBConnection& connection) {
                Exec(connection, "INSERT INTO t_parent (id, name) VALUES (30, 'thirty')");
            });
            write.Execute();
            read();
            {
                // A thread transaction opened inside the read scope is the second kind of write:
                // it too has to take over the one connection and give it back for the read that
                // follows.
                DBIF_DBTXManagerForThread thread(true);
                Operation joined([](const DBIF_DBConnection& connection) {
                    Exec(connection, "INSERT INTO t_parent (id, name) VALUES (31, 'thirty-one')");
                });
                joined.Execute();
                thread.Commit();
            }
            read();
        } catch (const COMN_Exception& e) {
            failure = e.GetText();
        }
        // Set last, after success and after a caught exception alike. The main thread looks at the
        // plain variables counts and failure only once the worker is joined.
        done = true;
    });
    ASSERT_TRUE(testsupport::JoinOnceDone(worker, [&] { return done.load(); }))
        << "a write waited for the connection its own thread's reads held";
    EXPECT_EQ(failure, L"");
    // The fixture's row alone, then with the row 30, then with 31 as well: each read after a write
    // sees what was written, so it does not go on in the snapshot of the read before.
    EXPECT_EQ(counts, (std::vector<long long>{1, 2, 3}));
    EXPECT_EQ(Count(*db, "t_parent"), 3);
}

// No taker waits for ever for a connection: one whose own thread holds
// every connection of the process (here a query that keeps the scope's)
// fails at once; one that waits for another thread's past
// "ConnectionAcquisitionTimeOut" fails then. Both with
// DBIF_MSG_NO_FREE_CONNECTION, and the pool serves the next taker.
TEST_P(DBIF_Catalogue, ATakerThatCannotHaveAConnectionFailsInsteadOfWaitingForEver)
{
    CatalogueTestDatabase::SetNumber(L"MaximumConnectionCount", 1);
    Connect();
    DBIF_Database database = DBIF_DatabaseFactory::GetDatabase();
    // What a taker's thread leaves for the main thread. Only done is polled while the thread still
    // runs, so it alone is atomic; code and text are read after the join. The code stays 0 if the
    // work raised no database error.
    struct Outcome {
        std::atomic<bool> done{false};
        int code = 0;
        std::wstring text;
    };
    // Runs the work of a thread and turns a database error into an Outcome. The flag done is set
    // at the very end, so whoever sees it finds code and text complete.
    const auto attempt = [](Outcome& outcome, const std::function<void()>& work) {
        try {
            work();
        } catch (const DBIF_DBException& e) {
            outcome.code = e.GetCode();
            outcome.text = e.GetText();
        }
        outcome.done = true;
    };

    Outcome own;
    std::thread holder([&] {
        attempt(own, [&] {
            DBIF_ReadScope reads(database);
            ParentRows rows(database);
            long long id = 0;
            // One fetch is enough: the cursor is open after its first row and keeps the scope's
            // connection busy. The write below can then neither borrow that connection nor get
            // another, as the limit is 1.
            rows.Fetch(&id);
            Operation write([](const DBIF_DBConnection& connection) {
                Exec(connection, "INSERT INTO t_parent (id, name) VALUES (40, 'forty')");
            });
            write.Execute();
        });
    });
    ASSERT_TRUE(testsupport::JoinOnceDone(holder, [&] { return own.done.load(); }))
        << "the write waited for its own thread";
    EXPECT_EQ(own.code, DBIF_MSG_NO_FREE_CONNECTION);
    EXPECT_NE(own.text.find(L"this thread holds all 1 connections"), std::wstring::npos) << own.text;
    // The message has to name the setting, so that a reader of the log knows which limit was
    // reached.
    EXPECT_NE(own.text.find(L"MaximumConnectionCount"), std::wstring::npos) << own.text;
    EXPECT_EQ(Count(*db, "t_parent"), 1);

    // The watchdog has its timeout already: only the wait reads this one.
    CatalogueTestDatabase::SetNumber(L"ConnectionAcquisitionTimeOut", 100);
    Outcome other;
    {
        // Held by the main thread while the waiter asks from another. The waiter does not itself
        // hold the connection, so it has to wait, and fails only when the time set above has
        // passed.
        DBIF_DBConnection held(database, true);
        std::thread waiter([&] { attempt(other, [&] { DBIF_DBConnection connection(database, true); }); });
        ASSERT_TRUE(testsupport::JoinOnceDone(waiter, [&] { return other.done.load(); }))
            << "the taker waited for ever";
    }
    EXPECT_EQ(other.code, DBIF_MSG_NO_FREE_CONNECTION);
    EXPECT_NE(other.text.find(L"none of the 1 connections"), std::wstring::npos) << other.text;
    // The block above has ended and released the main thread's connection; taken inside it, this
    // one would be the second under a limit of 1. That it is granted, with one instance counted,
    // shows that neither failed taker kept a slot.
    DBIF_DBConnection again(database, true);
    EXPECT_EQ(iDBIF_ConnectionPool::Instance().InstanceCount(), 1) << "the failed takers gave everything back";
}

// An operation that owns its transaction is run again after a recoverable error. One that borrows
// the thread's transaction must not be: a rerun would repeat its own part but not the work done
// before it, so the error goes up to the owner of the scope.
TEST_P(DBIF_Catalogue, RecoverableErrorInABorrowedUnitReachesTheOwner)
{
    Connect();
    int runs = 0;
    try {
        // Not commit-enabled: borrowed units leave the commit to the owner.
        DBIF_DBTXManagerForThread scope(false);
        Operation first([](const DBIF_DBConnection& connection) {
            Exec(connection, "INSERT INTO t_parent (id, name) VALUES (20, 'twenty')");
        });
        first.Execute();
        Operation failing([&](const DBIF_DBConnection&) {
            ++runs;
            // Thrown by hand, with the code a lock conflict would give, so the test needs no
            // second connection and behaves alike on both backends.
            throw DBIF_RecoverableDBException(DBIF_MSG_TEMPORARY_CONFLICT, L"busy", 0, L"test", 0);
        });
        failing.Execute();
        // Not reached: the exception leaves the scope before its commit, and the row 20 is lost
        // with it. The count of 1 at the end confirms this.
        scope.Commit();
        FAIL();
    } catch (const DBIF_RecoverableDBException& e) {
        EXPECT_EQ(e.GetCode(), DBIF_MSG_TEMPORARY_CONFLICT);
    }
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(Count(*db, "t_parent"), 1) << "nothing is committed";
}

// Calls begin, commit and rollback in uneven sequences and counts what is kept. The row 30 is
// rolled back, and the commit after it finds nothing to do. The rows 31 and 32 are inserted with
// no BeginTransaction of their own and are kept; the rollback after the second commit cannot undo
// it. The row 33 is rolled back. Two rows remain.
TEST_P(DBIF_Catalogue, TransactionSequencesOfTheOriginalServerWork)
{
    DBIF_Database database = db->Open();
    DBIF_DBConnection connection(database, true);
    connection.BeginTransaction();
    Exec(connection, "INSERT INTO t_parent (id, name) VALUES (30, 'a')");
    connection.RollbackTransaction();
    connection.CommitTransaction();
    Exec(connection, "INSERT INTO t_parent (id, name) VALUES (31, 'b')");
    connection.CommitTransaction();
    Exec(connection, "INSERT INTO t_parent (id, name) VALUES (32, 'c')");
    connection.CommitTransaction();
    connection.RollbackTransaction();
    connection.BeginTransaction();
    Exec(connection, "INSERT INTO t_parent (id, name) VALUES (33, 'd')");
    connection.RollbackTransaction();
    EXPECT_EQ(db->Query("SELECT COUNT(*) FROM t_parent WHERE id >= 30"), "2");
}

// Whoever rolls back a transaction that ran no statement loses nothing: a
// read (a snapshot held), a change or a savepoint makes it used, until it
// ends.
TEST_P(DBIF_Catalogue, ATransactionIsUnusedUntilItsFirstStatement)
{
    DBIF_Database database = db->Open();
    DBIF_DBConnection connection(database, true);
    // One walk through the life of a connection: each step starts from the state its predecessor
    // left, and unused is the answer expected after the step. Steps that end or begin a
    // transaction give true, steps that run something in it give false.
    const struct {
        const char* name;
        std::function<void()> step;
        bool unused;
    } steps[] = {
        {"begun", [&] { connection.BeginTransaction(); }, true},
        {"a read through a cursor",
         [&] {
             // The cursor is gone when the step ends, yet the transaction has to count as used,
             // because a read has taken place in it.
             DBIF_DBCursor cursor = connection.Select("SELECT name FROM t_parent WHERE id = ?", {DBIF_Value(1)});
             ASSERT_TRUE(cursor.Fetch());
             EXPECT_EQ(cursor.GetText("name"), "one");
         },
         false},
        {"committed", [&] { connection.CommitTransaction(); }, true},
        {"a change", [&] { connection.ExecuteSql("UPDATE t_parent SET amount = ? WHERE id = 1", {DBIF_Value(2)}); },
         false},
        {"rolled back", [&] { connection.RollbackTransaction(); }, true},
        {"a savepoint", [&] { connection.Savepoint("first"); }, false},
        {"rolled back again", [&] { connection.RollbackTransaction(); }, true},
        {"begun again", [&] { connection.BeginTransaction(); }, true},
        {"a plain statement", [&] { connection.ExecuteSql("SELECT 1"); }, false},
    };
    for (const auto& s : steps) {
        s.step();
        EXPECT_EQ(connection.IsTransactionUnused(), s.unused) << s.name;
    }
    // Ends the transaction that the last step, the plain statement, has made used.
    connection.RollbackTransaction();
    // The change to 2 was undone by the step "rolled back", so the fixture's value of 1 stands.
    EXPECT_EQ(db->Query("SELECT amount FROM t_parent WHERE id = 1"), "1");
}

// A deferred foreign key is checked at the commit and not at the insert. That is how the test gets
// a CommitTransaction that fails after all statements of its unit have succeeded.
TEST_P(DBIF_Catalogue, ARefusedCommitFailsAndKeepsNothingOfItsUnit)
{
    db->Execute("CREATE TABLE t_late (id INTEGER PRIMARY KEY,"
                " parent INTEGER REFERENCES t_parent (id) DEFERRABLE INITIALLY DEFERRED)");
    DBIF_Database database = db->Open();
    DBIF_DBConnection connection(database, true);
    // Two rounds, with the ids 10 and 11, show that a refused commit leaves the connection able to
    // begin another unit and to report a second refusal as well.
    for (int round = 0; round < 2; ++round) {
        connection.BeginTransaction();
        Exec(connection, "INSERT INTO t_late (id, parent) VALUES (" + std::to_string(10 + round) + ", 99)");
        try {
            connection.CommitTransaction();
            ADD_FAILURE() << "a commit the catalogue refuses is reported as a failure, round " << round;
        } catch (const DBIF_DBException& e) {
            EXPECT_EQ(e.GetCode(), DBIF_MSG_PARENT_KEY_NOT_FOUND) << "round " << round;
        }
        // The databases differ here: SQLite keeps the transaction open when a deferred key stops
        // its commit, PostgreSQL ends it. To the caller it must look ended on both, or the next
        // unit would carry the refused row along.
        EXPECT_FALSE(connection.IsTransactionOpen());
    }
    // The next unit starts afresh and commits only its own work.
    connection.BeginTransaction();
    Exec(connection, "INSERT INTO t_late (id, parent) VALUES (20, 1)");
    connection.CommitTransaction();
    EXPECT_EQ(db->Query("SELECT COUNT(*) FROM t_late"), "1");
    // The row 20 alone was committed; the refused rows 10 and 11 did not slip in with it.
    EXPECT_EQ(db->Query("SELECT id FROM t_late"), "20");
}

TEST_P(DBIF_Catalogue, ValuesRoundTripExactly)
{
    // The largest unsigned 64-bit number has 20 digits and does not fit SQLite's signed 64-bit
    // integer. A numeric column there would turn it into a floating-point value and lose digits,
    // so it is kept as text; on PostgreSQL NUMERIC(20) holds it exactly.
    if (GetParam() == DBIF_Backend::SQLite) {
        db->Execute("CREATE TABLE t_values (id INTEGER PRIMARY KEY, big VARCHAR(20), name VARCHAR(40))");
    } else {
        db->Execute("CREATE TABLE t_values (id INTEGER PRIMARY KEY, big NUMERIC(20), name VARCHAR(40))");
    }
    DBIF_Database database = db->Open();
    DBIF_DBConnection connection(database, true);
    connection.BeginTransaction();
    // Written as bytes so that the encoding of the source file plays no part. The characters take
    // two, three and four bytes in UTF-8, so a conversion that handles only the shorter ones would
    // show.
    std::string name = "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
    // Both texts are named variables because soci::use keeps a reference to its argument, which
    // has to live until the statement has run.
    std::string big = DBIF_UInt64Decimal(UINT64_MAX).AsText();
    connection.Sql() << "INSERT INTO t_values (id, big, name) VALUES (1, :b, :n)", soci::use(big), soci::use(name);
    connection.CommitTransaction();
    EXPECT_EQ(db->ClientQuery("SELECT name FROM t_values"), name) << "the client reads the same UTF-8";
    EXPECT_EQ(db->ClientQuery("SELECT big FROM t_values"), "18446744073709551615");

    // The table and its columns are named here in other cases than they were created with
    // (T_VALUES, ID, BIG, Name), so the lookups must not depend on the spelling.
    DBIF_DBCursor cursor = DBIF_Selector(DBIF_TableFactory::GetTable("T_VALUES", connection))
                               .Where("ID", 1)
                               .OrderBy("id")
                               .Open(connection);
    ASSERT_TRUE(cursor.Fetch());
    EXPECT_EQ(cursor.GetUnsigned("BIG"), UINT64_MAX);
    EXPECT_EQ(cursor.GetText("Name"), name);
    EXPECT_FALSE(cursor.IsNull("name"));
    EXPECT_FALSE(cursor.Fetch());
}

TEST_P(DBIF_Catalogue, DateTimesAndTextsAreBoundAsTheTextsTheyStandFor)
{
    db->Execute("CREATE TABLE t_texts (id INTEGER PRIMARY KEY, said VARCHAR(40))");
    // Builds a value from calendar fields as given. Some cases below pass fields no calendar has,
    // to see that they are written out and not brought into range.
    auto at = [](int year, int month, int day, int hour, int minute, int second) {
        return DBIF_Value(cataloguetest::CalendarFields(year, month, day, hour, minute, second));
    };
    // The year is padded to four places and the other fields to two; longer numbers are written in
    // full. So the year 5 gives 0005 and 10000 keeps its five digits, a minus sign takes up one of
    // the places (-001, -1), and the minute 100 stays 100 with no carry into the hour.
    const std::pair<DBIF_Value, std::string> cases[] = {
        {at(2026, 12, 15, 7, 5, 9), "2026-12-15 07:05:09"},
        {at(5, 1, 2, 0, 0, 0), "0005-01-02 00:00:00"},
        {at(9999, 12, 31, 23, 59, 59), "9999-12-31 23:59:59"},
        {at(10000, 1, 1, 0, 0, 60), "10000-01-01 00:00:60"},
        {at(-1, 1, 1, 0, 0, 0), "-001-01-01 00:00:00"},
        {at(2026, 1, 1, -1, 100, 0), "2026-01-01 -1:100:00"},
        {DBIF_Value(std::string("text, kept as it is\n")), "text, kept as it is\n"},
        {DBIF_Value(std::string()), ""},
    };
    DBIF_Database database = db->Open();
    DBIF_DBConnection connection(database, true);
    connection.BeginTransaction();
    int id = 0;
    for (const auto& [value, text] : cases) {
        connection.ExecuteSql("INSERT INTO t_texts (id, said) VALUES (?, ?)", {++id, value});
    }
    connection.CommitTransaction();
    // The ids start again at 1, so the second loop meets the rows in the order in which the first
    // one wrote them.
    id = 0;
    for (const auto& [value, text] : cases) {
        DBIF_DBCursor cursor = connection.Select("SELECT said FROM t_texts WHERE id = ?", {++id});
        ASSERT_TRUE(cursor.Fetch());
        EXPECT_EQ(cursor.GetText("said"), text) << "case " << id;
    }
}

// A statement of more date-times than have room for their texts on the
// way to SQLite, plain and other ones, run twice through one prepared
// statement and matched by a query's date-time parameters: every value
// keeps its own text.
TEST_P(DBIF_Catalogue, EveryDateTimeOfAStatementIsBoundAsItsOwnText)
{
    // With the id this makes twelve parameters per statement, eleven of them date-times.
    constexpr int kColumns = 11;
    std::string create = "CREATE TABLE t_times (id INTEGER PRIMARY KEY";
    std::string insert = "INSERT INTO t_times (id";
    for (int c = 0; c < kColumns; ++c) {
        create += ", c" + std::to_string(c) + " VARCHAR(40)";
        insert += ", c" + std::to_string(c);
    }
    insert += ") VALUES (?";
    for (int c = 0; c < kColumns; ++c) {
        insert += ", ?";
    }
    insert += ")";
    db->Execute(create + ")");
    // Column 4 holds a year past the plain form.
    auto year = [](int row, int column) { return column == 4 ? 10000 + row : 2000 + column; };
    // Every field that can vary does so with row and column. Row 1, column 4 is 10001-02-05
    // 02:03:14, while row 0 has 10000-01-05 02:03:04 in the same column. A text left from the
    // other run or taken from a neighbouring column is therefore always a wrong one.
    auto at = [&](int row, int column) {
        return DBIF_Value(cataloguetest::CalendarFields(year(row, column), 1 + row, 1 + column, 2, 3, column + 10 * row));
    };
    // Makes the expected text from the same numbers with snprintf, apart from the code under test.
    auto text = [&](int row, int column) {
        char said[64];
        std::snprintf(said, sizeof(said), "%04d-%02d-%02d 02:03:%02d", year(row, column), 1 + row, 1 + column,
                      column + 10 * row);
        return std::string(said);
    };
    // Takes the SQL text as a parameter, so the second row goes in with exactly the text that
    // ExecuteSql ran for the first. That gives the layer the chance to use its prepared statement
    // again.
    DBIF_StoredProcFactory::Register("TEST_Times", [](DBIF_ProcedureCall& call) {
        call.Execute(call.In("sql").AsText(),
                     {call.In("id"), call.In("c0"), call.In("c1"), call.In("c2"), call.In("c3"), call.In("c4"),
                      call.In("c5"), call.In("c6"), call.In("c7"), call.In("c8"), call.In("c9"), call.In("c10")});
    });
    DBIF_Database database = db->Open();
    DBIF_DBConnection connection(database, true);
    connection.BeginTransaction();
    std::vector<DBIF_Value> first = {1};
    for (int c = 0; c < kColumns; ++c) {
        first.push_back(at(0, c));
    }
    connection.ExecuteSql(insert, first);
    DBIF_StoredProc procedure = DBIF_StoredProcFactory::GetStoredProc("TEST_Times", connection);
    // The id 2 and the values of row 1 belong together; the check below adds 1 to the row number
    // to find the id.
    procedure.Set("sql", insert).Set("id", 2);
    for (int c = 0; c < kColumns; ++c) {
        procedure.Set("c" + std::to_string(c), at(1, c));
    }
    procedure.Execute(connection);
    connection.CommitTransaction();
    for (int row = 0; row < 2; ++row) {
        for (int c = 0; c < kColumns; ++c) {
            EXPECT_EQ(db->Query("SELECT c" + std::to_string(c) + " FROM t_times WHERE id = " + std::to_string(row + 1)),
                      text(row, c))
                << "row " << row + 1 << ", column " << c;
        }
    }
    // The values are temporaries that are gone once Select has returned, before the first Fetch
    // reads with them. The three columns are the first, the last and the one with the long year;
    // row 0 differs in all of them, so just the id 2 may match.
    DBIF_DBCursor cursor =
        connection.Select("SELECT id FROM t_times WHERE c0 = ? AND c4 = ? AND c10 = ?", {at(1, 0), at(1, 4), at(1, 10)});
    ASSERT_TRUE(cursor.Fetch()) << "a query's date-times are its own while its rows are read";
    EXPECT_EQ(cursor.GetInteger("id"), 2);
    EXPECT_FALSE(cursor.Fetch());
}

// A prepared statement keeps what it was bound to between runs; a run with
// fewer values than the statement has parameters must not find the last
// run's (on SQLite the rest are null, a server refuses the run).
TEST_P(DBIF_Catalogue, ARunWithFewerValuesThanParametersTakesNoneOfTheRunBefore)
{
    db->Execute("CREATE TABLE t_said (id INTEGER PRIMARY KEY, said VARCHAR(40), saidat VARCHAR(40))");
    const std::string sql = "INSERT INTO t_said (id, said, saidat) VALUES (?, ?, ?)";
    DBIF_Database database = db->Open();
    DBIF_DBConnection connection(database, true);
    connection.BeginTransaction();
    {
        const std::vector<DBIF_Value> values = {1, std::string(30, 'x'),
                                                DBIF_Value(cataloguetest::CalendarFields(2026, 1, 2, 3, 4, 5))};
        connection.ExecuteSql(sql, values);
    }
    // SQLite takes a parameter without a value as null. The rows 2 and 3 both lack saidat, which
    // makes the first count 2; the row 2 lacks said too, and the row 3 has its own text and not
    // the thirty letters.
    if (GetParam() == DBIF_Backend::SQLite) {
        connection.ExecuteSql(sql, {2});
        connection.ExecuteSql(sql, {3, "three"});
        connection.CommitTransaction();
        EXPECT_EQ(db->Query("SELECT count(*) FROM t_said WHERE id > 1 AND saidat IS NULL"), "2");
        EXPECT_EQ(db->Query("SELECT count(*) FROM t_said WHERE id = 2 AND said IS NULL"), "1");
        EXPECT_EQ(db->Query("SELECT said FROM t_said WHERE id = 3"), "three");
        return;
    }
    EXPECT_THROW(connection.ExecuteSql(sql, {2}), DBIF_DBException);
    // The refused run has left the PostgreSQL transaction unable to commit, so it is rolled back.
    connection.RollbackTransaction();
}

// Reads every row twice, once by the position that Index gives and once by name, and expects the
// same answer. The table has one row for each case and a last one that is null in all but its id.
TEST_P(DBIF_Catalogue, ColumnsReadByPositionAnswerAsByName)
{
    db->Execute("CREATE TABLE t_cells (id INTEGER PRIMARY KEY, said VARCHAR(40), big VARCHAR(20), small INTEGER)");
    // Each date text, and the fields it reads as; none where it is no date.
    struct Case {
        const char* said;
        std::optional<std::array<int, 6>> fields;
    } cases[] = {
        {"2026-12-15 07:05:09", {{2026, 12, 15, 7, 5, 9}}},
        {"2026-12-15T07:05:09", {{2026, 12, 15, 7, 5, 9}}},
        {"0005-01-02 00:00:00", {{5, 1, 2, 0, 0, 0}}},
        {"2026-12-15", {{2026, 12, 15, 0, 0, 0}}},
        {"10000-01-01 00:00:60", {{10000, 1, 1, 0, 0, 60}}},
        {"2026-1-2 3:4:5", {{2026, 1, 2, 3, 4, 5}}},
        {"2026-12-15 07:05:09.25", {{2026, 12, 15, 7, 5, 9}}},
        {"2026-12-15  7:05:09", {{2026, 12, 15, 7, 5, 9}}},
        {"2026-12-15107:05:09", std::nullopt},
        {"not a date", std::nullopt},
    };
    DBIF_Database database = db->Open();
    DBIF_DBConnection connection(database, true);
    connection.BeginTransaction();
    int id = 0;
    for (const Case& c : cases) {
        ++id;
        // The numbers are derived from the id so that each row has its own: the row 1 holds
        // UINT64_MAX - 1 and -1, the row 2 UINT64_MAX - 2 and -2. A value kept over from the row
        // before would be noticed.
        connection.ExecuteSql("INSERT INTO t_cells (id, said, big, small) VALUES (?, ?, ?, ?)",
                              {id, std::string(c.said), DBIF_UInt64Decimal(UINT64_MAX - id).AsText(), -id});
    }
    connection.ExecuteSql("INSERT INTO t_cells (id) VALUES (?)", {++id});
    connection.CommitTransaction();

    DBIF_DBCursor cursor = connection.Select("SELECT id, said, big, small FROM t_cells ORDER BY id", {});
    // Looked up once, before the first row is fetched, and used for all rows. The lookup ignores
    // case, and an unknown name raises an error instead of giving a position that could be used by
    // mistake.
    const int said = cursor.Index("SAID");
    const int big = cursor.Index("big");
    const int small = cursor.Index("Small");
    EXPECT_THROW(cursor.Index("missing"), DBIF_UnRecoverableDBException);
    for (const Case& c : cases) {
        ASSERT_TRUE(cursor.Fetch());
        const int row = static_cast<int>(cursor.GetInteger("id"));
        EXPECT_EQ(cursor.TextAt(said), c.said);
        EXPECT_EQ(cursor.GetText("said"), c.said);
        EXPECT_EQ(cursor.UnsignedAt(big), UINT64_MAX - row);
        EXPECT_EQ(cursor.IntegerAt(small), -row);
        EXPECT_FALSE(cursor.IsNullAt(said));
        // A text that is no date has to be refused by both accessors. The cursor stays usable
        // after the exceptions, since the loop goes on to the next row.
        if (!c.fields) {
            EXPECT_THROW(cursor.TimeAt(said), DBIF_UnRecoverableDBException) << c.said;
            EXPECT_THROW(cursor.GetTime("said"), DBIF_UnRecoverableDBException) << c.said;
            continue;
        }
        for (const std::tm& time : {cursor.TimeAt(said), cursor.GetTime("said")}) {
            // A std::tm counts its years from 1900 and its months from 0, so 126 and 11 become
            // 2026 and 12 again.
            const std::array<int, 6> read = {time.tm_year + 1900, time.tm_mon + 1, time.tm_mday,
                                             time.tm_hour,        time.tm_min,     time.tm_sec};
            EXPECT_EQ(read, *c.fields) << c.said;
            // A negative value tells the C library that it is not known whether summer time
            // applies; the stored text does not say.
            EXPECT_EQ(time.tm_isdst, -1);
        }
    }
    // The additional row, id 11. Null reads as an empty text, as 0 and as a zeroed date, so a
    // caller who has to tell it from a real value must ask IsNullAt.
    ASSERT_TRUE(cursor.Fetch());
    EXPECT_TRUE(cursor.IsNullAt(said));
    EXPECT_EQ(cursor.TextAt(said), "");
    EXPECT_EQ(cursor.UnsignedAt(big), 0u);
    EXPECT_EQ(cursor.TimeAt(said).tm_year, 0) << "a null reads as a zero date";
    EXPECT_FALSE(cursor.Fetch());
}

TEST_P(DBIF_Catalogue, WholeNumbersReadExactlyAndSignsAndFractionsAreRefused)
{
    db->Execute("CREATE TABLE t_numbers (id INTEGER PRIMARY KEY, n BIGINT, rate DOUBLE PRECISION)");
    // Each stored number, what it reads as signed, and as unsigned (none:
    // refused).
    struct Case {
        DBIF_Value stored;
        int64_t integer;
        std::optional<uint64_t> whole;
    } cases[] = {
        {DBIF_Value(INT64_MAX), INT64_MAX, uint64_t(INT64_MAX)},
        {DBIF_Value(INT64_MIN), INT64_MIN, std::nullopt},
        {DBIF_Value(int64_t(-1)), -1, std::nullopt},
        {DBIF_Value(int64_t(0)), 0, uint64_t(0)},
        {DBIF_Value(int64_t(4294967296)), 4294967296, uint64_t(4294967296)},
        {DBIF_Value(), 0, uint64_t(0)},
    };
    DBIF_Database database = db->Open();
    DBIF_DBConnection connection(database, true);
    connection.BeginTransaction();
    int id = 0;
    for (const Case& c : cases) {
        connection.ExecuteSql("INSERT INTO t_numbers (id, n, rate) VALUES (?, ?, ?)", {++id, c.stored, 2.5});
    }
    connection.CommitTransaction();

    DBIF_DBCursor cursor = connection.Select("SELECT n, rate FROM t_numbers ORDER BY id", {});
    const int n = cursor.Index("n");
    const int rate = cursor.Index("rate");
    id = 0;
    for (const Case& c : cases) {
        ASSERT_TRUE(cursor.Fetch());
        ++id;
        EXPECT_EQ(cursor.IntegerAt(n), c.integer) << "case " << id;
        if (c.whole) {
            EXPECT_EQ(cursor.UnsignedAt(n), *c.whole) << "case " << id;
        } else {
            EXPECT_THROW(cursor.UnsignedAt(n), DBIF_UnRecoverableDBException) << "case " << id;
        }
        // The cases 4 and 6, a stored 0 and a null, give the same numbers from both accessors.
        // This check is the one that tells them apart.
        EXPECT_EQ(cursor.IsNullAt(n), c.stored.IsNull()) << "case " << id;
        // The rate is 2.5 in every row. It has to be refused and not cut to 2, and the refusal
        // must not disturb the cursor, which still has rows to read.
        EXPECT_THROW(cursor.IntegerAt(rate), DBIF_UnRecoverableDBException) << "a fraction is no whole number";
        EXPECT_THROW(cursor.UnsignedAt(rate), DBIF_UnRecoverableDBException) << "a fraction is no whole number";
    }
    EXPECT_FALSE(cursor.Fetch());
}

TEST_P(DBIF_Catalogue, ParameterisedStatementsComparisonsAndNotFound)
{
    db->Execute(std::string("CREATE TABLE t_measure (id INTEGER NOT NULL PRIMARY KEY, gb INTEGER, rest INTEGER,"
                            " rate ") +
                (GetParam() == DBIF_Backend::SQLite ? "REAL" : "DOUBLE PRECISION") + ")");
    DBIF_Database database = db->Open();
    DBIF_DBConnection connection(database, true);
    connection.BeginTransaction();
    // Each row is id, gb, rest. The pairs of gb and rest are chosen so that comparing one column
    // gives another result than comparing both: the rows 3 and 4 share the gb 5 and lie on either
    // side of a rest of 100.
    const int rows[][3] = {{1, 0, 0}, {2, 0, 1}, {3, 5, 99}, {4, 5, 100}, {5, 6, 0}, {6, 6, 0}};
    for (const auto& row : rows) {
        EXPECT_EQ(connection.ExecuteSql("INSERT INTO t_measure (id, gb, rest, rate) VALUES (?, ?, ?, ?)",
                                        {row[0], row[1], row[2], 0.1}),
                  1);
    }
    // Two rows, 5 and 6, have the gb 6 and lose their rate here, which the search for nulls below
    // depends on. No row has the gb 7, so the next statement reports 0 changed rows and raises
    // nothing.
    EXPECT_EQ(connection.ExecuteSql("UPDATE t_measure SET rate = ? WHERE gb = ?", {DBIF_Value(), 6}), 2);
    EXPECT_EQ(connection.ExecuteSql("UPDATE t_measure SET rate = ? WHERE gb = ?", {1.5, 7}), 0);

    DBIF_Table table = DBIF_TableFactory::GetTable("t_measure", connection);
    // Opens the selector and joins one column of its rows with blanks, so that a single comparison
    // checks both which rows came and in what order.
    auto ids = [&](const DBIF_Selector& selector, const char* column) {
        std::string read;
        DBIF_DBCursor cursor = selector.Open(connection);
        while (cursor.Fetch()) {
            read += (read.empty() ? "" : " ") + cursor.GetText(column);
        }
        return read;
    };
    DBIF_Selector atLeast(table);
    // Each inner list is joined by AND, and the lists among themselves by OR: gb at least 6, or gb
    // 5 with a rest of at least 100. That takes the rows 4, 5 and 6. Sorted by gb and then by
    // falling id, 4 comes first, then 6 before 5.
    atLeast
        .WhereAny(
            {{DBIF_Comparison("gb", ">=", 6)}, {DBIF_Comparison("gb", "=", 5), DBIF_Comparison("rest", ">=", 100)}})
        .OrderBy("gb")
        .OrderBy("id", true);
    EXPECT_EQ(ids(atLeast, "id"), "4 6 5");
    DBIF_Selector some(table);
    // A Where and a WhereAny on one selector must both hold. The row 2 would pass the second
    // condition but is shut out by the first; the row 1 has zeros in both columns and fails the
    // second.
    some.Where(DBIF_Comparison("id", "<>", 2))
        .WhereAny({{DBIF_Comparison("gb", ">", 0)}, {DBIF_Comparison("rest", ">", 0)}})
        .OrderBy("id");
    EXPECT_EQ(ids(some, "id"), "3 4 5 6");
    DBIF_Selector nulls(table);
    // An equality with a null value has to find the rows that hold null, which a plain "=" in SQL
    // does not do.
    nulls.Where("rate", DBIF_Value()).OrderBy("id");
    EXPECT_EQ(ids(nulls, "id"), "5 6");
    // The view leaves gb as the single column, so equal rows can fall together: six rows become 0,
    // 5 and 6. With the id in the row, all six would be distinct.
    DBIF_Table gbOnly("t_measure_gb");
    connection.ExecuteSql("CREATE VIEW t_measure_gb AS SELECT gb FROM t_measure");
    DBIF_Selector distinct(gbOnly);
    distinct.Distinct().OrderBy("gb");
    EXPECT_EQ(ids(distinct, "gb"), "0 5 6");
    DBIF_Selector bad(table);
    // An operator that is not known and an ordering against null are both refused with an
    // exception before any statement is run.
    EXPECT_THROW(bad.Where(DBIF_Comparison("gb", "LIKE", 1)), DBIF_UnRecoverableDBException);
    EXPECT_THROW(bad.Where(DBIF_Comparison("gb", ">", DBIF_Value())), DBIF_UnRecoverableDBException);

    DBIF_DBCursor rate = connection.Select("SELECT rate FROM t_measure WHERE id = ?", {1});
    ASSERT_TRUE(rate.Fetch());
    EXPECT_EQ(DBIF_Value(rate.GetText("rate")).AsDouble(), 0.1) << "a floating-point value reads back exactly";

    // Change expects its statement to find a row. The id 1 raises rest from 0 to 1; the id 99
    // matches nothing and gives the error checked below, with the procedure's name in its text.
    DBIF_StoredProcFactory::Register("TEST_Touch", [](DBIF_ProcedureCall& call) {
        call.Change("UPDATE t_measure SET rest = rest + 1 WHERE id = ?", {call.In("id")});
    });
    DBIF_StoredProc touch = DBIF_StoredProcFactory::GetStoredProc("TEST_Touch", connection);
    touch.Set("id", 1).Execute(connection);
    touch.Set("id", 99);
    try {
        touch.Execute(connection);
        FAIL();
    } catch (const DBIF_UnRecoverableDBException& e) {
        EXPECT_EQ(e.GetCode(), DBIF_MSG_UNEXPECTED_ROW_COUNT);
        EXPECT_STREQ(e.GetText(), L"TEST_Touch found no row.");
    }
    connection.CommitTransaction();
    EXPECT_EQ(db->Query("SELECT rest FROM t_measure WHERE id = 1"), "1") << "the transaction went on and committed";
}

TEST_P(DBIF_Catalogue, ProcedureParametersAreOneWhateverTheCaseOfTheirNames)
{
    // Reads the parameter "sum" before it writes it, so its first output tells whether an earlier
    // run has left a value there.
    DBIF_StoredProcFactory::Register("TEST_Parameters", [](DBIF_ProcedureCall& call) {
        call.Out("sum_seen", call.Optional("sum").IsNull() ? "no" : "yes");
        call.Out("Sum", call.In("first").AsInteger() + call.In("SECOND").AsInteger());
    });
    DBIF_Database database = db->Open();
    DBIF_DBConnection connection(database, true);
    connection.BeginTransaction();
    DBIF_StoredProc procedure = DBIF_StoredProcFactory::GetStoredProc("TEST_Parameters", connection);
    // The third call names the first parameter again in another case and replaces 1 by 40, so the
    // sum is 40 + 2 = 42. Were it kept as a parameter of its own, the body could still find the 1.
    procedure.Set("FIRST", 1).Set("Second", 2).Set("First", 40).Execute(connection);
    EXPECT_EQ(procedure.Get("sum").AsInteger(), 42) << "a name set again in another case replaces its value";
    EXPECT_EQ(procedure.Get("SUM_SEEN").AsText(), "no");
    procedure.Execute(connection);
    EXPECT_EQ(procedure.Get("Sum_Seen").AsText(), "yes") << "an output is a parameter like the others";
    // A name has to match as a whole: "sum_" is longer than "sum" and the beginning of "sum_seen",
    // and must find neither.
    EXPECT_TRUE(procedure.Get("sum_").IsNull());
    EXPECT_TRUE(procedure.Get("").IsNull());

    DBIF_StoredProc missing = DBIF_StoredProcFactory::GetStoredProc("TEST_Parameters", connection);
    // "secon" lacks one letter of the name the procedure asks for. The error has to give the name
    // in the spelling of the body, SECOND.
    missing.Set("first", 1).Set("secon", 2);
    try {
        missing.Execute(connection);
        ADD_FAILURE() << "a parameter never set is not null";
    } catch (const DBIF_UnRecoverableDBException& e) {
        EXPECT_STREQ(e.GetText(), L"The parameter SECOND of TEST_Parameters is not set.");
    }
    connection.CommitTransaction();
}

// One procedure object serves many rows; each access looks first where the
// same access found its parameter on the row before, so rows that set or
// read the parameters in another order or spelling must still get theirs.
TEST_P(DBIF_Catalogue, AProcedureServingManyRowsGivesEachRowItsOwnValuesWhateverTheOrderOfItsCalls)
{
    DBIF_StoredProcFactory::Register("TEST_Rows", [](DBIF_ProcedureCall& call) {
        // The parameter "swap" turns round the order in which the body reads a and b, but not the
        // order in which it writes them out. The result therefore stays a before b whichever way
        // they were read.
        const bool swapped = !call.Optional("swap").IsNull();
        const std::string first = call.In(swapped ? "b" : "a").AsText();
        const std::string second = call.In(swapped ? "a" : "b").AsText();
        call.Out("seen", swapped ? second + " " + first : first + " " + second);
    });
    DBIF_Database database = db->Open();
    DBIF_DBConnection connection(database, true);
    connection.BeginTransaction();
    struct Row {
        std::vector<std::pair<std::string, int>> sets;
        const char* seen;
    };
    // The rows vary the access one way at a time: the same order twice, the order reversed, the
    // names in capitals, and a new parameter in front. Values stay set between rows, so "swap",
    // set in the sixth row, still holds in the seventh: there b is read first, and the result is
    // 13 14 all the same.
    const Row rows[] = {
        {{{"a", 1}, {"b", 2}}, "1 2"},
        {{{"a", 3}, {"b", 4}}, "3 4"},
        {{{"b", 5}, {"a", 6}}, "6 5"},
        {{{"A", 7}, {"B", 8}}, "7 8"},
        {{{"c", 0}, {"b", 9}, {"a", 10}}, "10 9"},
        {{{"swap", 1}, {"a", 11}, {"b", 12}}, "11 12"},
        {{{"a", 13}, {"b", 14}}, "13 14"},
    };
    DBIF_StoredProc procedure = DBIF_StoredProcFactory::GetStoredProc("TEST_Rows", connection);
    for (const Row& row : rows) {
        for (const auto& [name, value] : row.sets) {
            procedure.Set(name, value);
        }
        procedure.Execute(connection);
        EXPECT_EQ(procedure.Get("seen").AsText(), row.seen) << "row " << (&row - rows);
    }
    connection.CommitTransaction();
}

// A text is written into the parameter's own text from row to row: each
// row must see its own text, whatever the parameter held before (a longer
// text, a number, null); a wide text as the UTF-8 DBIF_WideToUTF8 makes.
TEST_P(DBIF_Catalogue, ATextSetRowAfterRowReplacesWhateverTheParameterHeld)
{
    DBIF_StoredProcFactory::Register("TEST_Text", [](DBIF_ProcedureCall& call) {
        const DBIF_Value& value = call.In("v");
        // TextIf gives a null pointer for a value that holds no text, so the body can report the
        // kind of the value along with its text. The number 5 and the text "5" would otherwise
        // look the same.
        const char* kind = value.IsNull() ? "null" : value.TextIf() != nullptr ? "text" : "other";
        call.Out("seen", std::string(kind) + ":" + value.AsText());
    });
    DBIF_Database database = db->Open();
    DBIF_DBConnection connection(database, true);
    connection.BeginTransaction();
    const std::string longText = "a text longer than a short string holds";
    struct Row {
        std::function<void(DBIF_StoredProc&)> set;
        const char* seen;
    };
    // The order is part of the test, since every row meets what the one before has left: a long
    // text, then a shorter one, then a number, then null. The wide text of eight characters has a
    // null character in its middle, and its UTF-8 form is expected to stop there, at "cut".
    const Row rows[] = {
        {[&](DBIF_StoredProc& p) { p.Set("v", longText); }, "text:a text longer than a short string holds"},
        {[](DBIF_StoredProc& p) { p.Set("v", "ab"); }, "text:ab"},
        {[](DBIF_StoredProc& p) { p.Set("v", std::string()); }, "text:"},
        {[](DBIF_StoredProc& p) { p.Set("v", 5); }, "other:5"},
        {[](DBIF_StoredProc& p) { p.Set("V", std::string("after a number")); }, "text:after a number"},
        {[](DBIF_StoredProc& p) { p.Set("v", DBIF_Value()); }, "null:"},
        {[](DBIF_StoredProc& p) { p.Set("v", "after null"); }, "text:after null"},
        {[](DBIF_StoredProc& p) { p.SetUtf8("v", RWWString(L"d\u00e9j\u00e0 \u20ac")); }, "text:d\xc3\xa9j\xc3\xa0 \xe2\x82\xac"},
        {[](DBIF_StoredProc& p) { p.SetUtf8("v", RWWString(std::wstring(L"cut\0here", 8))); }, "text:cut"},
        {[](DBIF_StoredProc& p) { p.Set("v", 7); }, "other:7"},
        {[](DBIF_StoredProc& p) { p.SetUtf8("v", RWWString(L"wide after a number")); }, "text:wide after a number"},
    };
    DBIF_StoredProc procedure = DBIF_StoredProcFactory::GetStoredProc("TEST_Text", connection);
    for (const Row& row : rows) {
        row.set(procedure);
        procedure.Execute(connection);
        EXPECT_EQ(procedure.Get("seen").AsText(), row.seen) << "row " << (&row - rows);
    }
    connection.CommitTransaction();
}

// ExecuteChange answers false when its statement finds no row, where Execute raises. Both shapes
// of procedure are taken through the same steps: a hit, a miss, a hit, a plain run that raises, a
// statement that fails, and a miss again.
TEST_P(DBIF_Catalogue, AChangeThatFindsNoRowAnswersFalseWithoutRaisingAndLeavesOtherRunsAsTheyWere)
{
    db->Execute("CREATE TABLE t_count (id INTEGER NOT NULL PRIMARY KEY, n INTEGER NOT NULL)");
    db->Execute("INSERT INTO t_count (id, n) VALUES (1, 0)");
    DBIF_StoredProcFactory::Register(
        "TEST_CountOne",
        [](DBIF_ProcedureCall& call) {
            call.Change("UPDATE t_count SET n = n + ? WHERE id = ?", {call.In("by"), call.In("id")});
        },
        DBIF_ProcedureShape::OneStatement);
    DBIF_StoredProcFactory::Register("TEST_CountSteps", [](DBIF_ProcedureCall& call) {
        call.Change("UPDATE t_count SET n = n + ? WHERE id = ?", {call.In("by"), call.In("id")});
        call.Execute("UPDATE t_count SET n = n + 100 WHERE id = ?", {call.In("id")});
    });
    DBIF_Database database = db->Open();
    DBIF_DBConnection connection(database, true);
    connection.BeginTransaction();
    // Adds up what the successful runs should leave in n. The first procedure adds 1 and 2; the
    // second adds 101 and 102, because its other statement puts 100 on top each time. Together
    // that is 206.
    int expected = 0;
    for (const char* name : {"TEST_CountOne", "TEST_CountSteps"}) {
        SCOPED_TRACE(name);
        const int extra = std::string(name) == "TEST_CountSteps" ? 100 : 0;
        DBIF_StoredProc count = DBIF_StoredProcFactory::GetStoredProc(name, connection);
        EXPECT_TRUE(count.Set("id", 1).Set("by", 1).ExecuteChange(connection));
        expected += 1 + extra;
        // Only the id is set again; "by" keeps its value from the run before.
        EXPECT_FALSE(count.Set("id", 2).ExecuteChange(connection));
        EXPECT_TRUE(count.Set("id", 1).Set("by", 2).ExecuteChange(connection)) << "a miss before is forgotten";
        expected += 2 + extra;
        count.Set("id", 2);
        EXPECT_THROW(count.Execute(connection), DBIF_UnRecoverableDBException) << "a plain run still raises";
        // Adding null gives null, which the NOT NULL column refuses. This is a real error of the
        // database, so it has to be raised and must not pass for a row that was not found.
        count.Set("id", 1).Set("by", DBIF_Value());
        try {
            count.ExecuteChange(connection);
            ADD_FAILURE() << "a failed statement is no miss";
        } catch (const DBIF_DBException& e) {
            EXPECT_NE(e.GetCode(), DBIF_MSG_UNEXPECTED_ROW_COUNT);
        }
        EXPECT_FALSE(count.Set("id", 3).Set("by", 1).ExecuteChange(connection));
    }
    connection.CommitTransaction();
    EXPECT_EQ(db->Query("SELECT n FROM t_count WHERE id = 1"), std::to_string(expected))
        << "only the runs that found the row changed it, and the transaction stayed usable";
}

TEST_P(DBIF_Catalogue, CursorsOfOneTextReadTheirOwnRowsOpenTogetherOrOneAfterAnother)
{
    // Cursors of one text may share a prepared statement only one at a
    // time: two open together, one left after its first row, the next
    // with other values.
    DBIF_Database database = db->Open();
    DBIF_DBConnection connection(database, true);
    connection.BeginTransaction();
    // With the fixture's row the table now has the ids 1 to 5. The later checks join ids without a
    // separator, which works because each has one digit.
    for (int id = 2; id <= 5; ++id)
        connection.ExecuteSql("INSERT INTO t_parent (id, name) VALUES (?, ?)", {id, "n" + std::to_string(id)});
    const std::string sql = "SELECT id FROM t_parent WHERE id >= ? ORDER BY id";
    auto rest = [](DBIF_DBCursor& cursor) {
        std::string ids;
        while (cursor.Fetch())
            ids += cursor.GetText("id");
        return ids;
    };
    // In the second round the session has already seen the text, and the last cursor of the first
    // round was dropped after one of its five rows. The new cursors must start from their own
    // first row all the same.
    for (int round = 0; round < 2; ++round) {
        DBIF_DBCursor first = connection.Select(sql, {2});
        DBIF_DBCursor second = connection.Select(sql, {4});
        ASSERT_TRUE(first.Fetch());
        ASSERT_TRUE(second.Fetch());
        EXPECT_EQ(first.GetText("id"), "2");
        EXPECT_EQ(second.GetText("id"), "4");
        // The first cursor is read to its end while the second stands on its row 4. The second
        // then still has to deliver 5, so neither has moved the other.
        EXPECT_EQ(rest(first), "345");
        EXPECT_EQ(rest(second), "5");
        DBIF_DBCursor left = connection.Select(sql, {1});
        ASSERT_TRUE(left.Fetch());
        EXPECT_EQ(left.GetText("id"), "1");
    }
    DBIF_DBCursor after = connection.Select(sql, {3});
    EXPECT_EQ(rest(after), "345");
    if (GetParam() == DBIF_Backend::SQLite) {
        // (A failed statement ends a PostgreSQL transaction.)
        EXPECT_THROW(connection.Select(sql, {DBIF_Value(), 1}), DBIF_DBException) << "one value too many";
        // The refused Select must not leave its values behind: the next cursor on the same text
        // sees the one value it was given.
        DBIF_DBCursor again = connection.Select(sql, {5});
        EXPECT_EQ(rest(again), "5");
    }
    connection.RollbackTransaction();
}

// OneStatement declares that the body runs a single statement. The test checks that such a
// procedure undoes its own failure, that a second statement is refused, and that the transaction
// can be used afterwards.
TEST_P(DBIF_Catalogue, OneStatementProceduresUndoAFailedStatementAndKeepTheTransaction)
{
    DBIF_StoredProcFactory::Register(
        "TEST_AddParent",
        [](DBIF_ProcedureCall& call) {
            call.Execute("INSERT INTO t_parent (id, name) VALUES (?, ?)", {call.In("id"), call.In("name")});
        },
        DBIF_ProcedureShape::OneStatement);
    DBIF_StoredProcFactory::Register(
        "TEST_TwoStatements",
        [](DBIF_ProcedureCall& call) {
            call.Execute("INSERT INTO t_parent (id, name) VALUES (40, 'forty')", {});
            call.Execute("INSERT INTO t_parent (id, name) VALUES (41, 'forty-one')", {});
        },
        DBIF_ProcedureShape::OneStatement);
    DBIF_Database database = db->Open();
    DBIF_DBConnection connection(database, true);
    connection.BeginTransaction();
    DBIF_StoredProc add = DBIF_StoredProcFactory::GetStoredProc("TEST_AddParent", connection);
    add.Set("id", 2).Set("name", "two").Execute(connection);
    // Two ways to a duplicate: the id 3 is free but the name 'two' is taken, while the id 2 is
    // taken and the name is new.
    struct Case {
        int id;
        const char* name;
        int code;
    } failures[] = {{3, "two", DBIF_MSG_DUPLICATE_DATA}, {2, "again", DBIF_MSG_DUPLICATE_DATA}};
    for (const Case& c : failures) {
        try {
            add.Set("id", c.id).Set("name", c.name).Execute(connection);
            ADD_FAILURE() << c.id;
        } catch (const DBIF_UnRecoverableDBException& e) {
            EXPECT_EQ(e.GetCode(), c.code);
        }
    }
    // The same object as in the failed runs, in the same transaction. On PostgreSQL this insert
    // would be refused if a failure before it had not been undone.
    add.Set("id", 4).Set("name", "four").Execute(connection);
    DBIF_StoredProc two = DBIF_StoredProcFactory::GetStoredProc("TEST_TwoStatements", connection);
    try {
        two.Execute(connection);
        FAIL();
    } catch (const DBIF_UnRecoverableDBException& e) {
        // The first statement of the body has run by then, and its row 40 stays: it is in the list
        // of ids that SQLite commits at the end, while 41 is not.
        EXPECT_EQ(e.GetCode(), DBIF_MSG_UNHANDLED_ERROR) << "a second statement is refused";
    }
    connection.ExecuteSql("INSERT INTO t_child (id, parent) VALUES (1, 4)");
    try {
        connection.ExecuteSql("DELETE FROM t_parent WHERE id = ?", {4});
        FAIL();
    } catch (const DBIF_UnRecoverableDBException& e) {
        EXPECT_EQ(e.GetCode(), DBIF_MSG_DEPENDENT_ROWS_EXIST) << "a parameterised DELETE is told from an INSERT";
    }
    // The DELETE above was run on the connection directly and not in a procedure. Its failure ends
    // the PostgreSQL transaction, so all that was done in it is gone and the fixture's row is left
    // alone.
    if (GetParam() == DBIF_Backend::PostgreSQL) {
        connection.RollbackTransaction();
        EXPECT_EQ(Count(*db, "t_parent"), 1);
        return;
    }
    connection.CommitTransaction();
    EXPECT_EQ(db->ClientQuery("SELECT id FROM t_parent ORDER BY id"), "1\n2\n4\n40")
        << "the failed statements changed nothing; the transaction went on";
}

// A procedure that fails, whether the server refuses its statement's text
// or the values it runs with, leaves the thread's transaction as it was:
// the next statement runs and the commit keeps the work before and after.
// Each failing text runs twice, new to the session and then known to it;
// all of them once more when the session keeps no more statements
// prepared (a server is then sent each text as it is).
TEST_P(DBIF_Catalogue, AFailedProcedureLeavesTheThreadsTransactionUsable)
{
    // One body serves every statement: its text is a parameter.
    const DBIF_ProcedureBody body = [](DBIF_ProcedureCall& call) {
        // The body passes two values, so every text in the list below has exactly two
        // placeholders.
        call.Execute(call.In("sql").AsText(), {call.In("a"), call.In("b")});
    };
    DBIF_StoredProcFactory::Register("TEST_OneStatement", body, DBIF_ProcedureShape::OneStatement);
    DBIF_StoredProcFactory::Register("TEST_Statements", body);
    struct Failure {
        const char* what;
        const char* sql;
        DBIF_Value a;
        DBIF_Value b;
        int code;
    };
    const Failure failures[] = {
        // Refused as the server reads the text.
        {"a missing table", "DELETE FROM no_such_table WHERE id = ? OR name = ?", 1, "one", DBIF_MSG_UNHANDLED_ERROR},
        {"a missing column", "UPDATE t_parent SET no_such_column = ? WHERE name = ?", 1, "one",
         DBIF_MSG_UNHANDLED_ERROR},
        {"a syntax error", "UPDATE t_parent SET WHERE id = ? AND name = ?", 1, "one", DBIF_MSG_UNHANDLED_ERROR},
        // A time for an integer column (a function SQLite does not know).
        {"a type error", "UPDATE t_parent SET amount = now() WHERE id = ? AND name = ?", 1, "one",
         DBIF_MSG_UNHANDLED_ERROR},
        // Refused as it runs with its values.
        {"a duplicate key", "INSERT INTO t_parent (id, name) VALUES (?, ?)", 1, "again", DBIF_MSG_DUPLICATE_DATA},
        {"a broken check", "UPDATE t_parent SET amount = ? WHERE name = ?", -1, "one", DBIF_MSG_VALUE_OUT_OF_RANGE},
        {"a missing parent", "INSERT INTO t_child (id, parent) VALUES (?, ?)", 1, 99, DBIF_MSG_PARENT_KEY_NOT_FOUND},
    };
    Connect();
    // The ids of the rows added after each failure, in rising order; the expected output is built
    // from them. Two passes, two procedures, seven failures and two runs make 56 rows, with the
    // ids 10 to 65.
    std::vector<int> added;
    // The failure in a unit of work of the thread, and a row added after it
    // in the same unit: a text new to the session as well.
    const auto failThenAdd = [&](const char* procedure, const Failure& failure) {
        // Counts on with each call, so the added row repeats no id and no name.
        const int id = 10 + static_cast<int>(added.size());
        Operation unit([&](const DBIF_DBConnection& connection) {
            DBIF_StoredProc failing = DBIF_StoredProcFactory::GetStoredProc(procedure, connection);
            failing.Set("sql", failure.sql).Set("a", failure.a).Set("b", failure.b);
            try {
                failing.Execute(connection);
                ADD_FAILURE() << "the procedure did not fail";
            } catch (const DBIF_DBException& e) {
                EXPECT_EQ(e.GetCode(), failure.code) << e.GetText();
            }
            DBIF_StoredProcFactory::GetStoredProc("TEST_OneStatement", connection)
                .Set("sql", "INSERT INTO t_parent (id, name, amount) VALUES (?, ?, " + std::to_string(id) + ")")
                .Set("a", id)
                .Set("b", "after " + std::to_string(id))
                .Execute(connection);
        });
        EXPECT_NO_THROW(unit.Execute()) << "the statement after the failure ran";
        added.push_back(id);
    };
    // More texts than a session keeps prepared (256).
    const auto fillStatements = [](const DBIF_DBConnection& connection) {
        // Each id gives a text of its own, and ids from 0 down to -255 match no row, so the
        // statements take up places without changing data.
        for (int k = 0; k < 256; ++k)
            connection.ExecuteSql("UPDATE t_parent SET amount = amount WHERE id = " + std::to_string(-k), {});
    };
    {
        // Not commit-enabled: the units leave the commit to the scope.
        DBIF_DBTXManagerForThread scope(false);
        Operation([](const DBIF_DBConnection& connection) {
            Exec(connection, "INSERT INTO t_parent (id, name) VALUES (2, 'before')");
        }).Execute();
        // The first pass runs while the session still prepares new texts. Before the second pass
        // its places are filled, and the same failures then go the other way.
        for (const bool prepared : {true, false}) {
            if (!prepared) {
                Operation(fillStatements).Execute();
            }
            for (const char* procedure : {"TEST_OneStatement", "TEST_Statements"}) {
                for (const Failure& failure : failures) {
                    // The run names serve the trace alone. What makes the second run different is
                    // that the session has met the same text just before.
                    for (const char* run : {"new", "known"}) {
                        SCOPED_TRACE(std::string(prepared ? "prepared, " : "sent as it is, ") + procedure + ", " +
                                     failure.what + ", " + run);
                        failThenAdd(procedure, failure);
                    }
                }
            }
        }
        scope.Commit();
    }
    // The row 2 was inserted without an amount, and COALESCE turns its null into an empty text,
    // hence the line that ends in a colon. An added row reads, for example, 10:after 10:10.
    std::string expected = "1:one:1\n2:before:\n";
    for (int id : added) {
        expected += std::to_string(id) + ":after " + std::to_string(id) + ":" + std::to_string(id) + "\n";
    }
    // The lines were built with a newline after each one, while the client's output has none after
    // its last.
    expected.pop_back();
    EXPECT_EQ(db->ClientQuery("SELECT id || ':' || name || ':' || COALESCE(CAST(amount AS VARCHAR(20)), '')"
                              " FROM t_parent ORDER BY id"),
              expected)
        << "the failures changed nothing, the rows before and after each were committed";
    EXPECT_EQ(Count(*db, "t_child"), 0);
}

// Cuts the server session of a connection the pool has handed out before, and checks that the next
// operation succeeds without its caller noticing.
TEST_P(DBIF_Catalogue, LostConnectionTakesANewOne)
{
    if (GetParam() != DBIF_Backend::PostgreSQL) {
        GTEST_SKIP() << "only a server connection can be cut";
    }
    Connect();
    int pid = 0;
    // Asks the server for the process behind the session. That number is what pg_terminate_backend
    // needs, and it tells afterwards whether the session is another one.
    Operation first([&](const DBIF_DBConnection& connection) { connection.Sql() << "SELECT pg_backend_pid()", soci::into(pid); });
    first.Execute();
    db->Execute("SELECT pg_terminate_backend(" + std::to_string(pid) + ")");
    int next = 0;
    // Should the work be run more than once, next is simply overwritten and keeps the number from
    // the latest run, and the insert belongs to the transaction of that run.
    Operation second([&](const DBIF_DBConnection& connection) {
        connection.Sql() << "SELECT pg_backend_pid()", soci::into(next);
        Exec(connection, "INSERT INTO t_parent (id, name) VALUES (40, 'after')");
    });
    second.Execute();
    EXPECT_NE(next, pid) << "a new connection replaced the cut one";
    EXPECT_EQ(db->Query("SELECT name FROM t_parent WHERE id = 40"), "after");
}

TEST_P(DBIF_Catalogue, SessionsCutWhileIdleInThePoolAreReplacedForEveryKindOfTaker)
{
    if (GetParam() != DBIF_Backend::PostgreSQL) {
        GTEST_SKIP() << "only a server connection can be cut";
    }
    Connect();
    // More idle sessions than a taker's attempts, all cut while the pool
    // keeps them (the server restarted, or an operator ended them).
    std::vector<int> cut;
    {
        // All eight are held at the same time, since a connection given back would be handed out
        // again and the same session counted twice. The end of the block returns them to the pool
        // together.
        std::vector<std::unique_ptr<DBIF_DBConnection>> held;
        for (int n = 0; n < 8; ++n) {
            held.push_back(std::make_unique<DBIF_DBConnection>(DBIF_DatabaseFactory::GetDatabase(), true));
            int pid = 0;
            held.back()->Sql() << "SELECT pg_backend_pid()", soci::into(pid);
            // Ends the transaction that the query for the number has begun, so that the session
            // goes back to the pool idle.
            held.back()->RollbackTransaction();
            cut.push_back(pid);
        }
    }
    for (int pid : cut) {
        db->Execute("SELECT pg_terminate_backend(" + std::to_string(pid) + ")");
    }
    int pid = 0;
    {
        // A thread's transaction begins at once, unlike a unit of work.
        DBIF_DBTXManagerForThread scope(true);
        Operation work([&](const DBIF_DBConnection& connection) {
            connection.Sql() << "SELECT pg_backend_pid()", soci::into(pid);
            Exec(connection, "INSERT INTO t_parent (id, name) VALUES (50, 'after the cut')");
        });
        work.Execute();
        scope.Commit();
    }
    // The number must be none of the eight: a taker that went through the idle sessions one by one
    // and stopped too early would end with an error.
    EXPECT_EQ(std::count(cut.begin(), cut.end(), pid), 0) << "a new session replaced the cut ones";
    EXPECT_EQ(db->Query("SELECT name FROM t_parent WHERE id = 50"), "after the cut");
}

// With a limit of one connection, a second taker must wait, get the same connection when it is
// free, and find it free even after another taking has failed.
TEST_P(DBIF_Catalogue, PoolLimitsAndRecovers)
{
    CatalogueTestDatabase::SetNumber(L"MaximumConnectionCount", 1);
    DBIF_Database database = db->Open();
    std::atomic<int> secondIndex{-1};
    // Starts at another value than secondIndex (-2 and -1), so the two cannot be equal by both
    // being left unset.
    int firstIndex = -2;
    std::atomic<long> secondId{0};
    std::atomic<bool> secondDone{false};
    std::thread second;
    {
        DBIF_DBConnection first(database, true);
        firstIndex = first.GetCacheIndex();
        second = std::thread([&] {
            // The kernel's number of the thread, by which the main thread can look up the system
            // call it sleeps in. The value 0 means that the thread has not come this far yet.
            secondId = static_cast<long>(::syscall(SYS_gettid));
            DBIF_DBConnection connection(database, true);
            secondIndex = connection.GetCacheIndex();
            secondDone = true;
        });
        // The second taker sleeps waiting for the only slot, which is held.
        EXPECT_TRUE(testsupport::AwaitCondition([&] {
            return secondDone ||
                   (secondId != 0 && testsupport::ThreadSleepsIn(secondId, {SYS_poll, SYS_ppoll, SYS_futex}));
        }));
        EXPECT_FALSE(secondDone) << "the second taker waits while the only slot is held";
    }
    // Has to stand after the block: the second thread waits for the connection that the block's
    // end releases, and a join inside the block would wait for ever.
    second.join();
    EXPECT_EQ(secondIndex, firstIndex) << "the second taker reuses the cached connection";

    // A database that cannot be opened: on SQLite a file that was not created, on PostgreSQL a
    // server name with an ending that matches no database.
    DBIF_Database broken(std::make_shared<iDBIF_DatabaseImpl>(
        GetParam() == DBIF_Backend::SQLite ? "sqlite3:" + scratch.file("missing.db")
                                           : db->ServerName() + "_missing",
        db->User(), db->Password()));
    EXPECT_THROW(DBIF_DBConnection failing(broken, true), DBIF_DBException);
    // The limit is still 1, so this connection can be had only if the failed taking has returned
    // its place.
    DBIF_DBConnection again(database, true);
    EXPECT_EQ(again.GetCacheIndex(), firstIndex) << "a failed taking gave everything back";

    // The pool reads the limit when it is set up: in a new process.
    CatalogueTestDatabase::SetNumber(L"MaximumConnectionCount", 0);
    std::string log = scratch.file("zero.log");
    EXPECT_EQ(Probe({"connect"}, log).exitCode, DBIF_MSG_UNHANDLED_ERROR & 0xFF);
    EXPECT_NE(testsupport::ReadFile(log).find("unable to set the maximum per process database connection limit"),
              std::string::npos);
}

// Four threads read different slices of one table at the same time. Each must have a session of
// its own and see its own rows and no others.
TEST_P(DBIF_Catalogue, ThreadsReadingAtOnceEachReadThroughASessionOfTheirOwn)
{
    constexpr int kRows = 200;
    constexpr int kThreads = 4;
    constexpr int kRounds = 40;
    // Adds the ids 2 to 200 to the fixture's row 1, with names and amounts made from the id, so
    // that a row read in a thread can be checked without another query.
    db->Execute("WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kRows) +
                ") INSERT INTO t_parent (id, name, amount) SELECT i, 'p' || i, i FROM n");
    DBIF_Database database = db->Open();
    // Every thread writes its own element and the main thread reads them after the joins, so the
    // array itself needs no lock.
    std::array<const soci::session*, kThreads> sessions{};
    std::atomic<int> holding{0};
    std::atomic<int> wrong{0};
    std::atomic<int> lockedSessions{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            DBIF_DBConnection connection(database, false);
            sessions[static_cast<size_t>(t)] = &connection.Sql();
            // SQLite gives a mutex for a connection opened in its serialized mode and a null
            // pointer otherwise.
            if (GetParam() == DBIF_Backend::SQLite &&
                sqlite3_db_mutex(static_cast<soci::sqlite3_session_backend*>(connection.Sql().get_backend())->conn_) !=
                    nullptr) {
                ++lockedSessions;
            }
            // Every thread holds its connection before any reads.
            ++holding;
            // Were a thread to finish before another has begun, the pool could hand its session
            // on, and two threads would rightly show the same one. A thread that waits in vain
            // counts as an error.
            if (!testsupport::AwaitCondition([&] { return holding == kThreads; })) {
                ++wrong;
            }
            for (int round = 0; round < kRounds; ++round) {
                // Each thread and round reads its own slice, so that rows
                // of another taker's cursor would show.
                const int from = 1 + (t * kRounds + round) % (kRows - 10);
                DBIF_DBCursor cursor = connection.Select(
                    "SELECT id, name, amount FROM t_parent WHERE id >= ? AND id < ? ORDER BY id", {from, from + 10});
                int expected = from;
                while (cursor.Fetch()) {
                    // The threads only count what is wrong, and the main thread reports it after
                    // the joins. The name of the row 1 is 'one' from the fixture; the others are
                    // 'p' and their id.
                    if (cursor.IntegerAt(cursor.Index("id")) != expected ||
                        cursor.IntegerAt(cursor.Index("amount")) != expected ||
                        cursor.GetText("name") != (expected == 1 ? "one" : "p" + std::to_string(expected))) {
                        ++wrong;
                    }
                    ++expected;
                }
                // Finds a slice that ended early or ran on, which the check of each single row
                // would not notice.
                if (expected != from + 10) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Once sorted, equal addresses stand side by side, and unique returns the end of the vector
    // only if there were none.
    std::vector<const soci::session*> distinct(sessions.begin(), sessions.end());
    std::sort(distinct.begin(), distinct.end());
    EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end())
        << "connections held at once share no session";
    EXPECT_EQ(wrong, 0) << "every thread read exactly its own rows";
    // The pool hands a session to one taker at a time, so a SQLite session
    // carries no lock of its own.
    EXPECT_EQ(lockedSessions, 0);
}

TEST_P(DBIF_Catalogue, WatchdogEndsAHungTaking)
{
    // The hung takings below use 2000 against this limit of 1000, so that the watchdog has to act
    // before they are over.
    CatalogueTestDatabase::SetNumber(L"ConnectionAcquisitionTimeOut", 1000);
    // The hung taking alone, and after quick ones that found the watchdog
    // already watching (it was not woken for the last one).
    for (const std::vector<std::string>& takings :
         std::vector<std::vector<std::string>>{{"takings", "1", "2000"}, {"takings", "100", "2000", "100"}}) {
        std::string log = scratch.file("hang-" + takings[1] + ".log");
        testsupport::ChildResult result = Probe(takings, log);
        // The watchdog ends the process itself, so an exit code of 1 and the line in the log are
        // the traces it leaves.
        EXPECT_EQ(result.exitCode, 1) << takings[1];
        EXPECT_NE(testsupport::ReadFile(log).find("Hung connection detected, exiting process"), std::string::npos)
            << takings[1];
    }

    // A limit of 0 has to mean that there is none. Taken as a time, it would end even the quick
    // takings.
    CatalogueTestDatabase::SetNumber(L"ConnectionAcquisitionTimeOut", 0);
    EXPECT_EQ(Probe({"takings", "100"}, scratch.file("quick.log")).exitCode, 0);
    EXPECT_EQ(Probe({"takings", "1", "300"}, scratch.file("slow.log")).exitCode, 0) << "0 is no limit";
}

// Two threads upgrade the same database at once, and the missing step must be applied by one of
// them and found done by the other.
TEST_P(DBIF_Catalogue, UpgradeAppliesOnlyMissingStepsOnceAtATime)
{
    DBIF_SchemaStep step;
    // A step of this backend's own: the steps are the process's.
    step.number = GetParam() == DBIF_Backend::SQLite ? 98 : 99;
    step.versionText = "1." + std::to_string(step.number);
    step.sqlite = {"CREATE TABLE t_step (id INTEGER)"};
    step.postgresql = step.sqlite;
    // The names of what the step creates; MissingObjects is asked for them after the upgrade.
    step.objects = {"t_step"};
    DBIF_Schema::AddStep(step);
    DBIF_Database database = db->Open();
    const std::vector<int> missing = DBIF_Schema::MissingSteps(database);
    EXPECT_NE(std::find(missing.begin(), missing.end(), step.number), missing.end());

    // One result for each thread, so that they share no variable. They are joined into one list
    // afterwards.
    std::vector<int> a;
    std::vector<int> b;
    std::thread one([&] { a = DBIF_Schema::Upgrade(database); });
    std::thread two([&] { b = DBIF_Schema::Upgrade(database); });
    one.join();
    two.join();
    a.insert(a.end(), b.begin(), b.end());
    // Which thread applies the step is left to chance, so the two lists are judged together. If
    // both had applied it, the number would stand here twice.
    EXPECT_EQ(a, std::vector<int>{step.number}) << "exactly one of the two applied the missing step";
    EXPECT_EQ(db->Query("SELECT versiontext FROM dbcs_schemaversion WHERE stepnumber = " +
                              std::to_string(step.number)),
              step.versionText);
    EXPECT_TRUE(DBIF_Schema::MissingObjects(database).empty());
    // The row in dbcs_schemaversion still says that the step was applied. The table has to be
    // reported as missing nevertheless, so the check looks for the object and does not rely on the
    // recorded version.
    db->Execute("DROP TABLE t_step");
    EXPECT_EQ(DBIF_Schema::MissingObjects(database), std::vector<std::string>{"t_step"});
}

// Runs every test of the fixture for both backends. The lambda puts the backend's name into the
// test's name in place of an index, so that a report or a filter can name the database.
INSTANTIATE_TEST_SUITE_P(Backends, DBIF_Catalogue, ::testing::Values(DBIF_Backend::SQLite, DBIF_Backend::PostgreSQL),
                         [](const auto& info) { return std::string(cataloguetest::BackendName(info.param)); });

}  // namespace
