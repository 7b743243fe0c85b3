/*
 * Lends a pooled database session to one user at a time and runs statements and transactions on
 * it. The constructor waits for a slot and claims a pool entry, watched by the watch thread, and
 * the destructor rolls back what is still open before giving both back. The session, the
 * transaction flags and the lost-link mark live in the pool entry, which is why const methods can
 * change them. Transactions start by themselves: Sql opens one when none is open. Savepoint names
 * are checked before they become part of a statement.
 */
#include "DBIF/DBIF_DBConnection.h"

#include <soci/soci.h>

#include <atomic>

#include "DBIF/DBIF_DBConnectionWatchThread.h"
#include "DBIF/DBIF_DBCursor.h"
#include "DBIF/DBIF_Diagnostics.h"
#include "DBIF/DBIF_Messages.h"
#include "DBIF/DBIF_RecoverableDBException.h"
#include "DBIF/DBIF_UnRecoverableDBException.h"
#include "LCMN/LCMN_DebugLog.h"
#include "diag/DIAG_Assert.h"
#include "private/iDBIF_ConnectionPool.h"
#include "private/iDBIF_CursorImpl.h"
#include "private/iDBIF_DBErrorInfo.h"

namespace {

const wchar_t kFile[] = L"DBIF_DBConnection";

// Called by Take between claiming a pool entry and opening its session. It is atomic because it
// may be set while other threads take connections.
std::atomic<void (*)()> s_claimHook{nullptr};

void Debug(const wchar_t* text, int number)
{
    LCMN_DEBUG_LOG(DBIF_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__, text << number);
}

// ASCII letters only, whatever the locale (the check runs once a row).
bool IsAsciiLetter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// A savepoint name cannot be a bound parameter and goes into the statement as text, so only a
// letter followed by letters, digits and underscores passes: "sp_1" does, while "1a", "a-b" and an
// empty name throw.
void CheckSavepointName(const RWCString& name)
{
    bool good = !name.isNull() && IsAsciiLetter(name.data()[0]);
    for (size_t i = 0; good && i < name.length(); ++i) {
        const char c = name.data()[i];
        good = IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_';
    }
    if (!good) {
        throw DBIF_UnRecoverableDBException(DBIF_MSG_UNHANDLED_ERROR, L"A savepoint name is not a plain name.",
                                            DBIF_DBException::kNoFileContext, 0);
    }
}

}  // namespace

void DBIF_DBConnection::SetClaimHook(void (*hook)()) { s_claimHook = hook; }

DBIF_DBConnection::DBIF_DBConnection(const DBIF_Database& database, bool commitEnabled)
    : m_database(database), m_commitEnabled(commitEnabled)
{
    iDBIF_ConnectionPool& pool = iDBIF_ConnectionPool::Instance();
    pool.Enter();
    bool haveSlot = false;
    try {
        pool.WaitForSlot();
        haveSlot = true;
        Take();
    } catch (...) {
        // A failed taking gives back all it held.
        pool.Leave(haveSlot);
        throw;
    }
    Debug(L"Obtained DBIF_DBConnection # ", pool.InstanceCount());
    Debug(L"The maximum concurrent connections for this session = ", pool.PeakCount());
}

void DBIF_DBConnection::Take()
{
    if (!m_database.IsReady()) {
        throw DBIF_UnRecoverableDBException(DBIF_MSG_UNHANDLED_ERROR, L"The database object is not valid.",
                                            DBIF_DBException::kNoFileContext, 0);
    }
    iDBIF_ConnectionPool& pool = iDBIF_ConnectionPool::Instance();
    DBIF_DBConnectionWatchThread& watchdog = DBIF_DBConnectionWatchThread::Instance();
    DBIF_DatabaseLock lock(m_database);
    // Begins after WaitForSlot has returned and the database lock object exists, so a long queue
    // for a slot does not count as a hung taking.
    watchdog.BeginTaking();
    int index = -1;
    try {
        bool reused = false;
        index = pool.Claim(m_database.Impl()->Serial(), reused);
        iDBIF_PoolEntry& entry = pool.Entry(index);
        // Loaded once, so the pointer tested is the pointer called even if the hook is cleared
        // meanwhile.
        if (void (*hook)() = s_claimHook.load()) {
            hook();
        }
        // A claimed entry without a session is new or emptied, and gets one now; otherwise the
        // session already there is used again.
        if (entry.session == nullptr) {
            entry.session = m_database.Impl()->Open();
            entry.transactionOpen = false;
            Debug(L"Created RWDBConnection and added it to cache; index ", index);
        } else {
            Debug(L"Got RWDBConnection from cache; index ", index);
        }
        m_entry = &entry;
        m_cacheIndex = index;
    } catch (...) {
        // An index still at -1 means that Claim itself threw, and there is no entry to free.
        if (index >= 0) {
            pool.Free(index);
        }
        // A failed taking is not a hung one.
        watchdog.EndTaking();
        throw;
    }
    watchdog.EndTaking();
}

DBIF_DBConnection::~DBIF_DBConnection()
{
    iDBIF_ConnectionPool& pool = iDBIF_ConnectionPool::Instance();
    // On a lost link there is nothing to roll back: the server ends the transaction along with the
    // connection.
    if (m_entry != nullptr && m_entry->transactionOpen && !m_entry->linkLost) {
        try {
            iDBIF_CursorImpl::RunTransactionStep(*this, iDBIF_CursorImpl::TransactionStep::Rollback);
        } catch (...) {
            // No exception may leave a destructor. A session whose rollback failed is in an
            // unknown state and is marked as lost.
            m_entry->linkLost = true;
        }
        m_entry->transactionOpen = false;
    }
    LCMN_DEBUG_LOG(DBIF_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__, L"A connection has been released");
    if (m_cacheIndex >= 0) {
        // Comes after the rollback: once the entry is free another thread may claim it, and it
        // must not find this one's transaction open.
        pool.Free(m_cacheIndex);
    }
    pool.Leave(true);
}

