// Front-end path translation as the programs run it: a probe (which reads
// the edition and the primary node when it starts) on a registry store of
// the test's own, with velmo-peers as the front-end manager in an omniNames
// of the test's own. The front-end hosts are servers of the share table
// that publish the virtual server's volume as "VSRV.<volume>".
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testsupport/NamingService.h"
#include "testsupport/PeersServer.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"

using nlohmann::json;

namespace {

const std::wstring kSettings = L"Software\\Vesk\\Velmo\\Settings\\Default\\";
const std::wstring kServers = L"Software\\Vesk\\Velmo\\1.0\\Default\\System\\NonMorrantServers\\";
const std::wstring kShareTable = L"Software\\Vesk\\Velmo\\Platform\\Servers\\";

json Dfe(const std::string& name, int value1) { return {{"dfeName", name}, {"value1", value1}}; }

class DFEM_Translation : public testing::Test {
protected:
    void SetUp() override
    {
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo", L"CurrentRelease", L"1.0");
        RegistryTestStore::SetText((kSettings + L"SYSTEM").c_str(), L"SplashScreenSuffix", L"Pellimor");
        RegistryTestStore::SetText((kSettings + L"SYSTEM").c_str(), L"PrimaryNodeName", L"127.0.0.1");
        // The host files' folder (none are there).
        RegistryTestStore::SetText((kSettings + L"SYSTEM").c_str(), L"HomeDirectory", PlatformUtf8ToWide(m_dir.path()));
        RegistryTestStore::SetNumber((kSettings + L"TORB").c_str(), L"DefaultNSPort", m_naming.Port());
        RegistryTestStore::SetText((kSettings + L"TORB").c_str(), L"NameServiceObjectKey", L"NameService");
        RegistryTestStore::SetNumber((kSettings + L"CORB").c_str(), L"DefaultRetryValue", 0);
        RegistryTestStore::SetNumber((kSettings + L"CORB").c_str(), L"DefaultCORBAInvocationTimeout", 10000);
        // The virtual server and the volumes its hosts serve.
        RegistryTestStore::SetNumber((kServers + L"VSRV").c_str(), L"DirectConnect", 0);
        RegistryTestStore::SetText((kServers + L"VSRV").c_str(), L"Vol1", L" DFE1;;DFE2 ");
        RegistryTestStore::SetText((kServers + L"VSRV").c_str(), L"Vol2", L"NOSUCH;DFE2");
        RegistryTestStore::SetText((kServers + L"VSRV").c_str(), L"Vol3", L"BUSY;DFE1");
        RegistryTestStore::SetText((kServers + L"VSRV").c_str(), L"Empty", L"");
        for (const char* host : {"DFE1", "DFE2", "BUSY"}) {
            for (const char* volume : {"Vol1", "Vol2", "Vol3"}) {
                Publish(host, volume);
            }
        }
    }

    // The host's share (VSRV.<volume> unless named).
    void Publish(const std::string& host, const std::string& volume, const std::string& share = "")
    {
        const std::string folder = m_dir.file(host + "/" + volume);
        std::filesystem::create_directories(folder);
        const std::string name = share.empty() ? "VSRV." + volume : share;
        RegistryTestStore::SetText((kShareTable + PlatformUtf8ToWide(host)).c_str(), PlatformUtf8ToWide(name).c_str(),
                                   PlatformUtf8ToWide(folder));
    }

    // The front-end manager's list: NOSUCH is not in the share table, BUSY
    // serves the volumes but is not available.
    void StartPeers(const json& dfes = {Dfe("DFE1", 0), Dfe("DFE2", 0), Dfe("NOSUCH", 0), Dfe("BUSY", 1)})
    {
        testsupport::WriteFile(m_dir.file("peers.json"), json{{"dfes", dfes}}.dump());
        m_peers = std::make_unique<testsupport::PeersServer>(testsupport::PeersServer::Settings{
            VELMO_PEERS, m_dir.file("peers.json"), m_dir.file("peers.log"), m_naming.HostPort(), "NODE1"});
    }

    std::vector<std::string> Probe(const std::vector<std::string>& steps)
    {
        std::vector<std::string> argv{DFEM_PROBE};
        argv.insert(argv.end(), steps.begin(), steps.end());
        auto environment = m_store.Environment();
        environment["VELMO_LOG_FILE"] = m_dir.file("probe.log");
        return testsupport::RunProbe(argv, environment);
    }
    std::string Log() const { return testsupport::ReadFile(m_dir.file("probe.log")); }

    size_t ManagerCalls() const
    {
        size_t calls = 0;
        for (const std::string& line : m_peers->CallLog()) {
            calls += json::parse(line)["operation"] == "GetDFEInfo" ? 1 : 0;
        }
        return calls;
    }

    RegistryTestStore m_store;
    testsupport::TempDir m_dir;
    testsupport::NamingService m_naming;
    std::unique_ptr<testsupport::PeersServer> m_peers;
};

}  // namespace

