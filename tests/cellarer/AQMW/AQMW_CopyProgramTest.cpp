// The logical copy in the archive program: a "MediumLogicalCopy" task taken
// by the real program from a coordinator copies the archives of a disk
// medium, file by file through the workspace, onto a medium of another
// pool, where an outside reader finds the files again; a start removes the
// workspaces that copies of an earlier run left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "AQMW/AQMW_Messages.h"
#include "AELM/AELM_Messages.h"
#include "ArchiveJob.h"
#include "COMN/COMN_MessageText.h"
#include "CellarerProgram.h"
#include "TaskMessages.h"
#include "cataloguetest/CatalogueTestDatabase.h"
#include "win32/Win32Error.h"

namespace {

using namespace aqmwtest;
namespace fs = std::filesystem;

constexpr const wchar_t* kWorkspaces = L"Software\\Vesk\\Velmo\\7.1\\Default\\Archiver\\CopyWorkspaces";

size_t RecordedWorkspaces()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kWorkspaces, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return 0;
    }
    DWORD values = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(key);
    return values;
}

class CopyProgram : public CellarerProgram {
protected:
    CopyProgram() { AddCopyMedia(); }

    // The medium of the pool's share, from the catalogue.
    std::string SourceMediumId()
    {
        const std::string stored = m_catalogue.Query("SELECT physicalarchivemedmid FROM dbcs_physicalarchive");
        COMN_Guid id;
        id.FromString(stored.c_str());
        return id.ToUuidString();
    }

    std::string CopyTicket(const std::string& mediumId, const std::vector<std::wstring>& pools)
    {
        return m_job.CopyTicket(mediumId, pools);
    }

    // The task messages of one task, decoded.
    std::vector<TaskMessage> Messages(int taskId) const { return MessagesOf(m_fake, taskId); }

    // A copy run to its end, with every message it sent (a copy has no job:
    // they go to the system).
    TaskOutcome Copy(const std::string& ticket)
    {
        TaskOutcome outcome = RunTask(ticket, 1);
        outcome.messages = Messages(m_fake.Incoming("FINISH").back()["task"].get<int>());
        return outcome;
    }

    static const TaskMessage* Find(const std::vector<TaskMessage>& messages, int32_t code)
    {
        for (const TaskMessage& message : messages) {
            if (message.code == code) {
                return &message;
            }
        }
        return nullptr;
    }

    std::vector<std::string> Bkfs(const char* share) const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(m_root.file(share))) {
            if (entry.path().extension() == ".bkf") {
                found.push_back(entry.path().string());
            }
        }
        return found;
    }

    ArchiveJob m_job{m_root};
};

