// Binding the workflow's servers as the programs do: a probe (which reads
// the primary node and the ORB's retries when it starts) binds velmo-peers'
// objects through omniNames on free ports of 127.0.0.1; the tests read the
// probe's answers, its log and the peers' call log.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testsupport/NamingService.h"
#include "testsupport/PeersCalls.h"
#include "testsupport/PeersServer.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"

using nlohmann::json;

using testsupport::Occurrences;

namespace {

const wchar_t kSettings[] = L"Software\\Vesk\\Velmo\\Settings\\Default\\";

const char kJob[] = "00000000-0000-0000-0001-000000000000";
const char kNilJob[] = "00000000-0000-0000-0002-000000000000";
const char kUnknownJob[] = "00000000-0000-0000-0003-000000000000";

std::wstring Section(const wchar_t* name) { return std::wstring(kSettings) + name; }

class TORB_Binding : public testing::Test {
protected:
    void SetUp() override
    {
        // All traffic stays on the loopback: the primary node is 127.0.0.1.
        RegistryTestStore::SetText(Section(L"SYSTEM").c_str(), L"PrimaryNodeName", L"127.0.0.1");
        RegistryTestStore::SetNumber(Section(L"TORB").c_str(), L"DefaultNSPort", m_naming.Port());
        RegistryTestStore::SetText(Section(L"TORB").c_str(), L"NameServiceObjectKey", L"NameService");
        // The binders' own retries are under test: the ORB retries nothing.
        RegistryTestStore::SetNumber(Section(L"CORB").c_str(), L"DefaultRetryValue", 0);
        RegistryTestStore::SetNumber(Section(L"CORB").c_str(), L"DefaultCORBAInvocationTimeout", 10000);
    }

    // velmo-peers for the node, registered in the naming service.
    std::unique_ptr<testsupport::PeersServer> Peers(const json& fixture, const std::string& node,
                                                    const testsupport::NamingService& naming, const std::string& name)
    {
        testsupport::WriteFile(m_dir.file(name + ".json"), fixture.dump());
        return std::make_unique<testsupport::PeersServer>(testsupport::PeersServer::Settings{
            VELMO_PEERS, m_dir.file(name + ".json"), m_dir.file(name + ".log"), naming.HostPort(), node});
    }

    // One answer per step; the probe must end normally.
    std::vector<std::string> Probe(const std::vector<std::string>& steps)
    {
        std::vector<std::string> argv{TORB_PROBE};
        argv.insert(argv.end(), steps.begin(), steps.end());
        auto environment = m_store.Environment();
        environment["VELMO_LOG_FILE"] = m_dir.file("probe.log");
        environment["TORB_diagDebug"] = "2";
        return testsupport::RunProbe(argv, environment);
    }
    std::string Log() const { return testsupport::ReadFile(m_dir.file("probe.log")); }

    static std::vector<std::string> Calls(const testsupport::PeersServer& peers)
    {
        return testsupport::PeersCalls(peers);
    }

    RegistryTestStore m_store;
    testsupport::TempDir m_dir;
    testsupport::NamingService m_naming;
};

}  // namespace

TEST_F(TORB_Binding, EachServerIsResolvedAndNegotiatedOnceAndThenServedFromTheCache)
{
    auto peers = Peers(json::object(), "NODE1", m_naming, "peers");
    const std::vector<std::string> answers = Probe(
        {"machine:ARCD:NODE1:ArchiveServerObject", "machine:ARCD:NODE1:ArchiveServerObject",
         "single:JKDR:JacketDirectoryObject", "machine:FILx:node1:FileServerObject", "single:SPLS:SpoolServerObject",
         "single:RFIL:RegisteredFileServiceObject", "single:DFEM:DFEManagerObject",
         "machine:JOBL:NODE1:JobLauncherObject", "single:JKDR:JacketDirectoryObject", "dump"});
    ASSERT_EQ(answers.size(), 10u);
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(answers[i], "ok") << i;
    }
    EXPECT_EQ(answers[9].rfind("# of cache entries: 7|cache entry # 1: key = 49101:SINGLETON:DFEManagerObject, "
                               "value = 0x",
                               0),
              0u)
        << answers[9];
    EXPECT_NE(answers[9].find("key = NODE1:49101:SINGLETON:ArchiveServerObject, value = 0x"), std::string::npos)
        << answers[9];
    EXPECT_NE(answers[9].find("key = node1:49101:SINGLETON:FileServerObject"), std::string::npos)
        << "the computer name as the caller gave it";

    // Each version negotiated once, with the interface's version twice;
    // the second bindings sent nothing.
    const std::vector<std::string> expected = {"ArchiveServerObject NegotiateVersion(3,3) ok",
                                               "JacketDirectoryObject NegotiateVersion(8,8) ok",
                                               "FileServerObject NegotiateVersion(6,6) ok",
                                               "SpoolServerObject NegotiateVersion(4,4) ok",
                                               "RegisteredFileServiceObject NegotiateVersion(2,2) ok",
                                               "DFEManagerObject NegotiateVersion(6,6) ok",
                                               "JobLauncherObject NegotiateVersion(1,1) ok"};
    EXPECT_EQ(Calls(*peers), expected);

    // One naming-service access for all (the primary node's, on the
    // default port), found through its URL.
    const std::string port = std::to_string(m_naming.Port());
    const std::string log = Log();
    EXPECT_EQ(Occurrences(log, "Name Service URL: corbaloc::1\\.2@127\\.0\\.0\\.1:" + port + "/NameService"), 1u)
        << log;
    EXPECT_EQ(Occurrences(log, "Resolved Name Service to primary \"127\\.0\\.0\\.1\", port " + port), 1u);
    EXPECT_EQ(Occurrences(log, "cache hit, found obj ref, key = NODE1:49101:SINGLETON:ArchiveServerObject"), 1u);
    EXPECT_EQ(Occurrences(log, "resolve successful, , key = 49101:SINGLETON:JacketDirectoryObject"), 1u);
    EXPECT_EQ(Occurrences(log, "converted computer name NODE1 to NODE1"), 3u);
}

