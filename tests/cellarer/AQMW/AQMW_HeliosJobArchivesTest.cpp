// Helios jobs (a share of ForkKinds 3: each file's forks in a resource file
// of its name in the ".rsrc" folder beside it) through the probe of
// ProbeTasks.h: archived to raw disk media, verified, copied and read back;
// the ".rsrc" folders are no files of the job; archives that hold a
// resource file as a file of its own, as older releases wrote them, come
// back without a conflict between that entry and its file's fork.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "AELM/AELM_Messages.h"
#include "AQMW/AQMW_Messages.h"
#include "ProbeTasks.h"
#include "XTRM/XTRM_Archiver.h"
#include "XTRM/XTRM_JobTicket.h"

using namespace aqmwtest;
using nlohmann::json;

namespace {

constexpr DWORD kNamedStreams = 1;
constexpr DWORD kAppleDouble = 2;
constexpr DWORD kHelios = 3;

// A Helios resource file as the server keeps one: the information record
// (magic numbers, version, Finder information at 32) and, from byte 512,
// the resource fork.
std::string ResourceFile(const std::string& finderInfo, const std::string& fork)
{
    std::string bytes(512, '\0');
    const std::string head("\x03\x68\x10\x93\x12\x34\x56\x78\x01\x02", 10);
    bytes.replace(0, head.size(), head);
    bytes.replace(32, finderInfo.size(), finderInfo);
    return bytes + fork;
}

// What a resource file carries of its file: the Finder information and
// the resource fork (the rest of the record is the writer's own).
std::string ForksOf(const std::string& resourceFile)
{
    if (resourceFile.size() < 512) return "<no resource fork in " + std::to_string(resourceFile.size()) + " bytes>";
    return resourceFile.substr(32, 32) + "|" + resourceFile.substr(512);
}

class HeliosJobArchives : public ProbeTasks {
protected:
    HeliosJobArchives() : ProbeTasks({"arch1", "arch2"})
    {
        // a.pdf has a resource fork and Finder information; sub/b.bin and
        // c.txt (in the job folder, registered by the archive) have none.
        WriteJobFile(".rsrc/a.pdf", m_resourceFile);
    }

    // A file below the job folder, its folders made.
    void WriteJobFile(const std::string& relative, const std::string& content) const
    {
        std::filesystem::create_directories(std::filesystem::path(Job(relative)).parent_path());
        testsupport::WriteFile(Job(relative), content);
    }

    static void SetForkKind(const wchar_t* share, DWORD kind)
    {
        RegistryTestStore::SetNumber((std::wstring(ArchiveJob::kServer) + L"\\ForkKinds").c_str(), share, kind);
    }

    std::string Job(const std::string& relative) const { return m_dir.file("jobs/Job 1/" + relative); }

    // The registered files of the jacket at the registered-file service,
    // by their paths below the job folder (ids FileId(1), FileId(2), ...),
    // each online or not.
    void Register(const std::vector<std::string>& paths, bool online)
    {
        json files = json::array();
        for (size_t i = 0; i < paths.size(); ++i) {
            std::string path = "Job 1/" + paths[i];
            std::replace(path.begin(), path.end(), '/', '\\');
            files.push_back({{"id", FileId(static_cast<int>(i) + 1)},
                             {"location", {{"server", "FILER"}, {"share", "JobsOnA"}, {"path", path}}},
                             {"pathKind", 1},
                             {"fileState", online ? 0 : 1}});
        }
        json fixture = json::parse(testsupport::ReadFile(m_dir.file("peers.json")));
        fixture["jackets"][0]["files"] = files;
        testsupport::WriteFile(m_dir.file("peers.json"), fixture.dump());
        m_job->Peers().Restart();
    }

    // The registered files' data files gone as a purge leaves them (the
    // ".rsrc" folders stay), offline at the service and in the catalogue,
    // and the jacket's catalogue row that a retrieve needs.
    void TakeOffline(const std::vector<std::string>& paths)
    {
        for (const std::string& path : paths)
            std::filesystem::remove(Job(path));
        Register(paths, false);
        m_db.Execute("UPDATE dbcs_regfile SET filestatecd = 1 WHERE pathname <> 'Job 1\\c.txt'");
        if (Rows("dbcs_jckd") == 0) {
            m_db.Execute("INSERT INTO dbcs_jckd (elmntid, name, fileservername, sharename, pathname) VALUES ('" +
                         COMN_Guid(kJob).ToAscii85String() + "', 'Job 1', 'FILER', 'JobsOnA', 'Job 1')");
        }
    }

