// Two archive programs on one PostgreSQL catalogue made at schema step 4:
// one started then and running while `velmo-catalogue upgrade` applies the
// step that keeps each archive's start without a zone, the other started
// after the upgrade (with a product root of its own, as on another
// computer). Versions of a.pdf are archived by one, then the other; every
// form of retrieve, on either program, brings the newest version back, and
// the purge finds the newest version on disk archived. The running program
// records the start without a zone from its first archive after the
// upgrade, and a copy it makes then keeps its source's. An archive recorded
// without that start (as an earlier build records it) counts by its local
// start: newer than the archives before it, older than one after it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "AELM/AELM_Messages.h"
#include "ArchiveJob.h"
#include "CellarerProgram.h"
#include "DBPS/DBPS_LocationKey.h"
#include "TaskMessages.h"
#include "XTRM/XTRM_Archiver.h"
#include "XTRM/XTRM_JobTicket.h"
#include "testsupport/Await.h"

namespace {

using namespace aqmwtest;

constexpr int kArchive = 0;
constexpr int kCopy = 1;
constexpr int kRetrieve = 3;

class UpgradeWhileRunning : public CellarerProgram {
protected:
    UpgradeWhileRunning() : CellarerProgram(DBIF_Backend::PostgreSQL, 4)
    {
        AddCopyMedia();
        m_catalogue.Execute(ArchiveJob::JobRecord());
        for (const auto& [n, path] : {std::pair{1, "Job 1\\a.pdf"}, std::pair{2, "Job 1\\sub\\b.bin"}}) {
            m_catalogue.Execute(
                "INSERT INTO dbcs_regfile (regfileid, fileservername, sharename, pathname, locationkey) VALUES (" +
                cataloguetest::Quote(COMN_Guid(FileId(n).c_str()).ToAscii85String()) + ", 'FILER', 'JobsOnA', " +
                cataloguetest::Quote(path) + ", " +
                cataloguetest::Quote(DBPS_LocationKey(L"FILER", L"JobsOnA", PlatformUtf8ToWide(path))) + ")");
        }
    }

    // A task on a program started now, in a product root of its own, which
    // ends when the task has; whether the task ended successful.
    bool OnLater(int service, const std::string& ticket)
    {
        std::map<std::string, std::string> environment = Environment();
        environment["VELMO_ROOT"] = m_root.file("later");
        environment["VELMO_LOG_FILE"] = m_root.file("later.log");
        const size_t finished = m_laterFake.Incoming("FINISH").size();
        m_laterFake.SetNoTaskWhenEmpty(true);
        m_laterFake.AddTask(service, ticket);
        const testsupport::ChildResult run =
            testsupport::RunChild({CELLARER, "127.0.0.1", std::to_string(m_laterFake.Port()), "3", "NONE", "x"},
                                  environment);
        return run.exitCode == 0 && m_laterFake.Incoming("FINISH").size() == finished + 1 &&
               m_laterFake.Incoming("FINISH").back()["failed"] == 0;
    }

    // A whole-jacket purge by the purge program: whether it ended
    // successful, and the codes of its messages.
    std::pair<bool, std::vector<int32_t>> Purge()
    {
        const std::string path = m_root.file("purge" + std::to_string(++m_purges) + ".pdf");
        XTRM_JobTicket ticket;
        ticket.ReadFromFile(XTRM_JobTicket::kNewTicket, RWWString(WindowsForm(path)));
        ticket.SetMaxArchivalErrors(0);
        ticket.SetLockJob(false);
        ticket.SetMarkJobCompleteIfPurgeSucceeds(false);
        XTRM_Archiver archiver;
        archiver.SetArchiveId(COMN_Guid(kJacket));
        ticket.GetContents().SetArchiver(archiver);
        ticket.Write();
        std::map<std::string, std::string> environment = m_catalogue.Environment();
        environment["VELMO_ROOT"] = m_root.file("purge");
        environment["VELMO_LOG_FILE"] = m_root.file("gleaner.log");
        m_purgeFake.SetNoTaskWhenEmpty(true);
        const size_t finished = m_purgeFake.Incoming("FINISH").size();
        const int task = m_purgeFake.AddTask(0, path);
        const testsupport::ChildResult run = testsupport::RunChild(
            {GLEANER, "127.0.0.1", std::to_string(m_purgeFake.Port()), "3", "NONE", "x"}, environment);
        std::vector<int32_t> codes;
        for (const TaskMessage& message : MessagesOf(m_purgeFake, task)) {
            codes.push_back(message.code);
        }
        const bool successful = run.exitCode == 0 && m_purgeFake.Incoming("FINISH").size() == finished + 1 &&
                                m_purgeFake.Incoming("FINISH").back()["failed"] == 0;
        return {successful, codes};
    }

    // An archive ticket of the job, and a retrieve's that overwrites the
    // files on disk or not.
    std::string ArchiveTicket() { return m_job.Ticket({kPool}, false); }
    std::string RetrieveTicket(bool overwrite)
    {
        return m_job.Ticket({kPool}, false,
                            [overwrite](XTRM_JobTicket& ticket) { ticket.SetOverwriteExistingFiles(overwrite); });
    }

    // a.pdf as the version holds it, in a later second of the clock than
    // the last archive began (archives' starts are kept to the second).
    void WriteVersion(const std::string& version)
    {
        const time_t last = time(nullptr);
        ASSERT_TRUE(testsupport::AwaitCondition([last] { return time(nullptr) > last; }));
        m_job.Write("a.pdf", Version(version));
    }
    static std::string Version(const std::string& version) { return "%PDF-1.4 a.pdf, version " + version; }
    std::string OnDisk() const { return testsupport::ReadFile(m_root.file("jobs/Job 1/a.pdf")); }
    bool Purged() const { return !std::filesystem::exists(m_root.file("jobs/Job 1/a.pdf")); }

