#pragma once
// The transaction of one unit of work. The constructor takes a connection
// and opens a transaction (up to five attempts on recoverable errors), or
// joins the calling thread's open per-thread transaction; Run runs the
// work, commits in mode 1 and retries the whole work after a recoverable
// error (up to four times). Duplicate data (DBIF_MSG_DUPLICATE_DATA) and
// stale updates (DBIF_MSG_STALE_UPDATE) leave Run as CORB_Failure.
//
// In a joined (borrowed) transaction a recoverable error is not retried:
// it goes to the owner of the thread's transaction, whose earlier work a
// rollback here would lose. A read-only unit joins the thread's
// DBIF_ReadScope of its database when there is one and no thread
// transaction; any other unit there runs its own transaction on the
// scope's connection when no query holds it (DBIF_ReadScope::Lend) and
// gives it back at its end.
#include "COMN/COMN_CallBack.h"
#include "DBIF/DBIF_Database.h"

class DBIF_DBConnection;
class DBIF_ReadScope;
class DBIF_RecoverableDBException;

class DBIF_DBTXManager {
public:
    // Commit modes.
    static constexpr int kReadOnly = 0;
    static constexpr int kCommit = 1;

    DBIF_DBTXManager(const DBIF_Database& database, int commitMode);
    virtual ~DBIF_DBTXManager();
    DBIF_DBTXManager(const DBIF_DBTXManager&) = delete;
    DBIF_DBTXManager& operator=(const DBIF_DBTXManager&) = delete;

    void Run(COMN_CallBackServer1<void, const DBIF_DBConnection&>& work);

    bool IsBorrowed() const { return m_borrowed; }
    int GetRetryCount() const { return m_retryCount; }
    const DBIF_DBConnection* GetConnection() const { return m_connection; }

protected:
    friend class DBIF_ReadScope;

    // The base part of a per-thread scope: borrowed, no connection.
    DBIF_DBTXManager();
    // A new connection of the database with its transaction begun (up to
    // five attempts on recoverable errors, such as a pooled session whose
    // link was cut); the caller owns it.
    static DBIF_DBConnection* BeginOnNewConnection(const DBIF_Database& database, bool commitEnabled);

private:
    void RunOnConnection(COMN_CallBackServer1<void, const DBIF_DBConnection&>& work);
    void CheckValid() const;
    void TakeConnection();
    // The thread's read scope's connection with this unit's transaction
    // begun, or null (no scope, or a query holds it, or it could not begin).
    DBIF_DBConnection* BeginOnReadScopeConnection();
    void Recover(const DBIF_RecoverableDBException& error);
    void DropConnection();

    int m_retryCount = 0;
    bool m_borrowed = true;
    DBIF_DBConnection* m_connection = nullptr;
    DBIF_ReadScope* m_readScope = nullptr;
    // The connection was lent by the thread's read scope.
    bool m_fromReadScope = false;
    DBIF_Database m_database;
    int m_commitMode = kReadOnly;
    bool m_committed = false;
    bool m_failed = false;
};
