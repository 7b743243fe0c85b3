// A server that is down while the archive program takes a task:
// velmo-peers stopped (the naming service still names its objects), the
// naming service stopped (velmo-peers still serves), or the catalogue's
// PostgreSQL server stopped (the program's sessions made at its start are
// cut, a new one is refused). A task that needs a server it cannot reach
// ends failed with messages that name what it could not reach, and its
// clean-up's steps each say what they could not do (a retrieve that brought
// nothing back takes none of them); a task that needs none
// (a verify or a copy needs no workflow server) ends as it would. Either
// way the program stays up: once the server is back, the same task
// succeeds in the same process, which ends at Ctrl-C as it should.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "AELM/AELM_Messages.h"
#include "AQMW/AQMW_Messages.h"
#include "ARCH/ARCH_Messages.h"
#include "ArchiveJob.h"
#include "CellarerProgram.h"
#include "DBIF/DBIF_Messages.h"
#include "TaskMessages.h"
#include "XTRM/XTRM_JobTicket.h"
#include "testsupport/PeersCalls.h"
#include "testsupport/PostgresCluster.h"
#include "testsupport/ServerOutage.h"

namespace {

using namespace aqmwtest;
using testsupport::DownServer;

constexpr int32_t kNaming = AELM_MSG_NAMING_SERVICE_UNREACHABLE;
constexpr int32_t kHotFoldersNotEnabled = AQMW_MSG_HOT_FOLDERS_NOT_ENABLED;
constexpr int32_t kCatalogue = DBIF_MSG_CATALOGUE_UNREACHABLE;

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

// The archive program with a job archived before its task (by a program run
// of its own, so that the program of the test has bound nothing before the
// outage) and the task's ticket.
class OutageProgram : public CellarerProgram {
protected:
    // With the catalogue on the test program's own PostgreSQL server when
    // that is the server to go down (a SQLite file otherwise).
    explicit OutageProgram(DownServer down) : CellarerProgram(down) { AddCopyMedia(); }

    ~OutageProgram() override
    {
        // Up again for the next test, whatever became of this one.
        if (m_catalogue.Backend() == DBIF_Backend::PostgreSQL) testsupport::PostgresCluster::Shared().Start();
    }

    // The program, once it has logged on to the catalogue (it registers its
    // services with the coordinator after that).
    std::unique_ptr<testsupport::ServerProcess> StartLoggedOn()
    {
        const size_t registered = m_fake.Incoming("REGISTER").size();
        auto cellarer = Start();
        EXPECT_TRUE(m_fake.WaitForFrames("REGISTER", registered + 1)) << Log();
        return cellarer;
    }

    // The ticket of a task of the service, once the job is archived; a
    // retrieve finds the job offline.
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

