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
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AQMW/AQMW_Messages.h"
#include "AELM/AELM_Messages.h"
#include "ArchiveJob.h"
#include "CORB/CORB_ObjectId.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "XTRM/XTRM_Archiver.h"
#include "XTRM/XTRM_ExtensionScalar.h"
#include "XTRM/XTRM_JobTicket.h"
#include "cataloguetest/CatalogueTestDatabase.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"

using nlohmann::json;

using namespace aqmwtest;

namespace {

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
        std::filesystem::create_directories(m_dir.file("root"));
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo", L"CurrentRelease", L"1.0");
        ArchiveJob::Set(L"SYSTEM", L"HomeDirectory", PlatformUtf8ToWide(m_dir.file("root")));
        ArchiveJob::Set(L"AELM", L"ArchiveLogFile", L"ArchiveLog.txt");
        ArchiveJob::Share(L"arch1", m_dir.file("arch1"));
        ArchiveJob::Set(L"Archiver", L"DiskArchivePath", L"\\\\FILER\\arch1");
        m_job = std::make_unique<ArchiveJob>(m_dir);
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
            if (line.empty() || line[0] != '{') continue;  // the threads' own lines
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

    // The id's stored text as a SQL literal.
    static std::string Stored(const std::string& uuid)
    {
        return cataloguetest::Quote(COMN_Guid(uuid.c_str()).ToAscii85String());
    }

    // The outside checker reads the archive (a .bkf, or a tape image) and
    // extracts the job's three files as they are online.
    void ExpectJobReadBack(const std::string& archive, bool tape) const
    {
        std::vector<std::string> argv{PYTHON3, MTF_CHECK, archive, "--extract", m_dir.file("extract")};
        if (tape) argv.push_back("--tape");
        const auto check = testsupport::RunChild(argv);
        EXPECT_EQ(check.exitCode, 0) << check.output;
        std::map<std::string, std::string> extracted;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir.file("extract"))) {
            if (entry.is_regular_file())
                extracted[entry.path().filename().string()] = testsupport::ReadFile(entry.path());
        }
        EXPECT_EQ(extracted["a.pdf"], "%PDF-1.4 alpha");
        EXPECT_EQ(extracted["b.bin"], std::string(100000, 'b') + "end");
        EXPECT_EQ(extracted["c.txt"], "charlie, found in the job folder");
    }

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
    std::unique_ptr<ArchiveJob> m_job;
};

}  // namespace

