// A workflow server that is down while the archive program takes a task:
// velmo-peers stopped (the naming service still names its objects), or
// the naming service stopped (velmo-peers still serves). A task that needs
// a server it cannot reach ends failed with messages that name what it
// could not reach, and its clean-up's steps each say what they could not
// do; a task that needs none (a verify, a copy) ends as it would. Either
// way the program stays up: once the server is back, the same task
// succeeds in the same process, which ends at Ctrl-C as it should.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "AELM/AELM_Messages.h"
#include "AQMW/AQMW_Messages.h"
#include "ARCH/ARCH_Messages.h"
#include "ArchiveJob.h"
#include "CellarerProgram.h"
#include "TaskMessages.h"
#include "XTRM/XTRM_JobTicket.h"
#include "testsupport/ServerOutage.h"

namespace {

using namespace aqmwtest;
using testsupport::DownServer;

constexpr int32_t kNaming = AELM_MSG_NAMING_SERVICE_UNREACHABLE;
constexpr int32_t kHotFoldersNotEnabled = AQMW_MSG_HOT_FOLDERS_NOT_ENABLED;

struct Outage {
    int service;  // the coordinator's index of the task's service
    DownServer down;
    // The codes among the task's messages that tell what it could not
    // reach or do, in their order; none: the task needs no server and
    // succeeds.
    std::vector<int32_t> named;
};

std::string NameOf(const testing::TestParamInfo<Outage>& info)
{
    return kServices[info.param.service] + testsupport::NameOf(info.param.down);
}

void PrintTo(const Outage& outage, std::ostream* out)
{
    *out << kServices[outage.service] << " with " << testsupport::NameOf(outage.down) << " down";
}

class ServerOutages : public CellarerProgram, public testing::WithParamInterface<Outage> {
protected:
    ServerOutages()
    {
        AddDiskMedium();
        // A second disk medium for the copies, and their workspace.
        std::filesystem::create_directories(m_root.file("arch2"));
        RegistryTestStore::SetText(ArchiveJob::kServer, L"arch2", PlatformUtf8ToWide(m_root.file("arch2")));
        RegistryTestStore::SetText(kArchiver, L"DiskArchivePath", L"\\\\FILER\\arch1;\\\\FILER\\arch2");
        RegistryTestStore::SetNumber(kArchiver, L"CopySpaceReservedForOthers", 0);
        ArchiveJob::Share(L"Work", m_root.file("temp"));
    }

    // The ticket of the row's task, once the job is archived (by a program
    // run of its own, so that the program of the test has bound nothing
    // before the outage); a retrieve finds the job offline.
    std::string TaskTicket(int service)
    {
        m_fake.AddTask(0, m_job.Ticket({L"mtf:\\\\FILER\\arch1\\"}, false));
        EXPECT_EQ(RunToEnd().exitCode, 0) << Log();
        EXPECT_EQ(m_fake.Incoming("FINISH").back()["failed"], 0) << Log();
        m_fake.SetNoTaskWhenEmpty(false);
        const std::string medium = MediumId();
        switch (service) {
        case 0:
            return m_job.Ticket({L"mtf:\\\\FILER\\arch1\\"}, false);
        case 1:
            return m_job.CopyTicket(medium, {L"mtf:\\\\FILER\\arch2\\"});
        case 2:
            return m_job.MediumTicket(medium);
        default:
            m_job.TakeOffline();
            m_catalogue.Execute(ArchiveJob::JobRecord());
            return m_job.Ticket({L"mtf:\\\\FILER\\arch1\\"}, false,
                                [](XTRM_JobTicket& ticket) { ticket.SetOverwriteExistingFiles(false); });
        }
    }

    std::string MediumId() const
    {
        COMN_Guid id;
        id.FromString(m_catalogue.Query("SELECT physicalarchivemedmid FROM dbcs_physicalarchive").c_str());
        return id.ToUuidString();
    }

    // Queues the task and waits for its end; false when the program ended
    // first.
    bool Run(testsupport::ServerProcess& cellarer, const std::string& ticket, int& task)
    {
        const size_t finished = m_fake.Incoming("FINISH").size();
        task = m_fake.AddTask(GetParam().service, ticket);
        return cellarer.WaitForLine("Task: " + std::to_string(task) + " is finished", 180000).has_value() &&
               m_fake.WaitForFrames("FINISH", finished + 1);
    }

