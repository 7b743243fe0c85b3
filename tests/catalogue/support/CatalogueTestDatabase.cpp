/*
 * Gives each catalogue test a database of its own and ways to look at it from outside. Both
 * constructors end in SetUp, which makes the key file, then the empty database, then the registry
 * entries that name it, and last, if asked, the schema. From then on Open goes through the DBIF
 * code, while Execute and Query use an OutsideSession opened on first use and ClientQuery starts a
 * client process. A PostgreSQL database lives on the server until the destructor drops it; the
 * SQLite file starts out in the scratch folder m_dir.
 */
#include "cataloguetest/CatalogueTestDatabase.h"

#include <glob.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "DBIF/DBIF_DBManager.h"
#include "DBIF/DBIF_Schema.h"
#include "cryp/CRYP.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Sqlite.h"

namespace cataloguetest {

// The tests' verifiers: a check costs what the making cost, and the tests
// log on many times.
constexpr int kTestVerifierIterations = 1000;

// Stands outside the unnamed namespace because the header forward-declares it as
// cataloguetest::OutsideSession for m_session. That unique_ptr deletes through this base, hence
// the virtual destructor. Both sessions report a failed statement by throwing std::runtime_error
// with the SQL in front.
class OutsideSession {
public:
    virtual ~OutsideSession() = default;
    virtual void Execute(const std::string& sql) = 0;
    virtual std::string Query(const std::string& sql) = 0;
};

namespace {

class PostgresSession : public OutsideSession {
public:
    PostgresSession(const PostgresServer& server, const std::string& database)
    {
        const char* keys[] = {"host", "port", "user", "password", "dbname", nullptr};
        const char* values[] = {server.host.c_str(), server.port.c_str(), server.user.c_str(),
                                server.password.c_str(), database.c_str(), nullptr};
        // The two arrays run in parallel and end at the null entry. The last argument, 0, makes
        // libpq take dbname as a plain name and not expand it as a connection string.
        m_connection = PQconnectdbParams(keys, values, 0);
        if (PQstatus(m_connection) != CONNECTION_OK) {
            // The message belongs to the connection, so it is copied before PQfinish. libpq wants
            // PQfinish after a failed connect too, and the destructor does not run when a
            // constructor throws.
            std::string error = PQerrorMessage(m_connection);
            PQfinish(m_connection);
            throw std::runtime_error("cannot connect to " + database + ": " + error);
        }
    }
    ~PostgresSession() override { PQfinish(m_connection); }

    void Execute(const std::string& sql) override { PQclear(Run(sql)); }

    std::string Query(const std::string& sql) override
    {
        PGresult* result = Run(sql);
        std::string value;
        if (PQntuples(result) > 0 && PQnfields(result) > 0 && !PQgetisnull(result, 0, 0)) {
            value = PQgetvalue(result, 0, 0);
        }
        // PQgetvalue points into the result, so the value has been copied by now. No row, no
        // column and NULL all leave it empty.
        PQclear(result);
        return value;
    }

private:
    // Returns a result that the caller must PQclear, and only one whose status is good; otherwise
    // it clears the result itself and throws.
    PGresult* Run(const std::string& sql)
    {
        PGresult* result = PQexec(m_connection, sql.c_str());
        // libpq notices a lost server only when the connection is used, so the status is looked at
        // after the statement and not before. The whole statement is then sent a second time, and
        // settings made on the old session are gone. If the server is still down, the second
        // result fails the status check below; a null result counts there as PGRES_FATAL_ERROR.
        if (PQstatus(m_connection) == CONNECTION_BAD) {
            // The server was stopped and started again since (a test of an
            // outage): the session goes on on a new connection.
            PQclear(result);
            PQreset(m_connection);
            result = PQexec(m_connection, sql.c_str());
        }
        ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            std::string error = PQresultErrorMessage(result);
            PQclear(result);
            throw std::runtime_error(sql + ": " + error);
        }
        return result;
    }

