// The archive elements' remote work as a program does it: a probe binds
// velmo-peers' servers through omniNames on free ports of 127.0.0.1 and
// asks them; the tests read the probe's answers, its log and the peers'
// call log.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AELM/AELM_Messages.h"

#include "testsupport/NamingService.h"
#include "testsupport/PeersCalls.h"
#include "testsupport/PeersServer.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"

using nlohmann::json;

using testsupport::Occurrences;

namespace {

// Runs a probe program against peer servers and checks, from the outside, how binding to them
// succeeds, retries and fails. The fixture starts a naming service and writes its address into the
// test registry; StartPeers launches the servers with a JSON fixture that can inject failures.
// Probe then runs a list of steps in a new process and returns an answer for each. Tests compare
// those answers with the calls the peers recorded and the lines the probe logged, so a retry or a
// reused binding is visible from both sides.
const wchar_t kSettings[] = L"Software\\Vesk\\Velmo\\Settings\\Default\\";
// Must equal the id the servers get from Jackets, since the probe passes it on as text in steps
// such as "hot:" and "enable:".
const char kJob[] = "00000000-0000-0000-0001-000000000000";
const char kJobWithoutHotFolders[] = "00000000-0000-0000-0002-000000000000";

std::wstring Section(const wchar_t* name) { return std::wstring(kSettings) + name; }

// Job 1 has two hot folders; job 2 none, and its virtual printers answer
// false.
json Jackets()
{
    return {{{"id", kJob},
             {"name", "Job 1"},
             {"rootFolder", {{"server", "FILER"}, {"share", "jobs"}, {"path", "Job 1"}}},
             {"files", json::array()},
             {"hotFolders", {{{"server", "FILER"}, {"share", "hot1"}}, {{"server", "FILER"}, {"share", "hot2"}}}}},
            {{"id", kJobWithoutHotFolders}, {"name", "Job 2"}, {"files", json::array()}, {"virtualPrinters", false}}};
}

class AELM_Remote : public testing::Test {
protected:
    void SetUp() override
    {
        RegistryTestStore::SetText(Section(L"SYSTEM").c_str(), L"PrimaryNodeName", L"127.0.0.1");
        // The naming service listens on a free port chosen at run time, so the port has to be
        // handed over through the settings.
        RegistryTestStore::SetNumber(Section(L"TORB").c_str(), L"DefaultNSPort", m_naming.Port());
        RegistryTestStore::SetText(Section(L"TORB").c_str(), L"NameServiceObjectKey", L"NameService");
        RegistryTestStore::SetNumber(Section(L"CORB").c_str(), L"DefaultRetryValue", 0);
        RegistryTestStore::SetNumber(Section(L"CORB").c_str(), L"DefaultCORBAInvocationTimeout", 10000);
    }

    // Not part of SetUp, because one test needs the servers absent and the others each need their
    // own fixture.
    void StartPeers(const json& fixture)
    {
        testsupport::WriteFile(m_dir.file("peers.json"), fixture.dump());
        // The fixture file is written before this, as the server is given its path. The assignment
        // builds the new server before it destroys an old one, so a test that restarts the peers
        // resets m_peers first.
        m_peers = std::make_unique<testsupport::PeersServer>(testsupport::PeersServer::Settings{
            VELMO_PEERS, m_dir.file("peers.json"), m_dir.file("peers.log"), m_naming.HostPort(), "PEERNODE"});
    }

    // Each call is a process of its own: bindings are shared by the steps of one call and gone in
    // the next.
    std::vector<std::string> Probe(const std::vector<std::string>& steps)
    {
        std::vector<std::string> argv{AELM_PROBE};
        argv.insert(argv.end(), steps.begin(), steps.end());
        // Carries the test registry's settings to the child process, which could not see them
        // otherwise.
        auto environment = m_store.Environment();
        environment["VELMO_LOG_FILE"] = m_dir.file("probe.log");
        environment["AELM_diagDebug"] = "2";
        return testsupport::RunProbe(argv, environment);
    }
    std::string Log() const { return testsupport::ReadFile(m_dir.file("probe.log")); }

    std::vector<std::string> Calls() const { return testsupport::PeersCalls(*m_peers); }