    std::string RetrieveTicket(const std::wstring& pool, bool overwrite)
    {
        return m_job->Ticket({pool}, false,
                             [overwrite](XTRM_JobTicket& ticket) { ticket.SetOverwriteExistingFiles(overwrite); });
    }

    // The paths below the job folder that the catalogue holds archived
    // copies of, each once per copy.
    std::vector<std::string> ArchivedPaths() const
    {
        const std::string rows = m_db.Query(
            "SELECT group_concat(archivefilepathname, '|') FROM (SELECT archivefilepathname FROM dbcs_archivefile "
            "ORDER BY archivefilepathname)");
        std::vector<std::string> paths;
        for (size_t start = 0; start < rows.size();) {
            const size_t end = std::min(rows.find('|', start), rows.size());
            paths.push_back(rows.substr(start, end - start));
            start = end + 1;
        }
        return paths;
    }

    const std::string m_resourceFile = ResourceFile("PDF CARO", "resource fork of a.pdf");
};

// A medium or workspace of each pairing that reads Helios files with the
// Helios reader, which ends a file without a resource file with error 38
// (end of file) and no more data: the job's share, the raw medium's share.
struct RawPairing {
    const char* name;
    DWORD jobShare;
    DWORD mediumShare;
};

void PrintTo(const RawPairing& pairing, std::ostream* out) { *out << pairing.name; }

const RawPairing kRawPairings[] = {{"HeliosJob", kHelios, kNamedStreams}, {"HeliosMedium", kNamedStreams, kHelios}};

class HeliosRawMedia : public HeliosJobArchives, public testing::WithParamInterface<RawPairing> {};

// A share of each fork kind, whose ".rsrc" folders hold Helios resource
// files.
struct ForkFolderShare {
    const char* name;
    DWORD forkKind;
};

void PrintTo(const ForkFolderShare& share, std::ostream* out) { *out << share.name; }

const ForkFolderShare kForkFolderShares[] = {
    {"Helios", kHelios}, {"NamedStreams", kNamedStreams}, {"AppleDouble", kAppleDouble}};

class ForkFolders : public HeliosJobArchives, public testing::WithParamInterface<ForkFolderShare> {};

// How an older archive holds a.pdf and its resource file: the registered
// files in the order the service lists them (FileId(1), FileId(2), ...),
// and the number of a.pdf when a.pdf was changed and archived again alone.
struct OlderArchive {
    const char* name;
    std::vector<std::string> registered;
    int changedAndArchivedAgain;
};

void PrintTo(const OlderArchive& archive, std::ostream* out) { *out << archive.name; }

const OlderArchive kOlderArchives[] = {{"OneArchive", {"a.pdf", "sub/b.bin", ".rsrc/a.pdf"}, 0},
                                       {"ResourceFileArchiveFirst", {".rsrc/a.pdf", "sub/b.bin", "a.pdf"}, 3}};

class OlderArchives : public HeliosJobArchives, public testing::WithParamInterface<OlderArchive> {};

}  // namespace

