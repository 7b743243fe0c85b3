#pragma once
// The catalogue database a process logged on to: which backend, where, and
// as whom. Copies share one object and its lock. An empty object (the
// default) is not ready; DBIF_DBManager::Logon makes ready ones.
//
// "SystemDatabaseName" texts: "sqlite3:FILE" (an absolute path) or
// "postgresql:HOST:PORT/DATABASE".
#include <memory>
#include <string>

class iDBIF_DatabaseImpl;

enum class DBIF_Backend { None, SQLite, PostgreSQL };

class DBIF_Database {
public:
    DBIF_Database() = default;
    explicit DBIF_Database(std::shared_ptr<iDBIF_DatabaseImpl> impl);

    bool IsReady() const;
    DBIF_Backend Backend() const;
    // The "SystemDatabaseName" text it was made from, and the user.
    std::string ServerName() const;
    std::string UserName() const;

    // The object's own lock, shared by every copy (re-entrant).
    void Acquire() const;
    void Release() const;

    const std::shared_ptr<iDBIF_DatabaseImpl>& Impl() const { return m_impl; }

private:
    std::shared_ptr<iDBIF_DatabaseImpl> m_impl;
};

// Holds a database object's lock for a scope.
class DBIF_DatabaseLock {
public:
    explicit DBIF_DatabaseLock(const DBIF_Database& database) : m_database(database) { m_database.Acquire(); }
    ~DBIF_DatabaseLock() { m_database.Release(); }
    DBIF_DatabaseLock(const DBIF_DatabaseLock&) = delete;
    DBIF_DatabaseLock& operator=(const DBIF_DatabaseLock&) = delete;

private:
    const DBIF_Database& m_database;
};
