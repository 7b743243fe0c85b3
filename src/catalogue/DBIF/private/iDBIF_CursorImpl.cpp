#include "private/iDBIF_CursorImpl.h"

#include <libpq-fe.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <unordered_map>

#include "DBIF/DBIF_DBConnection.h"
#include "DBIF/DBIF_Messages.h"
#include "private/iDBIF_ConnectionPool.h"
#include "private/iDBIF_DBErrorInfo.h"
#include "private/iDBIF_NameKey.h"

// SOCI declares the SQLite interface in this namespace.
using namespace sqlite_api;

namespace {

std::string ColumnName(const char* name) { return name != nullptr ? name : ""; }

// Puts value in count decimal digits (leading zeros) at out.
char* PutDigits(char* out, int value, int count)
{
    for (int i = count - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + count;
}

// "YYYY-MM-DD HH:MM:SS"
constexpr size_t kPlainDateTimeSize = 19;

// The date-time's fields after the year, as written.
struct DateTimeFields {
    explicit DateTimeFields(const std::tm& time)
        : year(time.tm_year + 1900), rest{time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec}
    {
    }
    int year;
    int rest[5];
};

// Writes the plain text of a date-time whose year is 0 to 9999 and whose
// other fields are 0 to 99 (kPlainDateTimeSize characters, no end mark);
// false for any other.
bool PlainDateTimeText(const std::tm& time, char* text)
{
    const DateTimeFields fields(time);
    if (fields.year < 0 || fields.year > 9999 ||
        !std::all_of(std::begin(fields.rest), std::end(fields.rest), [](int f) { return f >= 0 && f <= 99; })) {
        return false;
    }
    char* out = PutDigits(text, fields.year, 4);
    const char separators[] = {'-', '-', ' ', ':', ':'};
    for (size_t i = 0; i < std::size(fields.rest); ++i) {
        *out++ = separators[i];
        out = PutDigits(out, fields.rest[i], 2);
    }
    return true;
}

// A value as the text both backends read for its column type: a date-time
// as "YYYY-MM-DD HH:MM:SS", a number in decimal.
std::string ParameterText(const DBIF_Value& value)
{
    if (!value.IsTime()) {
        return value.AsText();
    }
    const std::tm time = value.AsTime();
    char plain[kPlainDateTimeSize];
    if (PlainDateTimeText(time, plain)) {
        return std::string(plain, sizeof(plain));
    }
    const DateTimeFields fields(time);
    char text[80];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", fields.year, fields.rest[0], fields.rest[1],
                  fields.rest[2], fields.rest[3], fields.rest[4]);
    return text;
}

// The error of the statement (a DELETE that other rows still need is told
// from a missing parent key).
[[noreturn]] void Raise(const DBIF_DBConnection& connection, iDBIF_BackendError error, std::string_view sql)
{
    error.deleting = iDBIF_IsDelete(std::string(sql));
    iDBIF_DBErrorInfo info = iDBIF_MapBackendError(error);
    info.text = iDBIF_DBErrorText(error);
    if (info.code == DBIF_MSG_LOST_CONNECTION) {
        connection.MarkLinkLost();
    }
    iDBIF_ThrowDBException(info);
    throw std::logic_error("unreachable");
}

// The session's last error.
iDBIF_BackendError SqliteError(sqlite3* db)
{
    iDBIF_BackendError error;
    error.backend = DBIF_Backend::SQLite;
    error.sqliteCode = sqlite3_extended_errcode(db);
    error.message = sqlite3_errmsg(db);
    return error;
}

[[noreturn]] void SqliteFail(const DBIF_DBConnection& connection, sqlite3* db, std::string_view sql)
{
    Raise(connection, SqliteError(db), sql);
}

sqlite3* SqliteHandle(const DBIF_DBConnection& connection)
{
    return static_cast<soci::sqlite3_session_backend*>(connection.Sql().get_backend())->conn_;
}

// How long SQLite may read a bound text where it lies: only while the
// caller's parameters (and the run's date-time texts) live, or for as long
// as the statement keeps it.
enum class SqliteTexts { Borrowed, Copied };

// The plain texts of one run's date-times, where SQLite reads them for as
// long as its texts are borrowed; a run of more date-times makes the rest
// as strings that SQLite copies.
class SqliteTimeTexts {
public:
    // Room for one more text, or null.
    char* Next() { return m_used < kCount ? m_texts[m_used++] : nullptr; }

private:
    static constexpr size_t kCount = 8;
    char m_texts[kCount][kPlainDateTimeSize];
    size_t m_used = 0;
};

// Binds a date-time as its text, plain in the run's room where it fits.
int SqliteBindTime(sqlite3_stmt* statement, int index, const DBIF_Value& value, sqlite3_destructor_type keep,
                   SqliteTimeTexts& times)
{
    char* room = times.Next();
    if (room != nullptr && PlainDateTimeText(value.AsTime(), room)) {
        return sqlite3_bind_text(statement, index, room, static_cast<int>(kPlainDateTimeSize), keep);
    }
    const std::string converted = ParameterText(value);
    return sqlite3_bind_text(statement, index, converted.data(), static_cast<int>(converted.size()), SQLITE_TRANSIENT);
}

// Binds the parameters: integers and floating-point numbers natively,
// everything else as text. Borrowed texts are read where they are, the
// date-times' in the caller's room: both outlive the statement's run, and
// nothing runs the statement again before binding every parameter anew
// (or clearing them).
void SqliteBind(const DBIF_DBConnection& connection, sqlite3* db, sqlite3_stmt* statement, std::string_view sql,
                const DBIF_ValueList& parameters, SqliteTexts texts, SqliteTimeTexts& times)
{
    const sqlite3_destructor_type keep = texts == SqliteTexts::Borrowed ? SQLITE_STATIC : SQLITE_TRANSIENT;
    for (size_t i = 0; i < parameters.size(); ++i) {
        const DBIF_Value& value = parameters[i];
        int index = static_cast<int>(i + 1);
        int result = SQLITE_OK;
        if (value.IsNull()) {
            result = sqlite3_bind_null(statement, index);
        } else if (value.IsInteger()) {
            result = sqlite3_bind_int64(statement, index, value.AsInteger());
        } else if (value.IsDouble()) {
            result = sqlite3_bind_double(statement, index, value.AsDouble());
        } else if (const std::string* text = value.TextIf()) {
            result = sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()), keep);
        } else if (value.IsTime()) {
            result = SqliteBindTime(statement, index, value, keep, times);
        } else {
            const std::string converted = ParameterText(value);
            result = sqlite3_bind_text(statement, index, converted.data(), static_cast<int>(converted.size()),
                                       SQLITE_TRANSIENT);
        }
        if (result != SQLITE_OK) {
            SqliteFail(connection, db, sql);
        }
    }
}

