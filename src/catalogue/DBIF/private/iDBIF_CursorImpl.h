#pragma once
// The rows of one query as text, read through the backend's own interface,
// so that every value comes back exactly as stored (decimals, times).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DBIF/DBIF_Value.h"
#include "rwtools/RWCString.h"

class DBIF_DBConnection;

// The prepared statements of one session, kept for its life and freed
// before it closes (see iDBIF_PoolEntry).
class iDBIF_StatementCache {
public:
    virtual ~iDBIF_StatementCache() = default;
};

class iDBIF_CursorImpl {
public:
    virtual ~iDBIF_CursorImpl() = default;
    virtual bool Fetch() = 0;
    // The column's position in the row (its name without regard to the
    // case of ASCII letters), or -1.
    int Column(std::string_view name) const;
    virtual bool IsNull(int column) const = 0;
    // The column's text as the backend holds it, valid until the next
    // Fetch.
    virtual std::string_view View(int column) const = 0;
    // The column's text in one look: false for a null. SQLite answers the
    // null with the text's own call instead of asking the type first.
    virtual bool ValueText(int column, std::string_view& text) const;
    // The column's value when the backend holds it as a whole number (a
    // SQLite integer), read without making its text; false for any other
    // value, a null included, which the caller then reads as text.
    virtual bool Integer(int column, int64_t& value) const;
    std::string Text(int column) const { return std::string(View(column)); }
    // The column's name in lower case.
    const std::string& Name(int column) const { return m_names[static_cast<size_t>(column)]; }

    // Runs the query with its parameters ("?" in the text, one per value)
    // on the connection's transaction. Failures arrive as DBIF exceptions.
    static std::unique_ptr<iDBIF_CursorImpl> Open(const DBIF_DBConnection& connection, const std::string& sql,
                                                  const DBIF_ValueList& parameters);
    // Runs a statement without rows; answers the rows it changed. The
    // statement stays prepared in the session's cache for the next run.
    static long Execute(const DBIF_DBConnection& connection, std::string_view sql, const DBIF_ValueList& parameters);
    // The same enclosed in the savepoint: SQLite undoes a failed statement
    // by itself and its transaction goes on; PostgreSQL gets the savepoint,
    // the statement (prepared there, when the session does not have it yet)
    // and the release in one round trip (a pipeline), and a rollback to the
    // savepoint after a failure at any step after the savepoint.
    static long ExecuteInSavepoint(const DBIF_DBConnection& connection, std::string_view sql,
                                   const DBIF_ValueList& parameters, const RWCString& savepoint);
    // Begins, commits or rolls back the connection's transaction. SQLite
    // runs the statement prepared once for the session; PostgreSQL sends
    // it as it is (the round trip costs more than the server's parse).
    enum class TransactionStep { Begin, Commit, Rollback };
    static void RunTransactionStep(const DBIF_DBConnection& connection, TransactionStep step);

protected:
    std::vector<std::string> m_names;  // lower case

private:
    // The session's statement cache (null until its first use).
    static std::unique_ptr<iDBIF_StatementCache>& Statements(const DBIF_DBConnection& connection);
};