    PGconn* m_connection = nullptr;
};

class SqliteSession : public OutsideSession {
public:
    explicit SqliteSession(const std::string& file)
    {
        // Set up as the programs set SQLite up, before the first open.
        PlatformSqliteSetUp();
        // Without SQLITE_OPEN_CREATE a wrong path is an error and not a new, empty database.
        // SQLite hands out a handle for most failed opens too, so the message is read from it and
        // the handle closed before the throw.
        if (sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            std::string error = sqlite3_errmsg(m_db);
            sqlite3_close(m_db);
            throw std::runtime_error("cannot open " + file + ": " + error);
        }
        // Waits up to 10000 ms for a lock held by another connection, such as one of the code
        // under test, before a statement fails as busy.
        sqlite3_busy_timeout(m_db, 10000);
        // SQLite keeps this setting per connection, so the tests' own statements need it set here
        // to be held to the foreign keys.
        Execute("PRAGMA foreign_keys=ON");
    }
    ~SqliteSession() override { sqlite3_close(m_db); }

    void Execute(const std::string& sql) override
    {
        // sqlite3_exec runs all statements of a string separated by semicolons, and stops at the
        // first that fails; Query below compiles only the first one.
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sql + ": " + sqlite3_errmsg(m_db));
        }
    }

    std::string Query(const std::string& sql) override
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sql + ": " + sqlite3_errmsg(m_db));
        }
        std::string value;
        int step = sqlite3_step(statement);
        if (step == SQLITE_ROW && sqlite3_column_type(statement, 0) != SQLITE_NULL) {
            // The text belongs to the statement and goes with sqlite3_finalize, so it is copied
            // here. SQLite converts a number on the way: an integer 3 comes back as "3".
            value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
        // The step's result is judged only after sqlite3_finalize, so that a failing statement is
        // released before the throw. SQLITE_DONE means no row and gives the empty string.
        if (step != SQLITE_ROW && step != SQLITE_DONE) {
            throw std::runtime_error(sql + ": " + sqlite3_errmsg(m_db));
        }
        return value;
    }

private:
    sqlite3* m_db = nullptr;
};

// Builds for example velmo_t_4711_2_90210 from the process id, a count within the process and a
// random number below 1000000. The count keeps names within one process apart; the random part
// helps when a process id comes round again. Lower-case letters, digits and underscores only, so
// SetUp and the destructor can put the name into SQL unquoted.
std::string UniqueName()
{
    static std::atomic<int> counter{0};
    std::random_device random;
    return "velmo_t_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_" +
           std::to_string(random() % 1000000);
}

// The server's own psql of the newest installed version: the one on the
// path is a wrapper script that costs a Perl start per query.
const std::string& PsqlProgram()
{
    // The search runs once per process, at the first call; later calls return the stored path.
    static const std::string program = [] {
        std::string best = "/usr/bin/psql";
        int bestVersion = -1;
        glob_t found{};
        if (glob("/usr/lib/postgresql/*/bin/psql", 0, nullptr, &found) == 0) {
            for (size_t i = 0; i < found.gl_pathc; ++i) {
                std::string path = found.gl_pathv[i];
                // atoi stops at the first character that is no digit, so "16/bin/psql" gives 16.
                // Comparing numbers ranks 16 above 9, which the text order of the paths would not.
                // With no executable match, the path set above stays.
                int version = std::atoi(path.c_str() + std::string("/usr/lib/postgresql/").size());
                if (version > bestVersion && access(path.c_str(), X_OK) == 0) {
                    best = path;
                    bestVersion = version;
                }
            }
        }
        globfree(&found);
        return best;
    }();
    return program;
}

}  // namespace

const wchar_t* DBIFSectionPath() { return L"Software\\Vesk\\Velmo\\Settings\\Default\\DBIF"; }

std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        // Doubles single quotes and leaves every other character, backslashes included, as it is:
        // O'Brien becomes 'O''Brien'.
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    }
    return quoted + "'";
}

std::tm CalendarFields(int year, int month, int day, int hour, int minute, int second)
{
    std::tm fields{};
    // std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return fields;
}

RWTime LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm fields = CalendarFields(year, month, day, hour, minute, second);
    // A negative value means, by the C convention, that it is not known whether daylight saving
    // time applies. The 0 left by CalendarFields would claim standard time, also for a date in
    // summer.
    fields.tm_isdst = -1;
    return RWTime(&fields, RWZone::local());
}

const char* BackendName(DBIF_Backend backend)
{
    return backend == DBIF_Backend::SQLite ? "SQLite" : backend == DBIF_Backend::PostgreSQL ? "PostgreSQL" : "None";
}