// The statements a session ran without rows, prepared once, and the idle
// statements of its cursors, each taken by one cursor at a time and given
// back for the next cursor of the same text. A cache that grows past its
// bound starts again; idle statements past it are finalized.
class SqliteStatementCache : public iDBIF_StatementCache {
public:
    ~SqliteStatementCache() override
    {
        Clear();
        for (auto& entry : m_idle) {
            sqlite3_finalize(entry.second);
        }
        for (sqlite3_stmt* statement : m_transactionSteps) {
            sqlite3_finalize(statement);
        }
    }

    // The statement of a transaction step, prepared at its first use and
    // kept apart from the bounded cache; null when it does not prepare.
    sqlite3_stmt* TransactionStep(sqlite3* db, iDBIF_CursorImpl::TransactionStep step)
    {
        static const char* const kTexts[] = {"BEGIN", "COMMIT", "ROLLBACK"};
        const auto index = static_cast<size_t>(step);
        sqlite3_stmt*& statement = m_transactionSteps[index];
        if (statement == nullptr && sqlite3_prepare_v2(db, kTexts[index], -1, &statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement);
            statement = nullptr;
        }
        return statement;
    }

    // The statement, reset; null when it does not prepare (the session's
    // error says why). The text is looked up through a key kept for the
    // purpose, so that a caller's text costs no string of its own.
    sqlite3_stmt* Get(sqlite3* db, std::string_view sql)
    {
        m_key.assign(sql);
        auto found = m_statements.find(m_key);
        if (found != m_statements.end()) {
            return found->second;
        }
        if (m_statements.size() >= kBound) {
            Clear();
        }
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
            return nullptr;
        }
        m_statements.emplace(m_key, statement);
        return statement;
    }

    // A statement of the text no cursor holds, reset and without
    // bindings; null when it does not prepare.
    sqlite3_stmt* Take(sqlite3* db, const std::string& sql)
    {
        auto found = m_idle.find(sql);
        if (found != m_idle.end()) {
            sqlite3_stmt* statement = found->second;
            m_idle.erase(found);
            return statement;
        }
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement);
            return nullptr;
        }
        return statement;
    }

    // A cursor's statement back: reset, without bindings, for the next.
    void GiveBack(const std::string& sql, sqlite3_stmt* statement)
    {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        if (m_idle.size() >= kBound) {
            sqlite3_finalize(statement);
            return;
        }
        m_idle.emplace(sql, statement);
    }