    RegistryTestStore m_store;
    testsupport::TempDir m_dir;
    testsupport::NamingService m_naming;
    // Declared last and so destroyed first: the servers go down while the naming service and the
    // folder with their files still exist.
    std::unique_ptr<testsupport::PeersServer> m_peers;
};

}  // namespace

TEST_F(AELM_Remote, EachBindingNegotiatesOnceAndRidesOutTwoTransients)
{
    StartPeers({{"jackets", Jackets()},
                {"injections", {{"JKDR::idlJacketDirectory::NegotiateVersion", {{"transients", 2}}}}}});
    // "sleeps" lists the pauses since it was last asked. Two transient answers cost two pauses of
    // 2000 before the third try succeeds, and the later binds need none.
    const std::vector<std::string> answers =
        Probe({"bind:JKDR", "sleeps", "bind:JKDR", "bind:SPLS", "bind:RFIL", "bind:SPLS", "sleeps"});
    const std::vector<std::string> expected = {"ok", "sleeps 2000 2000", "ok", "ok", "ok", "ok", "sleeps"};
    EXPECT_EQ(answers, expected);
    // Three tries for the jacket directory, then one call each for the other two servers. The
    // repeated binds of JKDR and SPLS add no line, because a bound object is reused.
    const std::vector<std::string> calls = {"JacketDirectoryObject NegotiateVersion(8,8) TRANSIENT",
                                            "JacketDirectoryObject NegotiateVersion(8,8) TRANSIENT",
                                            "JacketDirectoryObject NegotiateVersion(8,8) ok",
                                            "SpoolServerObject NegotiateVersion(4,4) ok",
                                            "RegisteredFileServiceObject NegotiateVersion(2,2) ok"};
    EXPECT_EQ(Calls(), calls);
    // A bound object logs nothing more.
    const std::string log = Log();
    // The text is a regular expression, hence the escaped dots; a count of 1 shows that retries
    // and the second bind do not log it again.
    EXPECT_EQ(Occurrences(log, "Establishing connection to jacket directory server on node: '127\\.0\\.0\\.1'\\.\\.\\."),
              1u)
        << log;
    EXPECT_EQ(Occurrences(log, "\\.\\.\\.Established connection to spool server on node: '127\\.0\\.0\\.1'"), 1u);
}

TEST_F(AELM_Remote, AbsentServersFailWithTheirCodesAndHotFoldersWarn)
{
    // No peers are started, but the naming service runs, so each bind fails with its own server's
    // code. The hot folder and printer calls need the spool server and answer false with that
    // server's code, 1054051.
    const std::vector<std::string> first = Probe({"bind:JKDR", "bind:SPLS", "bind:RFIL", "hot:" + std::string(kJob),
                                                  "enable:" + std::string(kJob)});
    const std::vector<std::string> expected = {"COMN 1054053", "COMN 1054051", "COMN 1054052", "false 1054051",
                                               "false 1054051"};
    EXPECT_EQ(first, expected);
    const std::string log = Log();
    EXPECT_EQ(Occurrences(log, " E \\[.*CORBA system exception thrown during bind to registered file server on node: "
                               "'127\\.0\\.0\\.1'"),
              1u)
        << log;
    // A failed bind is logged as an error (E), while the calls that catch the exception and answer
    // false log a warning (W).
    EXPECT_EQ(Occurrences(log, " W \\[.*COMN_Exception while reading hot folder shares: CORBA system exception "
                               "thrown during bind to spool server"),
              1u)
        << log;
    EXPECT_EQ(Occurrences(log, " W \\[.*COMN_Exception on EnableAllVirtualPrinters: CORBA system exception thrown "
                               "during bind to spool server"),
              1u)
        << log;

}

