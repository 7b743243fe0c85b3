#pragma once
// What a database object stands for: the backend, the place and the
// credentials, and how to open a session there.
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "DBIF/DBIF_Database.h"

namespace soci {
class session;
}

class iDBIF_DatabaseImpl {
public:
    // Parses the "SystemDatabaseName" text; a malformed one throws
    // DBIF_UnRecoverableDBException (DBIF_MSG_UNHANDLED_ERROR).
    iDBIF_DatabaseImpl(const std::string& serverName, const std::string& user, const std::string& password);
    ~iDBIF_DatabaseImpl();

    DBIF_Backend Backend() const { return m_backend; }
    const std::string& ServerName() const { return m_serverName; }
    const std::string& User() const { return m_user; }
    // The SQLite file, for SQLite databases.
    const std::string& File() const { return m_file; }

    // A new session, set up for the system's use (SQLite: WAL journal, busy
    // timeout, foreign keys, extended result codes). Failures arrive as
    // DBIF exceptions.
    std::unique_ptr<soci::session> Open() const;

    std::recursive_mutex& Lock() { return m_lock; }
    // A number no other database object of the process has.
    uint64_t Serial() const { return m_serial; }

    // Whether the schema step is among those applied (DBIF_Schema::HasStep),
    // as last read by `read` (the steps in order): read the first time
    // they are asked for (again after a read that failed), and read again
    // first where a read-again is due (MarkStepsToReadAgain) or, with
    // readAgainIfMissing, where the step was missing. The lock is not held
    // while `read` runs; a read that fails leaves what was read before.
    template <typename Read>
    bool HasAppliedStep(int number, bool readAgainIfMissing, Read&& read)
    {
        {
            std::lock_guard<std::mutex> hold(m_stepsLock);
            const bool found = m_stepsRead && StepAmongApplied(number);
            if (found || (m_stepsRead && !m_readStepsAgain && !readAgainIfMissing)) return found;
        }
        std::vector<int> steps = read();
        std::lock_guard<std::mutex> hold(m_stepsLock);
        m_appliedSteps = std::move(steps);
        m_stepsRead = true;
        m_readStepsAgain = false;
        return StepAmongApplied(number);
    }
    // Has the steps read again at the next ask where, as last read, a step
    // of `known` (in order) was missing; nothing when they were not read.
    void MarkStepsToReadAgain(const std::vector<int>& known);
    // True the first time it is asked for the step since the object was
    // made or ForgetToldMissingSteps ran, false after: a warning that the
    // catalogue lacks the step is given once per task.
    bool FirstToTellOfMissingStep(int number)
    {
        std::lock_guard<std::mutex> guard(m_toldLock);
        return m_toldMissing.insert(number).second;
    }
    void ForgetToldMissingSteps()
    {
        std::lock_guard<std::mutex> guard(m_toldLock);
        m_toldMissing.clear();
    }

private:
    bool StepAmongApplied(int number) const;
    // SQLite: the file and busy timeout; PostgreSQL: the server, logon and
    // the seconds the making of a session may take.
    std::string ConnectString(int connectSeconds) const;
    // Opens a PostgreSQL session; one that cannot be made raises
    // DBIF_MSG_CATALOGUE_UNREACHABLE when the server did not answer or takes
    // no sessions now (starting, stopping), else DBIF_MSG_UNHANDLED_ERROR.
    void OpenPostgres(soci::session& session) const;

    DBIF_Backend m_backend = DBIF_Backend::None;
    std::string m_serverName;
    std::string m_user;
    std::string m_password;
    std::string m_file;
    std::string m_host;
    std::string m_port;
    std::string m_databaseName;
    std::recursive_mutex m_lock;
    uint64_t m_serial;
    std::mutex m_stepsLock;
    bool m_stepsRead = false;
    bool m_readStepsAgain = false;
    std::vector<int> m_appliedSteps;
    std::mutex m_toldLock;
    std::set<int> m_toldMissing;
};
