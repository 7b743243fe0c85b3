// A PostgreSQL catalogue whose server cannot be reached: what the layer
// raises when a session cannot be made (nothing listens, the server does not
// answer, or it answers and refuses the logon), and what units of work
// raise when the server stops under them (a pooled session cut, a
// transaction cut midway, a new session refused). The server is the test
// program's own, stopped and started by the test.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "COMN/COMN_CallBack.h"
#include "DBIF/DBIF_BaseTransactionalOperation.h"
#include "DBIF/DBIF_DBConnection.h"
#include "DBIF/DBIF_DBCursor.h"
#include "DBIF/DBIF_DBException.h"
#include "DBIF/DBIF_DBManager.h"
#include "DBIF/DBIF_DBTXManager.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "DBIF/DBIF_Messages.h"
#include "DBIF/DBIF_UnRecoverableDBException.h"
#include "cataloguetest/CatalogueTestDatabase.h"
#include "testsupport/PostgresCluster.h"
#include "testsupport/ServerProcess.h"
#include "win32/Win32CodePage.h"

namespace {

using cataloguetest::CatalogueTestDatabase;
using cataloguetest::PostgresServer;

testsupport::PostgresCluster& Cluster() { return testsupport::PostgresCluster::Shared(); }

// A loopback port where connections are taken (by the kernel, into the
// listen queue) and never answered: a server that hangs.
class SilentServer {
public:
    SilentServer() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 16) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "no silent server";
        }
        m_port = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(m_fd); }
    int Port() const { return m_port; }

private:
    int m_fd;
    int m_port = 0;
};

// The code of the DBIF exception a connection taken from the database
// raises (0 when none does), and its text.
int32_t TakeConnection(const DBIF_Database& database, std::string& text)
{
    try {
        DBIF_DBConnection connection(database, true);
    } catch (const DBIF_DBException& e) {
        text = PlatformWideToUtf8(e.GetText());
        return e.GetCode();
    }
    return 0;
}

// A unit of work whose work is a function of the test.
class Work {
public:
    explicit Work(std::function<void(const DBIF_DBConnection&)> work) : m_work(std::move(work)) {}
    void Run(const DBIF_DBConnection& connection) { m_work(connection); }
    COMN_CallBackClientVoid1<Work, const DBIF_DBConnection&> Callback() { return {this, &Work::Run}; }

private:
    std::function<void(const DBIF_DBConnection&)> m_work;
};

// The code of the DBIF exception the call raises (0 when none does).
int32_t CodeOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const DBIF_DBException& e) {
        return e.GetCode();
    }
    return 0;
}

class Insert : public DBIF_BaseTransactionalOperation {
public:
    const char* GetPackageName() override { return "TEST"; }
    void DoWork(const DBIF_DBConnection& connection) override
    {
        connection.ExecuteSql("INSERT INTO t_outage (id) VALUES (" + std::to_string(++s_next) + ")");
    }

private:
    static inline int s_next = 0;
};

class DBIF_Outage : public ::testing::Test {
protected:
    DBIF_Outage() : m_db(PostgresServer::Of(Cluster()))
    {
        m_db.Execute("CREATE TABLE t_outage (id INTEGER)");
        // The watchdog's limit, read as the first connection of the process
        // is taken: the takings of a server that answers stay well within
        // it, and one that does not answer must fail before it.
        CatalogueTestDatabase::SetNumber(L"ConnectionAcquisitionTimeOut", 4000);
    }

    void SetUp() override { ASSERT_EQ(DBIF_DatabaseFactory::Connect(L"test", false), 0); }
    ~DBIF_Outage() override { Cluster().Start(); }

    std::string Name(const std::string& port, const std::string& database) const
    {
        return "postgresql:127.0.0.1:" + port + "/" + database;
    }

    CatalogueTestDatabase m_db;
};

