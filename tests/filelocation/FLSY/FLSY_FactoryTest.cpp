// The backup factory as the programs run it: a probe (which reads the
// primary node when it starts) asks velmo-peers' file daemon, in an
// omniNames of the test's own, for the fork kinds of this computer's
// shares; the probe's clock is its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ARCH/ARCH_Messages.h"
#include "testsupport/NamingService.h"
#include "testsupport/PeersServer.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"

using nlohmann::json;

namespace {

const std::wstring kSettings = L"Software\\Vesk\\Velmo\\Settings\\Default\\";
const wchar_t kThisComputer[] = L"Software\\Vesk\\Velmo\\Platform";

class FLSY_Factory : public testing::Test {
protected:
    void SetUp() override
    {
        RegistryTestStore::SetText((kSettings + L"SYSTEM").c_str(), L"PrimaryNodeName", L"127.0.0.1");
        RegistryTestStore::SetNumber((kSettings + L"TORB").c_str(), L"DefaultNSPort", m_naming.Port());
        RegistryTestStore::SetText((kSettings + L"TORB").c_str(), L"NameServiceObjectKey", L"NameService");
        RegistryTestStore::SetNumber((kSettings + L"CORB").c_str(), L"DefaultRetryValue", 0);
        RegistryTestStore::SetNumber((kSettings + L"CORB").c_str(), L"DefaultCORBAInvocationTimeout", 10000);
    }

    void StartPeers()
    {
        // The daemon answers per share; \\localhost\X by its server's entry.
        const json fixture = {{"forkKinds",
                               {{"\\\\localhost\\S", 1},
                                {"\\\\localhost\\A", 2},
                                {"\\\\localhost\\H", 3},
                                {"\\\\localhost\\Q", 7},
                                {"LOCALHOST", 1}}}};
        testsupport::WriteFile(m_dir.file("peers.json"), fixture.dump());
        m_peers = std::make_unique<testsupport::PeersServer>(testsupport::PeersServer::Settings{
            VELMO_PEERS, m_dir.file("peers.json"), m_dir.file("peers.log"), m_naming.HostPort(), "127.0.0.1"});
    }

    std::vector<std::string> Probe(const std::vector<std::string>& steps)
    {
        std::vector<std::string> argv{FLSY_FORMS_PROBE};
        argv.insert(argv.end(), steps.begin(), steps.end());
        auto environment = m_store.Environment();
        environment["VELMO_LOG_FILE"] = m_dir.file("probe.log");
        return testsupport::RunProbe(argv, environment);
    }

    // The shares the daemon was asked about, in order.
    std::vector<std::string> DaemonCalls() const
    {
        std::vector<std::string> shares;
        for (const std::string& line : m_peers->CallLog()) {
            const json call = json::parse(line);
            if (call["operation"] == "GetNodeForkRepresentation") {
                shares.push_back(call["arguments"]["nodeName"].get<std::string>());
            }
        }
        return shares;
    }

    RegistryTestStore m_store;
    testsupport::TempDir m_dir;
    testsupport::NamingService m_naming;
    std::unique_ptr<testsupport::PeersServer> m_peers;
};

}  // namespace

TEST_F(FLSY_Factory, EachShareGetsTheReaderAndWriterOfItsKindAskedOnce)
{
    StartPeers();
    EXPECT_EQ(Probe({"reader|\\\\localhost\\S\\f", "writer|\\\\localhost\\S\\f", "reader|\\\\localhost\\A\\f",
                     "writer|\\\\localhost\\A\\f", "reader|\\\\localhost\\H\\f", "writer|\\\\localhost\\H\\f",
                     "reader|\\\\localhost\\Q\\f", "writer|\\\\localhost\\Q\\f", "kind|\\\\localhost\\X\\f", "writer|",
                     "writer"}),
              (std::vector<std::string>{"NamedStreams", "NamedStreams", "AppleDouble", "AppleDouble", "Helios",
                                        "Helios", "none", "none", "1", "Verify", "Verify"}));
    // One call per share; the unknown kind 7 is kept like the others.
    EXPECT_EQ(DaemonCalls(), (std::vector<std::string>{"\\\\localhost\\S", "\\\\localhost\\A", "\\\\localhost\\H",
                                                       "\\\\localhost\\Q", "\\\\localhost\\X"}));
    EXPECT_NE(testsupport::ReadFile(m_dir.file("probe.log")).find("Unrecognized file-system for path = "),
              std::string::npos);
}

// A restore asks for the kind of its file's share once: the writer of its
// temporary file is of the restore's kind, asked of no one, and only while
// the restore lives; each kind its own writer.
TEST_F(FLSY_Factory, TheWriterOfALiveRestoresTemporaryFileIsOfTheRestoresKind)
{
    StartPeers();
    const std::string online = m_dir.file("f");
    EXPECT_EQ(Probe({"restore|" + online + "|1", "restore|" + online + "|2", "restore|" + online + "|3",
                     "restore|" + online + "|0"}),
              (std::vector<std::string>{"NamedStreams then none", "Helios then none", "AppleDouble then none",
                                        "none then none"}));
    // The writers after the restores asked, the daemon's answers cached.
    EXPECT_EQ(DaemonCalls(), (std::vector<std::string>{""}));
}

