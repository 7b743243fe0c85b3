// A job share pointed at another folder with velmo-reg while the archive
// program runs: a share of this computer (the share table's own key) and,
// as before, a share of the file server FILER. The program sees the share
// where it is now from its next task, so that no archive takes a folder
// that is no longer the share's for the job's newest versions.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "ArchiveJob.h"
#include "CellarerProgram.h"
#include "FLSY/FLSY_FileInfo.h"
#include "win32/Win32Process.h"

namespace {

using namespace aqmwtest;
namespace fs = std::filesystem;

struct ShareTable {
    const char* name;
    bool thisComputer;  // else the file server FILER
};

void PrintTo(const ShareTable& table, std::ostream* out) { *out << table.name; }

class SharesMoved : public CellarerProgram, public testing::WithParamInterface<ShareTable> {
protected:
    SharesMoved() { AddDiskMedium(); }

    // The share table's key that holds the job share, and the one that
    // holds its fork kind.
    std::wstring TableKey() const
    {
        return GetParam().thisComputer ? std::wstring(L"Software\\Vesk\\Velmo\\Platform\\Shares") : ArchiveJob::kServer;
    }
    std::wstring ForkKindsKey() const
    {
        return GetParam().thisComputer ? std::wstring(L"Software\\Vesk\\Velmo\\Platform\\ForkKinds")
                                       : std::wstring(ArchiveJob::kServer) + L"\\ForkKinds";
    }

    // The job's jacket, its root folder and files, on the share "Moving"
    // of the server the table is for, the share on the folder jobs.
    void PutTheJobOnTheMovingShare()
    {
        const std::wstring key = TableKey();
        RegistryTestStore::SetText(key.c_str(), L"Moving", PlatformUtf8ToWide(m_root.file("jobs")));
        RegistryTestStore::SetNumber(ForkKindsKey().c_str(), L"Moving", 1);
        const std::string server = GetParam().thisComputer ? PlatformWideToUtf8(PlatformComputerName()) : "FILER";
        json fixture = json::parse(testsupport::ReadFile(m_root.file("peers.json")));
        json& jacket = fixture["jackets"][0];
        jacket["rootFolder"]["server"] = server;
        jacket["rootFolder"]["share"] = "Moving";
        for (json& file : jacket["files"]) {
            file["location"]["server"] = server;
            file["location"]["share"] = "Moving";
        }
        testsupport::WriteFile(m_root.file("peers.json"), fixture.dump());
        m_job.Peers().Restart();
    }

    // The share pointed at the folder by the operator's registry tool.
    void PointTheShareAt(const std::string& folder)
    {
        const testsupport::ChildResult set = testsupport::RunChild(
            {VELMO_REG, "set", "HKLM\\" + PlatformWideToUtf8(TableKey()), "Moving", "sz", m_root.file(folder)});
        ASSERT_EQ(set.exitCode, 0) << set.output << set.error;
    }

    // The CRC-32 the newest archive of a.pdf recorded.
    std::string NewestArchivedCrcOfA() const
    {
        return m_catalogue.Query("SELECT archivefilecrc FROM dbcs_archivefile WHERE regfileid = " +
                                 cataloguetest::Quote(COMN_Guid(FileId(1).c_str()).ToAscii85String()) +
                                 " ORDER BY archivefileno DESC LIMIT 1");
    }

    // The CRC-32 an archive records of a.pdf in the job folder below the
    // folder, read through a share of FILER of the test's own.
    static std::string CrcOfA(const std::string& folder)
    {
        ArchiveJob::Share(L"Look", folder);
        return std::to_string(FLSY_FileInfo(L"\\\\FILER\\Look\\Job 1\\a.pdf").GetCRC());
    }

    ArchiveJob m_job{m_root};
};

// The running program archives the job; the share is then pointed at a copy
// of the job folder whose a.pdf a user saved anew, and the same program
// archives the job again: the newest archive of a.pdf holds the version in
// the folder the share is on now, and the old folder's a.pdf is not
// archived as the job's newest. (Before, the program turned paths of this
// computer's shares into local paths by what it had read of the table up to
// 15 minutes before: the second archive took a.pdf from the old folder and
// ended successful, the user's new version archived nowhere.)
TEST_P(SharesMoved, AnArchiveAfterTheShareWasPointedElsewhereTakesTheFolderItIsOnNow)
{
    constexpr int kArchive = 0;
    PutTheJobOnTheMovingShare();
    auto cellarer = StartRunning();
    ASSERT_TRUE(OnRunning(*cellarer, kArchive, m_job.Ticket({L"mtf:\\\\FILER\\arch1\\"}, false))) << Log();
    const std::string old = CrcOfA(m_root.file("jobs"));
    ASSERT_EQ(NewestArchivedCrcOfA(), old);

    fs::copy(m_root.file("jobs"), m_root.file("moved"), fs::copy_options::recursive);
    testsupport::WriteFile(m_root.file("moved/Job 1/a.pdf"), "%PDF-1.4 alpha, saved again after the share moved");
    const std::string saved = CrcOfA(m_root.file("moved"));
    ASSERT_NE(saved, old);
    PointTheShareAt("moved");
    ASSERT_TRUE(OnRunning(*cellarer, kArchive, m_job.Ticket({L"mtf:\\\\FILER\\arch1\\"}, false))) << Log();
    EXPECT_EQ(NewestArchivedCrcOfA(), saved) << Log();
    EXPECT_EQ(testsupport::ReadFile(m_root.file("jobs/Job 1/a.pdf")), "%PDF-1.4 alpha");
    const int status = cellarer->Stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Log();
}

INSTANTIATE_TEST_SUITE_P(Tables, SharesMoved,
                         testing::Values(ShareTable{"ThisComputer", true}, ShareTable{"FileServer", false}),
                         [](const testing::TestParamInfo<ShareTable>& info) { return std::string(info.param.name); });

}  // namespace