private:
    static constexpr size_t kBound = 256;

    void Clear()
    {
        for (auto& entry : m_statements) {
            sqlite3_finalize(entry.second);
        }
        m_statements.clear();
    }

    std::unordered_map<std::string, sqlite3_stmt*> m_statements;
    std::string m_key;
    std::unordered_multimap<std::string, sqlite3_stmt*> m_idle;
    sqlite3_stmt* m_transactionSteps[3] = {};
};

SqliteStatementCache& SqliteCache(std::unique_ptr<iDBIF_StatementCache>& cache)
{
    if (cache == nullptr) {
        cache = std::make_unique<SqliteStatementCache>();
    }
    return static_cast<SqliteStatementCache&>(*cache);
}

// The statement of one cursor, taken from the session's cache with its
// parameters bound, and given back when the cursor ends.
class SqliteStatement {
public:
    SqliteStatement(const DBIF_DBConnection& connection, SqliteStatementCache& cache, const std::string& sql,
                    const DBIF_ValueList& parameters)
        : m_connection(connection), m_cache(cache), m_db(SqliteHandle(connection)), m_sql(sql)
    {
        m_statement = cache.Take(m_db, sql);
        if (m_statement == nullptr) {
            Fail();
        }
        try {
            SqliteTimeTexts times;
            SqliteBind(connection, m_db, m_statement, sql, parameters, SqliteTexts::Copied, times);
        } catch (...) {
            cache.GiveBack(m_sql, m_statement);
            throw;
        }
    }
    ~SqliteStatement() { m_cache.GiveBack(m_sql, m_statement); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    sqlite3_stmt* Handle() const { return m_statement; }
    [[noreturn]] void Fail() const { SqliteFail(m_connection, m_db, m_sql); }

private:
    const DBIF_DBConnection& m_connection;
    SqliteStatementCache& m_cache;
    sqlite3* m_db = nullptr;
    std::string m_sql;
    sqlite3_stmt* m_statement = nullptr;
};

class SqliteCursor : public iDBIF_CursorImpl {
public:
    SqliteCursor(const DBIF_DBConnection& connection, SqliteStatementCache& cache, const std::string& sql,
                 const DBIF_ValueList& parameters)
        : m_statement(connection, cache, sql, parameters)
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
    bool IsNull(int column) const override { return sqlite3_column_type(m_statement.Handle(), column) == SQLITE_NULL; }
    std::string_view View(int column) const override
    {
        const unsigned char* text = sqlite3_column_text(m_statement.Handle(), column);
        return text != nullptr
                   ? std::string_view(reinterpret_cast<const char*>(text),
                                      static_cast<size_t>(sqlite3_column_bytes(m_statement.Handle(), column)))
                   : std::string_view();
    }
    bool ValueText(int column, std::string_view& text) const override
    {
        // A null has no text (nor has a value SQLite could not convert for
        // want of memory, which View reads as empty all the same).
        const unsigned char* value = sqlite3_column_text(m_statement.Handle(), column);
        if (value == nullptr) {
            return false;
        }
        text = std::string_view(reinterpret_cast<const char*>(value),
                                static_cast<size_t>(sqlite3_column_bytes(m_statement.Handle(), column)));
        return true;
    }
    bool Integer(int column, int64_t& value) const override
    {
        if (sqlite3_column_type(m_statement.Handle(), column) != SQLITE_INTEGER) {
            return false;
        }
        value = sqlite3_column_int64(m_statement.Handle(), column);
        return true;
    }

private:
    SqliteStatement m_statement;
    bool m_done = false;
};

long SqliteExecute(const DBIF_DBConnection& connection, SqliteStatementCache& cache, std::string_view sql,
                   const DBIF_ValueList& parameters)
{
    sqlite3* db = SqliteHandle(connection);
    sqlite3_stmt* statement = cache.Get(db, sql);
    if (statement == nullptr) {
        SqliteFail(connection, db, sql);
    }
    // Ready for its next run however this one ends.
    struct Reset {
        sqlite3_stmt* statement;
        ~Reset() { sqlite3_reset(statement); }
    } reset{statement};
    // The bindings of the run before stay until a run binds anew: they
    // point at texts gone since, so a run that binds fewer values than the
    // statement has parameters clears them first (the rest are null). A
    // run that fails while binding never steps.
    if (static_cast<int>(parameters.size()) != sqlite3_bind_parameter_count(statement)) {
        sqlite3_clear_bindings(statement);
    }
    SqliteTimeTexts times;
    SqliteBind(connection, db, statement, sql, parameters, SqliteTexts::Borrowed, times);
    int result = sqlite3_step(statement);
    while (result == SQLITE_ROW) {
        result = sqlite3_step(statement);
    }
    if (result != SQLITE_DONE) {
        SqliteFail(connection, db, sql);
    }
    return sqlite3_changes(db);
}

// PostgreSQL numbers parameters $1, $2 ...; the selector writes "?".
std::string Numbered(std::string_view sql)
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

PGconn* PostgresHandle(const DBIF_DBConnection& connection)
{
    return static_cast<soci::postgresql_session_backend*>(connection.Sql().get_backend())->conn_;
}

// The parameters as the texts libpq sends (null pointers for nulls); the
// texts live in the object.
struct PostgresParameters {
    explicit PostgresParameters(const DBIF_ValueList& parameters)
    {
        texts.reserve(parameters.size());
        for (size_t i = 0; i < parameters.size(); ++i) {
            const DBIF_Value& parameter = parameters[i];
            texts.push_back(ParameterText(parameter));
            values.push_back(parameter.IsNull() ? nullptr : texts.back().c_str());
        }
    }
    int Count() const { return static_cast<int>(values.size()); }