    // Queues a task of the service and waits for its end; false when the
    // program ended first.
    bool Run(testsupport::ServerProcess& cellarer, int service, const std::string& ticket, int& task)
    {
        const size_t finished = m_fake.Incoming("FINISH").size();
        task = m_fake.AddTask(service, ticket);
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

    // The task's messages, each once: a job's message goes out twice, its
    // second copy attached to the system's object (a copy's messages are
    // attached to that object only).
    std::vector<TaskMessage> Once(int task) const
    {
        std::vector<TaskMessage> messages;
        for (const TaskMessage& message : MessagesOf(m_fake, task)) {
            const bool second = !messages.empty() && message.object == kSystemObject &&
                                messages.back().object != kSystemObject && messages.back().code == message.code &&
                                messages.back().parameters == message.parameters;
            if (!second) messages.push_back(message);
        }
        return messages;
    }

    // The task's codes among those that name a server or a step not done,
    // in order; the catalogue's message names the catalogue.
    std::vector<int32_t> Named(int task) const
    {
        std::vector<int32_t> named;
        for (const TaskMessage& message : Once(task)) {
            const int32_t code = message.code;
            const bool names = code == kNaming || code == kHotFoldersNotEnabled || code == kCatalogue ||
                               (code >= static_cast<int32_t>(ARCH_MSG_SPOOL_SERVER_BIND) &&
                                code <= static_cast<int32_t>(ARCH_MSG_JACKET_SERVER_CORBA));
            if (!names) continue;
            named.push_back(code);
            if (code == kCatalogue) {
                EXPECT_EQ(message.parameters, std::vector<std::string>{m_catalogue.ServerName()});
            }
        }
        return named;
    }

    // The task ended failed when it names what it could not reach, and
    // named that, never an unexpected error.
    void ExpectEnded(int task, const std::vector<int32_t>& named) const
    {
        EXPECT_EQ(Failed(task), named.empty() ? 0 : 1) << Log();
        EXPECT_EQ(Named(task), named) << Log();
        for (const TaskMessage& message : MessagesOf(m_fake, task)) {
            EXPECT_NE(message.code, AELM_MSG_SERVICE_FAILED_UNEXPECTEDLY) << Log();
        }
    }

    // With the server back, the same task succeeds in the same process
    // (a retrieve brings the file back), which ends at Ctrl-C as it should.
    void ExpectTheNextTaskSucceeds(testsupport::ServerProcess& cellarer, int service, const std::string& ticket)
    {
        int next = 0;
        ASSERT_TRUE(Run(cellarer, service, ticket, next)) << "the program ended:\n" << Log();
        EXPECT_EQ(Failed(next), 0) << Log();
        EXPECT_TRUE(Named(next).empty()) << Log();
        if (kServices[service] == "Retrieve") {
            EXPECT_EQ(testsupport::ReadFile(m_root.file("jobs/Job 1/a.pdf")), "%PDF-1.4 alpha");
        }
        EXPECT_EQ(ExitCode(cellarer.Stop(SIGTERM)), 0) << Log();
        EXPECT_EQ(Log().find("crash"), std::string::npos) << Log();
    }

    static int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

    // The calls velmo-peers logged of the job's hot folders or its online
    // state from the call numbered `from` on.
    std::vector<std::string> JobCallsSince(size_t from)
    {
        std::vector<std::string> found;
        const std::vector<std::string> calls = testsupport::PeersCalls(m_job.Peers());
        for (size_t n = from; n < calls.size(); ++n) {
            const bool job = calls[n].find("Hotfolder") != std::string::npos ||
                             calls[n].find("VirtualPrinters") != std::string::npos ||
                             calls[n].find("SetJacketOnlineState") != std::string::npos;
            if (job) found.push_back(calls[n]);
        }
        return found;
    }

    // A retrieve that failed with nothing back left the job as the
    // workflow knew it (offline, its hot folders as they were) and said so;
    // one that brought files back took every step of its clean-up.
    void ExpectTheJobLeftAsItWas(int task, size_t callsBefore, bool leftAsItWas)
    {
        size_t said = 0;
        for (const TaskMessage& message : Once(task)) said += message.code == AQMW_MSG_RETRIEVE_JOB_UNCHANGED ? 1 : 0;
        EXPECT_EQ(said, leftAsItWas ? 1u : 0u) << Log();
        const std::vector<std::string> calls = JobCallsSince(callsBefore);
        if (leftAsItWas) {
            EXPECT_TRUE(calls.empty()) << testing::PrintToString(calls);
        } else {
            EXPECT_NE(std::find_if(calls.begin(), calls.end(),
                                   [](const std::string& call) {
                                       return call.find("SetJacketOnlineState") != std::string::npos;
                                   }),
                      calls.end())
                << testing::PrintToString(calls);
        }
    }

    ArchiveJob m_job{m_root};
};

class ServerOutages : public OutageProgram, public testing::WithParamInterface<Outage> {
protected:
    ServerOutages() : OutageProgram(GetParam().down) {}
};

TEST_P(ServerOutages, ATaskThatCannotReachItsServerFailsNamingItAndTheProgramTakesTheNextTask)
{
    const Outage& outage = GetParam();
    const std::string ticket = TaskTicket(outage.service);
    auto cellarer = StartLoggedOn();
    const size_t callsBefore = m_job.Peers().CallLog().size();
    testsupport::TakeDown(outage.down, m_job.Naming(), m_job.Peers());

    int task = 0;
    ASSERT_TRUE(Run(*cellarer, outage.service, ticket, task)) << "the program ended:\n" << Log();
    ExpectEnded(task, outage.named);
    if (kServices[outage.service] == "Retrieve") {
        EXPECT_FALSE(std::filesystem::exists(m_root.file("jobs/Job 1/a.pdf"))) << "nothing came back";
        ExpectTheJobLeftAsItWas(task, callsBefore, true);
    }

    testsupport::BringBack(outage.down, m_job.Naming(), m_job.Peers());
    ExpectTheNextTaskSucceeds(*cellarer, outage.service, ticket);
}

// A fresh program binds each server at its first use: through the naming
// service, which names the failure when it is down; with velmo-peers down
// the naming service answers and the bind of the server itself fails. A
// retrieve whose parse failed brought nothing back: its clean-up asks
// neither the spool server (hot folders) nor the jacket directory (the
// jacket online), which would show the job online with nothing on disk.
// Every task kind reads the catalogue first: the message that names it is
// the only one, instead of an unexpected error (verify, copy) or no
// message at all (archive, retrieve).
INSTANTIATE_TEST_SUITE_P(
    Down, ServerOutages,
    testing::Values(Outage{0, DownServer::kPeers, {ARCH_MSG_REGISTERED_FILE_SERVER_BIND}},
                    Outage{0, DownServer::kNaming, {kNaming}},
                    Outage{3, DownServer::kPeers, {ARCH_MSG_REGISTERED_FILE_SERVER_BIND}},
                    Outage{3, DownServer::kNaming, {kNaming}},
                    Outage{2, DownServer::kPeers, {}}, Outage{2, DownServer::kNaming, {}},
                    Outage{1, DownServer::kPeers, {}}, Outage{1, DownServer::kNaming, {}},
                    Outage{0, DownServer::kCatalogue, {kCatalogue}}, Outage{3, DownServer::kCatalogue, {kCatalogue}},
                    Outage{2, DownServer::kCatalogue, {kCatalogue}}, Outage{1, DownServer::kCatalogue, {kCatalogue}}),
    NameOf);

// The catalogue's server stopped while a task's medium thread waits at the
// start of its work on the medium (a delay point of the error-injection
// hook, held by the test): the thread writes or reads the medium, and what
// it then records or checks in the catalogue fails. The task ends failed
// with the message that names the catalogue: an archive written but not
// recorded (kept on the medium, its start recorded for the next start of
// the program to settle), a retrieve whose restored files are not
// confirmed. With the server back, the same task succeeds in the same
// process.
struct HeldOutage {
    int service;
    const char* point;  // the delay point the medium thread is held at
    std::vector<int32_t> named;
};

void PrintTo(const HeldOutage& outage, std::ostream* out)
{
    *out << kServices[outage.service] << " held at delay point " << outage.point;
}

class CatalogueOutagesOnTheMedium : public OutageProgram, public testing::WithParamInterface<HeldOutage> {
protected:
    static constexpr const char* kDevice = "\\\\FILER\\arch1";

