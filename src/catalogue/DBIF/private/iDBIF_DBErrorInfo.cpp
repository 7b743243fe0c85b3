/*
 * Turns a failed SQLite or PostgreSQL call into a DBIF exception. iDBIF_RaiseCurrentFailure
 * rethrows the exception in flight to learn its type, iDBIF_DescribeFailure collects the backend's
 * codes, iDBIF_MapBackendError reduces them to severity, code and wait, and iDBIF_ThrowDBException
 * logs and throws. The text is built apart from the mapping and must be put into the description
 * before the throw. The collecting step reads the connection's last error, so no other call may
 * run on that session between the failure and the description.
 */
#include "private/iDBIF_DBErrorInfo.h"

#include <libpq-fe.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <cctype>
#include <cerrno>
#include <sstream>

#include "COMN/COMN_StreamOperators.h"
#include "DBIF/DBIF_Diagnostics.h"
#include "DBIF/DBIF_Messages.h"
#include "DBIF/DBIF_RecoverableDBException.h"
#include "DBIF/DBIF_UnRecoverableDBException.h"
#include "LCMN/LCMN_DebugLog.h"
#include "diag/DIAG_LogMessage.h"

// SOCI declares the SQLite interface in this namespace.
using namespace sqlite_api;

namespace {

const wchar_t kFile[] = L"iDBIF_ThrowDBException";

// The wait handed to the caller when another session holds a lock; the other recoverable errors
// carry 0.
constexpr int kBusyWait = 250;

iDBIF_DBErrorInfo Describe(int severity, int code, int wait = 0)
{
    iDBIF_DBErrorInfo info;
    info.severity = severity;
    info.code = code;
    info.wait = wait;
    return info;
}

iDBIF_DBErrorInfo Unrecoverable(int code) { return Describe(iDBIF_DBErrorInfo::kUnrecoverable, code); }

iDBIF_DBErrorInfo MapSqlite(const iDBIF_BackendError& error)
{
    // The full extended code is looked at first, because the low byte is the same for every kind
    // of constraint: a unique violation is 2067 and a foreign key violation 787, and both give 19
    // under 0xFF. A constraint kind without a case here, such as NOT NULL, ends as an unhandled
    // error.
    switch (error.sqliteCode) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
        return Unrecoverable(DBIF_MSG_DUPLICATE_DATA);
    case SQLITE_CONSTRAINT_FOREIGNKEY:
        // SQLite gives one code for both directions of a foreign key, so the kind of statement
        // decides which message applies.
        return Unrecoverable(error.deleting ? DBIF_MSG_DEPENDENT_ROWS_EXIST : DBIF_MSG_PARENT_KEY_NOT_FOUND);
    case SQLITE_CONSTRAINT_CHECK:
    case SQLITE_TOOBIG:
    case SQLITE_MISMATCH:
    case SQLITE_RANGE:
        return Unrecoverable(DBIF_MSG_VALUE_OUT_OF_RANGE);
    default:
        break;
    }
    // Extended variants fold into their primary code here, so SQLITE_BUSY_SNAPSHOT (517) is
    // handled as SQLITE_BUSY (5).
    switch (error.sqliteCode & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Describe(iDBIF_DBErrorInfo::kRecoverable, DBIF_MSG_TEMPORARY_CONFLICT, kBusyWait);
    case SQLITE_FULL:
        return Unrecoverable(DBIF_MSG_CATALOGUE_FULL);
    case SQLITE_IOERR:
        return Unrecoverable(error.systemError == ENOSPC ? DBIF_MSG_CATALOGUE_FULL : DBIF_MSG_UNHANDLED_ERROR);
    default:
        return Unrecoverable(DBIF_MSG_UNHANDLED_ERROR);
    }
}

