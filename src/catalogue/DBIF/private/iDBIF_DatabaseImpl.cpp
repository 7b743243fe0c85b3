#include "private/iDBIF_DatabaseImpl.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <string>

#include "DBIF/DBIF_Messages.h"
#include "DBIF/DBIF_UnRecoverableDBException.h"
#include "private/iDBIF_ConnectionPool.h"
#include "private/iDBIF_DBErrorInfo.h"
#include "private/iDBIF_Settings.h"
#include "win32/Win32Sqlite.h"

// SOCI declares the SQLite interface in this namespace.
using namespace sqlite_api;

namespace {

// Pages of the write-ahead log after which a commit writes it through.
constexpr int kWalCheckpointPages = 16384;

[[noreturn]] void Refuse(const std::string& serverName)
{
    RWWString text(L"The database name '");
    text += RWWString(serverName.c_str(), RWWString::multiByte);
    text += L"' is neither \"sqlite3:FILE\" nor \"postgresql:HOST:PORT/DATABASE\".";
    throw DBIF_UnRecoverableDBException(DBIF_MSG_UNHANDLED_ERROR, text.data(), DBIF_DBException::kNoFileContext, 0);
}

bool AllOf(const std::string& text, bool (*allowed)(unsigned char))
{
    if (text.empty()) {
        return false;
    }
    for (unsigned char c : text) {
        if (!allowed(c)) {
            return false;
        }
    }
    return true;
}

bool IsHostCharacter(unsigned char c) { return std::isalnum(c) || c == '.' || c == '-' || c == '_'; }
bool IsDigit(unsigned char c) { return std::isdigit(c) != 0; }
bool IsNameCharacter(unsigned char c) { return std::isalnum(c) || c == '_' || c == '-'; }

// A libpq connection value in single quotes, with quote and backslash
// escaped, so that no value can add a parameter of its own.
std::string Quoted(const std::string& value)
{
    std::string out = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "'";
}

uint64_t NextSerial()
{
    static std::atomic<uint64_t> serial{0};
    return ++serial;
}

// The seconds the making of a PostgreSQL session may take: 10, and never
// more than half the watchdog's limit on a connection taking (libpq takes
// less than 2 as 2), so that a server that does not answer (its host gone)
// fails the taking rather than have the watchdog end the process: the
// making and, after a quick failure, the look whether the server takes
// sessions each take at most this long.
int ConnectSeconds()
{
    constexpr DWORD kLongest = 10;
    const DWORD watched = iDBIF_Settings::ConnectionAcquisitionTimeOut();
    if (watched == 0) {
        return kLongest;
    }
    return static_cast<int>(std::clamp<DWORD>(watched / 2000, 2, kLongest));
}

// Whether the server answers and takes sessions (whatever it says to this
// logon).
bool TakesSessions(const std::string& connection)
{
    const PGPing answer = PQping(connection.c_str());
    return answer == PQPING_OK || answer == PQPING_NO_ATTEMPT;
}

}  // namespace

iDBIF_DatabaseImpl::iDBIF_DatabaseImpl(const std::string& serverName, const std::string& user,
                                       const std::string& password)
    : m_serverName(serverName), m_user(user), m_password(password), m_serial(NextSerial())
{
    static const std::string kSqlite = "sqlite3:";
    static const std::string kPostgres = "postgresql:";
    if (serverName.rfind(kSqlite, 0) == 0) {
        m_backend = DBIF_Backend::SQLite;
        m_file = serverName.substr(kSqlite.size());
        // SOCI's own parameter syntax cannot carry every file name.
        if (m_file.empty() || m_file[0] != '/' || m_file.find_first_of("\"' \t\r\n") != std::string::npos) {
            Refuse(serverName);
        }
        return;
    }
    if (serverName.rfind(kPostgres, 0) != 0) {
        Refuse(serverName);
    }
    std::string rest = serverName.substr(kPostgres.size());
    size_t colon = rest.find(':');
    size_t slash = rest.find('/', colon == std::string::npos ? 0 : colon);
    if (colon == std::string::npos || slash == std::string::npos) {
        Refuse(serverName);
    }
    m_host = rest.substr(0, colon);
    m_port = rest.substr(colon + 1, slash - colon - 1);
    m_databaseName = rest.substr(slash + 1);
    if (!AllOf(m_host, IsHostCharacter) || !AllOf(m_port, IsDigit) || m_port.size() > 5 ||
        !AllOf(m_databaseName, IsNameCharacter)) {
        Refuse(serverName);
    }
    m_backend = DBIF_Backend::PostgreSQL;
}

