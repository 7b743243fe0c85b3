#include "private/iDBIF_CursorImpl.h"

#include <libpq-fe.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "DBIF/DBIF_DBConnection.h"
#include "DBIF/DBIF_Messages.h"
#include "private/iDBIF_DBErrorInfo.h"
#include "private/iDBIF_NameKey.h"

// SOCI declares the SQLite interface in this namespace.
using namespace sqlite_api;

namespace {

std::string ColumnName(const char* name) { return name != nullptr ? name : ""; }

// A value as the text both backends read for its column type: a date-time
// as "YYYY-MM-DD HH:MM:SS", a number in decimal.
std::string ParameterText(const DBIF_Value& value)
{
    if (!value.IsTime()) {
        return value.AsText();
    }
    std::tm time = value.AsTime();
    char text[80];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", time.tm_year + 1900, time.tm_mon + 1,
                  time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
    return text;
}

[[noreturn]] void Raise(const DBIF_DBConnection& connection, const iDBIF_BackendError& error)
{
    iDBIF_DBErrorInfo info = iDBIF_MapBackendError(error);
    info.text = iDBIF_DBErrorText(error);
    if (info.code == DBIF_Code_LostConnection) {
        connection.MarkLinkLost();
    }
    iDBIF_ThrowDBException(info);
    throw std::logic_error("unreachable");
}

// One prepared SQLite statement with its parameters bound: integers and
// floating-point numbers natively, everything else as text.
class SqliteStatement {
public:
    SqliteStatement(const DBIF_DBConnection& connection, const std::string& sql,
                    const std::vector<DBIF_Value>& parameters)
        : m_connection(connection)
    {
        auto* backend = static_cast<soci::sqlite3_session_backend*>(connection.Sql().get_backend());
        m_db = backend->conn_;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &m_statement, nullptr) != SQLITE_OK) {
            Fail();
        }
        for (size_t i = 0; i < parameters.size(); ++i) {
            if (Bind(static_cast<int>(i + 1), parameters[i]) != SQLITE_OK) {
                Fail();
            }
        }
    }
    ~SqliteStatement() { sqlite3_finalize(m_statement); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    sqlite3_stmt* Handle() const { return m_statement; }
    sqlite3* Db() const { return m_db; }

    [[noreturn]] void Fail() const
    {
        iDBIF_BackendError error;
        error.backend = DBIF_Backend::SQLite;
        error.sqliteCode = sqlite3_extended_errcode(m_db);
        error.message = sqlite3_errmsg(m_db);
        Raise(m_connection, error);
    }

private:
    int Bind(int index, const DBIF_Value& value)
    {
        if (value.IsNull()) {
            return sqlite3_bind_null(m_statement, index);
        }
        if (value.IsInteger()) {
            return sqlite3_bind_int64(m_statement, index, value.AsInteger());
        }
        if (value.IsDouble()) {
            return sqlite3_bind_double(m_statement, index, value.AsDouble());
        }
        std::string text = ParameterText(value);
        return sqlite3_bind_text(m_statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }

    const DBIF_DBConnection& m_connection;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_statement = nullptr;
};

class SqliteCursor : public iDBIF_CursorImpl {
public:
    SqliteCursor(const DBIF_DBConnection& connection, const std::string& sql, const std::vector<DBIF_Value>& parameters)
        : m_statement(connection, sql, parameters)
    {
        for (int i = 0; i < sqlite3_column_count(m_statement.Handle()); ++i) {
            m_names.push_back(iDBIF_NameKey(ColumnName(sqlite3_column_name(m_statement.Handle(), i))));
        }
    }
    bool Fetch() override
    {
        if (m_done) {
            return false;
        }
        int result = sqlite3_step(m_statement.Handle());
        if (result == SQLITE_ROW) {
            return true;
        }
        m_done = true;
        if (result != SQLITE_DONE) {
            m_statement.Fail();
        }
        return false;
    }
    bool IsNull(int column) const override
    {
        return sqlite3_column_type(m_statement.Handle(), column) == SQLITE_NULL;
    }
    std::string Text(int column) const override
    {
        const unsigned char* text = sqlite3_column_text(m_statement.Handle(), column);
        return text != nullptr ? std::string(reinterpret_cast<const char*>(text),
                                             static_cast<size_t>(sqlite3_column_bytes(m_statement.Handle(), column)))
                               : std::string();
    }

private:
    SqliteStatement m_statement;
    bool m_done = false;
};

long SqliteExecute(const DBIF_DBConnection& connection, const std::string& sql,
                   const std::vector<DBIF_Value>& parameters)
{
    SqliteStatement statement(connection, sql, parameters);
    int result = sqlite3_step(statement.Handle());
    while (result == SQLITE_ROW) {
        result = sqlite3_step(statement.Handle());
    }
    if (result != SQLITE_DONE) {
        statement.Fail();
    }
    return sqlite3_changes(statement.Db());
}

// PostgreSQL numbers parameters $1, $2 ...; the selector writes "?".
std::string Numbered(const std::string& sql)
{
    std::string out;
    int number = 0;
    for (char c : sql) {
        if (c == '?') {
            out += "$" + std::to_string(++number);
        } else {
            out += c;
        }
    }
    return out;
}

// Runs a statement with its parameters as text ("?" numbered $1, $2 ...);
// a result of another status than expected raises its error.
PGresult* PostgresRun(const DBIF_DBConnection& connection, const std::string& sql,
                      const std::vector<DBIF_Value>& parameters, ExecStatusType expected)
{
    auto* backend = static_cast<soci::postgresql_session_backend*>(connection.Sql().get_backend());
    std::vector<std::string> texts;
    texts.reserve(parameters.size());
    std::vector<const char*> values;
    for (const DBIF_Value& parameter : parameters) {
        texts.push_back(ParameterText(parameter));
        values.push_back(parameter.IsNull() ? nullptr : texts.back().c_str());
    }
    std::string numbered = Numbered(sql);
    PGresult* result = PQexecParams(backend->conn_, numbered.c_str(), static_cast<int>(values.size()), nullptr,
                                    values.data(), nullptr, nullptr, 0);
    if (PQresultStatus(result) == expected) {
        return result;
    }
    iDBIF_BackendError error;
    error.backend = DBIF_Backend::PostgreSQL;
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    error.sqlState = state != nullptr ? state : "";
    error.message = PQerrorMessage(backend->conn_);
    error.linkLost = PQstatus(backend->conn_) != CONNECTION_OK;
    PQclear(result);
    Raise(connection, error);
}

class PostgresCursor : public iDBIF_CursorImpl {
public:
    PostgresCursor(const DBIF_DBConnection& connection, const std::string& sql,
                   const std::vector<DBIF_Value>& parameters)
        : m_result(PostgresRun(connection, sql, parameters, PGRES_TUPLES_OK))
    {
        for (int i = 0; i < PQnfields(m_result); ++i) {
            m_names.push_back(iDBIF_NameKey(ColumnName(PQfname(m_result, i))));
        }
    }
    ~PostgresCursor() override { PQclear(m_result); }

    bool Fetch() override { return ++m_row < PQntuples(m_result); }
    bool IsNull(int column) const override { return PQgetisnull(m_result, m_row, column) != 0; }
    std::string Text(int column) const override
    {
        return std::string(PQgetvalue(m_result, m_row, column),
                           static_cast<size_t>(PQgetlength(m_result, m_row, column)));
    }

private:
    PGresult* m_result = nullptr;
    int m_row = -1;
};

}  // namespace

int iDBIF_CursorImpl::Column(const std::string& name) const
{
    std::string key = iDBIF_NameKey(name);
    for (size_t i = 0; i < m_names.size(); ++i) {
        if (m_names[i] == key) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::unique_ptr<iDBIF_CursorImpl> iDBIF_CursorImpl::Open(const DBIF_DBConnection& connection, const std::string& sql,
                                                         const std::vector<DBIF_Value>& parameters)
{
    if (connection.Backend() == DBIF_Backend::SQLite) {
        return std::make_unique<SqliteCursor>(connection, sql, parameters);
    }
    return std::make_unique<PostgresCursor>(connection, sql, parameters);
}

long iDBIF_CursorImpl::Execute(const DBIF_DBConnection& connection, const std::string& sql,
                               const std::vector<DBIF_Value>& parameters)
{
    if (connection.Backend() == DBIF_Backend::SQLite) {
        return SqliteExecute(connection, sql, parameters);
    }
    PGresult* result = PostgresRun(connection, sql, parameters, PGRES_COMMAND_OK);
    long changed = std::atol(PQcmdTuples(result));
    PQclear(result);
    return changed;
}
