// Archives whose process was killed in the middle of their write leave
// their partial .bkf or raw folder on the disk medium; the program's next
// start (":restart") removes what the record of each write's start names,
// and nothing else: an archive recorded in the catalogue, a folder another
// writer put in a recorded name, and folders no record names all stay.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AMDM/AMDM_StartedArchive.h"
#include "ArchiveJob.h"
#include "CellarerProgram.h"
#include "testsupport/Await.h"
#include "testsupport/ServerProcess.h"

namespace {

using namespace aqmwtest;
namespace fs = std::filesystem;

constexpr const wchar_t* kStartedArchives = L"Software\\Vesk\\Velmo\\7.1\\Default\\Archiver\\StartedArchives";
const std::wstring kBkfPool = L"mtf:\\\\FILER\\arch1\\";
const std::wstring kRawPool = L"raw:\\\\FILER\\arch2\\";
const std::wstring kRawMedium = L"\\\\FILER\\arch2\\";

class KilledArchives : public CellarerProgram {
protected:
    KilledArchives()
    {
        AddDiskMedium();
        ArchiveJob::Share(L"arch2", m_root.file("arch2"));
        RegistryTestStore::SetText(kArchiver, L"DiskArchivePath", L"\\\\FILER\\arch1;\\\\FILER\\arch2");
    }

    // Every file and folder below the share's folder, by relative path.
    std::set<std::string> Entries(const std::string& share) const
    {
        std::set<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(m_root.file(share))) {
            found.insert(fs::relative(entry.path(), m_root.file(share)).string());
        }
        return found;
    }

    // The archives whose starts are recorded, by id.
    static std::set<std::wstring> RecordedStarts() { return RegistryTestStore::ValueNames(kStartedArchives); }

    // The archive service's task of the ticket, run by the probe.
    static std::vector<std::string> ProbeArguments(const std::string& ticket)
    {
        return {AQMW_ARCHIVE_PROBE, PlatformWideToUtf8(WindowsForm(ticket)), "17", "Archive"};
    }

    int LastFinishFailed() const
    {
        const std::vector<json> finished = m_fake.Incoming("FINISH");
        return finished.empty() ? -1 : finished.back()["failed"].get<int>();
    }

    // The error-injection tool's environment: this installation's root.
    std::map<std::string, std::string> Tool() const { return {{"VELMO_ROOT", m_root.path()}}; }

    // Allows error injection and delays the writes of the entry `device`
    // names at `point`, where they wait while a hold of it is on.
    void DelayWrites(const char* device, const char* point) const
    {
        RegistryTestStore::SetNumber(kArchiver, L"EnableErrorInjection", 1);
        ASSERT_EQ(testsupport::RunChild({VELMO_INJECT, "create", "2"}, Tool()).exitCode, 0);
        ASSERT_EQ(testsupport::RunChild({VELMO_INJECT, "set", device, "--delay", point}, Tool()).exitCode, 0);
    }

    // Returns once a write waits at `point` of the entry `device` names.
    void AwaitHeld(const char* device, const char* point) const
    {
        const testsupport::ChildResult waited =
            testsupport::RunChild({VELMO_INJECT, "wait", device, point, "--timeout", "60"}, Tool());
        ASSERT_EQ(waited.exitCode, 0) << waited.error << Log();
    }

    ArchiveJob m_job{m_root};
};

