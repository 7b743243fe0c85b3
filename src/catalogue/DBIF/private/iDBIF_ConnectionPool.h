#pragma once
// The process's pool of backend sessions: a counting semaphore bounds the
// DBIF_DBConnection objects that exist at once ("MaximumConnectionCount",
// read when the pool is set up), and a cache keeps every session open for
// reuse. A cache entry belongs to one database; a session that lost its
// link is closed when its connection is given back, with the idle sessions
// of its database, and an entry's next taker opens a new one. A wait for a
// slot is bounded: a taker whose own thread holds every slot fails at once,
// any other fails after "ConnectionAcquisitionTimeOut"
// (DBIF_MSG_NO_FREE_CONNECTION).
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "private/iDBIF_CursorImpl.h"
#include "private/iDBIF_DatabaseImpl.h"
#include "win32/Win32Types.h"

struct iDBIF_PoolEntry {
    std::unique_ptr<soci::session> session;
    // The session's prepared statements: destroyed before the session.
    std::unique_ptr<iDBIF_StatementCache> statements;
    uint64_t owner = 0;  // the database's serial; 0 for none
    bool inUse = false;
    std::thread::id taker;  // the thread that claimed it, while in use
    bool transactionOpen = false;
    // Whether a statement ran since the open transaction began.
    bool transactionUsed = false;
    bool linkLost = false;

    // Hands the session over for closing, its statements freed first.
    std::unique_ptr<soci::session> TakeSession()
    {
        statements.reset();
        return std::move(session);
    }
};

class iDBIF_ConnectionPool {
public:
    static iDBIF_ConnectionPool& Instance();

    // Counts a taker in, setting the pool up for the first one.
    void Enter();
    // Waits for a slot of the semaphore, for a bounded time.
    void WaitForSlot();
    // Claims a free entry of the database, or appends a new one (without a
    // session yet); answers its index.
    int Claim(uint64_t owner, bool& reused);
    // Closes the free sessions of a database that goes away; its entries
    // serve other databases afterwards.
    void Forget(uint64_t owner);
    iDBIF_PoolEntry& Entry(int index);
    // Frees a claimed entry; a session that lost its link is closed, and
    // so are the idle sessions of its database.
    void Free(int index);
    // Gives the slot back and counts the taker out, tearing the pool down
    // after the last one.
    void Leave(bool releaseSlot);

    int InstanceCount();
    int PeakCount();
    size_t CacheSize();

private:
    static void CloseSessions(std::vector<std::unique_ptr<soci::session>>& sessions);
    // The entries the calling thread holds.
    DWORD HeldByThisThread();
    [[noreturn]] static void RaiseNoFreeConnection(const std::wstring& why);

    std::recursive_mutex m_lock;
    HANDLE m_semaphore = nullptr;
    DWORD m_maximum = 0;
    int m_instances = 0;
    int m_peak = 0;
    std::vector<std::unique_ptr<iDBIF_PoolEntry>> m_cache;
};
