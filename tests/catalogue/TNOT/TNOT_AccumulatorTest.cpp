// The notification accumulator on a catalogue of the test's own, on both
// backends: how often it runs the notification procedure, what its end
// keeps of the thread's work, and what a failing completion leaves.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "DBIF/DBIF_BaseTransactionalOperation.h"
#include "DBIF/DBIF_CurrentTransactionSlot.h"
#include "DBIF/DBIF_DBConnection.h"
#include "DBIF/DBIF_DBTXManagerForThread.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "DBIF/DBIF_StoredProcFactory.h"
#include "TNOT/TNOT_NotificationAccumulatorForThread.h"
#include "cataloguetest/CatalogueTestDatabase.h"
#include "testsupport/TestSupport.h"

using cataloguetest::CatalogueTestDatabase;

namespace {

// Counts the runs of this procedure and the rows of a small table to show who completes a thread's
// notifications and when. An operation run inside a scope joins the scope's transaction, and the
// procedure runs once when the scope commits or ends; a scope opened under an existing transaction
// leaves that to the owner. The current transaction slot is the state they share, and tests read
// it to see whether the thread was released. One test swaps the procedure's body for one that
// throws.
const char kNotificationProcedure[] = "DBCS_CompleteNotificationTx";

// A committing catalogue operation whose work is a function of the test.
class Operation : public DBIF_BaseTransactionalOperation {
public:
    explicit Operation(std::function<void(const DBIF_DBConnection&)> work) : m_work(std::move(work)) {}
    const char* GetPackageName() override { return "TEST"; }
    void DoWork(const DBIF_DBConnection& connection) override { m_work(connection); }

private:
    std::function<void(const DBIF_DBConnection&)> m_work;
};

// Goes through a committing operation: inside a scope the row outlives the scope's end, and
// without one the operation also completes its own notifications.
void Insert(int id)
{
    Operation operation([id](const DBIF_DBConnection& connection) {
        connection.ExecuteSql("INSERT INTO t_note (id) VALUES (" + std::to_string(id) + ")");
    });
    operation.Execute();
}

// Work on the thread's transaction that no operation commits.
void InsertUncommitted(int id)
{
    // Needs an open transaction on the thread, since the slot holds null without one.
    DBIF_CurrentTransactionSlot::Get()->ExecuteSql("INSERT INTO t_note (id) VALUES (" + std::to_string(id) + ")");
}

// Shared by the whole process because a procedure body is a plain function, so a test must reset
// it before counting.
int s_failingRuns = 0;
void FailingNotificationBody(DBIF_ProcedureCall&)
{
    ++s_failingRuns;
    throw std::runtime_error("the notification service is gone");
}

// Puts a body in place of the notification procedure's for its scope.
class ReplacedNotificationBody {
public:
    // Register hands back the body it replaces, which is kept so the destructor can restore it.
    explicit ReplacedNotificationBody(DBIF_ProcedureBody body)
        : m_previous(DBIF_StoredProcFactory::Register(kNotificationProcedure, body))
    {
    }
    // Runs on every way out of the block, so a failed assertion or an exception does not leave the
    // replacement in place for later tests.
    ~ReplacedNotificationBody() { DBIF_StoredProcFactory::Register(kNotificationProcedure, m_previous); }

private:
    DBIF_ProcedureBody m_previous;
};

class TNOT_Accumulator : public testing::TestWithParam<DBIF_Backend> {
protected:
    void SetUp() override
    {
        db = std::make_unique<CatalogueTestDatabase>(GetParam());
        db->Execute("CREATE TABLE t_note (id INTEGER NOT NULL PRIMARY KEY)");
        ASSERT_EQ(DBIF_DatabaseFactory::Connect(L"test", false), 0);
        // The counter belongs to the process and keeps growing from test to test, so Runs() is
        // measured from this baseline.
        runsBefore = DBCS_CompleteNotificationTxCount();
    }

    long Runs() const { return DBCS_CompleteNotificationTxCount() - runsBefore; }
    std::string Rows() const { return db->Query("SELECT COUNT(*) FROM t_note"); }
    std::string Log() const { return testsupport::ReadFile(m_log.file("log.txt")); }

    std::unique_ptr<CatalogueTestDatabase> db;
    long runsBefore = 0;
    testsupport::TempDir m_log;
    // Set while the fixture is constructed, before SetUp connects. It must stay below m_log, whose
    // path it uses.
    testsupport::ScopedEnv m_logFile{"VELMO_LOG_FILE", m_log.file("log.txt")};
};

}  // namespace

