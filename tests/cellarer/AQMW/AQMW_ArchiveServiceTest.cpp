// Archive tasks run as the program runs them, in a probe: a job of real
// files (registered at velmo-peers' registered-file service in a naming
// service of the test's own, plus a file of the job folder that nobody
// registered), a real job ticket, a SQLite catalogue of the test's own,
// and the medium factories over a disk archive folder ("mtf:" pools, .bkf
// files) and a virtual tape library. What was written is read back by an
// outside checker (tests/tape/CMTF/mtf_check.py) and the catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AQMW/AQMW_Messages.h"
#include "CORB/CORB_ObjectId.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "XTRM/XTRM_Archiver.h"
#include "XTRM/XTRM_ExtensionScalar.h"
#include "XTRM/XTRM_JobTicket.h"
#include "cataloguetest/CatalogueTestDatabase.h"
#include "testsupport/NamingService.h"
#include "testsupport/PeersServer.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"

using nlohmann::json;

namespace {

const wchar_t kSettings[] = L"Software\\Vesk\\Velmo\\Settings\\Default\\";
const wchar_t kServer[] = L"Software\\Vesk\\Velmo\\Platform\\Servers\\FILER";
const char kJacket[] = "00000000-0000-0000-0001-000000000000";
const char kJob[] = "0000000a-0000-0000-0000-00000000000b";
const char kSystemId[] = "66666666-7777-7777-6666-666677777777";
const std::string kRoot = "\\\\FILER\\JobsOnA\\Job 1\\";

std::wstring Section(const wchar_t* name) { return std::wstring(kSettings) + name; }

std::string FileId(int n)
{
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-0000-00f1-%012x", n);
    return text;
}

json Location(const std::string& path) { return {{"server", "FILER"}, {"share", "JobsOnA"}, {"path", path}}; }

std::wstring WindowsForm(const std::string& path)
{
    std::wstring wide = PlatformUtf8ToWide(path);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    return wide;
}

struct Task {
    std::vector<json> messages;  // the job's copies (each message also goes out for the system id)
    std::vector<json> systemCopies;
    bool finished = false;
    bool success = false;
    std::vector<int> percents;