iDBIF_DatabaseImpl::~iDBIF_DatabaseImpl()
{
    iDBIF_ConnectionPool::Instance().Forget(m_serial);
    std::fill(m_password.begin(), m_password.end(), '\0');
}

std::string iDBIF_DatabaseImpl::ConnectString(int connectSeconds) const
{
    if (m_backend == DBIF_Backend::SQLite) {
        return "db=" + m_file + " timeout=" + std::to_string((iDBIF_Settings::BusyTimeout() + 999) / 1000);
    }
    return "host=" + Quoted(m_host) + " port=" + Quoted(m_port) + " dbname=" + Quoted(m_databaseName) +
           " user=" + Quoted(m_user) + " password=" + Quoted(m_password) + " connect_timeout='" +
           std::to_string(connectSeconds) + "'" + " application_name='velmo'";
}

void iDBIF_DatabaseImpl::OpenPostgres(soci::session& session) const
{
    const int seconds = ConnectSeconds();
    const std::string connection = ConnectString(seconds);
    const auto start = std::chrono::steady_clock::now();
    try {
        session.open(*soci::factory_postgresql(), connection);
    } catch (const std::exception& failure) {
        iDBIF_BackendError error = iDBIF_DescribeFailure(failure, &session, m_backend, "connect");
        // A failure that took the whole time had no answer (libpq counts
        // its time in whole seconds: the last one may be short); a quicker
        // one asks the server whether it takes sessions at all (a logon it
        // refused, or a database it does not have, is its answer).
        error.unreachable =
            std::chrono::steady_clock::now() - start >= std::chrono::seconds(seconds - 1) || !TakesSessions(connection);
        iDBIF_DBErrorInfo info = iDBIF_MapBackendError(error);
        info.text = iDBIF_DBErrorText(error);
        if (error.unreachable) {
            RWWString named(L"The catalogue database ");
            named += RWWString(m_serverName.c_str(), RWWString::multiByte);
            named += L" cannot be reached: ";
            info.text = named + info.text;
        }
        iDBIF_ThrowDBException(info);
    }
}

std::unique_ptr<soci::session> iDBIF_DatabaseImpl::Open() const
{
    auto session = std::make_unique<soci::session>();
    if (m_backend == DBIF_Backend::SQLite && access(m_file.c_str(), F_OK) != 0) {
        // Only the catalogue tool creates a catalogue.
        RWWString text(L"The catalogue file ");
        text += RWWString(m_file.c_str(), RWWString::multiByte);
        text += L" does not exist.";
        throw DBIF_UnRecoverableDBException(DBIF_MSG_UNHANDLED_ERROR, text.data(), DBIF_DBException::kNoFileContext,
                                            0);
    }
    iDBIF_Guarded(session.get(), m_backend, "connect", [&] {
        if (m_backend == DBIF_Backend::SQLite) {
            PlatformSqliteSetUp();
            session->open(*soci::factory_sqlite3(), ConnectString(0));
            auto* native = static_cast<soci::sqlite3_session_backend*>(session->get_backend());
            sqlite3_extended_result_codes(native->conn_, 1);
            sqlite3_busy_timeout(native->conn_, static_cast<int>(iDBIF_Settings::BusyTimeout()));
            *session << "PRAGMA journal_mode=WAL";
            *session << "PRAGMA synchronous=NORMAL";
            *session << "PRAGMA foreign_keys=ON";
            *session << "PRAGMA cache_size=-32768";
            // The log is written through to the catalogue (and both synced)
            // once it holds this many pages, by the commit that passes it.
            // A registration of 4,096 files among 100,000 dirties pages
            // spread over the registered files' table and the entries'
            // indexes (5,000-odd): at SQLite's 1,000 every such commit was
            // followed by a checkpoint of all of them, the same pages again
            // at the next commit.
            *session << ("PRAGMA wal_autocheckpoint=" + std::to_string(kWalCheckpointPages));
        } else {
            OpenPostgres(*session);
        }
    });
    return session;
}

void iDBIF_DatabaseImpl::MarkStepsToReadAgain(const std::vector<int>& known)
{
    std::lock_guard<std::mutex> hold(m_stepsLock);
    if (!m_stepsRead) return;
    for (int number : known) {
        if (!StepAmongApplied(number)) {
            m_readStepsAgain = true;
            return;
        }
    }
}

bool iDBIF_DatabaseImpl::StepAmongApplied(int number) const
{
    return std::binary_search(m_appliedSteps.begin(), m_appliedSteps.end(), number);
}