TEST_F(KilledArchives, ARestartRemovesWhatKilledArchivesLeftAndNothingElse)
{
    // An archive of the job to both media, recorded: nothing of its start
    // stays recorded.
    m_fake.AddTask(0, m_job.Ticket({kBkfPool, kRawPool}, false));
    ASSERT_EQ(RunToEnd().exitCode, 0) << Log();
    ASSERT_EQ(LastFinishFailed(), 0) << Log();
    const std::set<std::string> bkfArchived = Entries("arch1");
    const std::set<std::string> rawArchived = Entries("arch2");
    ASSERT_EQ(bkfArchived.size(), 1u);
    ASSERT_TRUE(rawArchived.count("Job 1/1/sub/b.bin") != 0) << testing::PrintToString(rawArchived);
    EXPECT_TRUE(RecordedStarts().empty());

    // Archives of the job in the program's own archive service, run alone
    // in a probe (a start of the program itself would remove what the one
    // before left): a .bkf archive whose process is killed while its write
    // is held before the first file (the .bkf made and labelled), and a raw
    // archive whose process kills itself as its second file is copied.
    const char kDevice[] = "\\\\FILER\\arch1";
    ASSERT_NO_FATAL_FAILURE(DelayWrites(kDevice, "1"));
    {
        testsupport::ServerProcess hold({VELMO_INJECT, "hold", kDevice, "1"}, "holding", Tool(), 30000, true);
        testsupport::StartedChild held(ProbeArguments(m_job.Ticket({kBkfPool}, false)), Environment());
        ASSERT_NO_FATAL_FAILURE(AwaitHeld(kDevice, "1"));
        ASSERT_EQ(Entries("arch1").size(), 2u);
        held.Kill();
        EXPECT_EQ(held.Wait().signal, SIGKILL);
        hold.CloseInput();
    }
    RegistryTestStore::SetNumber(kArchiver, L"EnableErrorInjection", 0);
    std::map<std::string, std::string> environment = Environment();
    environment["AQMW_PROBE_KILL_AT_RAW_COPY"] = "2";
    const testsupport::ChildResult probe =
        testsupport::RunChild(ProbeArguments(m_job.Ticket({kRawPool}, false)), environment);
    ASSERT_EQ(probe.signal, SIGKILL) << probe.output << probe.error << Log();
    ASSERT_TRUE(Entries("arch2").count("Job 1/meta1.2.txt") != 0);
    ASSERT_TRUE(Entries("arch2").count("Job 1/2") != 0);
    ASSERT_EQ(RecordedStarts().size(), 2u) << Log();

    // A start still recorded although its archive is in the catalogue (the
    // process ended between the two), and one whose folder another writer
    // holds now: the record names the folder that was there before.
    const std::string bkf = *bkfArchived.begin();
    const std::wstring recordedId = PlatformUtf8ToWide(bkf.substr(bkf.size() - 40, 36));
    AMDM_StartedArchive recorded(recordedId, L"\\\\FILER\\arch1");
    ASSERT_TRUE(recorded.SetMade(L"\\\\FILER\\arch1\\" + PlatformUtf8ToWide(bkf)));
    ASSERT_TRUE(recorded.Record());
    fs::create_directories(m_root.file("arch2/Job 1/3"));
    AMDM_StartedArchive replaced(COMN_Guid(COMN_Guid::kCreate).ToUuidWString(), kRawMedium);
    ASSERT_TRUE(replaced.SetMade(kRawMedium + L"Job 1\\3"));
    ASSERT_TRUE(replaced.Record());
    fs::rename(m_root.file("arch2/Job 1/3"), m_root.file("arch2/Job 1/old 3"));
    fs::create_directories(m_root.file("arch2/Job 1/3"));
    testsupport::WriteFile(m_root.file("arch2/Job 1/3/theirs.txt"), "another writer's");
    // A folder of another installation, which no record names.
    fs::create_directories(m_root.file("arch2/Job 1/4/sub"));
    ASSERT_EQ(RecordedStarts().size(), 4u);

    // The restart: the program starts, takes no task and ends.
    m_fake.SetNoTaskWhenEmpty(true);
    std::vector<std::string> arguments = Arguments();
    arguments.back() = ":restart";
    const testsupport::ChildResult restarted = testsupport::RunChild(arguments, Environment());
    ASSERT_EQ(restarted.exitCode, 0) << restarted.output << restarted.error << Log();

    EXPECT_EQ(Entries("arch1"), bkfArchived) << Log();
    std::set<std::string> rawKept = rawArchived;
    rawKept.insert({"Job 1/3", "Job 1/3/theirs.txt", "Job 1/old 3", "Job 1/4", "Job 1/4/sub"});
    EXPECT_EQ(Entries("arch2"), rawKept) << Log();
    EXPECT_TRUE(RecordedStarts().empty()) << Log();
    EXPECT_EQ(m_catalogue.Query("SELECT COUNT(*) FROM dbcs_physicalarchive"), "2");
}

// A raw write waits at delay point 0 of the entry its medium names, as
// tape and .bkf writes do at theirs, before it claims its archive folder:
// tests hold two writers there and let them go together.
TEST_F(KilledArchives, ARawWriteHeldAtItsStartHasClaimedNothingUntilItsHoldEnds)
{
    const char kDevice[] = "\\\\FILER\\arch2\\";
    ASSERT_NO_FATAL_FAILURE(DelayWrites(kDevice, "0"));
    testsupport::ServerProcess hold({VELMO_INJECT, "hold", kDevice, "0"}, "holding", Tool(), 30000, true);
    testsupport::StartedChild held(ProbeArguments(m_job.Ticket({kRawPool}, false)), Environment());
    ASSERT_NO_FATAL_FAILURE(AwaitHeld(kDevice, "0"));
    EXPECT_EQ(Entries("arch2"), std::set<std::string>{}) << Log();

    hold.CloseInput();
    const testsupport::ChildResult written = held.Wait();
    EXPECT_EQ(written.exitCode, 0) << written.output << written.error << Log();
    EXPECT_EQ(Entries("arch2").count("Job 1/1/sub/b.bin"), 1u) << Log();
    EXPECT_EQ(m_catalogue.Query("SELECT COUNT(*) FROM dbcs_physicalarchive"), "1");
}

}  // namespace