    std::vector<int32_t> Codes() const
    {
        std::vector<int32_t> codes;
        for (const json& message : messages)
            codes.push_back(message["code"].get<int32_t>());
        return codes;
    }
    std::vector<std::string> Params(int32_t code) const
    {
        for (const json& message : messages) {
            if (message["code"] == code) return message["params"].get<std::vector<std::string>>();
        }
        return {"<no message " + std::to_string(code) + ">"};
    }
};

class ArchiveTasks : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* folder : {"jobs/Job 1/sub", "arch1", "root"})
            std::filesystem::create_directories(m_dir.file(folder));
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo", L"CurrentRelease", L"1.0");
        RegistryTestStore::SetText(Section(L"SYSTEM").c_str(), L"PrimaryNodeName", L"127.0.0.1");
        RegistryTestStore::SetText(Section(L"SYSTEM").c_str(), L"HomeDirectory", PlatformUtf8ToWide(m_dir.file("root")));
        RegistryTestStore::SetNumber(Section(L"TORB").c_str(), L"DefaultNSPort", m_naming.Port());
        RegistryTestStore::SetText(Section(L"TORB").c_str(), L"NameServiceObjectKey", L"NameService");
        RegistryTestStore::SetNumber(Section(L"CORB").c_str(), L"DefaultRetryValue", 0);
        RegistryTestStore::SetNumber(Section(L"CORB").c_str(), L"DefaultCORBAInvocationTimeout", 10000);
        RegistryTestStore::SetText(kServer, L"JobsOnA", PlatformUtf8ToWide(m_dir.file("jobs")));
        RegistryTestStore::SetText(kServer, L"arch1", PlatformUtf8ToWide(m_dir.file("arch1")));
        for (const wchar_t* share : {L"JobsOnA", L"arch1"})
            RegistryTestStore::SetNumber((std::wstring(kServer) + L"\\ForkKinds").c_str(), share, 1);
        RegistryTestStore::SetText(Section(L"Archiver").c_str(), L"DiskArchivePath", L"\\\\FILER\\arch1");
        RegistryTestStore::SetText(Section(L"AELM").c_str(), L"ArchiveLogFile", L"ArchiveLog.txt");

        Write("a.pdf", "%PDF-1.4 alpha");
        Write("sub/b.bin", std::string(100000, 'b') + "end");
        Write("c.txt", "charlie, found in the job folder");
        json jacket = {{"id", kJacket},
                       {"name", "Job 1"},
                       {"rootFolder", Location("Job 1")},
                       {"files",
                        {{{"id", FileId(1)}, {"location", Location("Job 1\\a.pdf")}, {"pathKind", 1}},
                         {{"id", FileId(2)}, {"location", Location("Job 1\\sub\\b.bin")}, {"pathKind", 1}}}},
                       {"hotFolders", json::array()}};
        testsupport::WriteFile(m_dir.file("peers.json"), json({{"jackets", {jacket}}}).dump());
        m_peers = std::make_unique<testsupport::PeersServer>(testsupport::PeersServer::Settings{
            VELMO_PEERS, m_dir.file("peers.json"), m_dir.file("peers.log"), m_naming.HostPort(), "PEERNODE"});
    }

    void Write(const std::string& relative, const std::string& text)
    {
        testsupport::WriteFile(m_dir.file("jobs/Job 1/" + relative), text);
    }

    // `more` changes the ticket before it is written.
    std::string Ticket(const std::vector<std::wstring>& pools, bool verify,
                       const std::function<void(XTRM_JobTicket&)>& more = {})
    {
        const std::string path = m_dir.file("ticket" + std::to_string(++m_tickets) + ".pdf");
        XTRM_JobTicket ticket;
        ticket.ReadFromFile(XTRM_JobTicket::kNewTicket, RWWString(WindowsForm(path)));
        std::vector<RWWString> list(pools.begin(), pools.end());
        ticket.SetSettingList(XTRM_JobTicket::FindSetting("KVR_ArchiveMediaPoolList")->row, list);
        ticket.SetLockJob(false);
        ticket.SetMaxArchivalErrors(0);
        ticket.GetEntry<XTRM_ExtensionBool>("KVR_VerifyArchive").SetValue(verify);
        ticket.GetEntry<XTRM_ExtensionString>("KVR_JobId").SetValue(RWWString(PlatformUtf8ToWide(kJob)));
        XTRM_Archiver archiver;
        archiver.SetArchiveId(COMN_Guid(kJacket));
        archiver.SetArchiveValue(3);
        ticket.GetContents().SetArchiver(archiver);
        if (more) more(ticket);
        ticket.Write();
        return path;
    }

    Task Run(const std::string& ticket, std::map<std::string, std::string> more = {}, const char* service = "Archive")
    {
        auto environment = m_db.Environment();
        environment["VELMO_ROOT"] = m_dir.file("root");
        environment["VELMO_LOG_FILE"] = m_dir.file("probe.log");
        environment["HOME"] = m_dir.file("root");
        for (auto& [name, value] : more)
            environment[name] = value;
        Task task;
        for (const std::string& line :
             testsupport::RunProbe({AQMW_ARCHIVE_PROBE, PlatformWideToUtf8(WindowsForm(ticket)), "17", service},
                                   environment)) {
            // The service's own lines on standard output are no messages.
            if (line.empty() || line[0] != '{') continue;
            const json message = json::parse(line);
            if (message.contains("finished")) {
                task.finished = true;
                task.success = message["success"].get<bool>();
            } else if (message.contains("percent")) {
                task.percents.push_back(message["percent"].get<int>());
            } else if (message["object"] == kSystemId) {
                task.systemCopies.push_back(message);
            } else {
                EXPECT_EQ(message["object"], kJob) << line;
                task.messages.push_back(message);
            }
        }
        return task;
    }

    std::string Log() const { return testsupport::ReadFile(m_dir.file("probe.log")); }

    int Rows(const std::string& table, const std::string& where = "1=1") const
    {
        return std::stoi(m_db.Query("SELECT COUNT(*) FROM " + table + " WHERE " + where));
    }

    static std::string Ascii85(const char* uuid) { return COMN_Guid(uuid).ToAscii85String(); }

    std::vector<std::string> Bkfs() const
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir.file("arch1"))) {
            if (entry.path().extension() == ".bkf") found.push_back(entry.path().string());
        }
        return found;
    }

    cataloguetest::CatalogueTestDatabase m_db{DBIF_Backend::SQLite};
    testsupport::TempDir m_dir;
    testsupport::NamingService m_naming;
    std::unique_ptr<testsupport::PeersServer> m_peers;
    int m_tickets = 0;
};

}  // namespace

