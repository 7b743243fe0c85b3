#pragma once
// Database errors: the description of one (severity, code, wait, text),
// how a backend's error maps to it, and how it is raised.
#include <exception>
#include <string>

#include "DBIF/DBIF_Database.h"
#include "rwtools/RWWString.h"

namespace soci {
class session;
}

struct iDBIF_DBErrorInfo {
    static constexpr int kNone = 0;
    static constexpr int kRecoverable = 1;
    static constexpr int kUnrecoverable = 2;

    int severity = kNone;
    int code = 0;
    int wait = 0;
    RWWString text;
};

// What a backend said about a failed call.
struct iDBIF_BackendError {
    DBIF_Backend backend = DBIF_Backend::None;
    int sqliteCode = 0;    // the extended result code (SQLite)
    int systemError = 0;   // the errno of SQLite's last failed system call
    std::string sqlState;  // the SQLSTATE (PostgreSQL)
    std::string message;
    bool linkLost = false;  // the session can no longer reach the server
    bool deleting = false;  // the failed statement was a DELETE
    bool connecting = false;  // the session could not be opened
    bool unreachable = false;  // connecting: the server did not answer or takes no sessions now
};

// The description of a backend error (text left empty): unique keys
// DBIF_MSG_DUPLICATE_DATA; foreign keys DBIF_MSG_PARENT_KEY_NOT_FOUND, or
// DBIF_MSG_DEPENDENT_ROWS_EXIST when deleting or when rows still refer to
// the key; checks and ranges DBIF_MSG_VALUE_OUT_OF_RANGE; busy, locks,
// serialisation failures and deadlocks DBIF_MSG_TEMPORARY_CONFLICT
// (recoverable); a disk full under the catalogue (SQLite's "database or
// disk is full", or an I/O error whose system call met a full disk;
// PostgreSQL's disk_full) DBIF_MSG_CATALOGUE_FULL
// (recoverable); a lost link DBIF_MSG_LOST_CONNECTION (recoverable); a
// session that cannot be opened because the server cannot be reached
// DBIF_MSG_CATALOGUE_UNREACHABLE; one that cannot be opened for another
// reason (a logon refused, no such database) and anything else
// DBIF_MSG_UNHANDLED_ERROR.
iDBIF_DBErrorInfo iDBIF_MapBackendError(const iDBIF_BackendError& error);

// The message without trailing blanks and line ends, a line feed, and the
// backend's codes.
RWWString iDBIF_DBErrorText(const iDBIF_BackendError& error);

// Throws the exception a description stands for; returns for severity 0.
void iDBIF_ThrowDBException(const iDBIF_DBErrorInfo& info);

// Reads what the session's backend says about the exception in flight
// (a soci_error or another std::exception).
iDBIF_BackendError iDBIF_DescribeFailure(const std::exception& failure, soci::session* session,
                                         DBIF_Backend backend, const std::string& statement);

// The handler of every failed backend call: describes, maps and throws.
// DBIF exceptions pass as they are.
[[noreturn]] void iDBIF_RaiseCurrentFailure(soci::session* session, DBIF_Backend backend,
                                            const std::string& statement);

// Runs a call on a session and turns its failures into DBIF exceptions.
template <typename Call>
auto iDBIF_Guarded(soci::session* session, DBIF_Backend backend, const std::string& statement, Call&& call)
    -> decltype(call())
{
    try {
        return call();
    } catch (...) {
        iDBIF_RaiseCurrentFailure(session, backend, statement);
    }
}

// Whether the statement is a DELETE (any case, leading blanks aside).
bool iDBIF_IsDelete(const std::string& statement);
