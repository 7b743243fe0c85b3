#pragma once
// A catalogue of the test's own, on either backend: a SQLite file in a
// scratch folder, or a new database of the shared PostgreSQL server (its
// connection comes from scripts/services.sh) or of a server the test
// names, dropped at the end. The
// registry's section "DBIF" (a registry store of the test's own) names it,
// with the password encrypted under a key file of the test. The schema is
// applied (up to a step, for a catalogue as an earlier build left it).
#include <ctime>
#include <map>
#include <memory>
#include <string>

#include "DBIF/DBIF_Database.h"
#include "rwtools/RWTime.h"
#include "testsupport/PostgresCluster.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/ServerOutage.h"
#include "testsupport/TestSupport.h"

namespace cataloguetest {

// A PostgreSQL server's connection.
struct PostgresServer {
    std::string host;
    std::string port;
    std::string user;
    std::string password;
    // The shared server's; a test fails (it is not skipped) when the file
    // is missing.
    static PostgresServer Read();
    // A server of the test program's own.
    static PostgresServer Of(const testsupport::PostgresCluster& cluster);
};

const char* BackendName(DBIF_Backend backend);

// The text as a SQL string literal (quotes doubled), for the tests' own
// statements.
std::string Quote(const std::string& text);

// Calendar fields as given (the month counted from 1), no zone.
std::tm CalendarFields(int year, int month, int day, int hour, int minute, int second = 0);

// The instant of local calendar fields (the month counted from 1).
RWTime LocalTime(int year, int month, int day, int hour, int minute, int second = 0);

// The registry key of the section "DBIF", below HKEY_LOCAL_MACHINE (the
// configuration "Default", as the tests run).
const wchar_t* DBIFSectionPath();

// A session of the test's own (libpq or sqlite3), outside the code under
// test.
class OutsideSession;

class CatalogueTestDatabase {
public:
    // upToStep 0: every step.
    explicit CatalogueTestDatabase(DBIF_Backend backend, bool applySchema = true, int upToStep = 0);
    // A PostgreSQL catalogue on that server.
    explicit CatalogueTestDatabase(const PostgresServer& server, bool applySchema = true, int upToStep = 0);
    ~CatalogueTestDatabase();

    DBIF_Backend Backend() const { return m_backend; }
    const std::string& ServerName() const { return m_serverName; }
    const std::string& User() const { return m_user; }
    const std::string& Password() const { return m_password; }
    const std::string& KeyFile() const { return m_keyFile; }
    // The SQLite file, or the PostgreSQL database's name.
    const std::string& Place() const { return m_place; }

    // A logged-on database object (no checks).
    DBIF_Database Open() const;
    // Runs SQL on the test's own session, outside the code under test.
    void Execute(const std::string& sql) const;
    // The first column of the first row as the backend's text, through the
    // test's own session; "" for none or NULL.
    std::string Query(const std::string& sql) const;
    // The same through the backend's own command-line client (sqlite3,
    // psql): an outside reader of the stored bytes.
    std::string ClientQuery(const std::string& sql) const;
    // The environment that gives a child process the test's registry.
    std::map<std::string, std::string> Environment() const { return m_registry.Environment(); }
    // A SQLite catalogue moved into the folder (a volume of the test's
    // own), the registry naming it there.
    void MoveTo(const std::string& folder);
    // Sets a number of the registry's section "DBIF".
    static void SetNumber(const wchar_t* name, unsigned long value);
    // Makes the registry name this login: its id, and its password
    // encrypted with the test's key file.
    void SetLogon(const std::string& user, const std::string& password) const;

private:
    void SetUp(bool applySchema, int upToStep);
    OutsideSession& Session() const;

    DBIF_Backend m_backend;
    PostgresServer m_server;
    testsupport::TempDir m_dir;
    RegistryTestStore m_registry;
    std::string m_serverName;
    std::string m_user;
    std::string m_password;
    std::string m_keyFile;
    std::string m_place;
    mutable std::unique_ptr<OutsideSession> m_session;
};

// The catalogue of a test of that server's outage: on the test program's
// own PostgreSQL server (testsupport::PostgresCluster::Shared) when the
// catalogue's server is the one to go down, else a SQLite file.
CatalogueTestDatabase CatalogueForOutage(testsupport::DownServer down);

}  // namespace cataloguetest