    CatalogueOutagesOnTheMedium() : OutageProgram(DownServer::kCatalogue) {}

    // The error-injection tool's environment: this installation's root.
    std::map<std::string, std::string> Tool() const { return {{"VELMO_ROOT", m_root.path()}}; }
};

TEST_P(CatalogueOutagesOnTheMedium, ATaskWhoseCatalogueGoesDownMidwayFailsNamingItAndTheNextOneSucceeds)
{
    const HeldOutage& outage = GetParam();
    const std::string ticket = TaskTicket(outage.service);
    RegistryTestStore::SetNumber(kArchiver, L"EnableErrorInjection", 1);
    ASSERT_EQ(testsupport::RunChild({VELMO_INJECT, "create", "2"}, Tool()).exitCode, 0);
    ASSERT_EQ(testsupport::RunChild({VELMO_INJECT, "set", kDevice, "--delay", outage.point}, Tool()).exitCode, 0);
    auto cellarer = StartLoggedOn();

    const size_t callsBefore = m_job.Peers().CallLog().size();
    int task = 0;
    {
        testsupport::ServerProcess hold({VELMO_INJECT, "hold", kDevice, outage.point}, "holding", Tool(), 30000, true);
        const size_t finished = m_fake.Incoming("FINISH").size();
        task = m_fake.AddTask(outage.service, ticket);
        const testsupport::ChildResult waited =
            testsupport::RunChild({VELMO_INJECT, "wait", kDevice, outage.point, "--timeout", "60"}, Tool());
        ASSERT_EQ(waited.exitCode, 0) << waited.error << Log();
        testsupport::PostgresCluster::Shared().Stop();
        hold.CloseInput();
        ASSERT_TRUE(cellarer->WaitForLine("Task: " + std::to_string(task) + " is finished", 180000))
            << "the program ended:\n"
            << Log();
        ASSERT_TRUE(m_fake.WaitForFrames("FINISH", finished + 1));
    }
    ExpectEnded(task, outage.named);
    if (kServices[outage.service] == "Retrieve") {
        // The files read back stay though the catalogue could not confirm
        // them: the job is back on disk, and the clean-up sets it online.
        EXPECT_EQ(testsupport::ReadFile(m_root.file("jobs/Job 1/a.pdf")), "%PDF-1.4 alpha");
        ExpectTheJobLeftAsItWas(task, callsBefore, false);
    }

    testsupport::PostgresCluster::Shared().Start();
    ExpectTheNextTaskSucceeds(*cellarer, outage.service, ticket);
}

// An archive held before its first file is written (point 1); a retrieve,
// and a copy's retrieve from its source, held at the start of the read
// (point 3). The retrieve's medium thread names the catalogue as its
// archive ends, and so does the service as it looks for other copies of
// the files that did not come back; the copy's service fails as it takes
// the files read back, and the medium thread's message still comes as the
// service stops it.
INSTANTIATE_TEST_SUITE_P(Down, CatalogueOutagesOnTheMedium,
                         testing::Values(HeldOutage{0, "1", {kCatalogue}}, HeldOutage{3, "3", {kCatalogue, kCatalogue}},
                                         HeldOutage{1, "3", {kCatalogue, kCatalogue}}),
                         [](const testing::TestParamInfo<HeldOutage>& info) { return kServices[info.param.service]; });

}  // namespace