TEST_F(DFEM_Translation, AVirtualServersShareGoesToAnAvailableHostThatServesIt)
{
    StartPeers();
    struct Case {
        std::string step;
        std::string answer;
    } cases[] = {
        {"share|VSRV|Vol1|1", "DFE1 VSRV.Vol1"},
        {"share|vsrv|Vol1|1", "DFE1 VSRV.Vol1"},
        // A host unknown to the share table, or not available, is passed over.
        {"share|VSRV|Vol2|1", "DFE2 VSRV.Vol2"},
        {"share|VSRV|Vol3|1", "DFE1 VSRV.Vol3"},
        // Flag 0 draws among all candidates.
        {"picks|VSRV|Vol1|200", ""},
        // Not a virtual server: itself.
        {"share|FILER|jobs|1", "FILER jobs"},
        {"share|VSRV|NoValue|1", "false"},
        {"split|vsrv.Vol1", "VSRV Vol1"},
        {"split|OTHER.Vol1", "false"},
        {"path|\\\\DFE2\\VSRV.Vol1\\job\\a.pdf|1", "\\\\DFE1\\VSRV.Vol1\\job\\a.pdf"},
        {"path|\\\\VSRV\\Vol2\\a.pdf|1", "\\\\DFE2\\VSRV.Vol2\\a.pdf"},
        {"path|\\\\FILER\\jobs\\a.pdf|1", "\\\\FILER\\jobs\\a.pdf"},
        {"path|\\\\VSRV\\NoValue\\a.pdf|1", "false"},
        {"path||1", "false"},
        {"path|C:\\x|1", "exception 1007033"},
        {"vpath|\\\\VSRV\\Vol1\\a", "\\\\VSRV\\Vol1\\a"},
        {"vpath|\\\\DFE2\\VSRV.Vol1\\a", "\\\\VSRV\\Vol1\\a"},
        {"vpath|\\\\DFE2\\jobs\\a", "false"},
        {"vpath|\\\\dfe2\\vsrv.Vol1\\a", "\\\\VSRV\\Vol1\\a"},
        {"vpath|\\\\DFE2\\jobs\\a \xF0\x9F\x98\x80", "false"},
        {"vpath|", "false"},
        // What a file location cannot hold is refused, plain or not.
        {"vpath|C:\\x", "exception 1007033"},
        {"vpath|\\\\" + std::string(32, 's') + "\\jobs\\a", "exception 1007033"},
        {"path|\\\\FILER\\" + std::string(81, 's') + "\\a|1", "exception 1007033"},
        {"path|\\\\FILER\\jobs\\" + std::string(261, 'a') + "|1", "exception 1007033"},
        {"path|\\\\FILER\\jobs\\" + std::string(255, 'a') + "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80|1",
         "exception 1007033"},
        {"path|\\\\FILER\\jobs\\a \xF0\x9F\x98\x80|1", "\\\\FILER\\jobs\\a \xF0\x9F\x98\x80"},
    };
    std::vector<std::string> steps;
    for (const Case& c : cases) {
        steps.push_back(c.step);
    }
    const std::vector<std::string> answers = Probe(steps);
    ASSERT_EQ(answers.size(), std::size(cases));
    for (size_t i = 0; i < answers.size(); ++i) {
        if (cases[i].step.rfind("picks", 0) == 0) {
            // Both hosts, each far from never (p < 1e-20 of a miss by chance).
            EXPECT_TRUE(std::regex_match(answers[i], std::regex("DFE1=[0-9]+ DFE2=[0-9]+"))) << answers[i];
            continue;
        }
        EXPECT_EQ(answers[i], cases[i].answer) << cases[i].step;
    }
}