    // Keeps a.pdf as the newest version was archived, its time with it.
    void KeepArchived()
    {
        m_archived = OnDisk();
        m_archivedTime = std::filesystem::last_write_time(m_root.file("jobs/Job 1/a.pdf"));
    }
    void PutArchivedBack()
    {
        m_job.Write("a.pdf", m_archived);
        std::filesystem::last_write_time(m_root.file("jobs/Job 1/a.pdf"), m_archivedTime);
    }

    // On each program, the purge finds the newest version, as it was
    // archived, archived (it takes it, 1054588 never names it); each form
    // of retrieve brings it back: into the job folder the purge emptied,
    // over that version on disk and over an older one, overwriting.
    void ExpectThePurgeAndEveryRetrieveFind(testsupport::ServerProcess& running, const std::string& version,
                                            const std::string& older, const char* phase)
    {
        SCOPED_TRACE(phase);
        for (const bool onRunning : {true, false}) {
            SCOPED_TRACE(onRunning ? "the running program" : "a program started after the upgrade");
            const auto retrieve = [&](bool overwrite) {
                return onRunning ? OnRunning(running, kRetrieve, RetrieveTicket(overwrite))
                                 : OnLater(kRetrieve, RetrieveTicket(overwrite));
            };
            PutArchivedBack();
            ASSERT_EQ(OnDisk(), Version(version));
            const auto [successful, codes] = Purge();
            EXPECT_TRUE(successful) << testing::PrintToString(codes) << testsupport::ReadFile(m_root.file("gleaner.log"));
            EXPECT_EQ(std::count(codes.begin(), codes.end(), AELM_MSG_CHANGED_SINCE_ARCHIVE), 0);
            EXPECT_TRUE(Purged());
            ASSERT_TRUE(retrieve(false)) << Log();
            EXPECT_EQ(OnDisk(), Version(version)) << "into the emptied job folder";
            ASSERT_TRUE(retrieve(true)) << Log();
            EXPECT_EQ(OnDisk(), Version(version)) << "over the version itself";
            m_job.Write("a.pdf", Version(older));
            ASSERT_TRUE(retrieve(true)) << Log();
            EXPECT_EQ(OnDisk(), Version(version)) << "over an older version";
        }
    }

    std::string NoInstantCount() const
    {
        return m_catalogue.Query("SELECT COUNT(*) FROM dbcs_logicalarchive WHERE logicalarchivecreateutcdtm IS NULL");
    }

    static constexpr const wchar_t* kPool = L"mtf:\\\\FILER\\arch1\\";
    ArchiveJob m_job{m_root};
    FakeCoordinator m_laterFake;
    FakeCoordinator m_purgeFake;
    int m_purges = 0;
    std::string m_archived;
    std::filesystem::file_time_type m_archivedTime;
};

TEST_F(UpgradeWhileRunning, EveryRetrieveBringsTheNewestVersionAndThePurgeFindsItArchived)
{
    auto running = StartRunning();
    WriteVersion("0");
    ASSERT_TRUE(OnRunning(*running, kArchive, ArchiveTicket())) << Log();
    const testsupport::ChildResult upgrade = testsupport::RunChild({VELMO_CATALOGUE, "upgrade"}, Environment());
    ASSERT_EQ(upgrade.exitCode, 0) << upgrade.output << upgrade.error;

    WriteVersion("1");
    ASSERT_TRUE(OnLater(kArchive, ArchiveTicket())) << testsupport::ReadFile(m_root.file("later.log"));
    // The running program copies the medium: version 0 and version 1.
    COMN_Guid medium;
    medium.FromString(m_catalogue.Query("SELECT physicalarchivemedmid FROM dbcs_physicalarchive").c_str());
    ASSERT_TRUE(OnRunning(*running, kCopy, m_job.CopyTicket(medium.ToUuidString(), {L"mtf:\\\\FILER\\arch2\\"})))
        << Log();
    WriteVersion("2");
    ASSERT_TRUE(OnRunning(*running, kArchive, ArchiveTicket())) << Log();
    KeepArchived();
    EXPECT_EQ(m_catalogue.Query("SELECT COUNT(*) FROM dbcs_logicalarchive"), "5");
    EXPECT_EQ(NoInstantCount(), "2") << "only version 0, archived before the upgrade, and its copy have none";
    ExpectThePurgeAndEveryRetrieveFind(*running, "2", "1", "every archive since the upgrade with the start");

    // Version 2 as an earlier build records it: no start without a zone.
    m_catalogue.Execute(
        "UPDATE dbcs_logicalarchive SET logicalarchivecreateutcdtm = NULL WHERE logicalarchiveid ="
        " (SELECT logicalarchiveid FROM dbcs_logicalarchive ORDER BY logicalarchivecreateutcdtm DESC NULLS LAST"
        " LIMIT 1)");
    ASSERT_EQ(NoInstantCount(), "3");
    ExpectThePurgeAndEveryRetrieveFind(*running, "2", "1", "the newest archive without the start");

    // A later version, archived with the start without a zone, is newer.
    WriteVersion("3");
    ASSERT_TRUE(OnLater(kArchive, ArchiveTicket())) << testsupport::ReadFile(m_root.file("later.log"));
    KeepArchived();
    ExpectThePurgeAndEveryRetrieveFind(*running, "3", "2", "a newer archive with the start beside one without");
    const int status = running->Stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Log();
}

}  // namespace