    std::vector<std::string> texts;
    std::vector<const char*> values;
};

// The error a result (or, for none, the session) reports.
iDBIF_BackendError PostgresError(PGconn* conn, const PGresult* result)
{
    iDBIF_BackendError error;
    error.backend = DBIF_Backend::PostgreSQL;
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    error.sqlState = state != nullptr ? state : "";
    const char* message = result != nullptr ? PQresultErrorMessage(result) : "";
    error.message = *message != '\0' ? message : PQerrorMessage(conn);
    error.linkLost = PQstatus(conn) != CONNECTION_OK;
    return error;
}

// The result when its status is the expected one; else its error is
// raised.
PGresult* PostgresChecked(const DBIF_DBConnection& connection, PGconn* conn, PGresult* result, ExecStatusType expected,
                          std::string_view sql)
{
    if (PQresultStatus(result) == expected) {
        return result;
    }
    iDBIF_BackendError error = PostgresError(conn, result);
    PQclear(result);
    Raise(connection, error, sql);
}

// Runs a statement with its parameters as text ("?" numbered $1, $2 ...).
PGresult* PostgresRun(const DBIF_DBConnection& connection, std::string_view sql, const DBIF_ValueList& parameters,
                      ExecStatusType expected)
{
    PGconn* conn = PostgresHandle(connection);
    PostgresParameters texts(parameters);
    std::string numbered = Numbered(sql);
    return PostgresChecked(
        connection, conn,
        PQexecParams(conn, numbered.c_str(), texts.Count(), nullptr, texts.values.data(), nullptr, nullptr, 0),
        expected, sql);
}

// The statements a session ran without rows, each prepared on the server
// once under a name of its own. Past its bound it prepares no more.
class PostgresStatementCache : public iDBIF_StatementCache {
public:
    // The name of the statement when the session has it prepared, else
    // null.
    const std::string* Find(std::string_view sql)
    {
        m_key.assign(sql);
        auto found = m_names.find(m_key);
        return found != m_names.end() ? &found->second : nullptr;
    }
    // The name the next statement prepared takes; empty past the bound.
    std::string NextName() const
    {
        return m_names.size() < kBound ? "dbif_s" + std::to_string(m_names.size()) : std::string();
    }
    // Records the statement the server prepared under the name.
    const std::string* Add(std::string_view sql, const std::string& name)
    {
        return &m_names.emplace(std::string(sql), name).first->second;
    }
    // The statement's name, prepared first when it is new; null past the
    // bound.
    const std::string* Prepared(const DBIF_DBConnection& connection, PGconn* conn, std::string_view sql)
    {
        if (const std::string* known = Find(sql)) {
            return known;
        }
        const std::string name = NextName();
        if (name.empty()) {
            return nullptr;
        }
        PQclear(PostgresChecked(connection, conn, PQprepare(conn, name.c_str(), Numbered(sql).c_str(), 0, nullptr),
                                PGRES_COMMAND_OK, sql));
        return Add(sql, name);
    }

private:
    static constexpr size_t kBound = 256;

