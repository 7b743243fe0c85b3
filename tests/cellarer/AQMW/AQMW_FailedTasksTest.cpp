// Tasks of the real program that go wrong end failed: the coordinator hears
// it (FINISH), and stand-alone the program's exit code says it; what they
// leave behind is true to the catalogue. An archive that could take none
// of its job's files, a verify that finds a damaged file, and an archive
// stopped by Ctrl-C while it writes a .bkf.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "AQMW/AQMW_Messages.h"
#include "ArchiveJob.h"
#include "CellarerProgram.h"
#include "testsupport/Await.h"
#include "testsupport/ServerProcess.h"

namespace {

using namespace aqmwtest;
namespace fs = std::filesystem;

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

class FailedTasks : public CellarerProgram {
protected:
    FailedTasks() { AddDiskMedium(); }

    // The program in stand-alone mode with one task; its exit code.
    int RunStandalone(const std::string& ticket, const std::string& service)
    {
        const testsupport::ChildResult result = testsupport::RunChild({CELLARER, "-s", ticket, service}, Environment());
        return result.exitCode;
    }

    std::vector<std::string> Bkfs() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(m_root.file("arch1"))) {
            if (entry.path().extension() == ".bkf") found.push_back(entry.path().string());
        }
        return found;
    }

    std::string MediumId()
    {
        COMN_Guid id;
        id.FromString(m_catalogue.Query("SELECT archivemedmid FROM dbcs_archmedm").c_str());
        return id.ToUuidString();
    }

    // The last task's outcome as the coordinator heard it.
    int LastFinishFailed() const
    {
        const std::vector<json> finished = m_fake.Incoming("FINISH");
        return finished.empty() ? -1 : finished.back()["failed"].get<int>();
    }

    ArchiveJob m_job{m_root};
};

// The job's share has no fork kind, and the file daemon that would tell it
// is not in the naming service: every file is left out. Nothing was
// archived, so the task fails and its summary counts the three files as
// failed; the log names what the naming service lacks and the share's
// missing entry in the share table.
TEST_F(FailedTasks, AnArchiveThatCouldTakeNoneOfItsFilesFails)
{
    ArchiveJob::DropForkKind(L"JobsOnA");

    m_fake.AddTask(0, m_job.Ticket({L"mtf:\\\\FILER\\arch1\\"}, true));
    const testsupport::ChildResult result = RunToEnd();
    EXPECT_EQ(result.exitCode, 0) << "coordinator mode keeps its exit code" << result.output << result.error;
    EXPECT_EQ(LastFinishFailed(), 1) << Log();
    EXPECT_TRUE(InOrder(result.output, {"Finished Archive task: 1, status: failed", "Total files to process = 3",
                                        "Files successfully processed = 0", "Failed Files = 3",
                                        "Task: 1 is finished, status = failed"}))
        << result.output;
    EXPECT_NE(Log().find("File Daemon NotFound: the naming service has no object named "
                         "\\Velmo\\MachineSpecific\\127.0.0.1\\FileServerObject, asked because the share table "
                         "names no fork kind for \\\\FILER\\JobsOnA: give the share a ForkKinds value"),
              std::string::npos)
        << Log();
    EXPECT_TRUE(Bkfs().empty());
    EXPECT_EQ(m_catalogue.Query("SELECT COUNT(*) FROM dbcs_archivefile"), "0");

    EXPECT_EQ(RunStandalone(m_job.Ticket({L"mtf:\\\\FILER\\arch1\\"}, true), "Archive"), 1) << Log();
}

// A byte of a file changed in the .bkf after it was archived: the verify
// reports the save set with errors, records the damage as an input/output
// error of the medium, and fails.
TEST_F(FailedTasks, AVerifyThatFindsADamagedFileFailsAndRecordsTheError)
{
    m_fake.AddTask(0, m_job.Ticket({L"mtf:\\\\FILER\\arch1\\"}, false));
    ASSERT_EQ(RunToEnd().exitCode, 0) << Log();
    ASSERT_EQ(LastFinishFailed(), 0) << Log();
    const std::vector<std::string> bkfs = Bkfs();
    ASSERT_EQ(bkfs.size(), 1u);
    std::string bytes = testsupport::ReadFile(bkfs[0]);
    const size_t run = bytes.find(std::string(1000, 'b'));
    ASSERT_NE(run, std::string::npos);
    bytes[run + 500] = 'X';
    testsupport::WriteFile(bkfs[0], bytes);
    const std::string errors = "SELECT COUNT(*) FROM dbcs_archioerr WHERE archioerrorkindcd = 2";
    ASSERT_EQ(m_catalogue.Query(errors), "0");

    const std::string ticket = m_job.MediumTicket(MediumId());
    m_fake.AddTask(2, ticket);
    const testsupport::ChildResult verified = RunToEnd();
    EXPECT_EQ(verified.exitCode, 0) << verified.output << verified.error;
    EXPECT_EQ(LastFinishFailed(), 1) << Log();
    EXPECT_NE(Log().find("CRC-32s computed during write and verify don't match"), std::string::npos) << Log();
    EXPECT_EQ(m_catalogue.Query(errors + " AND archioerrorpermanenterrors = 1"), "1") << Log();

    EXPECT_EQ(RunStandalone(ticket, "MediumVerify"), 1) << Log();
}