PostgresServer PostgresServer::Read()
{
    const char* dir = getenv("VELMO_SERVICES_DIR");
    std::string path = (dir != nullptr ? std::string(dir) : "/tmp/velmo-services-" + std::to_string(getuid())) +
                       "/postgresql.conn";
    std::ifstream file(path);
    PostgresServer server;
    std::string line;
    while (std::getline(file, line)) {
        // Splits at the first '=' only, so a value may contain more of them: "password=a=b" gives
        // "a=b". A line without one becomes a key with an empty value, and unknown keys are passed
        // over.
        size_t equals = line.find('=');
        std::string key = line.substr(0, equals);
        std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
        if (key == "host") server.host = value;
        if (key == "port") server.port = value;
        if (key == "user") server.user = value;
        if (key == "password") server.password = value;
    }
    // A missing file ends up here too: the stream does not open, the loop reads nothing and the
    // port stays empty.
    if (server.port.empty()) {
        throw std::runtime_error("no PostgreSQL connection in " + path + ": run scripts/services.sh start");
    }
    return server;
}

PostgresServer PostgresServer::Of(const testsupport::PostgresCluster& cluster)
{
    return {cluster.Host(), cluster.Port(), cluster.User(), cluster.Password()};
}

CatalogueTestDatabase::CatalogueTestDatabase(DBIF_Backend backend, bool applySchema, int upToStep) : m_backend(backend)
{
    if (backend == DBIF_Backend::PostgreSQL) {
        m_server = PostgresServer::Read();
    }
    SetUp(applySchema, upToStep);
}

CatalogueTestDatabase::CatalogueTestDatabase(const PostgresServer& server, bool applySchema, int upToStep)
    : m_backend(DBIF_Backend::PostgreSQL), m_server(server)
{
    SetUp(applySchema, upToStep);
}

void CatalogueTestDatabase::SetUp(bool applySchema, int upToStep)
{
    // The key file comes first because SetLogon, further down, encrypts the password under it.
    m_keyFile = m_dir.file("catalogue.key");
    if (!CRYP_CreateKeyFile(m_keyFile.c_str())) {
        throw std::runtime_error("cannot create the key file");
    }
    if (m_backend == DBIF_Backend::SQLite) {
        m_place = m_dir.file("catalogue.db");
        // Creates an empty file, which SQLite takes for an empty database. SqliteSession opens
        // existing files only.
        std::ofstream(m_place).flush();
        m_serverName = "sqlite3:" + m_place;
        m_user = "velmo";
        m_password = "test-password-1";
    } else {
        m_place = UniqueName();
        // A plain copy of the template's files: much quicker than copying
        // it block by block through the write-ahead log.
        PostgresSession(m_server, "postgres").Execute("CREATE DATABASE " + m_place + " STRATEGY FILE_COPY");
        m_serverName = "postgresql:" + m_server.host + ":" + m_server.port + "/" + m_place;
        m_user = m_server.user;
        m_password = m_server.password;
    }
    RegistryTestStore::SetText(DBIFSectionPath(), L"SystemDatabaseName", PlatformUtf8ToWide(m_serverName));
    // Registry and logon are written before the schema question, so a catalogue made with
    // applySchema false is named in the registry all the same.
    RegistryTestStore::SetText(DBIFSectionPath(), L"PasswordKeyFile", PlatformUtf8ToWide(m_keyFile));
    SetLogon(m_user, m_password);
    if (!applySchema) {
        return;
    }
    DBIF_Database database = DBIF_DBManager::WithoutLogon(m_serverName, m_user, m_password);
    DBIF_Schema::Upgrade(database, upToStep);
    // SQLite has no accounts of its own, so the verifier for the logon is stored in the catalogue;
    // on PostgreSQL the user and password are the server's.
    if (m_backend == DBIF_Backend::SQLite) {
        DBIF_DBManager::StoreLogonVerifier(database, m_user, m_password, kTestVerifierIterations);
    }
}

