/*
 * Wraps one prepared SQLite statement: construct it, check ok(), bind values from index 1, step,
 * and read columns from index 0 while step() answers SQLITE_ROW. Call reset() before running it
 * again; the bound values stay. The connection is borrowed and must outlive the statement.
 */
#pragma once
// A small SQLite statement wrapper for the library store.
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "win32/Win32Types.h"

class iNtmsStatement {
public:
    iNtmsStatement(sqlite3* db, const char* sql) : m_db(db)
    {
        // A failed prepare is not thrown: the pointer stays null, step() then answers SQLITE_ERROR
        // and run() answers false.
        if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK) {
            m_statement = nullptr;
        }
    }
    ~iNtmsStatement() { sqlite3_finalize(m_statement); }
    iNtmsStatement(const iNtmsStatement&) = delete;
    iNtmsStatement& operator=(const iNtmsStatement&) = delete;

    bool ok() const { return m_statement != nullptr; }
    iNtmsStatement& bind(int index, const GUID& id)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the argument may be a temporary.
        sqlite3_bind_blob(m_statement, index, &id, sizeof(GUID), SQLITE_TRANSIENT);
        return *this;
    }
    iNtmsStatement& bindId(int index, const GUID* id)
    {
        // An all-zero id is stored as NULL too. In SQL, "= NULL" matches no row, so such a lookup
        // needs IS.
        if (id == nullptr || IsNull(*id)) {
            sqlite3_bind_null(m_statement, index);
            return *this;
        }
        return bind(index, *id);
    }
    iNtmsStatement& bind(int index, int64_t value)
    {
        sqlite3_bind_int64(m_statement, index, value);
        return *this;
    }
    iNtmsStatement& bind(int index, const std::string& text)
    {
        sqlite3_bind_text(m_statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    iNtmsStatement& bindBlob(int index, const std::string& bytes)
    {
        sqlite3_bind_blob(m_statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int step() { return m_statement ? sqlite3_step(m_statement) : SQLITE_ERROR; }
    bool run()
    {
        int rc = step();
        // A row counts as success and is not read further.
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }
    void reset() { sqlite3_reset(m_statement); }

    int64_t integer(int column) const { return sqlite3_column_int64(m_statement, column); }
    std::string text(int column) const
    {
        const unsigned char* value = sqlite3_column_text(m_statement, column);
        // The text is fetched first, as that may convert the value whose bytes are then counted.
        return value ? std::string(reinterpret_cast<const char*>(value), sqlite3_column_bytes(m_statement, column))
                     : std::string();
    }
    std::string blob(int column) const
    {
        const void* value = sqlite3_column_blob(m_statement, column);
        return value ? std::string(static_cast<const char*>(value), sqlite3_column_bytes(m_statement, column))
                     : std::string();
    }
    GUID id(int column) const
    {
        GUID id{};
        // NULL or a blob of another size gives the all-zero id, the counterpart of bindId.
        if (sqlite3_column_bytes(m_statement, column) == sizeof(GUID)) {
            std::memcpy(&id, sqlite3_column_blob(m_statement, column), sizeof(GUID));
        }
        return id;
    }

    static bool IsNull(const GUID& id)
    {
        static const GUID null{};
        return std::memcmp(&id, &null, sizeof(GUID)) == 0;
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
};