TEST_F(TORB_Binding, NamingServicesAreKeptPerHostAndPort)
{
    testsupport::NamingService second;
    auto peers = Peers(json::object(), "NODE1", m_naming, "peers");
    auto secondPeers = Peers(json::object(), "NODE2", second, "second");
    const std::string secondPort = std::to_string(second.Port());
    const std::vector<std::string> answers =
        Probe({"machine:ARCD:NODE1:ArchiveServerObject:127.0.0.1:0",  // DefaultNSPort
               "machine:ARCD:NODE1:ArchiveServerObject",              // the same service: reused
               "machine:ARCD:NODE2:ArchiveServerObject:127.0.0.1:" + secondPort,
               "single:JKDR:JacketDirectoryObject",                 // back to the first
               "single:JKDR:JacketDirectoryObject:127.0.0.1:5000",  // as given
               "single:SPLS:SpoolServerObject"});
    ASSERT_EQ(answers.size(), 6u);
    EXPECT_EQ(answers[0], "ok");
    EXPECT_EQ(answers[1], "ok");
    EXPECT_EQ(answers[2], "ok") << "resolved in the second naming service";
    EXPECT_EQ(answers[3], "ok");
    EXPECT_EQ(answers[4].rfind("exception ", 0), 0u) << answers[4];
    EXPECT_EQ(answers[5], "ok") << "the process goes on";

    EXPECT_EQ(Calls(*secondPeers), std::vector<std::string>{"ArchiveServerObject NegotiateVersion(3,3) ok"});
    EXPECT_EQ(Calls(*peers), (std::vector<std::string>{"ArchiveServerObject NegotiateVersion(3,3) ok",
                                                       "ArchiveServerObject NegotiateVersion(3,3) ok",
                                                       "JacketDirectoryObject NegotiateVersion(8,8) ok",
                                                       "SpoolServerObject NegotiateVersion(4,4) ok"}))
        << "two keys for the first archive daemon: port 0 and 49101";

    const std::string port = std::to_string(m_naming.Port());
    const std::string log = Log();
    EXPECT_EQ(Occurrences(log, "Name Service URL: corbaloc::1\\.2@127\\.0\\.0\\.1:" + port + "/NameService"), 3u)
        << log;
    EXPECT_EQ(Occurrences(log, "Name Service URL: corbaloc::1\\.2@127\\.0\\.0\\.1:" + secondPort + "/NameService"), 1u);
    EXPECT_EQ(Occurrences(log, "Name Service URL: corbaloc::1\\.2@127\\.0\\.0\\.1:5000/NameService"), 1u);
    EXPECT_EQ(Occurrences(log, " E \\[.*unable to resolve Name Service "), 1u);
}

