#include "private/iDBIF_CursorImpl.h"

#include <libpq-fe.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <stdexcept>

#include "DBIF/DBIF_DBConnection.h"
#include "DBIF/DBIF_Messages.h"
#include "private/iDBIF_DBErrorInfo.h"
#include "private/iDBIF_NameKey.h"

// SOCI declares the SQLite interface in this namespace.
using namespace sqlite_api;

namespace {

std::string ColumnName(const char* name) { return name != nullptr ? name : ""; }

[[noreturn]] void Raise(const DBIF_DBConnection& connection, const iDBIF_BackendError& error)
{
    iDBIF_DBErrorInfo info = iDBIF_MapBackendError(error);
    info.text = iDBIF_DBErrorText(error);
    if (info.code == DBIF_MSG_LOST_CONNECTION) {
        connection.MarkLinkLost();
    }
    iDBIF_ThrowDBException(info);
    throw std::logic_error("unreachable");
}

class SqliteCursor : public iDBIF_CursorImpl {
public:
    SqliteCursor(const DBIF_DBConnection& connection, const std::string& sql,
                 const std::vector<std::unique_ptr<std::string>>& parameters)
        : m_connection(connection)
    {
        auto* backend = static_cast<soci::sqlite3_session_backend*>(connection.Sql().get_backend());
        m_db = backend->conn_;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &m_statement, nullptr) != SQLITE_OK) {
            Fail();
        }
        for (size_t i = 0; i < parameters.size(); ++i) {
            int index = static_cast<int>(i + 1);
            int result = parameters[i] == nullptr
                             ? sqlite3_bind_null(m_statement, index)
                             : sqlite3_bind_text(m_statement, index, parameters[i]->data(),
                                                 static_cast<int>(parameters[i]->size()), SQLITE_TRANSIENT);
            if (result != SQLITE_OK) {
                Fail();
            }
        }
        for (int i = 0; i < sqlite3_column_count(m_statement); ++i) {
            m_names.push_back(iDBIF_NameKey(ColumnName(sqlite3_column_name(m_statement, i))));
        }
    }
    ~SqliteCursor() override { sqlite3_finalize(m_statement); }

    bool Fetch() override
    {
        if (m_done) {
            return false;
        }
        int result = sqlite3_step(m_statement);
        if (result == SQLITE_ROW) {
            return true;
        }
        m_done = true;
        if (result != SQLITE_DONE) {
            Fail();
        }
        return false;
    }
    bool IsNull(int column) const override { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }
    std::string Text(int column) const override
    {
        const unsigned char* text = sqlite3_column_text(m_statement, column);
        return text != nullptr ? std::string(reinterpret_cast<const char*>(text),
                                             static_cast<size_t>(sqlite3_column_bytes(m_statement, column)))
                               : std::string();
    }

private:
    [[noreturn]] void Fail()
    {
        iDBIF_BackendError error;
        error.backend = DBIF_Backend::SQLite;
        error.sqliteCode = sqlite3_extended_errcode(m_db);
        error.message = sqlite3_errmsg(m_db);
        Raise(m_connection, error);
    }

    const DBIF_DBConnection& m_connection;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_statement = nullptr;
    bool m_done = false;
};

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

class PostgresCursor : public iDBIF_CursorImpl {
public:
    PostgresCursor(const DBIF_DBConnection& connection, const std::string& sql,
                   const std::vector<std::unique_ptr<std::string>>& parameters)
    {
        auto* backend = static_cast<soci::postgresql_session_backend*>(connection.Sql().get_backend());
        std::vector<const char*> values;
        for (const auto& parameter : parameters) {
            values.push_back(parameter != nullptr ? parameter->c_str() : nullptr);
        }
        std::string numbered = Numbered(sql);
        m_result = PQexecParams(backend->conn_, numbered.c_str(), static_cast<int>(values.size()), nullptr,
                                values.data(), nullptr, nullptr, 0);
        if (PQresultStatus(m_result) != PGRES_TUPLES_OK) {
            iDBIF_BackendError error;
            error.backend = DBIF_Backend::PostgreSQL;
            const char* state = m_result != nullptr ? PQresultErrorField(m_result, PG_DIAG_SQLSTATE) : nullptr;
            error.sqlState = state != nullptr ? state : "";
            error.message = PQerrorMessage(backend->conn_);
            error.linkLost = PQstatus(backend->conn_) != CONNECTION_OK;
            PQclear(m_result);
            m_result = nullptr;
            Raise(connection, error);
        }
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
                                                         const std::vector<std::unique_ptr<std::string>>& parameters)
{
    if (connection.Backend() == DBIF_Backend::SQLite) {
        return std::make_unique<SqliteCursor>(connection, sql, parameters);
    }
    return std::make_unique<PostgresCursor>(connection, sql, parameters);
}