TEST_F(ArchiveTasks, AJobIsArchivedToABkfVerifiedAndRecordedAndTheCheckerReadsItBack)
{
    const Task task = Run(Ticket({L"mtf:\\\\FILER\\arch1\\"}, true));
    ASSERT_TRUE(task.finished) << Log();
    EXPECT_TRUE(task.success) << Log();
    EXPECT_EQ(task.systemCopies.size(), task.messages.size()) << "every message goes out twice";
    const std::vector<int32_t> codes = task.Codes();
    for (int32_t code : {AQMW_MSG_MISC_FILES_REGISTERED, AQMW_MSG_SINGLE_POOL, AQMW_MSG_ARCHIVE_DISPATCHED,
                         AQMW_MSG_ARCHIVE_STARTED, AQMW_MSG_ARCHIVE_PASS_ENDED, AQMW_MSG_VERIFY_STARTED,
                         AQMW_MSG_ARCHIVE_VERIFIED}) {
        EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << code << "\n" << Log();
    }
    EXPECT_EQ(task.Params(AQMW_MSG_MISC_FILES_REGISTERED), std::vector<std::string>{"1"});
    EXPECT_EQ(task.Params(AQMW_MSG_SINGLE_POOL), std::vector<std::string>{"\\\\FILER\\arch1\\"});
    EXPECT_EQ(task.Params(AQMW_MSG_ARCHIVE_DISPATCHED)[0], "3");
    EXPECT_FALSE(task.percents.empty());

    // The catalogue: one logical and one physical archive of the jacket with
    // its three files, the job-folder file registered and kept.
    EXPECT_EQ(Rows("dbcs_logicalarchive", "jckdid = '" + Ascii85(kJacket) + "'"), 1);
    EXPECT_EQ(Rows("dbcs_physicalarchive"), 1);
    EXPECT_EQ(Rows("dbcs_archivefile"), 3);
    for (int n : {1, 2})
        EXPECT_EQ(Rows("dbcs_archivefile", "regfileid = '" + Ascii85(FileId(n).c_str()) + "'"), 1) << n;
    const std::string misc =
        m_db.Query("SELECT regfileid FROM dbcs_regfile WHERE pathname = 'Job 1\\c.txt'");
    EXPECT_FALSE(misc.empty());
    EXPECT_EQ(Rows("dbcs_archivefile", "regfileid = '" + misc + "'"), 1);

    // The .bkf: the outside checker reads every file back, the vendor
    // stream carries the archive header.
    const std::vector<std::string> bkfs = Bkfs();
    ASSERT_EQ(bkfs.size(), 1u);
    const auto check = testsupport::RunChild({PYTHON3, MTF_CHECK, bkfs[0], "--extract", m_dir.file("extract")});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    std::map<std::string, std::string> extracted;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir.file("extract"))) {
        if (entry.is_regular_file()) extracted[entry.path().filename().string()] = testsupport::ReadFile(entry.path());
    }
    EXPECT_EQ(extracted["a.pdf"], "%PDF-1.4 alpha");
    EXPECT_EQ(extracted["b.bin"], std::string(100000, 'b') + "end");
    EXPECT_EQ(extracted["c.txt"], "charlie, found in the job folder");
    const auto decoded = testsupport::RunChild({PYTHON3, MTF_DECODE, bkfs[0]});
    EXPECT_NE(decoded.output.find("strings=Version|1.0|Medium Id|"), std::string::npos) << decoded.output;
    EXPECT_NE(decoded.output.find("|Jacket Id|" + std::string(kJacket) + "|Jacket Name|Job 1|Jacket Type|3|"),
              std::string::npos)
        << decoded.output;
    EXPECT_NE(decoded.output.find("|Next Medium Name|"), std::string::npos);

    // The archive log has the archive's line.
    const std::string archiveLog = testsupport::ReadFile(m_dir.file("root/ArchiveLog.txt"));
    EXPECT_FALSE(archiveLog.empty());
}