TEST_F(CopyProgram, AMediumIsCopiedFileByFileToAnotherPoolWhereTheFilesAreReadBack)
{
    m_fake.AddTask(0, m_job.Ticket({L"mtf:\\\\FILER\\arch1\\"}, true));
    testsupport::ChildResult archived = RunToEnd();
    ASSERT_EQ(archived.exitCode, 0) << archived.output << archived.error;
    ASSERT_EQ(m_catalogue.Query("SELECT COUNT(*) FROM dbcs_archivefile"), "3") << Log();
    const std::string source = SourceMediumId();

    const int task = m_fake.AddTask(1, CopyTicket(source, {L"mtf:\\\\FILER\\arch2\\"}));
    testsupport::ChildResult copied = RunToEnd();
    EXPECT_EQ(copied.exitCode, 0) << copied.output << copied.error;
    std::vector<json> finished = m_fake.Incoming("FINISH");
    ASSERT_EQ(finished.size(), 2u) << Log();
    EXPECT_EQ(finished[1]["task"], task);
    EXPECT_EQ(finished[1]["failed"], 0) << Log();
    const std::string id = std::to_string(task);
    EXPECT_TRUE(InOrder(copied.output, {"Launching MediumLogicalCopy task: " + id, "Task: " + id + " started",
                                        "Task: " + id + " resources allocated",
                                        "Task: " + id + " is finished, status = successful"}));

    // The catalogue: a second physical archive of the jacket with the same
    // three files, on another medium.
    EXPECT_EQ(m_catalogue.Query("SELECT COUNT(*) FROM dbcs_physicalarchive"), "2") << Log();
    EXPECT_EQ(m_catalogue.Query("SELECT COUNT(DISTINCT physicalarchivemedmid) FROM dbcs_physicalarchive"), "2");
    EXPECT_EQ(m_catalogue.Query("SELECT COUNT(*) FROM dbcs_archivefile"), "6");
    EXPECT_EQ(m_catalogue.Query("SELECT COUNT(DISTINCT regfileid) FROM dbcs_archivefile"), "3");

    // The copy: an outside reader finds every file in the new .bkf.
    const std::vector<std::string> bkfs = Bkfs("arch2");
    ASSERT_EQ(bkfs.size(), 1u);
    const auto check = testsupport::RunChild({PYTHON3, MTF_CHECK, bkfs[0], "--extract", m_root.file("extract")});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    std::map<std::string, std::string> extracted;
    for (const auto& entry : fs::recursive_directory_iterator(m_root.file("extract"))) {
        if (entry.is_regular_file()) {
            extracted[entry.path().filename().string()] = testsupport::ReadFile(entry.path());
        }
    }
    EXPECT_EQ(extracted["a.pdf"], "%PDF-1.4 alpha");
    EXPECT_EQ(extracted["b.bin"], std::string(100000, 'b') + "end");
    EXPECT_EQ(extracted["c.txt"], "charlie, found in the job folder");

    // The coordinator heard the start, the new archive and the summary.
    const std::vector<TaskMessage> messages = Messages(task);
    const TaskMessage* started = Find(messages, AQMW_MSG_COPY_STARTED);
    ASSERT_NE(started, nullptr) << Log();
    EXPECT_EQ(started->parameters.size(), 4u);
    EXPECT_EQ(started->parameters[1], "1");
    EXPECT_EQ(started->parameters[2], "0.1");
    EXPECT_EQ(started->parameters[3], "1");
    ASSERT_NE(Find(messages, AQMW_MSG_COPY_ARCHIVE_QUEUED), nullptr);
    EXPECT_EQ(Find(messages, AQMW_MSG_COPY_ARCHIVE_QUEUED)->parameters[0], "3");
    ASSERT_NE(Find(messages, AQMW_MSG_COPY_FILES_EXAMINED), nullptr);
    EXPECT_EQ(Find(messages, AQMW_MSG_COPY_FILES_EXAMINED)->parameters[0], "3");
    ASSERT_NE(Find(messages, AQMW_MSG_COPY_FILES_COPIED), nullptr);
    EXPECT_EQ(Find(messages, AQMW_MSG_COPY_FILES_COPIED)->parameters,
              (std::vector<std::string>{"3", "\\\\FILER\\arch2\\"}));
    EXPECT_NE(Find(messages, AQMW_MSG_NO_FILES_PROCESSED), nullptr);
    EXPECT_EQ(Find(messages, AQMW_MSG_COPY_FILES_UNAVAILABLE), nullptr);

    // Nothing of the workspace is left, on disk or in the registry.
    EXPECT_FALSE(fs::exists(m_root.file("temp/" + id)));
    EXPECT_EQ(RecordedWorkspaces(), 0u);

    // A second copy to the same pool finds every file there already.
    const int again = m_fake.AddTask(1, CopyTicket(source, {L"mtf:\\\\FILER\\arch2\\"}));
    RunToEnd();
    const std::vector<TaskMessage> second = Messages(again);
    EXPECT_NE(Find(second, AQMW_MSG_COPY_NOTHING_TO_DO), nullptr) << Log();
    EXPECT_EQ(m_catalogue.Query("SELECT COUNT(*) FROM dbcs_physicalarchive"), "2");
    EXPECT_EQ(m_fake.Incoming("FINISH").back()["failed"], 0);
}