// Ctrl-C while the archive is being written to a .bkf (the drive held at
// the write's delay point until the abort has reached the medium thread):
// the archive ends aborted, the catalogue records none of it, and the .bkf
// it started is gone. In coordinator mode and stand-alone. The report of
// the failed archive gives the catalogue's text of its code; stand-alone,
// each task message is printed once (the programs send each one again for
// the system object).
TEST_F(FailedTasks, AnArchiveStoppedByCtrlCLeavesNoBkfBehind)
{
    RegistryTestStore::SetNumber(kArchiver, L"EnableErrorInjection", 1);
    const std::map<std::string, std::string> tool = {{"VELMO_ROOT", m_root.path()}};
    const char kDevice[] = "\\\\FILER\\arch1";
    ASSERT_EQ(testsupport::RunChild({VELMO_INJECT, "create", "2"}, tool).exitCode, 0);
    std::map<std::string, std::string> environment = Environment();
    // The frame logs each task message it passes on.
    environment["XQMW_diagDebug"] = "2";

    for (const bool standalone : {false, true}) {
        SCOPED_TRACE(standalone ? "stand-alone" : "coordinator");
        // The entry of the disk medium's .bkf writer (a program's end frees it).
        ASSERT_EQ(testsupport::RunChild({VELMO_INJECT, "set", kDevice, "--delay", "1"}, tool).exitCode, 0);
        testsupport::ServerProcess hold({VELMO_INJECT, "hold", kDevice, "1"}, "holding", tool, 30000, true);
        const std::string ticket = m_job.Ticket({L"mtf:\\\\FILER\\arch1\\"}, false);
        std::vector<std::string> arguments = Arguments();
        if (standalone) {
            arguments = {CELLARER, "-s", ticket, "Archive"};
        } else {
            m_fake.AddTask(0, ticket);
        }
        testsupport::ServerProcess cellarer(arguments, kStarting, environment);
        const testsupport::ChildResult waited =
            testsupport::RunChild({VELMO_INJECT, "wait", kDevice, "1", "--timeout", "60"}, tool);
        ASSERT_EQ(waited.exitCode, 0) << waited.error << Log();
        ASSERT_EQ(Bkfs().size(), 1u) << "the write has started its .bkf";
        ASSERT_EQ(kill(cellarer.Pid(), SIGINT), 0);
        // The service passes the abort on once it has posted it to its
        // medium thread.
        ASSERT_TRUE(testsupport::AwaitCondition([&] {
            return Log().find("Velmo specific message for service 'Archive': " +
                              std::to_string(AQMW_MSG_CONSOLE_CONTROL_ABORT)) != std::string::npos;
        })) << Log();
        hold.CloseInput();
        const int status = cellarer.Stop(0, 60000);
        EXPECT_EQ(ExitCode(status), standalone ? 1 : 0) << Log();
        if (!standalone) {
            EXPECT_EQ(LastFinishFailed(), 1) << Log();
        }
        EXPECT_TRUE(Bkfs().empty()) << Log();
        EXPECT_EQ(m_catalogue.Query("SELECT COUNT(*) FROM dbcs_physicalarchive"), "0");
        EXPECT_NE(Log().find("localized message = 'Operation aborted before starting by user or unrelated error"),
                  std::string::npos)
            << Log();
        EXPECT_EQ(Log().find("localized message = '( code ="), std::string::npos) << Log();
        if (standalone) {
            std::map<std::string, int> printed;  // by the message's text
            for (const std::string& line : cellarer.Lines()) {
                const size_t text = line.find("SendTaskMessage: ");
                if (text != std::string::npos) ++printed[line.substr(text)];
            }
            EXPECT_EQ(printed.count("SendTaskMessage: A medium asked to abort the task"), 1u);
            for (const auto& [line, count] : printed) {
                EXPECT_EQ(count, 1) << line;
            }
        }
        std::filesystem::remove(m_root.file("cellarer.log"));
    }
}

}  // namespace