// The archived job comes back through a "Retrieve" task, its thread made by
// the program's dispatch: deleted files, offline at the registered-file
// service, are restored from the .bkf equal to what was archived; the job's
// hot folders are enabled and the jacket is set online.
TEST_F(ArchiveTasks, AnArchivedJobWhoseFilesWentOfflineIsRetrievedWhole)
{
    ASSERT_TRUE(Run(Ticket({L"mtf:\\\\FILER\\arch1\\"}, false)).success) << Log();
    const std::string a = testsupport::ReadFile(m_dir.file("jobs/Job 1/a.pdf"));
    const std::string b = testsupport::ReadFile(m_dir.file("jobs/Job 1/sub/b.bin"));
    std::filesystem::remove(m_dir.file("jobs/Job 1/a.pdf"));
    std::filesystem::remove_all(m_dir.file("jobs/Job 1/sub"));
    json jacket = {{"id", kJacket},
                   {"name", "Job 1"},
                   {"rootFolder", Location("Job 1")},
                   {"files",
                    {{{"id", FileId(1)}, {"location", Location("Job 1\\a.pdf")}, {"pathKind", 1}, {"fileState", 1}},
                     {{"id", FileId(2)}, {"location", Location("Job 1\\sub\\b.bin")}, {"pathKind", 1}, {"fileState", 1}}}},
                   {"hotFolders", {{{"server", "FILER"}, {"share", "hot1"}}}},
                   {"virtualPrinters", true}};
    testsupport::WriteFile(m_dir.file("peers.json"), json({{"jackets", {jacket}}}).dump());
    m_peers->Restart();
    // The job's active catalogue record.
    m_db.Execute("INSERT INTO dbcs_jckd (elmntid, name, fileservername, sharename, pathname) VALUES ('" +
                 Ascii85(kJob) + "', 'Job 1', 'FILER', 'JobsOnA', 'Job 1')");

    const std::string path = Ticket({L"mtf:\\\\FILER\\arch1\\"}, false,
                                    [](XTRM_JobTicket& ticket) { ticket.SetOverwriteExistingFiles(false); });
    const Task task = Run(path, {}, "Retrieve");
    ASSERT_TRUE(task.finished) << Log();
    EXPECT_TRUE(task.success) << Log();
    EXPECT_EQ(task.systemCopies.size(), task.messages.size()) << "every message goes out twice";
    EXPECT_TRUE(testsupport::ReadFile(m_dir.file("jobs/Job 1/a.pdf")) == a);
    EXPECT_TRUE(testsupport::ReadFile(m_dir.file("jobs/Job 1/sub/b.bin")) == b);
    const std::vector<int32_t> codes = task.Codes();
    for (int32_t code : {AQMW_MSG_RETRIEVE_ARCHIVE_DISPATCHED, AQMW_MSG_RETRIEVE_STARTED, AQMW_MSG_RETRIEVE_FINISHED,
                         AQMW_MSG_HOT_FOLDERS_ENABLED, AQMW_MSG_FILES_PROCESSED}) {
        EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << code << "\n" << Log();
    }
    EXPECT_EQ(task.Params(AQMW_MSG_RETRIEVE_ARCHIVE_DISPATCHED)[0], "2");
    EXPECT_EQ(task.Params(AQMW_MSG_FILES_PROCESSED), std::vector<std::string>{"2"});
    EXPECT_EQ(task.percents.back(), 100);
    std::string calls;
    for (const std::string& line : m_peers->CallLog()) calls += line + "\n";
    EXPECT_NE(calls.find("EnableAllVirtualPrinters"), std::string::npos) << calls;
    EXPECT_NE(calls.find("SetJacketOnlineState"), std::string::npos) << calls;
}
