// Registered files and jackets as programs see them: two processes
// registering the same locations at once, and the virtual-server forms of
// the Pellimor edition (read when a program starts, so a probe runs them)
// with velmo-peers as the front-end manager in an omniNames of the test's
// own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "RegisteredFileTest.h"
#include "testsupport/NamingService.h"
#include "testsupport/PeersServer.h"
#include "testsupport/RegistryTestStore.h"
#include "win32/Win32CodePage.h"

using namespace dbpstest;

namespace {

// Starts from the settings that lead a child process to this test's database and sends its log to
// the given file, so that a failing check can print what the child wrote.
std::map<std::string, std::string> ProbeEnvironment(const cataloguetest::CatalogueTestDatabase& db,
                                                    const std::string& log)
{
    auto environment = db.Environment();
    environment["VELMO_LOG_FILE"] = log;
    return environment;
}

class Processes : public CatalogueTest {};

// "<i> <id> new|existing" lines by location number.
std::map<int, std::pair<std::string, std::string>> Results(const std::string& path)
{
    std::map<int, std::pair<std::string, std::string>> results;
    std::istringstream in(testsupport::ReadFile(path));
    int i = 0;
    std::string id, kind;
    // Reading stops at the end or at the first line that doesn't fit, and a repeated number
    // replaces the earlier entry. A caller must therefore check the size of the map to notice lost
    // lines.
    while (in >> i >> id >> kind) {
        results[i] = {id, kind};
    }
    return results;
}

}  // namespace

// Lets two probe processes register the same 200 locations against one database, then compares
// their result files location by location and counts the rows left behind.
TEST_P(Processes, TwoProcessesRegisteringTheSameLocationsAgreeOnEachId)
{
    const int count = 200;
    auto environment = ProbeEnvironment(*db, scratch.file("probe.log"));
    // Both start on one go (a byte each from a pipe the test holds open),
    // from the two ends of the list, so that they meet on the same
    // locations halfway.
    const std::string fifo = scratch.file("go");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening for reading and writing doesn't wait for another process on Linux, whereas a
    // write-only open would block here, as no child has been started yet. The open descriptor also
    // keeps the pipe's bytes until both children have read theirs.
    int go = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(go, 0);
    testsupport::StartedChild first({DBPS_PROBE, "register", scratch.file("first.txt"), std::to_string(count), fifo},
                                    environment);
    // The first child begins at one end of the list and this one at the other, so neither simply
    // follows behind the other.
    testsupport::StartedChild second(
        {DBPS_PROBE, "register", scratch.file("second.txt"), std::to_string(count), fifo, "reverse"}, environment);
    // One byte for each child. A child that is slow to start still finds its byte waiting in the
    // pipe.
    ASSERT_EQ(write(go, "gg", 2), 2);
    EXPECT_EQ(first.Wait().exitCode, 0) << testsupport::ReadFile(scratch.file("probe.log"));
    EXPECT_EQ(second.Wait().exitCode, 0) << testsupport::ReadFile(scratch.file("probe.log"));
    close(go);
    auto a = Results(scratch.file("first.txt"));
    auto b = Results(scratch.file("second.txt"));
    // The sizes must be right before the loop, because indexing a map with a missing number would
    // quietly add an empty entry.
    ASSERT_EQ(a.size(), static_cast<size_t>(count));
    ASSERT_EQ(b.size(), static_cast<size_t>(count));
    int firstNew = 0;
    for (int i = 0; i < count; ++i) {
        firstNew += a[i].second == "new" ? 1 : 0;
        EXPECT_EQ(a[i].first, b[i].first) << i;
        // With the ids equal and the kinds different, one process created the row and the other
        // was given the same row as existing.
        EXPECT_NE(a[i].second, b[i].second) << "one process registers location " << i << ", the other finds it";
    }
    // 200 locations give 200 file rows, and a usage from each process makes 400. A lost race that
    // left a second row, or dropped a usage, would show here.
    EXPECT_EQ(Count("dbcs_regfile"), std::to_string(count));
    EXPECT_EQ(Count("dbcs_regfileusage"), std::to_string(2 * count));
    // The split depends on timing, so it is printed and not checked. The second number follows
    // from the first because the kinds differ at each location.
    std::printf("first process registered %d, second %d\n", firstNew, count - firstNew);
}

INSTANTIATE_TEST_SUITE_P(Backends, Processes, ::testing::Values(DBIF_Backend::SQLite, DBIF_Backend::PostgreSQL),
                         BackendName);

