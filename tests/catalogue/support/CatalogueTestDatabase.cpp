#include "cataloguetest/CatalogueTestDatabase.h"

#include <soci/soci.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <random>

#include "CNFG/CNFG_ConfigParamAccess.h"
#include "DBIF/DBIF_DBManager.h"
#include "DBIF/DBIF_Schema.h"
#include "private/iDBIF_DatabaseImpl.h"
#include "cryp/CRYP.h"
#include "win32/Win32CodePage.h"

namespace cataloguetest {

namespace {

const wchar_t* SectionPath()
{
    static std::wstring path = [] {
        std::wstring text = CNFG_ConfigParamAccess::KeyPath(L"DBIF", L"").std();
        text.erase(0, std::wstring(L"HKEY_LOCAL_MACHINE\\").size());
        text.pop_back();
        return text;
    }();
    return path.c_str();
}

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

std::string AdminConnect(const PostgresServer& server, const std::string& database)
{
    return "host=" + Quoted(server.host) + " port=" + Quoted(server.port) + " user=" + Quoted(server.user) +
           " password=" + Quoted(server.password) + " dbname=" + Quoted(database);
}

std::string UniqueName()
{
    static std::atomic<int> counter{0};
    std::random_device random;
    return "velmo_t_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_" +
           std::to_string(random() % 1000000);
}

}  // namespace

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
        size_t equals = line.find('=');
        std::string key = line.substr(0, equals);
        std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
        if (key == "host") server.host = value;
        if (key == "port") server.port = value;
        if (key == "user") server.user = value;
        if (key == "password") server.password = value;
    }
    if (server.port.empty()) {
        throw std::runtime_error("no PostgreSQL connection in " + path + ": run scripts/services.sh start");
    }
    return server;
}

CatalogueTestDatabase::CatalogueTestDatabase(DBIF_Backend backend, bool applySchema) : m_backend(backend)
{
    m_keyFile = m_dir.file("catalogue.key");
    if (!CRYP_CreateKeyFile(m_keyFile.c_str())) {
        throw std::runtime_error("cannot create the key file");
    }
    if (backend == DBIF_Backend::SQLite) {
        m_place = m_dir.file("catalogue.db");
        std::ofstream(m_place).flush();
        m_serverName = "sqlite3:" + m_place;
        m_user = "velmo";
        m_password = "test-password-1";
    } else {
        PostgresServer server = PostgresServer::Read();
        m_place = UniqueName();
        soci::session admin(*soci::factory_postgresql(), AdminConnect(server, "postgres"));
        admin << "CREATE DATABASE " + m_place;
        m_serverName = "postgresql:" + server.host + ":" + server.port + "/" + m_place;
        m_user = server.user;
        m_password = server.password;
    }
    RegistryTestStore::SetText(SectionPath(), L"SystemDatabaseName", PlatformUtf8ToWide(m_serverName));
    RegistryTestStore::SetText(SectionPath(), L"SystemDatabaseLoginId", PlatformUtf8ToWide(m_user));
    RegistryTestStore::SetText(SectionPath(), L"PasswordKeyFile", PlatformUtf8ToWide(m_keyFile));
    char* stored = CRYP_SimpleEncrypt(m_keyFile.c_str(), m_password.c_str());
    RegistryTestStore::SetText(SectionPath(), L"SystemDatabaseLoginPassword", PlatformUtf8ToWide(stored));
    CRYP_Free(stored);
    if (applySchema) {
        DBIF_Database database(std::make_shared<iDBIF_DatabaseImpl>(m_serverName, m_user, m_password));
        DBIF_Schema::Upgrade(database);
        if (backend == DBIF_Backend::SQLite) {
            DBIF_DBManager::StoreLogonVerifier(database, m_user, m_password);
        }
    }
}

CatalogueTestDatabase::~CatalogueTestDatabase()
{
    if (m_backend != DBIF_Backend::PostgreSQL) {
        return;
    }
    try {
        soci::session admin(*soci::factory_postgresql(), AdminConnect(PostgresServer::Read(), "postgres"));
        admin << "DROP DATABASE IF EXISTS " + m_place + " WITH (FORCE)";
    } catch (const std::exception& e) {
        ADD_FAILURE() << "dropping " << m_place << ": " << e.what();
    }
}

DBIF_Database CatalogueTestDatabase::Open() const { return DBIF_DBManager::Open(m_serverName, m_user, m_password); }

void CatalogueTestDatabase::Execute(const std::string& sql) const
{
    if (m_backend == DBIF_Backend::SQLite) {
        soci::session session(*soci::factory_sqlite3(), "db=" + m_place + " timeout=10");
        session << "PRAGMA foreign_keys=ON";
        session << sql;
    } else {
        soci::session session(*soci::factory_postgresql(), AdminConnect(PostgresServer::Read(), m_place));
        session << sql;
    }
}

std::string CatalogueTestDatabase::ClientQuery(const std::string& sql) const
{
    std::vector<std::string> argv;
    std::map<std::string, std::string> environment;
    if (m_backend == DBIF_Backend::SQLite) {
        argv = {"/usr/bin/sqlite3", "-batch", "-noheader", m_place, sql};
    } else {
        PostgresServer server = PostgresServer::Read();
        argv = {"/usr/bin/psql", "-X", "-A", "-t", "-h", server.host, "-p", server.port, "-U", server.user, "-d", m_place,
                "-c", sql};
        environment["PGPASSWORD"] = server.password;
    }
    testsupport::ChildResult result = testsupport::RunChild(argv, environment);
    std::string output = result.output;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) {
        output.pop_back();
    }
    return output;
}

void CatalogueTestDatabase::SetNumber(const wchar_t* name, unsigned long value)
{
    RegistryTestStore::SetNumber(SectionPath(), name, static_cast<DWORD>(value));
}

}  // namespace cataloguetest