TEST_F(ArchiveTasks, AJobIsArchivedToABkfVerifiedAndRecordedAndTheCheckerReadsItBack)
{
    const Task task = Run(m_job->Ticket({L"mtf:\\\\FILER\\arch1\\"}, true));
    ASSERT_TRUE(task.finished) << Log();
    EXPECT_TRUE(task.success) << Log();
    EXPECT_EQ(task.systemCopies.size(), task.messages.size()) << "every message goes out twice";
    const std::vector<int32_t> codes = task.Codes();
    for (int32_t code :
         {AQMW_MSG_MISC_FILES_REGISTERED, AQMW_MSG_SINGLE_POOL, AQMW_MSG_ARCHIVE_DISPATCHED, AQMW_MSG_ARCHIVE_STARTED,
          AQMW_MSG_ARCHIVE_PASS_ENDED, AQMW_MSG_VERIFY_STARTED, AQMW_MSG_ARCHIVE_VERIFIED}) {
        EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << code;
    }
    EXPECT_EQ(task.Params(AQMW_MSG_MISC_FILES_REGISTERED), std::vector<std::string>{"1"});
    EXPECT_EQ(task.Params(AQMW_MSG_SINGLE_POOL), std::vector<std::string>{"\\\\FILER\\arch1\\"});
    EXPECT_EQ(task.Params(AQMW_MSG_ARCHIVE_DISPATCHED)[0], "3");
    EXPECT_FALSE(task.percents.empty());

    // The catalogue: one logical and one physical archive of the jacket with
    // its three files, the job-folder file registered and kept.
    EXPECT_EQ(Rows("dbcs_logicalarchive", "jckdid = " + Stored(kJacket)), 1);
    EXPECT_EQ(Rows("dbcs_physicalarchive"), 1);
    EXPECT_EQ(Rows("dbcs_archivefile"), 3);
    for (int n : {1, 2})
        EXPECT_EQ(Rows("dbcs_archivefile", "regfileid = " + Stored(FileId(n))), 1) << n;
    const std::string misc = m_db.Query("SELECT regfileid FROM dbcs_regfile WHERE pathname = 'Job 1\\c.txt'");
    EXPECT_FALSE(misc.empty());
    EXPECT_EQ(Rows("dbcs_archivefile", "regfileid = " + cataloguetest::Quote(misc)), 1);

    // The .bkf: the outside checker reads every file back, the vendor
    // stream carries the archive header.
    const std::vector<std::string> bkfs = Bkfs();
    ASSERT_EQ(bkfs.size(), 1u);
    ExpectJobReadBack(bkfs[0], false);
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

TEST_F(ArchiveTasks, EachPoolTextGetsACopyAndAPoolWithoutMediaFailsTheTask)
{
    Task task = Run(m_job->Ticket({L"mtf:\\\\FILER\\arch1\\", L"mtf:\\\\FILER\\arch1\\"}, false));
    ASSERT_TRUE(task.finished) << Log();
    EXPECT_TRUE(task.success) << Log();
    EXPECT_EQ(task.Params(AQMW_MSG_SINGLE_POOL), std::vector<std::string>{"\\\\FILER\\arch1\\"});
    EXPECT_EQ(Rows("dbcs_logicalarchive"), 2) << "two copies of the job";
    EXPECT_EQ(Rows("dbcs_archivefile"), 6);
    EXPECT_EQ(Bkfs().size(), 2u);
    const std::vector<int32_t> codes = task.Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), AQMW_MSG_VERIFY_STARTED), 0) << "no verification asked for";

    // A new file of the job folder is registered for the next task, which
    // finds no medium in its pool.
    m_job->Write("d.txt", "delta");
    task = Run(m_job->Ticket({L"mtf:\\\\FILER\\nowhere\\"}, true));
    ASSERT_TRUE(task.finished) << Log();
    EXPECT_FALSE(task.success);
    EXPECT_EQ(task.Params(AQMW_MSG_POOL_HAS_NO_SPACE), std::vector<std::string>{"\\\\FILER\\nowhere\\"}) << Log();
    EXPECT_EQ(Rows("dbcs_logicalarchive"), 2) << "nothing more recorded";
    // The job-folder file registered for the task that failed was unregistered again.
    EXPECT_EQ(task.Params(AQMW_MSG_MISC_FILES_REGISTERED), std::vector<std::string>{"1"});
    EXPECT_EQ(task.Params(AQMW_MSG_MISC_FILES_UNREGISTERED), std::vector<std::string>{"1"}) << Log();
    EXPECT_EQ(m_db.Query("SELECT COUNT(*) FROM dbcs_regfile WHERE pathname = 'Job 1\\d.txt'"), "0");
}

TEST_F(ArchiveTasks, AJobIsArchivedToAVirtualTapeAndTheCheckerReadsTheImage)
{
    const auto init = testsupport::RunChild({VELMO_RSM, "init", "--drives", "1", "--tapes", "1"},
                                            {{"VELMO_ROOT", m_dir.file("root")}});
    ASSERT_EQ(init.exitCode, 0) << init.output << init.error;
    const Task task = Run(m_job->Ticket({L"\\Archive\\DLT"}, true));
    ASSERT_TRUE(task.finished) << Log();
    EXPECT_TRUE(task.success) << Log();
    const std::vector<int32_t> codes = task.Codes();
    for (int32_t code :
         {AQMW_MSG_WAITING_FOR_MOUNT, AQMW_MSG_MEDIUM_MOUNTED, AQMW_MSG_ARCHIVE_VERIFIED, AQMW_MSG_MEDIUM_UNMOUNTED}) {
        EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << code;
    }
    EXPECT_EQ(Rows("dbcs_physicalarchive"), 1);
    EXPECT_EQ(Rows("dbcs_archivefile"), 3);
    EXPECT_EQ(m_db.Query("SELECT archivemedmname FROM dbcs_archmedm"), "VT0001");

    std::vector<std::string> images;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir.file("root"))) {
        if (entry.path().extension() == ".tap") images.push_back(entry.path().string());
    }
    ASSERT_EQ(images.size(), 1u);
    ExpectJobReadBack(images[0], true);
}