namespace {

// These paths end in a backslash so that a key name can be appended directly, as in kSettings +
// L"SYSTEM".
const std::wstring kSettings = L"Software\\Vesk\\Velmo\\Settings\\Default\\";
const std::wstring kServers = L"Software\\Vesk\\Velmo\\1.0\\Default\\System\\NonMorrantServers\\";
const std::wstring kShareTable = L"Software\\Vesk\\Velmo\\Platform\\Servers\\";

// Sets up a virtual server VSRV whose share Vol1 is served by the host DFE1, with a naming service
// and a peers process for the probe to talk to. Tests change the catalogue through db and look at
// the result through new probe processes.
class VirtualServers : public CatalogueTest {
protected:
    void SetUp() override
    {
        // The base class comes first, since the settings below need its scratch directory.
        CatalogueTest::SetUp();
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo", L"CurrentRelease", L"1.0");
        RegistryTestStore::SetText((kSettings + L"SYSTEM").c_str(), L"SplashScreenSuffix", L"Pellimor");
        RegistryTestStore::SetText((kSettings + L"SYSTEM").c_str(), L"PrimaryNodeName", L"127.0.0.1");
        RegistryTestStore::SetText((kSettings + L"SYSTEM").c_str(), L"HomeDirectory",
                                   PlatformUtf8ToWide(scratch.path()));
        RegistryTestStore::SetNumber((kSettings + L"TORB").c_str(), L"DefaultNSPort", naming.Port());
        RegistryTestStore::SetText((kSettings + L"TORB").c_str(), L"NameServiceObjectKey", L"NameService");
        RegistryTestStore::SetNumber((kSettings + L"CORB").c_str(), L"DefaultRetryValue", 0);
        RegistryTestStore::SetNumber((kSettings + L"CORB").c_str(), L"DefaultCORBAInvocationTimeout", 10000);
        RegistryTestStore::SetNumber((kServers + L"VSRV").c_str(), L"DirectConnect", 0);
        // Two entries work together: this one names DFE1 as a host of Vol1, and the share table
        // below gives the directory behind VSRV.Vol1 on DFE1.
        RegistryTestStore::SetText((kServers + L"VSRV").c_str(), L"Vol1", L"DFE1");
        std::filesystem::create_directories(scratch.file("DFE1/Vol1"));
        RegistryTestStore::SetText((kShareTable + L"DFE1").c_str(), L"VSRV.Vol1",
                                   PlatformUtf8ToWide(scratch.file("DFE1/Vol1")));
        // The nested braces become an array holding one object:
        // {"dfes":[{"dfeName":"DFE1","value1":0}]}. The file must be written before the peers
        // process is started with its path.
        testsupport::WriteFile(scratch.file("peers.json"),
                               nlohmann::json{{"dfes", {{{"dfeName", "DFE1"}, {"value1", 0}}}}}.dump());
        peers = std::make_unique<testsupport::PeersServer>(testsupport::PeersServer::Settings{
            VELMO_PEERS, scratch.file("peers.json"), scratch.file("peers.log"), naming.HostPort(), "NODE1"});
    }

    // Puts the program's path in front of the arguments and starts a new process for each call, so
    // the settings made in SetUp are read afresh.
    std::vector<std::string> Probe(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{DBPS_PROBE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return testsupport::RunProbe(argv, ProbeEnvironment(*db, scratch.file("probe.log")));
    }

    testsupport::NamingService naming;
    // Declared after naming and so destroyed before it: the naming service outlives the peers
    // process that was given its address.
    std::unique_ptr<testsupport::PeersServer> peers;
};

}  // namespace

TEST_P(VirtualServers, RegisteredUnderTheVirtualServerAndReadOnAFrontEndHost)
{
    std::vector<std::string> lines = Probe({"vsrv", "NAT", "VSRV.Vol1"});
    ASSERT_EQ(lines.size(), 2u);
    // The probe writes the names, a space and the new id. The id differs from run to run, so it is
    // cut off here and compared with the catalogue below.
    EXPECT_EQ(lines[0].substr(0, lines[0].find(' ')), "NAT|VSRV.Vol1|a.pdf") << "the caller's names come back";
    EXPECT_EQ(lines[1], "NAT|VSRV.Vol1|b.pdf") << "also when the registration fails";
    // The catalogue holds the virtual form: VSRV.Vol1 is split at the dot into server VSRV and
    // share Vol1, although the caller passed NAT as the server. The single row also shows that the
    // failed b.pdf left nothing.
    EXPECT_EQ(db->ClientQuery("SELECT fileservername || '|' || sharename || '|' || regfileid FROM dbcs_regfile"),
              "VSRV|Vol1|" + lines[0].substr(lines[0].find(' ') + 1));

    CORB_ObjectId jacket(CORB_ObjectId::kCreate);
    db->Execute("INSERT INTO dbcs_jckd (elmntid, name, fileservername, sharename, pathname) VALUES (" +
                cataloguetest::Quote(Text(jacket)) + ", 'J', 'NAT', 'Jobs', 'J')");
    db->Execute("INSERT INTO dbcs_jckdloclistitem VALUES (" + cataloguetest::Quote(Text(jacket)) +
                ", 0, 1, 'VSRV', 'Vol1', 'images')");
    // SetUp names no host for the share NoHosts, so this location must come back as stored, while
    // the Vol1 row above is turned into DFE1 and VSRV.Vol1.
    db->Execute("INSERT INTO dbcs_jckdloclistitem VALUES (" + cataloguetest::Quote(Text(jacket)) +
                ", 0, 2, 'VSRV', 'NoHosts', 'kept')");
    // An ordinary NAT share is the third case and also stays as it is.
    db->Execute("INSERT INTO dbcs_jckdloclistitem VALUES (" + cataloguetest::Quote(Text(jacket)) +
                ", 1, 1, 'NAT', 'Fonts', 'f')");
    EXPECT_EQ(Probe({"jacket", Text(jacket)}),
              (std::vector<std::string>{"DFE1|VSRV.Vol1|images", "VSRV|NoHosts|kept", "NAT|Fonts|f"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, VirtualServers, ::testing::Values(DBIF_Backend::PostgreSQL), BackendName);
