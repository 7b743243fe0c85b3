#pragma once
// The calling thread's transaction, for a scope: while it lives, every
// DBIF_DBTXManager made on the thread joins it instead of taking a
// connection. A scope made while another is open on the thread borrows it
// and changes nothing. The owning scope rolls back at its end unless it
// was committed.
#include "DBIF/DBIF_DBTXManager.h"

class DBIF_DBTXManagerForThread : public DBIF_DBTXManager {
public:
    explicit DBIF_DBTXManagerForThread(bool commitEnabled);
    ~DBIF_DBTXManagerForThread() override;

    virtual bool IsBorrowed() const { return m_borrowed; }
    virtual bool IsCommitted() const { return m_committed; }
    // Owner only: completes the notifications and commits.
    virtual void Commit();
    // Owner only, before a commit or rollback: rolls back.
    virtual void Rollback();

protected:
    DBIF_DBConnection* GetThreadConnection() const { return m_connection; }

private:
    bool m_committed = false;
    bool m_rolledBack = false;
    bool m_borrowed = false;
    DBIF_DBConnection* m_connection = nullptr;
};