// The ticket names the workspace on a share of this computer
// ("/proc/copies" in the ticket): the program reads it as
// \\<computer>\proc\copies, in the share's folder, where the copy stages
// its files. (Read as the Linux folder /proc/copies, no workspace could be
// made there.)
TEST_F(CopyProgram, AWorkspaceNamedByAShareOfThisComputerIsFoundThroughTheShare)
{
    RegistryTestStore::SetText(L"Software\\Vesk\\Velmo\\Platform\\Shares", L"proc",
                               PlatformUtf8ToWide(m_root.file("here")));
    RegistryTestStore::SetNumber(L"Software\\Vesk\\Velmo\\Platform\\ForkKinds", L"proc", 1);
    fs::create_directories(m_root.file("here/copies"));
    m_fake.AddTask(0, m_job.Ticket({L"mtf:\\\\FILER\\arch1\\"}, true));
    ASSERT_EQ(RunToEnd().exitCode, 0) << Log();
    const int task =
        m_fake.AddTask(1, m_job.CopyTicket(SourceMediumId(), {L"mtf:\\\\FILER\\arch2\\"}, L"\\proc\\copies"));
    const testsupport::ChildResult copied = RunToEnd();
    EXPECT_EQ(copied.exitCode, 0) << copied.output << copied.error;
    ASSERT_EQ(m_fake.Incoming("FINISH").size(), 2u) << Log();
    EXPECT_EQ(m_fake.Incoming("FINISH")[1]["failed"], 0) << Log();
    EXPECT_NE(Find(Messages(task), AQMW_MSG_COPY_FILES_COPIED), nullptr) << Log();
    EXPECT_EQ(m_catalogue.Query("SELECT COUNT(*) FROM dbcs_archivefile"), "6");
    EXPECT_EQ(Bkfs("arch2").size(), 1u);
    EXPECT_TRUE(fs::is_empty(m_root.file("here/copies"))) << "the workspace went with the task";
}

TEST_F(CopyProgram, CopiesThatCannotStartSayWhy)
{
    m_fake.AddTask(0, m_job.Ticket({L"mtf:\\\\FILER\\arch1\\"}, true));
    ASSERT_EQ(RunToEnd().exitCode, 0);
    const std::string source = SourceMediumId();

    struct Case {
        const char* what;
        std::string ticket;
        std::vector<int32_t> codes;
        bool failed;
    } cases[] = {
        {"nine target pools",
         CopyTicket(source, std::vector<std::wstring>(9, L"mtf:\\\\FILER\\arch2\\")),
         {AELM_MSG_INVALID_JOB_TICKET, AQMW_MSG_COPY_TOO_MANY_POOLS},
         true},
        {"no target pool", CopyTicket(source, {}), {AELM_MSG_INVALID_JOB_TICKET, AQMW_MSG_COPY_NO_TARGET_POOL}, true},
        {"unknown pool",
         CopyTicket(source, {L"mtf:\\\\FILER\\nowhere\\"}),
         {AQMW_MSG_COPY_STARTED, AQMW_MSG_COPY_HOURS_ESTIMATE},
         true},
        {"empty medium", CopyTicket("70707070-7070-7070-7070-707070707070", {L"mtf:\\\\FILER\\arch2\\"}), {}, true},
    };
    std::vector<int> tasks;
    for (const Case& c : cases) {
        tasks.push_back(m_fake.AddTask(1, c.ticket));
    }
    RunToEnd();
    const std::vector<json> finished = m_fake.Incoming("FINISH");
    ASSERT_EQ(finished.size(), 1 + std::size(cases)) << Log();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(finished[i + 1]["task"], tasks[i]) << c.what;
        EXPECT_EQ(finished[i + 1]["failed"], c.failed ? 1 : 0) << c.what;
        std::vector<int32_t> codes;
        for (const TaskMessage& message : Messages(tasks[i])) {
            if (message.code != AQMW_MSG_SERVICE_STARTED) {
                codes.push_back(message.code);
            }
        }
        if (!c.codes.empty()) {
            EXPECT_EQ(std::vector<int32_t>(codes.begin(), codes.begin() + std::min(codes.size(), c.codes.size())),
                      c.codes)
                << c.what << "\n"
                << Log();
        }
        EXPECT_EQ(Find(Messages(tasks[i]), AQMW_MSG_COPY_ARCHIVE_QUEUED), nullptr) << c.what;
    }
    // A failed start leaves no workspace behind.
    EXPECT_EQ(RecordedWorkspaces(), 0u);
    EXPECT_EQ(m_catalogue.Query("SELECT COUNT(*) FROM dbcs_physicalarchive"), "1");
}