// Files with and without resource files are archived to a raw medium,
// verified and read back: every file's end is a normal one, the archive
// verifies, and the files come back byte for byte with the forks they had.
TEST_P(HeliosRawMedia, FilesWithAndWithoutResourceFilesAreArchivedVerifiedAndRetrieved)
{
    SetForkKind(L"JobsOnA", GetParam().jobShare);
    SetForkKind(L"arch2", GetParam().mediumShare);
    if (GetParam().jobShare != kHelios) {
        // Forks on a Helios medium are the writer's concern; here the job
        // brings none.
        std::filesystem::remove_all(Job(".rsrc"));
    }
    const std::wstring pool = L"raw:\\\\FILER\\arch2\\";
    const ProbeTask archived = Run(m_job->Ticket({pool}, true));
    ASSERT_TRUE(archived.finished) << Log();
    EXPECT_TRUE(archived.success) << Log();
    EXPECT_EQ(archived.Count(AELM_MSG_FILE_CHECK_SYSTEM_ERROR), 0u) << Log();
    EXPECT_EQ(archived.Params(AQMW_MSG_ARCHIVE_DISPATCHED)[0], "3");
    EXPECT_EQ(archived.Count(AQMW_MSG_ARCHIVE_VERIFIED), 1u) << Log();
    EXPECT_EQ(ArchivedPaths(), (std::vector<std::string>{"Job 1\\a.pdf", "Job 1\\c.txt", "Job 1\\sub\\b.bin"}));

    Register({"a.pdf", "sub/b.bin"}, true);
    TakeOffline({"a.pdf", "sub/b.bin"});
    if (GetParam().jobShare == kHelios) std::filesystem::remove(Job(".rsrc/a.pdf"));
    const ProbeTask retrieved = Run(RetrieveTicket(pool, false), {}, "Retrieve");
    ASSERT_TRUE(retrieved.finished) << Log();
    EXPECT_TRUE(retrieved.success) << Log();
    EXPECT_EQ(retrieved.Params(AELM_MSG_FILES_PROCESSED), std::vector<std::string>{"2"}) << Log();
    EXPECT_TRUE(testsupport::ReadFile(Job("a.pdf")) == JobFiles()["a.pdf"]);
    EXPECT_TRUE(testsupport::ReadFile(Job("sub/b.bin")) == JobFiles()["b.bin"]);
    if (GetParam().jobShare == kHelios) {
        EXPECT_EQ(ForksOf(testsupport::ReadFile(Job(".rsrc/a.pdf"))), ForksOf(m_resourceFile)) << Log();
    }
    EXPECT_FALSE(std::filesystem::exists(Job("sub/.rsrc")));
}

INSTANTIATE_TEST_SUITE_P(Pairings, HeliosRawMedia, testing::ValuesIn(kRawPairings),
                         [](const testing::TestParamInfo<RawPairing>& info) { return std::string(info.param.name); });

// A logical copy to a raw medium through a workspace on a Helios share:
// the copy's archive reads each workspace file with the Helios reader.
TEST_F(HeliosJobArchives, ACopyToARawMediumThroughAHeliosWorkspaceCopiesEveryFile)
{
    std::filesystem::remove_all(Job(".rsrc"));
    ArchiveJob::Share(L"Work", m_dir.file("work"));
    SetForkKind(L"Work", kHelios);
    RegistryTestStore::SetNumber(ArchiveJob::Section(L"Archiver").c_str(), L"CopySpaceReservedForOthers", 0);
    const ProbeTask archived = Run(m_job->Ticket({L"mtf:\\\\FILER\\arch1\\"}, false));
    ASSERT_TRUE(archived.success) << Log();
    COMN_Guid source;
    source.FromString(m_db.Query("SELECT physicalarchivemedmid FROM dbcs_physicalarchive").c_str());

    const ProbeTask copied =
        Run(m_job->CopyTicket(source.ToUuidString(), {L"raw:\\\\FILER\\arch2\\"}), {}, "MediumLogicalCopy", true);
    ASSERT_TRUE(copied.finished) << Log();
    EXPECT_TRUE(copied.success) << Log();
    for (const auto& [name, content] : JobFiles()) {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir.file("arch2"))) {
            if (entry.path().filename() == name) found.push_back(testsupport::ReadFile(entry.path()));
        }
        EXPECT_TRUE(found == std::vector<std::string>{content}) << name << " copied " << found.size() << " times\n"
                                                                << Log();
    }
}