    int Failed(int task) const
    {
        for (const json& finish : m_fake.Incoming("FINISH")) {
            if (finish["task"] == task) return finish["failed"].get<int>();
        }
        return -1;
    }

    // The task's codes among those that name a server or a step not done,
    // in order (a job's message once: its second copy, attached to the
    // system's object, is left out).
    std::vector<int32_t> Named(int task) const
    {
        std::vector<int32_t> named;
        for (const TaskMessage& message : MessagesOf(m_fake, task)) {
            const int32_t code = message.code;
            const bool names = code == kNaming || code == kHotFoldersNotEnabled ||
                               (code >= static_cast<int32_t>(ARCH_MSG_SPOOL_SERVER_BIND) &&
                                code <= static_cast<int32_t>(ARCH_MSG_JACKET_SERVER_CORBA));
            if (names && message.object != kSystemObject) named.push_back(code);
        }
        return named;
    }

    static int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

    ArchiveJob m_job{m_root};
};

TEST_P(ServerOutages, ATaskThatCannotReachItsServerFailsNamingItAndTheProgramTakesTheNextTask)
{
    const Outage& outage = GetParam();
    const std::string ticket = TaskTicket(outage.service);
    auto cellarer = Start();
    testsupport::TakeDown(outage.down, m_job.Naming(), m_job.Peers());

    int task = 0;
    ASSERT_TRUE(Run(*cellarer, ticket, task)) << "the program ended:\n" << Log();
    EXPECT_EQ(Failed(task), outage.named.empty() ? 0 : 1) << Log();
    EXPECT_EQ(Named(task), outage.named) << Log();
    for (const TaskMessage& message : MessagesOf(m_fake, task)) {
        EXPECT_NE(message.code, AELM_MSG_SERVICE_FAILED_UNEXPECTEDLY) << Log();
    }
    if (kServices[outage.service] == "Retrieve") {
        EXPECT_FALSE(std::filesystem::exists(m_root.file("jobs/Job 1/a.pdf"))) << "nothing came back";
    }

    testsupport::BringBack(outage.down, m_job.Naming(), m_job.Peers());
    int next = 0;
    ASSERT_TRUE(Run(*cellarer, ticket, next)) << "the program ended:\n" << Log();
    EXPECT_EQ(Failed(next), 0) << Log();
    EXPECT_TRUE(Named(next).empty()) << Log();
    if (kServices[outage.service] == "Retrieve") {
        EXPECT_EQ(testsupport::ReadFile(m_root.file("jobs/Job 1/a.pdf")), "%PDF-1.4 alpha");
    }
    EXPECT_EQ(ExitCode(cellarer->Stop(SIGTERM)), 0) << Log();
    EXPECT_EQ(Log().find("crash"), std::string::npos) << Log();
}

// A fresh program binds each server at its first use: through the naming
// service, which names the failure when it is down; with velmo-peers down
// the naming service answers and the bind of the server itself fails. The
// retrieve's clean-up asks the spool server (hot folders) and the jacket
// directory (the jacket online) whatever became of its parse.
INSTANTIATE_TEST_SUITE_P(
    Down, ServerOutages,
    testing::Values(
        Outage{0, DownServer::kPeers, {ARCH_MSG_REGISTERED_FILE_SERVER_BIND}},
        Outage{0, DownServer::kNaming, {kNaming}},
        Outage{3, DownServer::kPeers,
               {ARCH_MSG_REGISTERED_FILE_SERVER_BIND, ARCH_MSG_SPOOL_SERVER_BIND, kHotFoldersNotEnabled,
                ARCH_MSG_JACKET_SERVER_BIND}},
        Outage{3, DownServer::kNaming, {kNaming, kNaming, kHotFoldersNotEnabled, kNaming}},
        Outage{2, DownServer::kPeers, {}}, Outage{2, DownServer::kNaming, {}}, Outage{1, DownServer::kPeers, {}},
        Outage{1, DownServer::kNaming, {}}),
    NameOf);

}  // namespace