// The target pool's disk medium \\FILER\arch2, never written yet, on a
// share that is down either way (its folder missing; marked as a mount
// point with nothing mounted): the copy fails naming the pool, its share
// and why, not as a pool without free space, and copies nothing. The share
// back, the medium is copied.
TEST_F(CopyProgram, ACopyToADiskMediumWhoseShareIsDownNamesTheShare)
{
    ASSERT_FALSE(RunTask(m_job.Ticket({L"mtf:\\\\FILER\\arch1\\"}, true)).failed) << Log();
    const std::string copy = CopyTicket(SourceMediumId(), {L"mtf:\\\\FILER\\arch2\\"});
    const std::wstring marks = std::wstring(ArchiveJob::kServer) + L"\\MountPoints";
    const std::vector<std::vector<std::string>> unreachable = {
        {"\\\\FILER\\arch2\\", "\\\\FILER\\arch2", PlatformWideToUtf8(COMN_SystemText(ERROR_BAD_NETPATH))}};

    fs::rename(m_root.file("arch2"), m_root.file("arch2.away"));
    const TaskOutcome missing = Copy(copy);
    fs::rename(m_root.file("arch2.away"), m_root.file("arch2"));
    RegistryTestStore::SetNumber(marks.c_str(), L"arch2", 1);
    const TaskOutcome unmounted = Copy(copy);
    RegistryTestStore::SetNumber(marks.c_str(), L"arch2", 0);
    for (const TaskOutcome& outcome : {missing, unmounted}) {
        EXPECT_TRUE(outcome.failed) << outcome.Text();
        EXPECT_EQ(outcome.All(AQMW_MSG_POOL_SHARE_UNREACHABLE), unreachable) << outcome.Text();
        EXPECT_TRUE(outcome.All(AQMW_MSG_POOL_HAS_NO_SPACE).empty()) << outcome.Text();
    }
    EXPECT_EQ(Rows("dbcs_physicalarchive"), "1");

    EXPECT_FALSE(Copy(copy).failed) << Log();
    EXPECT_EQ(Rows("dbcs_physicalarchive"), "2");
}

TEST_F(CellarerProgram, TheStartRemovesTheWorkspacesOfCopiesThatNeverFinished)
{
    // Two copies crashed with files in their workspaces; a third folder of
    // the same place belongs to nothing the registry names and stays.
    std::vector<std::string> crashed{m_root.file("temp/41"), m_root.file("temp/42")};
    for (const std::string& folder : crashed) {
        fs::create_directories(folder + "/archive");
        std::ofstream(folder + "/archive/17") << "restored data";
        RegistryTestStore::SetNumber(kWorkspaces, PlatformUtf8ToWide(folder).c_str(), 0);
    }
    fs::create_directories(m_root.file("temp/43"));
    AddDiskMedium();

    testsupport::ChildResult result = RunToEnd();
    EXPECT_EQ(result.exitCode, 0) << result.output << result.error << Log();
    for (const std::string& folder : crashed) {
        EXPECT_FALSE(fs::exists(folder)) << folder;
    }
    EXPECT_TRUE(fs::exists(m_root.file("temp/43")));
    EXPECT_EQ(RecordedWorkspaces(), 0u);
    EXPECT_TRUE(InOrder(Log(), {"Cleaning up for 2 failed copy-tape tasks.",
                                "Cleaning up for failed copy-tape task. Temp-work-space = " + crashed[0],
                                "Cleaning up for failed copy-tape task. Temp-work-space = " + crashed[1]}));
}

}  // namespace