    std::unordered_map<std::string, std::string> m_names;
    // The text looked up, kept so that a caller's text costs no string.
    std::string m_key;
};

// The results of one pipeline, each query's last one kept.
class PostgresPipeline {
public:
    explicit PostgresPipeline(PGconn* conn) : m_conn(conn), m_entered(PQenterPipelineMode(conn) == 1) {}
    ~PostgresPipeline()
    {
        for (PGresult* result : m_results) {
            PQclear(result);
        }
        if (m_entered) {
            PQexitPipelineMode(m_conn);
        }
    }
    PostgresPipeline(const PostgresPipeline&) = delete;
    PostgresPipeline& operator=(const PostgresPipeline&) = delete;

    bool Entered() const { return m_entered; }

    // Sends the sync and reads every query's results up to it; false when
    // the link failed on the way.
    bool Finish(int queries)
    {
        if (PQpipelineSync(m_conn) != 1) {
            return false;
        }
        for (int query = 0; query < queries; ++query) {
            PGresult* last = nullptr;
            while (PGresult* result = PQgetResult(m_conn)) {
                PQclear(last);
                last = result;
            }
            if (last == nullptr) {
                return false;
            }
            m_results.push_back(last);
        }
        PGresult* sync = PQgetResult(m_conn);
        bool synced = PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
        PQclear(sync);
        return synced;
    }
    bool Succeeded(int query) const { return PQresultStatus(Result(query)) == PGRES_COMMAND_OK; }
    // The query's result (kept by the pipeline).
    PGresult* Result(int query) const { return m_results.at(static_cast<size_t>(query)); }

private:
    PGconn* m_conn;
    bool m_entered;
    std::vector<PGresult*> m_results;
};

long PostgresExecute(const DBIF_DBConnection& connection, PostgresStatementCache& cache, std::string_view sql,
                     const DBIF_ValueList& parameters)
{
    PGconn* conn = PostgresHandle(connection);
    const std::string* name = cache.Prepared(connection, conn, sql);
    PGresult* result = nullptr;
    if (name == nullptr) {
        result = PostgresRun(connection, sql, parameters, PGRES_COMMAND_OK);
    } else {
        PostgresParameters texts(parameters);
        result = PostgresChecked(
            connection, conn,
            PQexecPrepared(conn, name->c_str(), texts.Count(), texts.values.data(), nullptr, nullptr, 0),
            PGRES_COMMAND_OK, sql);
    }
    long changed = std::atol(PQcmdTuples(result));
    PQclear(result);
    return changed;
}

// Sends a statement without values into the pipeline.
bool SendPlain(PGconn* conn, const std::string& sql)
{
    return PQsendQueryParams(conn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
}

// Sends the statement with its values into the pipeline: the prepared one
// of the name, or the text itself when there is none.
bool SendStatement(PGconn* conn, const std::string* name, const std::string& numbered, const PostgresParameters& texts)
{
    if (name != nullptr) {
        return PQsendQueryPrepared(conn, name->c_str(), texts.Count(), texts.values.data(), nullptr, nullptr, 0) == 1;
    }
    return PQsendQueryParams(conn, numbered.c_str(), texts.Count(), nullptr, texts.values.data(), nullptr, nullptr,
                             0) == 1;
}

// The statement in the savepoint, in one pipeline: the savepoint, the
// statement's preparation when the session does not have it yet, the
// statement, the release. A failure after the savepoint (the text refused
// as the server prepares it, or the statement as it runs) is rolled back
// to the savepoint before it is raised, so the transaction is as before.
long PostgresExecuteInSavepoint(const DBIF_DBConnection& connection, PostgresStatementCache& cache,
                                std::string_view sql, const DBIF_ValueList& parameters, const RWCString& savepoint)
{
    PGconn* conn = PostgresHandle(connection);
    const std::string* known = cache.Find(sql);
    // Empty when the session has the statement, or holds as many as it
    // keeps (the text is then sent as it is).
    const std::string fresh = known == nullptr ? cache.NextName() : std::string();
    const std::string* name = known != nullptr ? known : fresh.empty() ? nullptr : &fresh;
    const std::string open = " savepoint " + savepoint.std();
    const std::string release = " release savepoint " + savepoint.std();
    const PostgresParameters texts(parameters);
    const std::string numbered = known == nullptr ? Numbered(sql) : std::string();
    iDBIF_BackendError failure;
    {
        PostgresPipeline pipeline(conn);
        if (!pipeline.Entered()) {
            // Never on a good link: one by one.
            long changed = 0;
            connection.InSavepoint(savepoint, [&] { changed = PostgresExecute(connection, cache, sql, parameters); });
            return changed;
        }
        const int run = fresh.empty() ? 1 : 2;
        const bool sent = SendPlain(conn, open) &&
                          (fresh.empty() || PQsendPrepare(conn, fresh.c_str(), numbered.c_str(), 0, nullptr) == 1) &&
                          SendStatement(conn, name, numbered, texts) && SendPlain(conn, release);
        if (!sent || !pipeline.Finish(run + 2)) {
            Raise(connection, PostgresError(conn, nullptr), sql);
        }
        if (!pipeline.Succeeded(0)) {
            Raise(connection, PostgresError(conn, pipeline.Result(0)), open);
        }
        // A statement prepared stays prepared whatever its run did (and a
        // rollback does not unprepare it).
        if (!fresh.empty() && pipeline.Succeeded(1)) {
            cache.Add(sql, fresh);
        }
        const int failed = !pipeline.Succeeded(1) ? 1 : !pipeline.Succeeded(run) ? run : 0;
        if (failed == 0) {
            if (!pipeline.Succeeded(run + 1)) {
                Raise(connection, PostgresError(conn, pipeline.Result(run + 1)), release);
            }
            return std::atol(PQcmdTuples(pipeline.Result(run)));
        }
        failure = PostgresError(conn, pipeline.Result(failed));
    }
    // Undone, and the transaction usable again, before the error is raised.
    if (!failure.linkLost) {
        connection.UndoToSavepoint(savepoint);
    }
    Raise(connection, failure, sql);
}

class PostgresCursor : public iDBIF_CursorImpl {
public:
    PostgresCursor(const DBIF_DBConnection& connection, const std::string& sql, const DBIF_ValueList& parameters)
        : m_result(PostgresRun(connection, sql, parameters, PGRES_TUPLES_OK))
    {
        for (int i = 0; i < PQnfields(m_result); ++i) {
            m_names.push_back(iDBIF_NameKey(ColumnName(PQfname(m_result, i))));
        }
    }
    ~PostgresCursor() override { PQclear(m_result); }

    bool Fetch() override { return ++m_row < PQntuples(m_result); }
    bool IsNull(int column) const override { return PQgetisnull(m_result, m_row, column) != 0; }
    std::string_view View(int column) const override
    {
        return std::string_view(PQgetvalue(m_result, m_row, column),
                                static_cast<size_t>(PQgetlength(m_result, m_row, column)));
    }

private:
    PGresult* m_result = nullptr;
    int m_row = -1;
};

}  // namespace

bool iDBIF_CursorImpl::ValueText(int column, std::string_view& text) const
{
    if (IsNull(column)) {
        return false;
    }
    text = View(column);
    return true;
}

bool iDBIF_CursorImpl::Integer(int, int64_t&) const { return false; }

int iDBIF_CursorImpl::Column(std::string_view name) const
{
    for (size_t i = 0; i < m_names.size(); ++i) {
        if (iDBIF_IsNameKeyOf(m_names[i], name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::unique_ptr<iDBIF_CursorImpl> iDBIF_CursorImpl::Open(const DBIF_DBConnection& connection, const std::string& sql,
                                                         const DBIF_ValueList& parameters)
{
    if (connection.Backend() == DBIF_Backend::SQLite) {
        return std::make_unique<SqliteCursor>(connection, SqliteCache(Statements(connection)), sql, parameters);
    }
    return std::make_unique<PostgresCursor>(connection, sql, parameters);
}

long iDBIF_CursorImpl::ExecuteInSavepoint(const DBIF_DBConnection& connection, std::string_view sql,
                                          const DBIF_ValueList& parameters, const RWCString& savepoint)
{
    if (connection.Backend() == DBIF_Backend::SQLite) {
        return Execute(connection, sql, parameters);
    }
    std::unique_ptr<iDBIF_StatementCache>& cache = connection.m_entry->statements;
    if (cache == nullptr) {
        cache = std::make_unique<PostgresStatementCache>();
    }
    return PostgresExecuteInSavepoint(connection, static_cast<PostgresStatementCache&>(*cache), sql, parameters,
                                      savepoint);
}

void iDBIF_CursorImpl::RunTransactionStep(const DBIF_DBConnection& connection, TransactionStep step)
{
    static const char* const kNames[] = {"begin", "commit", "rollback"};
    soci::session& session = *connection.m_entry->session;
    if (connection.Backend() != DBIF_Backend::SQLite) {
        try {
            if (step == TransactionStep::Begin) {
                session.begin();
            } else if (step == TransactionStep::Commit) {
                session.commit();
            } else {
                session.rollback();
            }
        } catch (...) {
            connection.RaiseFailure(kNames[static_cast<size_t>(step)]);
        }
        return;
    }
    // Not through Sql(): that would open a transaction first.
    sqlite3* db = static_cast<soci::sqlite3_session_backend*>(session.get_backend())->conn_;
    sqlite3_stmt* statement = SqliteCache(Statements(connection)).TransactionStep(db, step);
    const int result = statement != nullptr ? sqlite3_step(statement) : SQLITE_ERROR;
    if (result == SQLITE_DONE) {
        sqlite3_reset(statement);
        return;
    }
    // The error is read before the reset, which would report it again.
    const iDBIF_BackendError error = SqliteError(db);
    if (statement != nullptr) {
        sqlite3_reset(statement);
    }
    // A refused commit (a deferred key, a busy database) leaves SQLite's
    // transaction open; the connection counts it over, so it is undone
    // here rather than committed later with the next unit's work.
    if (step == TransactionStep::Commit && sqlite3_get_autocommit(db) == 0) {
        if (sqlite3_stmt* rollback = SqliteCache(Statements(connection)).TransactionStep(db, TransactionStep::Rollback)) {
            sqlite3_step(rollback);
            sqlite3_reset(rollback);
        }
    }
    Raise(connection, error, kNames[static_cast<size_t>(step)]);
}

std::unique_ptr<iDBIF_StatementCache>& iDBIF_CursorImpl::Statements(const DBIF_DBConnection& connection)
{
    return connection.m_entry->statements;
}

long iDBIF_CursorImpl::Execute(const DBIF_DBConnection& connection, std::string_view sql,
                               const DBIF_ValueList& parameters)
{
    if (connection.Backend() == DBIF_Backend::SQLite) {
        return SqliteExecute(connection, SqliteCache(Statements(connection)), sql, parameters);
    }
    std::unique_ptr<iDBIF_StatementCache>& cache = connection.m_entry->statements;
    if (cache == nullptr) {
        cache = std::make_unique<PostgresStatementCache>();
    }
    return PostgresExecute(connection, static_cast<PostgresStatementCache&>(*cache), sql, parameters);
}