CatalogueTestDatabase::~CatalogueTestDatabase()
{
    // Closes the test's own session before the drop. FORCE then ends connections that others still
    // hold, and the statement runs from "postgres" because a session cannot drop the database it
    // is connected to.
    m_session.reset();
    if (m_backend != DBIF_Backend::PostgreSQL) {
        return;
    }
    try {
        PostgresSession(m_server, "postgres").Execute("DROP DATABASE IF EXISTS " + m_place + " WITH (FORCE)");
    } catch (const std::exception& e) {
        // An exception leaving a destructor would end the whole test program, so a failed drop is
        // reported as a test failure.
        ADD_FAILURE() << "dropping " << m_place << ": " << e.what();
    }
}

DBIF_Database CatalogueTestDatabase::Open() const { return DBIF_DBManager::Open(m_serverName, m_user, m_password); }

OutsideSession& CatalogueTestDatabase::Session() const
{
    if (m_session == nullptr) {
        if (m_backend == DBIF_Backend::SQLite) {
            m_session = std::make_unique<SqliteSession>(m_place);
        } else {
            m_session = std::make_unique<PostgresSession>(m_server, m_place);
        }
    }
    return *m_session;
}

void CatalogueTestDatabase::Execute(const std::string& sql) const { Session().Execute(sql); }

std::string CatalogueTestDatabase::Query(const std::string& sql) const { return Session().Query(sql); }

std::string CatalogueTestDatabase::ClientQuery(const std::string& sql) const
{
    std::vector<std::string> argv;
    std::map<std::string, std::string> environment;
    if (m_backend == DBIF_Backend::SQLite) {
        argv = {"/usr/bin/sqlite3", "-batch", "-noheader", m_place, sql};
    } else {
        argv = {PsqlProgram(), "-X", "-A",          "-t", "-h",    m_server.host, "-p",
                m_server.port, "-U", m_server.user, "-d", m_place, "-c",          sql};
        // Hands psql the password through the environment, so that it need not prompt and the
        // password stays out of the argument list.
        environment["PGPASSWORD"] = m_server.password;
    }
    testsupport::ChildResult result = testsupport::RunChild(argv, environment);
    std::string output = result.output;
    // The client ends its output with a line break: "42\n" becomes "42". Line breaks at the end of
    // the stored value itself are cut as well.
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) {
        output.pop_back();
    }
    return output;
}

void CatalogueTestDatabase::MoveTo(const std::string& folder)
{
    ASSERT_EQ(m_backend, DBIF_Backend::SQLite);
    // The session is open on the old file. Once reset, the next Execute or Query opens a new one
    // at the new m_place.
    m_session.reset();
    const std::string place = folder + "/catalogue.db";
    // Copies and removes because a rename cannot cross volumes. copy_file throws if the folder
    // already has a catalogue.db, and the old file is then still in place.
    std::filesystem::copy_file(m_place, place);
    std::filesystem::remove(m_place);
    m_place = place;
    m_serverName = "sqlite3:" + m_place;
    RegistryTestStore::SetText(DBIFSectionPath(), L"SystemDatabaseName", PlatformUtf8ToWide(m_serverName));
}

void CatalogueTestDatabase::SetNumber(const wchar_t* name, unsigned long value)
{
    RegistryTestStore::SetNumber(DBIFSectionPath(), name, static_cast<DWORD>(value));
}

// Changes the registry only: m_user and m_password stay, so Open goes on with the login from SetUp
// while code that reads the registry sees this one.
void CatalogueTestDatabase::SetLogon(const std::string& user, const std::string& password) const
{
    RegistryTestStore::SetText(DBIFSectionPath(), L"SystemDatabaseLoginId", PlatformUtf8ToWide(user));
    char* stored = CRYP_SimpleEncrypt(m_keyFile.c_str(), password.c_str());
    ASSERT_NE(stored, nullptr);
    RegistryTestStore::SetText(DBIFSectionPath(), L"SystemDatabaseLoginPassword", PlatformUtf8ToWide(stored));
    CRYP_Free(stored);
}

CatalogueTestDatabase CatalogueForOutage(testsupport::DownServer down)
{
    if (down == testsupport::DownServer::kCatalogue) {
        // Both returns build the object directly in the caller's place. The class holds a
        // unique_ptr and cannot be copied, and a second object would drop the same database again.
        return CatalogueTestDatabase(PostgresServer::Of(testsupport::PostgresCluster::Shared()));
    }
    return CatalogueTestDatabase(DBIF_Backend::SQLite);
}

}  // namespace cataloguetest