// With the naming service down, no server can be found: each bind fails
// with the code that names the naming service, not the server's own, and
// the hot-folder calls say that they could not reach the spool server for
// it. Once it answers again, the next bind finds the server.
TEST_F(AELM_Remote, WithTheNamingServiceDownEveryBindNamesIt)
{
    StartPeers({{"jackets", Jackets()}});
    // Stopped after the peers are up, so the servers themselves are running and only the way to
    // find them is gone.
    m_naming.Process().Stop();
    const std::string named = "COMN " + std::to_string(AELM_MSG_NAMING_SERVICE_UNREACHABLE);
    // substr(5) drops "COMN " and leaves the bare code that follows "false". The empty "sleeps"
    // shows that a silent naming service is not retried with pauses.
    EXPECT_EQ(Probe({"bind:JKDR", "bind:SPLS", "bind:RFIL", "hot:" + std::string(kJob), "sleeps"}),
              (std::vector<std::string>{named, named, named, "false " + named.substr(5), "sleeps"}));
    const std::string log = Log();
    EXPECT_EQ(Occurrences(log, " E \\[.*The naming service did not answer the bind to registered file server on node: "
                               "'127\\.0\\.0\\.1'\nTRANSIENT"),
              1u)
        << log;

    // The peers are not started anew; the binds below have to find the ones that are already
    // running.
    m_naming.Restart();
    EXPECT_EQ(Probe({"bind:JKDR", "hot:" + std::string(kJob)}), (std::vector<std::string>{"ok", "true"}));
}

TEST_F(AELM_Remote, AServerThatStaysTransientFailsTheBindAndTheNextCallBindsAnew)
{
    StartPeers({{"jackets", Jackets()},
                {"injections", {{"JKDR::idlJacketDirectory::NegotiateVersion", {{"transients", 3}}}}}});
    // Three transients use up all three tries: two pauses lie between them and none follows the
    // last. The injection is then spent, so the second bind succeeds at once and the third reuses
    // its object.
    const std::vector<std::string> answers = Probe({"bind:JKDR", "sleeps", "bind:JKDR", "bind:JKDR", "sleeps"});
    EXPECT_EQ(answers, (std::vector<std::string>{"COMN 1054053", "sleeps 2000 2000", "ok", "ok", "sleeps"}));
    // Four calls for three binds: three refused tries, then a success that the last bind does not
    // repeat. A failed bind must leave nothing behind that would block the next one.
    const std::vector<std::string> calls = {"JacketDirectoryObject NegotiateVersion(8,8) TRANSIENT",
                                            "JacketDirectoryObject NegotiateVersion(8,8) TRANSIENT",
                                            "JacketDirectoryObject NegotiateVersion(8,8) TRANSIENT",
                                            "JacketDirectoryObject NegotiateVersion(8,8) ok"};
    EXPECT_EQ(Calls(), calls);
    const std::string log = Log();
    EXPECT_EQ(Occurrences(log, " E \\[.*CORBA system exception thrown during bind to jacket directory server on "
                               "node: '127\\.0\\.0\\.1'\nTRANSIENT"),
              1u)
        << log;
}

TEST_F(AELM_Remote, HotFoldersAnswerWhatTheSpoolServerSays)
{
    const std::string job(kJob);
    const std::string empty(kJobWithoutHotFolders);
    StartPeers({{"jackets", Jackets()}});
    // Job 2 answers false to both questions by its fixture, and job 1 answers true to both, so the
    // answers follow the job asked about.
    EXPECT_EQ(Probe({"hot:" + job, "hot:" + empty, "enable:" + empty, "enable:" + job}),
              (std::vector<std::string>{"true", "false", "false", "true"}));
    EXPECT_EQ(Occurrences(Log(), " W \\["), 0u) << "a plain false answer is no failure: " << Log();

    // A failure is a warning with the failure's code and message.
    m_peers.reset();
    // The same call for job 1 was true above, so a false answer now can only come from the
    // injected failure.
    StartPeers({{"jackets", Jackets()},
                {"injections",
                 {{"SPLS::idlSpoolServer::EnableAllVirtualPrinters",
                   {{"failure", {{"code", 1990001}, {"message", "printers busy"}}}}}}}});
    EXPECT_EQ(Probe({"enable:" + job}), (std::vector<std::string>{"false"}));
    const std::string log = Log();
    // The server's own code and message must reach the log, since the caller sees nothing but
    // false.
    EXPECT_EQ(Occurrences(log, " W \\[.*CORB\\(idlFailure\\) on EnableAllVirtualPrinters: code = 1990001\nmessage = "
                               "'printers busy'"),
              1u)
        << log;
}