bool DBIF_DBConnection::IsTransactionOpen() const { return m_entry->transactionOpen; }

// A transaction counts as used once Sql has handed out the session, so one that was only begun is
// still unused.
bool DBIF_DBConnection::IsTransactionUnused() const { return !m_entry->transactionOpen || !m_entry->transactionUsed; }

bool DBIF_DBConnection::IsLinkLost() const { return m_entry->linkLost; }

// Must be called from a catch clause, as it translates the exception being handled. A lost
// connection is noted on the entry on the way, so that later steps, the destructor's rollback
// among them, leave the link alone.
void DBIF_DBConnection::RaiseFailure(const std::string& statement) const
{
    try {
        iDBIF_RaiseCurrentFailure(m_entry->session.get(), Backend(), statement);
    } catch (const DBIF_DBException& e) {
        if (e.GetCode() == DBIF_MSG_LOST_CONNECTION) {
            MarkLinkLost();
        }
        throw;
    }
}

void DBIF_DBConnection::MarkLinkLost() const
{
    m_entry->linkLost = true;
    // Cleared as well so that EndTransaction finds nothing to end on the dead link.
    m_entry->transactionOpen = false;
}

void DBIF_DBConnection::OpenTransaction() const
{
    if (m_entry->transactionOpen) {
        return;
    }
    // The flags change only after the begin succeeded: if it throws, the entry still says that no
    // transaction is open.
    iDBIF_CursorImpl::RunTransactionStep(*this, iDBIF_CursorImpl::TransactionStep::Begin);
    m_entry->transactionOpen = true;
    m_entry->transactionUsed = false;
}

void DBIF_DBConnection::BeginTransaction() const
{
    if (m_entry->transactionOpen) {
        DIAG_OnAssertFailure(L"!m_transactionIsInProgress", nullptr, kFile, __LINE__);
        return;
    }
    m_transactionIsInProgress = true;
    OpenTransaction();
}

void DBIF_DBConnection::CommitTransaction() const { EndTransaction(true); }

void DBIF_DBConnection::RollbackTransaction() const { EndTransaction(false); }

void DBIF_DBConnection::EndTransaction(bool commit) const
{
    if (!m_transactionIsInProgress) {
        DIAG_OnAssertFailure(L"m_transactionIsInProgress", nullptr, kFile, __LINE__);
    }
    // Reached with nothing open when, for example, the link was lost or the transaction has
    // already ended; no statement is sent then.
    if (!m_entry->transactionOpen) {
        return;
    }
    // Whatever the outcome, the transaction is over afterwards.
    m_entry->transactionOpen = false;
    iDBIF_CursorImpl::RunTransactionStep(*this, commit ? iDBIF_CursorImpl::TransactionStep::Commit
                                                       : iDBIF_CursorImpl::TransactionStep::Rollback);
}

void DBIF_DBConnection::Run(const std::string& sql) const
{
    // Taken outside the try block: a failure to begin the transaction is not reported as a failure
    // of this statement.
    soci::session& session = Sql();
    try {
        session << sql;
    } catch (...) {
        RaiseFailure(sql);
    }
}

// Savepoint statements are frequent (one pair around every procedure):
// they stay prepared.
void DBIF_DBConnection::Savepoint(const RWCString& name) const
{
    CheckSavepointName(name);
    // The empty parameter list selects the overload that goes through iDBIF_CursorImpl::Execute;
    // without it the text would go to Run.
    ExecuteSql(" savepoint " + name.std(), {});
}

void DBIF_DBConnection::RollbackToSavepoint(const RWCString& name) const
{
    CheckSavepointName(name);
    ExecuteSql(" rollback to savepoint " + name.std(), {});
}

void DBIF_DBConnection::ReleaseSavepoint(const RWCString& name) const
{
    CheckSavepointName(name);
    ExecuteSql(" release savepoint " + name.std(), {});
}

void DBIF_DBConnection::UndoToSavepoint(const RWCString& name) const
{
    if (IsLinkLost()) {
        return;
    }
    try {
        RollbackToSavepoint(name);
        // Rolling back to a savepoint undoes the work but leaves the savepoint in place, so it is
        // released separately.
        ReleaseSavepoint(name);
    } catch (...) {
        // The failure that led here is the one to report.
    }
}

// Handing out the session is what marks the transaction as used, even if the caller then sends
// nothing.
soci::session& DBIF_DBConnection::Sql() const
{
    OpenTransaction();
    m_entry->transactionUsed = true;
    return *m_entry->session;
}

void DBIF_DBConnection::ExecuteSql(const std::string& sql) const { Run(sql); }

long DBIF_DBConnection::ExecuteSql(std::string_view sql, const DBIF_ValueList& parameters) const
{
    return iDBIF_CursorImpl::Execute(*this, sql, parameters);
}

long DBIF_DBConnection::ExecuteInSavepoint(std::string_view sql, const DBIF_ValueList& parameters,
                                           const RWCString& savepoint) const
{
    // Checked here because the name is passed on without going through Savepoint.
    CheckSavepointName(savepoint);
    return iDBIF_CursorImpl::ExecuteInSavepoint(*this, sql, parameters, savepoint);
}

DBIF_DBCursor DBIF_DBConnection::Select(const std::string& sql, const DBIF_ValueList& parameters) const
{
    return DBIF_DBCursor(iDBIF_CursorImpl::Open(*this, sql, parameters));
}
