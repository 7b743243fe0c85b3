#pragma once
// The calling thread's reads of a scope in one read-only transaction: while
// the scope lives, each query (DBIF_QueryOperation, a read-only
// DBIF_DBTXManager) of the scope's database on the thread joins the scope's
// transaction instead of taking a connection and beginning one of its own.
// Writes keep their own transactions, and a thread transaction
// (DBIF_DBTXManagerForThread) open when a query starts takes precedence.
//
// On SQLite the joined reads see the catalogue as it was at the scope's
// first read; on PostgreSQL each statement sees what was committed when it
// began. Use a scope only where an answer a little older than the read is
// as good as a fresh one (never where a read decides that something may be
// deleted). A query that fails ends the scope's transaction: the next one
// begins a new one. A scope made while another lives on the thread does
// nothing.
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

private:
    void Drop();

    DBIF_Database m_database;
    DBIF_DBConnection* m_connection = nullptr;
    int m_users = 0;
    bool m_spoiled = false;
    bool m_active = false;
};