// The quick answer that no translation changes a path must agree with the
// translations themselves: each path's virtual-server form is no
// translation ("false") and its equivalent path the path itself. Outside
// the Pellimor edition no server is virtual, so only the paths a location
// cannot hold are left to the translations.
TEST_F(DFEM_Translation, APathThatNeedsNoTranslationIsItsOwnTranslation)
{
    StartPeers();
    RegistryTestStore::SetNumber((kServers + L"DCSRV").c_str(), L"DirectConnect", 1);
    RegistryTestStore::SetText((kServers + L"DCSRV\\MappedVolumes").c_str(), L"Pub1", L"share1");
    struct Case {
        std::string path;
        bool plain;           // in the Pellimor edition
        bool plainElsewhere;  // in any other
    } cases[] = {
        {"\\\\FILER\\jobs\\job 1\\a.pdf", true, true},
        {"\\\\filer\\Jobs\\a \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80", true, true},
        {"\\\\FILER\\jobs", true, true},
        {"\\\\FILER\\.jobs.x\\a", true, true},
        // A virtual server, or a share named after one (its first part).
        {"\\\\VSRV\\Vol1\\a", false, true},
        {"\\\\vsrv\\Vol1\\a", false, true},
        {"\\\\DFE2\\VSRV.Vol1\\a", false, true},
        {"\\\\DFE2\\vsrv.Vol1\\a", false, true},
        {"\\\\DFE2\\..VSRV.Vol1\\a", false, true},
        {"\\\\DFE2\\VSRV\\a", false, true},
        {"\\\\DCSRV\\share1\\a", false, true},
        {"\\\\FILER\\DCSRV.Pub1\\a", false, true},
        // Not what a file location holds: the translations decide (and refuse).
        {"\\\\FILER\\jobs\\" + std::string(261, 'a'), false, false},
        {"\\\\FILER\\jobs\\" + std::string(260, 'a'), true, true},
        {"\\\\" + std::string(32, 's') + "\\jobs\\a", false, false},
        {"\\\\FILER\\" + std::string(81, 's') + "\\a", false, false},
        {"\\\\FILER\\", false, false},
        {"\\\\FILER\\\\a", false, false},
        {"C:\\x", false, false},
        {"", false, false},
    };
    for (const bool pellimor : {true, false}) {
        SCOPED_TRACE(pellimor ? "Pellimor edition" : "another edition");
        RegistryTestStore::SetText((kSettings + L"SYSTEM").c_str(), L"SplashScreenSuffix",
                                   pellimor ? L"Pellimor" : L"Standard");
        std::vector<std::string> steps;
        for (const Case& c : cases) {
            steps.push_back("plain|" + c.path);
            steps.push_back("vpath|" + c.path);
            steps.push_back("path|" + c.path + "|1");
        }
        const std::vector<std::string> answers = Probe(steps);
        ASSERT_EQ(answers.size(), 3 * std::size(cases));
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].path);
            EXPECT_EQ(answers[3 * i], (pellimor ? cases[i].plain : cases[i].plainElsewhere) ? "true" : "false");
            if (answers[3 * i] == "true") {
                EXPECT_EQ(answers[3 * i + 1], "false");
                EXPECT_EQ(answers[3 * i + 2], cases[i].path);
            }
        }
    }
}

TEST_F(DFEM_Translation, AnEmptyHostListAnswersFalseWithoutAskingTheManager)
{
    StartPeers();
    RegistryTestStore::SetNumber((kSettings + L"DFEM").c_str(), L"LogPathSwitchMessagesToDiag", 1);
    EXPECT_EQ(Probe({"share|VSRV|Empty|1", "share|VSRV|Empty|0", "share|VSRV|NoValue|1"}),
              (std::vector<std::string>{"false", "false", "false"}));
    EXPECT_EQ(ManagerCalls(), 0u);
    EXPECT_NE(Log().find("Failed to translate the server name: VSRV Share name: NoValue to the available "
                         "equivalent server name/share name."),
              std::string::npos)
        << Log();
    EXPECT_EQ(Probe({"share|VSRV|Vol1|1"}), std::vector<std::string>{"DFE1 VSRV.Vol1"});
    EXPECT_EQ(ManagerCalls(), 1u);
}

TEST_F(DFEM_Translation, WithoutTheManagerNothingTranslatesAndTheFailureIsLogged)
{
    // No front-end manager is bound in the naming service.
    EXPECT_EQ(Probe({"share|VSRV|Vol1|1", "share|FILER|jobs|1"}), (std::vector<std::string>{"false", "FILER jobs"}));
    EXPECT_NE(Log().find("exception thrown during retrieving DFE info."), std::string::npos) << Log();
}

TEST_F(DFEM_Translation, DirectConnectServersTranslateThroughEveryMappedVolume)
{
    StartPeers();
    const std::wstring mapped = kServers + L"DCSRV\\MappedVolumes";
    RegistryTestStore::SetNumber((kServers + L"DCSRV").c_str(), L"DirectConnect", 1);
    RegistryTestStore::SetText(mapped.c_str(), L"Pub1", L"share1");
    RegistryTestStore::SetText(mapped.c_str(), L"Pub2", L"share2");
    RegistryTestStore::SetText(mapped.c_str(), L"Gone", L"");
    RegistryTestStore::SetText((kServers + L"DCSRV").c_str(), L"Pub2", L"DFE2");
    Publish("DFE2", "dc", "DCSRV.Pub2");
    EXPECT_EQ(Probe({
                  // The second value maps as the first does.
                  "vpath|\\\\DCSRV\\Pub2\\a",
                  "vpath|\\\\DCSRV\\pub1\\a",
                  "vpath|\\\\DCSRV\\share2\\a",
                  "vpath|\\\\DCSRV\\Gone\\a",
                  "vpath|\\\\DCSRV\\other\\a",
                  "split|DCSRV.Pub2",
                  "split|dcsrv.unlisted",
                  // A published name goes to the server's own share.
                  "share|DCSRV|share2|1",
              }),
              (std::vector<std::string>{"\\\\DCSRV\\share2\\a", "\\\\DCSRV\\share1\\a", "\\\\DCSRV\\share2\\a", "false",
                                        "false", "DCSRV share2", "DCSRV unlisted", "DFE2 DCSRV.Pub2"}));
}