iDBIF_DBErrorInfo MapPostgres(const iDBIF_BackendError& error)
{
    const std::string& state = error.sqlState;
    // Tested before the other states because a dead link may leave no SQLSTATE at all. The prefix
    // "08" takes in the whole class of connection exceptions; the 57P states report a server
    // shutting down, crashed or not yet accepting sessions.
    if (error.linkLost || state.rfind("08", 0) == 0 || state == "57P01" || state == "57P02" ||
        state == "57P03") {
        return Describe(iDBIF_DBErrorInfo::kRecoverable, DBIF_MSG_LOST_CONNECTION);
    }
    if (state == "23505") {
        return Unrecoverable(DBIF_MSG_DUPLICATE_DATA);
    }
    if (state == "23503") {
        // An UPDATE of a key that other rows use also raises 23503, so the message is searched as
        // well as the statement kind.
        bool referenced = error.deleting || error.message.find("is still referenced") != std::string::npos;
        return Unrecoverable(referenced ? DBIF_MSG_DEPENDENT_ROWS_EXIST : DBIF_MSG_PARENT_KEY_NOT_FOUND);
    }
    if (state == "23514" || state == "22003" || state == "22001") {
        return Unrecoverable(DBIF_MSG_VALUE_OUT_OF_RANGE);
    }
    if (state == "53100") {
        return Unrecoverable(DBIF_MSG_CATALOGUE_FULL);
    }
    if (state == "55P03") {
        return Describe(iDBIF_DBErrorInfo::kRecoverable, DBIF_MSG_TEMPORARY_CONFLICT, kBusyWait);
    }
    // A serialisation failure or deadlock has already aborted the transaction, so the whole
    // transaction has to be run again, not just the statement.
    if (state == "40001" || state == "40P01") {
        return Describe(iDBIF_DBErrorInfo::kRecoverable, DBIF_MSG_TEMPORARY_CONFLICT);
    }
    return Unrecoverable(DBIF_MSG_UNHANDLED_ERROR);
}

}  // namespace

iDBIF_DBErrorInfo iDBIF_MapBackendError(const iDBIF_BackendError& error)
{
    // Must come before the backend's own mapping: a session that failed to open usually has
    // linkLost set too, and MapPostgres would then report a refused logon as a recoverable lost
    // connection.
    if (error.connecting) {
        // A server down or a refused logon: nothing a retry at once would
        // mend.
        return Unrecoverable(error.unreachable ? DBIF_MSG_CATALOGUE_UNREACHABLE : DBIF_MSG_UNHANDLED_ERROR);
    }
    switch (error.backend) {
    case DBIF_Backend::SQLite:
        return MapSqlite(error);
    case DBIF_Backend::PostgreSQL:
        return MapPostgres(error);
    default:
        return Unrecoverable(DBIF_MSG_UNHANDLED_ERROR);
    }
}

RWWString iDBIF_DBErrorText(const iDBIF_BackendError& error)
{
    std::string message = error.message;
    while (!message.empty() && (message.back() == ' ' || message.back() == '\n' || message.back() == '\r' ||
                                message.back() == '\t')) {
        message.pop_back();
    }
    std::ostringstream text;
    text << message << "\n";
    if (error.backend == DBIF_Backend::SQLite) {
        text << "backend = sqlite3; db err = " << error.sqliteCode;
    } else if (error.backend == DBIF_Backend::PostgreSQL) {
        text << "backend = postgresql; sqlstate = " << (error.sqlState.empty() ? "none" : error.sqlState);
        if (error.linkLost) {
            text << "; link lost";
        }
    }
    return RWWString(text.str().c_str(), RWWString::multiByte);
}

void iDBIF_ThrowDBException(const iDBIF_DBErrorInfo& info)
{
    if (info.severity == iDBIF_DBErrorInfo::kRecoverable) {
        LCMN_DEBUG_LOG(DBIF_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__,
                       L"A recoverable database error occurred: " << info.text.data());
        throw DBIF_RecoverableDBException(info.code, info.text.data(), info.wait, DBIF_DBException::kNoFileContext,
                                          0);
    }
    // Any other severity returns without throwing, so a caller that must not continue needs a
    // throw of its own after this call.
    if (info.severity != iDBIF_DBErrorInfo::kUnrecoverable) {
        return;
    }
    // A full disk keeps the error line it had as an unhandled error: the
    // backend's words say which file could not grow.
    if (info.code == DBIF_MSG_UNHANDLED_ERROR || info.code == DBIF_MSG_CATALOGUE_FULL) {
        DIAG_LogMessage line('E', nullptr, kFile, __LINE__);
        line.stream() << L"A database-related error occurred; " << info.text.data();
        line.log();
    } else {
        LCMN_DEBUG_LOG(DBIF_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__,
                       L"An 'unrecoverable' database error occurred: code = " << info.code << L"message = "
                                                                              << info.text.data());
    }
    throw DBIF_UnRecoverableDBException(info.code, info.text.data(), DBIF_DBException::kNoFileContext, 0);
}