TEST_F(FLSY_Factory, ThreadsOnTwoSharesAskOncePerShareUntilTheAnswersExpire)
{
    StartPeers();
    EXPECT_EQ(Probe({"threads|8|\\\\localhost\\A\\x|\\\\localhost\\H\\y", "advance|299999", "kind|\\\\localhost\\A\\z",
                     "advance|1", "kind|\\\\localhost\\A\\z", "kind|\\\\localhost\\H\\z"}),
              (std::vector<std::string>{"32", "ok", "3", "ok", "3", "2"}));
    std::vector<std::string> calls = DaemonCalls();
    ASSERT_EQ(calls.size(), 4u);
    std::sort(calls.begin(), calls.begin() + 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"\\\\localhost\\A", "\\\\localhost\\H", "\\\\localhost\\A",
                                               "\\\\localhost\\H"}));
}

// A copy asks for its source's share and its target's in turn: the answers
// of several shares are kept side by side, each for its own share only, and
// an edit of the table drops them all, not only the last share's. A share
// the table names no kind for is asked of the daemon by its own root.
TEST_F(FLSY_Factory, TheAnswersOfSharesAskedInTurnStayApartAndAnEditDropsThemAll)
{
    StartPeers();
    const std::wstring forkKinds = std::wstring(kThisComputer) + L"\\ForkKinds";
    RegistryTestStore::SetNumber(forkKinds.c_str(), L"T", 2);
    RegistryTestStore::SetNumber(forkKinds.c_str(), L"TT", 3);
    RegistryTestStore::SetNumber(forkKinds.c_str(), L"U", 1);
    RegistryTestStore::SetNumber(forkKinds.c_str(), L"V", 1);
    struct Step {
        std::string step;
        std::string answer;
    } steps[] = {
        {"kind|\\\\localhost\\T\\a", "3"},
        {"kind|\\\\localhost\\TT\\a", "2"},
        {"kind|\\\\localhost\\A\\a", "3"},  // the daemon's
        {"kind|\\\\localhost\\T\\b", "3"},
        {"kind|\\\\localhost\\TT", "2"},
        {"kind|\\\\localhost\\A\\b", "3"},
        {"forks|TT|1", "ok"},
        {"kind|\\\\localhost\\T\\c", "3"},
        {"kind|\\\\localhost\\TT\\c", "1"},
        {"forks|T|3", "ok"},
        {"kind|\\\\localhost\\TT\\d", "1"},
        {"kind|\\\\localhost\\T\\d", "2"},
        // More shares than are kept: the oldest make room and are asked again.
        {"kind|\\\\localhost\\U\\a", "1"},
        {"kind|\\\\localhost\\V\\a", "1"},
        {"kind|\\\\localhost\\A\\c", "3"},
        {"kind|\\\\localhost\\T\\e", "2"},
        {"kind|\\\\localhost\\TT\\e", "1"},
        {"kind|\\\\localhost\\A", "3"},
        {"kind|\\\\localhost\\S\\a", "1"},
    };
    std::vector<std::string> asked, expected;
    for (const Step& step : steps) {
        asked.push_back(step.step);
        expected.push_back(step.answer);
    }
    EXPECT_EQ(Probe(asked), expected);
    EXPECT_EQ(DaemonCalls(), (std::vector<std::string>{"\\\\localhost\\A", "\\\\localhost\\S"}));
}

TEST_F(FLSY_Factory, AShareTableEntryNeedsNoDaemonAndAMissingDaemonIsReported)
{
    // No daemon is bound in the naming service.
    RegistryTestStore::SetNumber((std::wstring(kThisComputer) + L"\\ForkKinds").c_str(), L"T", 2);
    EXPECT_EQ(
        Probe({"reader|\\\\localhost\\T\\f", "kind|\\\\localhost\\S\\f", "writer|\\\\localhost\\S\\f"}),
        (std::vector<std::string>{"AppleDouble", "exception " + std::to_string(ARCH_MSG_REGISTERED_FILE_SERVER_BIND),
                                  "exception " + std::to_string(ARCH_MSG_REGISTERED_FILE_SERVER_BIND)}));
    // The log names what the naming service lacks, and what an operator
    // can set instead: the share's entry in the table.
    const std::string log = testsupport::ReadFile(m_dir.file("probe.log"));
    EXPECT_NE(log.find("File Daemon NotFound: the naming service has no object named "
                       "\\Velmo\\MachineSpecific\\127.0.0.1\\FileServerObject, asked because the share "
                       "table names no fork kind for \\\\localhost\\S: give the share a ForkKinds value"),
              std::string::npos)
        << log;
}

// The table's answer is kept per share of a snapshot: an edit of the table
// between two files of one share counts from the next file, and a path on
// another share (or a longer share name) is never given the kept answer.
TEST_F(FLSY_Factory, AnEditOfTheShareTableCountsFromTheNextFileOfTheShare)
{
    RegistryTestStore::SetNumber((std::wstring(kThisComputer) + L"\\ForkKinds").c_str(), L"T", 2);
    RegistryTestStore::SetNumber((std::wstring(kThisComputer) + L"\\ForkKinds").c_str(), L"TT", 3);
    EXPECT_EQ(Probe({"kind|\\\\localhost\\T\\a", "kind|\\\\localhost\\T\\b", "kind|\\\\localhost\\TT\\a",
                     "kind|\\\\localhost\\T", "forks|T|1", "kind|\\\\localhost\\T\\c", "forks|T|3",
                     "reader|\\\\localhost\\T\\d", "kind|\\\\localhost\\TT\\b", "kind|\\\\localhost\\T\\e"}),
              (std::vector<std::string>{"3", "3", "2", "3", "ok", "1", "ok", "Helios", "2", "2"}));
}