// The ".rsrc" folders of a Helios share hold the forks of the files beside
// them, which each file's stream carries: the walk of the job folder leaves
// them out, so the archive registers, stores and verifies the job's three
// files only. On other shares a ".rsrc" folder is an ordinary folder of the
// job, whose files are the job's.
TEST_P(ForkFolders, TheArchiveOfAHeliosJobRegistersStoresAndVerifiesOnlyItsFiles)
{
    WriteJobFile("sub/.rsrc/b.bin", ResourceFile("BINAbin ", "resource fork of b.bin"));
    SetForkKind(L"JobsOnA", GetParam().forkKind);
    const ProbeTask task = Run(m_job->Ticket({L"mtf:\\\\FILER\\arch1\\"}, true));
    ASSERT_TRUE(task.finished) << Log();
    EXPECT_TRUE(task.success) << Log();
    const std::vector<std::string> jobFiles{"Job 1\\a.pdf", "Job 1\\c.txt", "Job 1\\sub\\b.bin"};
    const std::vector<std::string> withForkFolders{"Job 1\\.rsrc\\a.pdf", "Job 1\\a.pdf", "Job 1\\c.txt",
                                                   "Job 1\\sub\\.rsrc\\b.bin", "Job 1\\sub\\b.bin"};
    const bool helios = GetParam().forkKind == kHelios;
    const std::vector<std::string>& archived = helios ? jobFiles : withForkFolders;
    const std::string files = std::to_string(archived.size());
    // c.txt, and the files of the ".rsrc" folders that are the job's.
    EXPECT_EQ(task.Params(AQMW_MSG_MISC_FILES_REGISTERED), std::vector<std::string>{helios ? "1" : "3"});
    EXPECT_EQ(task.Params(AQMW_MSG_ARCHIVE_DISPATCHED)[0], files);
    EXPECT_EQ(task.Params(AELM_MSG_FILES_PROCESSED), std::vector<std::string>{files}) << Log();
    EXPECT_EQ(ArchivedPaths(), archived);
    EXPECT_EQ(Rows("dbcs_regfile", "pathname LIKE '%.rsrc%'"), helios ? 0 : 2);
    COMN_Guid medium;
    medium.FromString(m_db.Query("SELECT physicalarchivemedmid FROM dbcs_physicalarchive").c_str());
    const ProbeTask verified = Run(m_job->MediumTicket(medium.ToUuidString()), {}, "MediumVerify", true);
    EXPECT_TRUE(verified.success) << Log();
    EXPECT_EQ(verified.Params(AQMW_MSG_SAVE_SET_VERIFIED)[0], files) << Log();
}

INSTANTIATE_TEST_SUITE_P(Shares, ForkFolders, testing::ValuesIn(kForkFolderShares),
                         [](const testing::TestParamInfo<ForkFolderShare>& info) {
                             return std::string(info.param.name);
                         });

// Archives written before the walk left ".rsrc" folders out hold a.pdf
// with its resource fork in its stream and ".rsrc\a.pdf" as a file of its
// own, which the archive registered; the registered-file service lists it
// with the jacket's files since. Retrieved onto the Helios share, with
// overwriting off and then on, a.pdf brings its fork back and that entry is
// not written a second time, whichever comes first: in one archive a.pdf
// comes before the folder beside it (its fork file was then refused as
// taken, or written twice); from two archives, a.pdf changed and archived
// again alone, the resource file's archive may be read first (its copy
// then stood in a.pdf's way, and a.pdf stayed out).
TEST_P(OlderArchives, HoldingAResourceFileAsAFileTheyComeBackWithTheForkWrittenOnce)
{
    SetForkKind(L"JobsOnA", kHelios);
    Register(GetParam().registered, true);
    const std::wstring pool = L"mtf:\\\\FILER\\arch1\\";
    ASSERT_TRUE(Run(m_job->Ticket({pool}, false)).success) << Log();
    std::string a = JobFiles()["a.pdf"];
    if (const int changed = GetParam().changedAndArchivedAgain; changed != 0) {
        a += ", changed since";
        WriteJobFile("a.pdf", a);
        std::filesystem::last_write_time(Job("a.pdf"),
                                         std::filesystem::last_write_time(Job("a.pdf")) + std::chrono::hours(1));
        const ProbeTask again = Run(m_job->Ticket({pool}, false, [changed](XTRM_JobTicket& ticket) {
            XTRM_Archiver archiver = *ticket.GetContents().GetArchiver();
            archiver.AddSelectedFileId(COMN_Guid(FileId(changed).c_str()));
            ticket.GetContents().SetArchiver(archiver);
        }));
        ASSERT_TRUE(again.success) << Log();
    }
    ASSERT_EQ(Rows("dbcs_archivefile", "archivefilepathname = 'Job 1\\.rsrc\\a.pdf'"), 1);

    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "overwriting on" : "overwriting off");
        TakeOffline(GetParam().registered);
        const ProbeTask task = Run(RetrieveTicket(pool, overwrite), {}, "Retrieve");
        ASSERT_TRUE(task.finished) << Log();
        EXPECT_TRUE(task.success) << Log();
        EXPECT_EQ(task.Count(AQMW_MSG_RETRIEVE_OVERWRITE_DENIED), 0u) << Log();
        EXPECT_EQ(task.Params(AELM_MSG_FILES_PROCESSED), std::vector<std::string>{"2"}) << Log();
        EXPECT_TRUE(testsupport::ReadFile(Job("a.pdf")) == a) << Log();
        EXPECT_TRUE(testsupport::ReadFile(Job("sub/b.bin")) == JobFiles()["b.bin"]);
        EXPECT_EQ(ForksOf(testsupport::ReadFile(Job(".rsrc/a.pdf"))), ForksOf(m_resourceFile));
        EXPECT_FALSE(std::filesystem::exists(Job("sub/.rsrc/b.bin"))) << "b.bin has no resource fork";
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, OlderArchives, testing::ValuesIn(kOlderArchives),
                         [](const testing::TestParamInfo<OlderArchive>& info) { return std::string(info.param.name); });