// Only a server that cannot be reached is named so: one that answers and
// refuses the logon or the database is the error it was. A server that
// takes the connection and never answers fails the taking within half the
// watchdog's limit (4 s here), which therefore does not end the process.
TEST_F(DBIF_Outage, ASessionThatCannotBeMadeSaysWhetherTheServerCouldBeReached)
{
    SilentServer silent;
    const std::string cluster = Cluster().Port();
    struct Case {
        const char* what;
        std::string server;
        std::string password;
        int32_t code;
    };
    const std::vector<Case> cases = {
        {"nothing listens on the port", Name(std::to_string(testsupport::FreeTcpPort()), m_db.Place()), m_db.Password(),
         DBIF_MSG_CATALOGUE_UNREACHABLE},
        {"the server does not answer", Name(std::to_string(silent.Port()), m_db.Place()), m_db.Password(),
         DBIF_MSG_CATALOGUE_UNREACHABLE},
        {"the logon is refused", Name(cluster, m_db.Place()), m_db.Password() + "x", DBIF_MSG_UNHANDLED_ERROR},
        {"no such database", Name(cluster, "velmo_no_such_database"), m_db.Password(), DBIF_MSG_UNHANDLED_ERROR},
    };
    for (const Case& c : cases) {
        std::string text;
        const int32_t code = TakeConnection(DBIF_DBManager::WithoutLogon(c.server, m_db.User(), c.password), text);
        EXPECT_EQ(code, c.code) << c.what << ": " << text;
        EXPECT_EQ(DBIF_IsCatalogueUnreachable(code), c.code == DBIF_MSG_CATALOGUE_UNREACHABLE) << c.what;
        if (c.code == DBIF_MSG_CATALOGUE_UNREACHABLE) {
            EXPECT_EQ(text.rfind("The catalogue database " + c.server + " cannot be reached: ", 0), 0u)
                << c.what << ": " << text;
        }
        EXPECT_EQ(text.find(c.password), std::string::npos) << c.what << ": the password is never told";
    }
}

// Every unit of work fails with a code that says the catalogue could not be
// reached, whether it begins after the stop on a pooled session the stop
// cut, or was under way when the server stopped; once the server is back,
// the next unit of work succeeds with the same database object.
TEST_F(DBIF_Outage, EveryUnitOfWorkOfAStoppedServerSaysItCannotBeReachedAndTheNextOneAfterItsStartSucceeds)
{
    const DBIF_Database database = DBIF_DatabaseFactory::GetDatabase();
    Insert().Execute();
    Work insert(
        [](const DBIF_DBConnection& connection) { connection.ExecuteSql("INSERT INTO t_outage (id) VALUES (100)"); });
    Work read([](const DBIF_DBConnection& connection) { connection.Select("SELECT id FROM t_outage", {}).Fetch(); });
    auto writing = std::make_unique<DBIF_DBTXManager>(database, DBIF_DBTXManager::kCommit);
    auto reading = std::make_unique<DBIF_DBTXManager>(database, DBIF_DBTXManager::kReadOnly);
    Cluster().Stop();

    auto insertCallback = insert.Callback();
    auto readCallback = read.Callback();
    struct Case {
        const char* what;
        std::function<void()> call;
        int32_t code;
    };
    const std::vector<Case> cases = {
        // A new unit takes the pooled session, finds it cut, and is refused
        // a new one.
        {"a unit begun after the stop", [] { Insert().Execute(); }, DBIF_MSG_CATALOGUE_UNREACHABLE},
        // A write tries again on a new session, which is refused.
        {"a write under way", [&] { writing->Run(insertCallback); }, DBIF_MSG_CATALOGUE_UNREACHABLE},
        // A read does not try again: its link is lost.
        {"a read under way", [&] { reading->Run(readCallback); }, DBIF_MSG_LOST_CONNECTION},
    };
    for (const Case& c : cases) {
        const int32_t code = CodeOf(c.call);
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_TRUE(DBIF_IsCatalogueUnreachable(code)) << c.what;
    }
    writing.reset();
    reading.reset();

    Cluster().Start();
    EXPECT_EQ(CodeOf([] { Insert().Execute(); }), 0);
    EXPECT_EQ(m_db.Query("SELECT COUNT(*) FROM t_outage"), "2");
}

}  // namespace
