#pragma once
// The calling thread's reads of a scope in one read-only transaction: while
// the scope lives, each query (DBIF_QueryOperation, a read-only
// DBIF_DBTXManager) of the scope's database on the thread joins the scope's
// transaction instead of taking a connection and beginning one of its own.
// Writes keep their own transactions, and a thread transaction
// (DBIF_DBTXManagerForThread) open when a query starts takes precedence.
// A write (or a thread transaction) that begins on the thread while no
// query holds the scope's transaction ends it first and runs on the
// scope's connection, which comes back to the scope after it: the thread's
// reads and writes hold one connection, not two, and the reads after a
// write begin anew and see it.
//
// On SQLite the joined reads see the catalogue as it was at the first read
// since the scope began or the thread last wrote; on PostgreSQL each
// statement sees what was committed when it began. Use a scope only where
// an answer a little older than the read is as good as a fresh one (never
// where a read decides that something may be deleted). A query that fails
// ends the scope's transaction: the next one begins a new one. A scope
// made while another lives on the thread does nothing.
#include "DBIF/DBIF_Database.h"

class DBIF_DBConnection;

class DBIF_ReadScope {
public:
    explicit DBIF_ReadScope(const DBIF_Database& database);
    ~DBIF_ReadScope();
    DBIF_ReadScope(const DBIF_ReadScope&) = delete;
    DBIF_ReadScope& operator=(const DBIF_ReadScope&) = delete;

    // The scope that lives on the calling thread for the database, or null.
    static DBIF_ReadScope* Current(const DBIF_Database& database);

    // A query joins: the scope's connection with its transaction open
    // (begun at the first join, and again after a failure once no query
    // holds the old one). Every Join is followed by one Leave.
    DBIF_DBConnection& Join();
    // A query leaves; failed: its work failed, so the transaction ends
    // once no other query holds it.
    void Leave(bool failed);

    // A transaction of the thread's own is about to begin on the database.
    // Lend: the thread's scope ends its transaction and hands its
    // connection (commit-enabled) over, to be given back with TakeBack;
    // null when there is no scope, it holds no connection, or a query
    // holds it. GiveBack: the scope ends its transaction and gives its
    // connection back to the pool, unless a query holds it.
    static DBIF_DBConnection* Lend(const DBIF_Database& database);
    static void GiveBack(const DBIF_Database& database);
    // A connection lent, its transaction ended, comes back to the thread's
    // scope for the next reads; it is closed when there is no scope or the
    // scope has taken another meanwhile. Never throws.
    static void TakeBack(const DBIF_Database& database, DBIF_DBConnection* connection);

private:
    // The scope's transaction ended: false when that failed (the
    // connection is then given back to the pool).
    bool EndReads();
    void Drop();

    DBIF_Database m_database;
    DBIF_DBConnection* m_connection = nullptr;
    int m_users = 0;
    bool m_spoiled = false;
    bool m_active = false;
};
