#pragma once
// The archive program run for real against a coordinator in the test's
// process: a product root, registry and catalogue of the test's own (a
// SQLite file unless the test names a PostgreSQL server), and (when a test
// asks for one) a disk medium on the share FILER\arch1.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveJob.h"
#include "FakeCoordinator.h"
#include "TaskMessages.h"
#include "TextOrder.h"
#include "cataloguetest/CatalogueTestDatabase.h"
#include "fixture/TicketFile.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/ServerOutage.h"
#include "testsupport/ServerProcess.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"

namespace aqmwtest {

using nlohmann::json;

constexpr const wchar_t* kArchiver = L"Software\\Vesk\\Velmo\\Settings\\Default\\Archiver";
constexpr const char* kStarting = "Starting Velmo Archive/Retrieve QMW...";
constexpr const char* kExiting = "Exiting Velmo Archive/Retrieve QMW...";

// The services the program registers, in their order (the coordinator's
// service indexes).
inline const std::vector<std::string> kServices = {"Archive", "MediumLogicalCopy", "MediumVerify", "Retrieve"};

class CellarerProgram : public ::testing::Test {
protected:
    CellarerProgram() : m_catalogue(DBIF_Backend::SQLite) { SetUpRoot(); }
    // For a test of that server's outage (cataloguetest::CatalogueForOutage).
    explicit CellarerProgram(testsupport::DownServer down) : m_catalogue(cataloguetest::CatalogueForOutage(down))
    {
        SetUpRoot();
    }

    // On a catalogue of the backend made up to the schema step.
    CellarerProgram(DBIF_Backend backend, int upToStep) : m_catalogue(backend, true, upToStep) { SetUpRoot(); }

    void SetUpRoot()
    {
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo", L"CurrentRelease", L"7.1");
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo\\7.1\\Default\\SYSTEM", L"ZadezevOrozevazi",
                                   L"C:\\Velmo\\Store");
        // The product's home with its message catalogue.
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo\\Settings\\Default\\SYSTEM", L"HomeDirectory",
                                   PlatformUtf8ToWide(m_root.path()));
        std::filesystem::create_directories(m_root.file("etc"));
        std::filesystem::copy_file(VELMO_SOURCE_DIR "/etc/HLOG.properties", m_root.file("etc/HLOG.properties"));
    }

    // A disk medium, so that the media can serve tasks.
    void AddDiskMedium()
    {
        std::filesystem::create_directories(m_root.file("arch1"));
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo\\Platform\\Servers\\FILER", L"arch1",
                                   PlatformUtf8ToWide(m_root.file("arch1")));
        RegistryTestStore::SetText(kArchiver, L"DiskArchivePath", L"\\\\FILER\\arch1");
    }

    // Disk media on FILER\arch1 and FILER\arch2, for a job archived to the
    // first and copied to the second with nothing left aside for others,
    // and the copies' workspace on the share FILER\Work (the folder temp).
    void AddCopyMedia()
    {
        AddDiskMedium();
        std::filesystem::create_directories(m_root.file("arch2"));
        RegistryTestStore::SetText(ArchiveJob::kServer, L"arch2", PlatformUtf8ToWide(m_root.file("arch2")));
        RegistryTestStore::SetText(kArchiver, L"DiskArchivePath", L"\\\\FILER\\arch1;\\\\FILER\\arch2");
        RegistryTestStore::SetNumber(kArchiver, L"CopySpaceReservedForOthers", 0);
        ArchiveJob::Share(L"Work", m_root.file("temp"));
    }

    std::map<std::string, std::string> Environment() const
    {
        std::map<std::string, std::string> environment = m_catalogue.Environment();
        environment["VELMO_ROOT"] = m_root.path();
        environment["VELMO_LOG_FILE"] = m_root.file("cellarer.log");
        environment["AQMW_diagDebug"] = "1";
        return environment;
    }

    std::vector<std::string> Arguments() const
    {
        return {CELLARER, "127.0.0.1", std::to_string(m_fake.Port()), "3", "NONE", "x"};
    }

    // The program, running until it has started its threads.
    std::unique_ptr<testsupport::ServerProcess> Start()
    {
        return std::make_unique<testsupport::ServerProcess>(Arguments(), kStarting, Environment());
    }

    // The program, running and logged on, waiting for tasks.
    std::unique_ptr<testsupport::ServerProcess> StartRunning()
    {
        m_fake.SetNoTaskWhenEmpty(false);
        auto cellarer = Start();
        EXPECT_TRUE(m_fake.WaitForFrames("REGISTER", 1)) << Log();
        return cellarer;
    }

    // A task on the running program; whether it ended successful.
    bool OnRunning(testsupport::ServerProcess& cellarer, int service, const std::string& ticket)
    {
        const size_t finished = m_fake.Incoming("FINISH").size();
        const int task = m_fake.AddTask(service, ticket);
        const bool ended = cellarer.WaitForLine("Task: " + std::to_string(task) + " is finished", 180000).has_value() &&
                           m_fake.WaitForFrames("FINISH", finished + 1);
        return ended && m_fake.Incoming("FINISH").back()["failed"] == 0;
    }

    // The program run to its end (it ends when the coordinator has no task).
    testsupport::ChildResult RunToEnd()
    {
        m_fake.SetNoTaskWhenEmpty(true);
        return testsupport::RunChild(Arguments(), Environment());
    }

    // The rows of a catalogue table, as the catalogue answers the count.
    std::string Rows(const std::string& table) const { return m_catalogue.Query("SELECT COUNT(*) FROM " + table); }
    // The free bytes the catalogue records for its one medium.
    uint64_t RecordedFreeBytes() const
    {
        return std::stoull(
            m_catalogue.Query("SELECT archivemedmfreegb * 1073741824 + archivemedmfreegbremainder FROM dbcs_archmedm"));
    }

    // The task of the ticket for the service (an index of kServices), run
    // by a program of its own to its end.
    TaskOutcome RunTask(const std::string& ticket, int service = 0)
    {
        const int task = m_fake.AddTask(service, ticket);
        const testsupport::ChildResult result = RunToEnd();
        EXPECT_EQ(result.exitCode, 0) << result.output << result.error;
        return OutcomeOf(m_fake, task);
    }

    std::string Ticket(const std::string& name) const
    {
        std::string path = m_root.file(name);
        jtfixture::WriteRawTicket(path, "/KVR_LockJob false", {});
        return path;
    }

    std::string Log() const { return testsupport::ReadFile(m_root.file("cellarer.log")); }

    testsupport::TempDir m_root;
    cataloguetest::CatalogueTestDatabase m_catalogue;
    FakeCoordinator m_fake;
};

}  // namespace aqmwtest
