// Reporting completed media to the archive daemon: a probe binds
// velmo-peers' medium database on this computer's name through omniNames
// on free ports of 127.0.0.1; the tests read the probe's answers, its log
// and the peers' call log.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "LNET/LNET_functions.h"
#include "TORB/TORB_NameService.h"
#include "testsupport/NamingService.h"
#include "testsupport/PeersServer.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"

using nlohmann::json;

namespace {

// Checks how the client reports completed media to the archive daemon when the daemon answers,
// fails, was never bound or has gone away. SetUp writes the connection settings into a registry
// store, Peers starts a server bound in the test's own naming service, and Probe runs the client
// in a process of its own that reads those settings. A test then compares three records: the
// probe's printed answers, its log, and the calls the server received.
const wchar_t kSettings[] = L"Software\\Vesk\\Velmo\\Settings\\Default\\";
// Used both in the server's fixture and in the probe's steps, so the server knows the medium that
// is reported.
const char kMedium[] = "0c0d0e0f-1011-1213-1415-161718191a1b";

std::wstring Section(const wchar_t* name) { return std::wstring(kSettings) + name; }

// This computer as the servers bind it in the naming service.
std::string Node()
{
    // The name given to the server must match the one the client looks up, hence upper case first
    // and then the naming service's own conversion.
    RWWString name = LNET_GetComputerName();
    name.toUpper();
    return TORB_NameService::ConvertComputerName(name);
}

class ARCD_DaemonServer : public testing::Test {
protected:
    void SetUp() override
    {
        RegistryTestStore::SetText(Section(L"SYSTEM").c_str(), L"PrimaryNodeName", L"127.0.0.1");
        // The naming service picks a free port at run time, so the setting has to be written for
        // each test.
        RegistryTestStore::SetNumber(Section(L"TORB").c_str(), L"DefaultNSPort", m_naming.Port());
        RegistryTestStore::SetText(Section(L"TORB").c_str(), L"NameServiceObjectKey", L"NameService");
        RegistryTestStore::SetNumber(Section(L"CORB").c_str(), L"DefaultRetryValue", 0);
        RegistryTestStore::SetNumber(Section(L"CORB").c_str(), L"DefaultCORBAInvocationTimeout", 2000);
    }

    // The server runs as long as the returned pointer is kept. Dropping it takes the server away.
    std::unique_ptr<testsupport::PeersServer> Peers(const json& fixture)
    {
        testsupport::WriteFile(m_dir.file("peers.json"), fixture.dump());
        return std::make_unique<testsupport::PeersServer>(testsupport::PeersServer::Settings{
            VELMO_PEERS, m_dir.file("peers.json"), m_dir.file("peers.log"), m_naming.HostPort(), Node()});
    }

    // Each call is a new process with a new client, so neither a connection nor recorded sleeps
    // carry over from one call to the next. The result holds one answer per step.
    std::vector<std::string> Probe(const std::vector<std::string>& steps)
    {
        std::vector<std::string> argv{ARCD_PROBE};
        argv.insert(argv.end(), steps.begin(), steps.end());
        auto environment = m_store.Environment();
        environment["VELMO_LOG_FILE"] = m_dir.file("probe.log");
        environment["ARCD_diagDebug"] = "1";
        return testsupport::RunProbe(argv, environment);
    }
    std::string Log() const { return testsupport::ReadFile(m_dir.file("probe.log")); }

    // "operation(arguments) outcome" of each call.
    static std::vector<std::string> Calls(const testsupport::PeersServer& peers)
    {
        std::vector<std::string> calls;
        for (const std::string& line : peers.CallLog()) {
            const json call = json::parse(line);
            std::string text = call["operation"].get<std::string>();
            // This operation carries two version numbers, while every other one is taken to carry
            // a medium id. A call with different arguments needs a branch of its own. A
            // negotiation reads "NegotiateVersion(3,3) ok".
            if (call["operation"] == "NegotiateVersion") {
                text += "(" + std::to_string(call["arguments"]["clientVersion"].get<int>()) + "," +
                        std::to_string(call["arguments"]["clientMinVersion"].get<int>()) + ")";
            } else {
                text += "(" + call["arguments"]["mediumId"].get<std::string>() + ")";
            }
            calls.push_back(text + " " + call["outcome"].get<std::string>());
        }
        return calls;
    }

