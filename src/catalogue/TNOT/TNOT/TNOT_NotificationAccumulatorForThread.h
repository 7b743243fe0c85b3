#pragma once
// Completes the notifications of many catalogue transactions of a thread
// once. While the scope lives, the thread's catalogue operations join its
// connection as nested transactions, which complete nothing; when the
// scope ends (Commit, or its destruction) it rolls back what no nested
// operation committed, runs "DBCS_CompleteNotificationTx" once and
// commits. A scope made while the thread already has a transaction is
// borrowed and does none of that.
//
// A completed scope is not completed again. An explicit Commit passes
// database failures on; the destructor logs them (and its base still
// gives the connection back and clears the thread's transaction). Make
// and destroy the scope on one thread.
#include "DBIF/DBIF_DBTXManagerForThread.h"

class TNOT_NotificationAccumulatorForThread : public DBIF_DBTXManagerForThread {
public:
    TNOT_NotificationAccumulatorForThread();
    ~TNOT_NotificationAccumulatorForThread() override;

    // The completion: rollback of the scope's open work, the notification
    // procedure, commit. Nothing for a borrowed or completed scope.
    void Commit() override;
};