iDBIF_BackendError iDBIF_DescribeFailure(const std::exception& failure, soci::session* session,
                                         DBIF_Backend backend, const std::string& statement)
{
    iDBIF_BackendError error;
    error.backend = backend;
    error.message = failure.what();
    error.deleting = iDBIF_IsDelete(statement);
    // The exact text "connect" is a marker passed by the code that opens sessions, not SQL;
    // changing it on one side alone would send failed logons through the ordinary mapping.
    error.connecting = statement == "connect";
    soci::details::session_backend* native = session != nullptr ? session->get_backend() : nullptr;
    if (backend == DBIF_Backend::SQLite) {
        auto* sqlite = static_cast<soci::sqlite3_session_backend*>(native);
        auto* soci = dynamic_cast<const soci::sqlite3_soci_error*>(&failure);
        // An exception that is not SOCI's own counts as SQLITE_ERROR, which maps to an unhandled
        // error.
        error.sqliteCode = soci != nullptr ? soci->result() : SQLITE_ERROR;
        // The connection's extended code replaces SOCI's only when both share the primary code, so
        // an unrelated error left on the connection is not picked up. With 19 from SOCI and 2067
        // on the connection, 2067 is taken and maps to duplicate data; 19 alone would be
        // unhandled.
        if (sqlite != nullptr && sqlite->conn_ != nullptr && sqlite3_extended_errcode(sqlite->conn_) != SQLITE_OK &&
            (sqlite3_extended_errcode(sqlite->conn_) & 0xFF) == (error.sqliteCode & 0xFF)) {
            error.sqliteCode = sqlite3_extended_errcode(sqlite->conn_);
        }
        if (sqlite != nullptr && sqlite->conn_ != nullptr) {
            error.systemError = sqlite3_system_errno(sqlite->conn_);
        }
    } else if (backend == DBIF_Backend::PostgreSQL) {
        auto* postgres = static_cast<soci::postgresql_session_backend*>(native);
        auto* soci = dynamic_cast<const soci::postgresql_soci_error*>(&failure);
        if (soci != nullptr) {
            error.sqlState = soci->sqlstate();
        }
        // A missing session or connection counts as a lost link.
        error.linkLost = postgres == nullptr || postgres->conn_ == nullptr || PQstatus(postgres->conn_) != CONNECTION_OK;
    }
    return error;
}

void iDBIF_RaiseCurrentFailure(soci::session* session, DBIF_Backend backend, const std::string& statement)
{
    try {
        // Needs an exception in flight: called outside a catch handler, this ends the process
        // through std::terminate.
        throw;
    } catch (const DBIF_DBException&) {
        // Guarded calls can nest, as when opening a PostgreSQL session throws a DBIF exception
        // inside a guard; passing it on keeps its code and text from being mapped a second time.
        throw;
    } catch (const COMN_Exception&) {
        throw;
    } catch (const std::exception& failure) {
        iDBIF_BackendError error = iDBIF_DescribeFailure(failure, session, backend, statement);
        iDBIF_DBErrorInfo info = iDBIF_MapBackendError(error);
        info.text = iDBIF_DBErrorText(error);
        iDBIF_ThrowDBException(info);
    }
    // Severity 0 never comes from a failure; a failure is never dropped.
    throw DBIF_UnRecoverableDBException(DBIF_MSG_UNHANDLED_ERROR, L"Unknown database failure",
                                        DBIF_DBException::kNoFileContext, 0);
}

bool iDBIF_IsDelete(const std::string& statement)
{
    size_t i = 0;
    // The cast matters because isspace and tolower are undefined for negative char values, which
    // bytes above 127 can be.
    while (i < statement.size() && std::isspace(static_cast<unsigned char>(statement[i]))) {
        ++i;
    }
    static const char kDelete[] = "delete";
    for (size_t k = 0; k < sizeof(kDelete) - 1; ++k, ++i) {
        // A statement that ends early is no match: "del" fails at its fourth letter, while "
        // DELETE FROM t" matches after two blanks are skipped.
        if (i >= statement.size() || std::tolower(static_cast<unsigned char>(statement[i])) != kDelete[k]) {
            return false;
        }
    }
    return true;
}