TEST_F(TORB_Binding, JobServersComeFromTheJobLauncher)
{
    // The job launcher runs on the primary node.
    auto peers =
        Peers({{"jobServers", {{{"job", kJob}}, {{"job", kNilJob}, {"nil", true}}}}}, "127.0.0.1", m_naming, "peers");
    const std::vector<std::string> answers =
        Probe({std::string("job:PEER:") + kJob, std::string("job:PEER:") + kJob, std::string("job:PEER:") + kNilJob,
               std::string("job:PEER:") + kUnknownJob, "job:PEER:no-job-id", "machine:ARCD:NODE1:X", "dump"});
    ASSERT_EQ(answers.size(), 7u);
    EXPECT_EQ(answers[0], "ok");
    EXPECT_EQ(answers[1], "ok");
    EXPECT_EQ(answers[2], "exception NotFound") << "a nil job server";
    EXPECT_EQ(answers[3], "exception idlFailure") << "the launcher's failure";
    EXPECT_EQ(answers[4], "exception COMN 1000001") << "no id";
    EXPECT_EQ(answers[5], "exception NotFound");
    EXPECT_EQ(answers[6].substr(0, 22), "# of cache entries: 2|");
    EXPECT_NE(answers[6].find(std::string("key = 49101:JOB:") + kJob), std::string::npos) << answers[6];
    EXPECT_NE(answers[6].find("key = 127.0.0.1:49101:SINGLETON:JobLauncherObject"), std::string::npos);

    const std::string server = std::string("JobServer-") + kJob;
    EXPECT_EQ(Calls(*peers), (std::vector<std::string>{"JobLauncherObject NegotiateVersion(1,1) ok",
                                                       "JobLauncherObject GetObjReferenceForJob ok",
                                                       server + " NegotiateVersion(1,1) ok",
                                                       "JobLauncherObject GetObjReferenceForJob ok",
                                                       "JobLauncherObject GetObjReferenceForJob idlFailure"}));
    const std::string log = Log();
    EXPECT_EQ(Occurrences(log, std::string(" E \\[.*The job launcher returned a nil object reference for the job ") +
                                   kNilJob),
              1u)
        << log;
    EXPECT_EQ(Occurrences(log, " i \\[.*CosNaming::NamingContext::NotFound exception caught while attempting to "
                               "resolve: \\\\Velmo\\\\MachineSpecific\\\\NODE1\\\\X\\. Reason: The name could not be "
                               "found in the naming service\\."),
              1u);
}

TEST_F(TORB_Binding, FailedNegotiationsAndNarrowingsLeaveNoEntryAndTransientsAreTriedThreeTimes)
{
    const json fixture = {{"injections",
                           {{"JKDR::idlJacketDirectory::NegotiateVersion", {{"versions", {9, 9}}}},
                            {"ARCD::idlMediumDatabase::NegotiateVersion", {{"transients", 5}}}}}};
    auto peers = Peers(fixture, "NODE1", m_naming, "peers");
    const std::vector<std::string> answers = Probe(
        {"single:JKDR:JacketDirectoryObject", "single:JKDR:JacketDirectoryObject", "single:RFIL:JacketDirectoryObject",
         "machine:ARCD:NODE1:ArchiveServerObject", "sleeps", "machine:ARCD:NODE1:ArchiveServerObject", "sleeps",
         "machine:ARCD:NODE1:ArchiveServerObject", "sleeps", "dump"});
    const std::vector<std::string> expected = {"exception IncompatibleVersions",
                                               "exception IncompatibleVersions",
                                               "exception INV_OBJREF",
                                               "exception TRANSIENT",
                                               "sleeps 2000 2000",
                                               "ok",
                                               "sleeps 2000 2000",
                                               "ok",
                                               "sleeps"};
    ASSERT_EQ(answers.size(), 10u);
    EXPECT_EQ(std::vector<std::string>(answers.begin(), answers.begin() + 9), expected);
    EXPECT_EQ(answers[9].substr(0, 22), "# of cache entries: 1|");
    EXPECT_NE(answers[9].find("key = NODE1:49101:SINGLETON:ArchiveServerObject"), std::string::npos);

    // Each failed binding negotiated anew; the reference of the wrong
    // interface was not called.
    EXPECT_EQ(Calls(*peers),
              (std::vector<std::string>{"JacketDirectoryObject NegotiateVersion(8,8) IncompatibleVersions",
                                        "JacketDirectoryObject NegotiateVersion(8,8) IncompatibleVersions",
                                        "ArchiveServerObject NegotiateVersion(3,3) TRANSIENT",
                                        "ArchiveServerObject NegotiateVersion(3,3) TRANSIENT",
                                        "ArchiveServerObject NegotiateVersion(3,3) TRANSIENT",
                                        "ArchiveServerObject NegotiateVersion(3,3) TRANSIENT",
                                        "ArchiveServerObject NegotiateVersion(3,3) TRANSIENT",
                                        "ArchiveServerObject NegotiateVersion(3,3) ok"}));
    EXPECT_EQ(Occurrences(Log(), " E \\[.*The object reference does not narrow to IDL:RFIL/idlRegisteredFile:1\\.0"),
              1u);
}

TEST_F(TORB_Binding, ThreadsBindingTheSameObjectsLeaveOneEntryEach)
{
    auto peers = Peers(json::object(), "NODE1", m_naming, "peers");
    // The program shuts its ORB down before the cache releases its
    // references at exit.
    const std::vector<std::string> answers = Probe({"threads:8", "dump", "shutdown"});
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], "threads ok=40");
    EXPECT_EQ(answers[1].substr(0, 22), "# of cache entries: 5|") << answers[1];
}