// The archived job comes back through a "Retrieve" task, its thread made by
// the program's dispatch: deleted files, offline at the registered-file
// service, are restored from the .bkf equal to what was archived; the job's
// hot folders are enabled and the jacket is set online.
TEST_F(ArchiveTasks, AnArchivedJobWhoseFilesWentOfflineIsRetrievedWhole)
{
    ASSERT_TRUE(Run(m_job->Ticket({L"mtf:\\\\FILER\\arch1\\"}, false)).success) << Log();
    const std::string a = testsupport::ReadFile(m_dir.file("jobs/Job 1/a.pdf"));
    const std::string b = testsupport::ReadFile(m_dir.file("jobs/Job 1/sub/b.bin"));
    std::filesystem::remove(m_dir.file("jobs/Job 1/a.pdf"));
    std::filesystem::remove_all(m_dir.file("jobs/Job 1/sub"));
    const auto Location = [](const std::string& path) {
        return json{{"server", "FILER"}, {"share", "JobsOnA"}, {"path", path}};
    };
    json jacket = {{"id", kJacket},
                   {"name", "Job 1"},
                   {"rootFolder", Location("Job 1")},
                   {"files",
                    {{{"id", FileId(1)}, {"location", Location("Job 1\\a.pdf")}, {"pathKind", 1}, {"fileState", 1}},
                     {{"id", FileId(2)}, {"location", Location("Job 1\\sub\\b.bin")}, {"pathKind", 1}, {"fileState", 1}}}},
                   {"hotFolders", {{{"server", "FILER"}, {"share", "hot1"}}}},
                   {"virtualPrinters", true}};
    testsupport::WriteFile(m_dir.file("peers.json"), json({{"jackets", {jacket}}}).dump());
    m_job->Peers().Restart();
    // The job's active catalogue record.
    m_db.Execute("INSERT INTO dbcs_jckd (elmntid, name, fileservername, sharename, pathname) VALUES ('" +
                 COMN_Guid(kJob).ToAscii85String() + "', 'Job 1', 'FILER', 'JobsOnA', 'Job 1')");

    const std::string path = m_job->Ticket({L"mtf:\\\\FILER\\arch1\\"}, false,
                                    [](XTRM_JobTicket& ticket) { ticket.SetOverwriteExistingFiles(false); });
    const Task task = Run(path, {}, "Retrieve");
    ASSERT_TRUE(task.finished) << Log();
    EXPECT_TRUE(task.success) << Log();
    EXPECT_EQ(task.systemCopies.size(), task.messages.size()) << "every message goes out twice";
    EXPECT_TRUE(testsupport::ReadFile(m_dir.file("jobs/Job 1/a.pdf")) == a);
    EXPECT_TRUE(testsupport::ReadFile(m_dir.file("jobs/Job 1/sub/b.bin")) == b);
    const std::vector<int32_t> codes = task.Codes();
    for (int32_t code : {AQMW_MSG_RETRIEVE_ARCHIVE_DISPATCHED, AQMW_MSG_RETRIEVE_STARTED, AQMW_MSG_RETRIEVE_FINISHED,
                         AQMW_MSG_HOT_FOLDERS_ENABLED, AELM_MSG_FILES_PROCESSED}) {
        EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << code << "\n" << Log();
    }
    EXPECT_EQ(task.Params(AQMW_MSG_RETRIEVE_ARCHIVE_DISPATCHED)[0], "2");
    EXPECT_EQ(task.Params(AELM_MSG_FILES_PROCESSED), std::vector<std::string>{"2"});
    EXPECT_EQ(task.percents.back(), 100);
    std::string calls;
    for (const std::string& line : m_job->Peers().CallLog()) calls += line + "\n";
    EXPECT_NE(calls.find("EnableAllVirtualPrinters"), std::string::npos) << calls;
    EXPECT_NE(calls.find("SetJacketOnlineState"), std::string::npos) << calls;
}