TEST_P(TNOT_Accumulator, AnOwningScopeCompletesOnceAndKeepsWhatItsOperationsCommitted)
{
    {
        TNOT_NotificationAccumulatorForThread scope;
        EXPECT_FALSE(scope.IsBorrowed());
        Insert(1);
        Insert(2);
        InsertUncommitted(3);
        // The count is read while the scope is still open; the completion belongs to its end,
        // after the closing brace.
        EXPECT_EQ(Runs(), 0) << "the operations joined the scope and completed nothing";
    }
    EXPECT_EQ(Runs(), 1);
    EXPECT_EQ(Rows(), "2") << "the operations' rows stay, the work no operation committed is rolled back";
    EXPECT_EQ(DBIF_CurrentTransactionSlot::Get(), nullptr);

    // Completed early, the scope is not completed again at its end.
    {
        TNOT_NotificationAccumulatorForThread scope;
        Insert(4);
        scope.Commit();
        EXPECT_TRUE(scope.IsCommitted());
        EXPECT_EQ(Runs(), 2);
        // A second Commit does nothing once the first has succeeded, and neither does the scope's
        // end.
        scope.Commit();
        EXPECT_EQ(Runs(), 2);
    }
    EXPECT_EQ(Runs(), 2);
    // Rows 1, 2 and 4; row 3 was rolled back with the first scope.
    EXPECT_EQ(Rows(), "3");

    // Without a scope every committing operation completes its own.
    Insert(5);
    // One run for each of the two scopes and one for this operation alone.
    EXPECT_EQ(Runs(), 3);
}

TEST_P(TNOT_Accumulator, ABorrowedScopeLeavesTheCompletionToTheOwner)
{
    // Opened first, so that the scope below finds a transaction on the thread and borrows it
    // instead of owning one.
    DBIF_DBTXManagerForThread outer(true);
    DBIF_DBConnection* connection = DBIF_CurrentTransactionSlot::Get();
    {
        TNOT_NotificationAccumulatorForThread scope;
        EXPECT_TRUE(scope.IsBorrowed());
        InsertUncommitted(1);
        // On a borrowed scope Commit returns without committing or running the procedure, so the
        // scope does not count as committed either.
        scope.Commit();
        EXPECT_FALSE(scope.IsCommitted());
    }
    EXPECT_EQ(Runs(), 0);
    EXPECT_EQ(DBIF_CurrentTransactionSlot::Get(), connection) << "the owner's transaction is still the thread's";
    EXPECT_EQ(Rows(), "0") << "nothing was committed";
    outer.Commit();
    EXPECT_EQ(Runs(), 1);
    EXPECT_EQ(Rows(), "1") << "the owner commits the borrowed scope's work";
}

TEST_P(TNOT_Accumulator, AFailingCompletionIsLoggedAtTheEndAndRaisedByCommit)
{
    {
        ReplacedNotificationBody failing(FailingNotificationBody);
        s_failingRuns = 0;
        {
            TNOT_NotificationAccumulatorForThread scope;
            Insert(1);
        }
        // Exactly one run: the scope's end does not try a failed completion again. The error goes
        // to the log there, and nothing reaches the test.
        EXPECT_EQ(s_failingRuns, 1);
        EXPECT_NE(Log().find("Completing the thread's notifications failed"), std::string::npos) << Log();
        EXPECT_EQ(DBIF_CurrentTransactionSlot::Get(), nullptr) << "the thread's transaction is cleared";

        // Declared after the replacement, this scope is destroyed before it, so its end still
        // meets the failing body and not the restored one.
        TNOT_NotificationAccumulatorForThread scope;
        EXPECT_ANY_THROW(scope.Commit());
        EXPECT_FALSE(scope.IsCommitted());
    }
    EXPECT_EQ(DBIF_CurrentTransactionSlot::Get(), nullptr);

    // The connections went back: the thread goes on with new scopes.
    {
        TNOT_NotificationAccumulatorForThread scope;
        Insert(2);
    }
    // Runs of the failing body do not enter this count. Of the three scopes only the last ran the
    // real procedure.
    EXPECT_EQ(Runs(), 1);
    EXPECT_EQ(Rows(), "2") << "the first operation had committed its row before the completion failed";
}

INSTANTIATE_TEST_SUITE_P(Backends, TNOT_Accumulator, testing::Values(DBIF_Backend::SQLite, DBIF_Backend::PostgreSQL),
                         [](const auto& info) { return std::string(cataloguetest::BackendName(info.param)); });
