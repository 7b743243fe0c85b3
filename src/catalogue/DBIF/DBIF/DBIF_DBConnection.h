#pragma once
// One pooled connection of the process (see iDBIF_ConnectionPool): the
// constructor takes one (and may wait for a free slot), the destructor
// gives it back. Every taking is timed by the watchdog.
//
// Transactions behave as on the original server: a statement run after a
// commit or rollback opens the next transaction by itself, so rollback then
// commit, two commits, and rollback then begin all work. A transaction
// still open when the connection is given back is rolled back there.
#include <string>
#include <string_view>

#include "DBIF/DBIF_Database.h"
#include "DBIF/DBIF_Value.h"
#include "rwtools/RWCString.h"

namespace soci {
class session;
}
struct iDBIF_PoolEntry;
class DBIF_DBCursor;

class DBIF_DBConnection {
public:
    DBIF_DBConnection(const DBIF_Database& database, bool commitEnabled);
    virtual ~DBIF_DBConnection();
    DBIF_DBConnection(const DBIF_DBConnection&) = delete;
    DBIF_DBConnection& operator=(const DBIF_DBConnection&) = delete;

    void BeginTransaction() const;
    void CommitTransaction() const;
    void RollbackTransaction() const;
    // " savepoint NAME", " rollback to savepoint NAME" and " release
    // savepoint NAME"; a name is letters, digits and underscores.
    void Savepoint(const RWCString& name) const;
    void RollbackToSavepoint(const RWCString& name) const;
    void ReleaseSavepoint(const RWCString& name) const;
    // Rolls back to the savepoint and releases it, so that the transaction
    // is as it was when the savepoint was set; nothing once the link is
    // lost. Its own failure is dropped: the one that led here is reported.
    void UndoToSavepoint(const RWCString& name) const;
    // Runs work inside the savepoint, which is released after it; when
    // work throws, its changes are undone (UndoToSavepoint) before its
    // exception goes on.
    template <typename Work>
    void InSavepoint(const RWCString& name, Work&& work) const
    {
        Savepoint(name);
        try {
            work();
        } catch (...) {
            UndoToSavepoint(name);
            throw;
        }
        ReleaseSavepoint(name);
    }

    bool IsCommitEnabled() const { return m_commitEnabled; }
    int GetCacheIndex() const { return m_cacheIndex; }
    const DBIF_Database& GetDatabase() const { return m_database; }
    DBIF_Backend Backend() const { return m_database.Backend(); }
    bool IsTransactionOpen() const;
    // Whether the transaction has run no statement since it began (or is
    // yet to begin with the next statement): rolling it back then undoes
    // nothing, holds no lock and drops no snapshot, and the next statement
    // opens the next one.
    bool IsTransactionUnused() const;
    // Whether the link to the server was found lost; such a connection is
    // closed when given back.
    bool IsLinkLost() const;

    // The session, with a transaction open: statements run on it belong to
    // the connection's transaction. Backend failures of statements run on it
    // must pass through Guard.
    soci::session& Sql() const;
    // Runs one statement without results; failures become DBIF exceptions.
    void ExecuteSql(const std::string& sql) const;
    // The same with parameters: each "?" of the text takes the next value
    // (bound, never written into the text). Answers the rows changed.
    long ExecuteSql(std::string_view sql, const DBIF_ValueList& parameters) const;
    // The same, enclosed in the savepoint of the name: a failing statement
    // (refused as the server reads it, or as it runs) changes nothing and
    // leaves the transaction as it was. On a server the savepoint, the
    // statement (with its preparation, the first time) and its release
    // travel together.
    long ExecuteInSavepoint(std::string_view sql, const DBIF_ValueList& parameters, const RWCString& savepoint) const;
    // A query with parameters, its rows read through the cursor.
    DBIF_DBCursor Select(const std::string& sql, const DBIF_ValueList& parameters) const;
    // Turns the failure in flight into the DBIF exception it stands for
    // (call inside a catch block); a lost link is noted.
    [[noreturn]] void RaiseFailure(const std::string& statement) const;
    // Notes that the link to the server is gone (the transaction with it).
    void MarkLinkLost() const;

    // Tests: a function run while a connection is claimed, inside the
    // watchdog's timing (null for none).
    static void SetClaimHook(void (*hook)());

private:
    friend class iDBIF_CursorImpl;

    void Take();
    void Run(const std::string& sql) const;
    void OpenTransaction() const;
    void EndTransaction(bool commit) const;

    DBIF_Database m_database;
    bool m_commitEnabled;
    int m_cacheIndex = -1;
    iDBIF_PoolEntry* m_entry = nullptr;
    mutable bool m_transactionIsInProgress = false;
};