// A ".rsrc" beside the job's files that is a symbolic link, leading
// nowhere or out of the job, is never passed: with overwriting off and
// on, c.txt, archived without a fork, needs no resource folder and comes
// back; a.pdf, archived with its fork, stays out with the message that
// names ".rsrc" and what it is (no file is said to be in the way: no fork
// file is there to keep one out); the link and what it leads to stay as
// they were.
TEST_F(HeliosJobArchives, AResourceFolderThatIsALinkKeepsOutOnlyTheFilesWithForks)
{
    SetForkKind(L"JobsOnA", kHelios);
    Register({"a.pdf", "c.txt"}, true);
    const std::wstring pool = L"mtf:\\\\FILER\\arch1\\";
    ASSERT_TRUE(Run(m_job->Ticket({pool}, false)).success) << Log();
    const std::string outside = m_dir.file("jobs/outside");
    for (const bool leadsOut : {true, false}) {
        for (const bool overwrite : {false, true}) {
            SCOPED_TRACE(std::string(leadsOut ? "a link out" : "a link to nowhere") +
                         (overwrite ? ", overwriting on" : ", overwriting off"));
            TakeOffline({"a.pdf", "c.txt"});
            m_db.Execute("UPDATE dbcs_regfile SET filestatecd = 1");
            std::filesystem::remove_all(Job(".rsrc"));
            std::filesystem::remove_all(outside);
            std::filesystem::create_directories(outside);
            testsupport::WriteFile(outside + "/a.pdf", "a resource file out of the job");
            const std::string target = leadsOut ? outside : m_dir.file("jobs/nowhere");
            std::filesystem::create_directory_symlink(target, Job(".rsrc"));

            const ProbeTask task = Run(RetrieveTicket(pool, overwrite), {}, "Retrieve");
            ASSERT_TRUE(task.finished) << Log();
            EXPECT_FALSE(task.success) << Log();
            EXPECT_TRUE(testsupport::ReadFile(Job("c.txt")) == JobFiles()["c.txt"]) << Log();
            EXPECT_FALSE(std::filesystem::exists(Job("a.pdf")));
            EXPECT_EQ(task.Count(AQMW_MSG_RETRIEVE_OVERWRITE_DENIED), 0u) << Log();
            const std::vector<std::string> params = task.Params(AQMW_MSG_RETRIEVE_FORKS_NOT_WRITTEN);
            ASSERT_EQ(params.size(), 2u) << Log();
            EXPECT_EQ(params[0], "\\\\FILER\\JobsOnA\\Job 1\\a.pdf");
            EXPECT_NE(params[1].find("\\\\FILER\\JobsOnA\\Job 1\\.rsrc is a symbolic link"), std::string::npos)
                << params[1];
            EXPECT_EQ(task.Params(AELM_MSG_FILES_FAILED), std::vector<std::string>{"1"}) << Log();
            EXPECT_EQ(std::filesystem::read_symlink(Job(".rsrc")), target);
            EXPECT_EQ(testsupport::ReadFile(outside + "/a.pdf"), "a resource file out of the job");
            size_t outsideEntries = 0;
            for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(outside)) ++outsideEntries;
            EXPECT_EQ(outsideEntries, 1u);
        }
    }
}