    RegistryTestStore m_store;
    testsupport::TempDir m_dir;
    // The servers are local to the test bodies, so they are gone before this naming service is
    // destroyed.
    testsupport::NamingService m_naming;
};

TEST_F(ARCD_DaemonServer, ACompletedMediumIsReportedAfterOneNegotiationAndOneBindPerClient)
{
    auto peers = Peers({{"media", {kMedium}}});
    // Both steps run on the same client, which is why the call log holds one negotiation ahead of
    // two reports.
    EXPECT_EQ(Probe({std::string("complete:") + kMedium, std::string("complete:") + kMedium}),
              (std::vector<std::string>{"done", "done"}));
    EXPECT_EQ(Calls(*peers),
              (std::vector<std::string>{"NegotiateVersion(3,3) ok", std::string("CompleteMedium(") + kMedium + ") ok",
                                        std::string("CompleteMedium(") + kMedium + ") ok"}));
    const std::string log = Log();
    const std::string established = "...Established connection to Archiver Daemon on node ";
    EXPECT_NE(log.find("Establishing connection to Archiver Daemon on node "), std::string::npos);
    // The first and the last match are at the same place, so the line does not occur twice.
    EXPECT_EQ(log.find(established), log.rfind(established)) << "the second call did not bind";
}

TEST_F(ARCD_DaemonServer, TheDaemonsFailureIsLoggedAndNotRetried)
{
    json failure = {{"code", 1054065}, {"message", "medium full"}};
    // The injection makes the server answer this operation with the failure, although it knows the
    // medium.
    auto peers = Peers(
        {{"media", {kMedium}}, {"injections", {{"ARCD::idlMediumDatabase::CompleteMedium", {{"failure", failure}}}}}});
    // The probe still prints "done": the client logs the failure and does not throw it at its
    // caller. The single CompleteMedium in the call log shows that no second attempt was made.
    EXPECT_EQ(Probe({std::string("complete:") + kMedium}), std::vector<std::string>{"done"});
    EXPECT_EQ(Calls(*peers), (std::vector<std::string>{"NegotiateVersion(3,3) ok",
                                                       std::string("CompleteMedium(") + kMedium + ") idlFailure"}));
    EXPECT_NE(Log().find("CORB(idlFailure) on CompleteMedium, exception = "), std::string::npos);
    EXPECT_NE(Log().find("medium full"), std::string::npos);
}

TEST_F(ARCD_DaemonServer, WithoutADaemonTheCallIsLoggedAndReturns)
{
    // Nothing bound under this computer's name.
    EXPECT_EQ(Probe({std::string("complete:") + kMedium, "sleeps"}), (std::vector<std::string>{"done", ""}));
    // The empty answer to "sleeps" shows that a name that is not bound is not retried, unlike the
    // bound server that no longer answers below.
    EXPECT_NE(Log().find("CORBA user exception on CompleteMedium, exception = "), std::string::npos);

    // Bound, but gone: three attempts, two pauses, then the bind failure.
    Peers({{"media", {kMedium}}}).reset();
    // The pauses are only recorded by the probe, so the test does not wait for them.
    EXPECT_EQ(Probe({std::string("complete:") + kMedium, "sleeps"}), (std::vector<std::string>{"done", "2000 2000"}));
    const std::string log = Log();
    EXPECT_NE(log.find("CORBA system exception thrown during bind to Archiver Daemon on node "), std::string::npos);
    EXPECT_NE(log.find("COMN_Exception exception on CompleteMedium - "), std::string::npos);
    EXPECT_NE(log.find("1054074"), std::string::npos);
}

}  // namespace
