// Archive tasks that go well, through the probe of ProbeTasks.h.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "AELM/AELM_Messages.h"
#include "AQMW/AQMW_Messages.h"
#include "ArchiveJob.h"
#include "CORB/CORB_ObjectId.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "DBPS/DBPS_LocationKey.h"
#include "HPRP/HPRP_FormattedDetailMessage.h"
#include "ProbeTasks.h"
#include "XTRM/XTRM_Archiver.h"
#include "XTRM/XTRM_ExtensionScalar.h"
#include "XTRM/XTRM_JobTicket.h"
#include "testsupport/ServerProcess.h"
#include "testsupport/TaskLeftovers.h"

using namespace aqmwtest;
using nlohmann::json;

namespace {

using Task = ProbeTask;

class ArchiveTasks : public ProbeTasks {
protected:
    // Archives the job to the pool (a .bkf by default), deletes a.pdf and
    // sub/ (the registered-file service then knows both files as offline)
    // and answers the ticket of a retrieve from that pool that overwrites
    // no file.
    std::string ArchiveAndTakeOffline(const std::wstring& pool = L"mtf:\\\\FILER\\arch1\\")
    {
        EXPECT_TRUE(Run(m_job->Ticket({pool}, false)).success) << Log();
        TakeJobOffline({{"hotFolders", {{{"server", "FILER"}, {"share", "hot1"}}}}, {"virtualPrinters", true}});
        return m_job->Ticket({pool}, false,
                             [](XTRM_JobTicket& ticket) { ticket.SetOverwriteExistingFiles(false); });
    }

    // The catalogue's rows of the registered files, as their registration
    // leaves them.
    void RegisterFiles() const
    {
        for (const auto& [n, path] : {std::pair{1, "Job 1\\a.pdf"}, std::pair{2, "Job 1\\sub\\b.bin"}}) {
            m_db.Execute("INSERT INTO dbcs_regfile (regfileid, fileservername, sharename, pathname, locationkey)"
                         " VALUES (" +
                         Stored(FileId(n)) + ", 'FILER', 'JobsOnA', " + cataloguetest::Quote(path) + ", " +
                         cataloguetest::Quote(DBPS_LocationKey(L"FILER", L"JobsOnA", PlatformUtf8ToWide(path))) + ")");
        }
    }
    std::string StateOf(int file) const
    {
        return m_db.Query("SELECT filestatecd FROM dbcs_regfile WHERE regfileid = " + Stored(FileId(file)));
    }
};

// The text of a message as the shipped catalogue gives it with the
// parameters.
std::string CatalogueText(int32_t code, const std::vector<std::string>& parameters)
{
    const std::string catalogue = testsupport::ReadFile(VELMO_SHIPPED_CATALOG);
    const std::string key = "HistoryLog.Detail." + std::to_string(code) + ".String=";
    const size_t at = catalogue.find(key);
    if (at == std::string::npos) return "<no text of " + std::to_string(code) + ">";
    const size_t start = at + key.size();
    const std::string text = catalogue.substr(start, catalogue.find('\n', start) - start);
    std::vector<RWWString> wide;
    for (const std::string& parameter : parameters) wide.emplace_back(PlatformUtf8ToWide(parameter));
    return PlatformWideToUtf8(HPRP_SubstituteParameters(RWWString(PlatformUtf8ToWide(text)), wide).std());
}

// A share whose forks lie in a fork file beside the data file: its
// ForkKinds value in the share table, a.pdf's fork file below the job
// folder and that fork file's bytes for a resource fork.
struct ForkShare {
    const char* name;
    DWORD forkKinds;
    const char* forkFile;
    std::string (*Holding)(const std::string& fork);
};

void PrintTo(const ForkShare& share, std::ostream* out) { *out << share.name; }

std::string AppleDoubleHolding(const std::string& fork)
{
    std::string bytes("\x00\x05\x16\x07\x00\x02\x00\x00", 8);
    bytes += std::string(16, '\0');
    bytes += std::string("\x00\x01", 2);
    for (uint32_t field : {2u, 26u + 12u, static_cast<uint32_t>(fork.size())}) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<char>(field >> shift));
    }
    return bytes + fork;
}

// The resource fork from byte 512, after the (here empty) information record.
std::string HeliosHolding(const std::string& fork) { return std::string(512, '\0') + fork; }

const ForkShare kForkShares[] = {{"AppleDouble", 2, "._a.pdf", AppleDoubleHolding},
                                 {"Helios", 3, ".rsrc/a.pdf", HeliosHolding}};

// Every entry below the folder whose name a restore's temporary file or
// its fork file has.
std::vector<std::string> TemporaryEntries(const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.path().filename().string().find(".~velmo-restore") != std::string::npos) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

// a.pdf archived with its fork, then purged while its fork file stayed
// behind, or was saved again just then: a newer fork without its data
// file. sub/b.bin went offline as well.
class OrphanForks : public ArchiveTasks, public testing::WithParamInterface<ForkShare> {
protected:
    void SetUp() override
    {
        RegistryTestStore::SetNumber((std::wstring(ArchiveJob::kServer) + L"\\ForkKinds").c_str(), L"JobsOnA",
                                     GetParam().forkKinds);
        std::filesystem::create_directories(m_dir.file("jobs/Job 1/.rsrc"));
        testsupport::WriteFile(ForkFile(), GetParam().Holding("archived fork of a"));
        RegisterFiles();
        m_ticket = ArchiveAndTakeOffline();
        testsupport::WriteFile(ForkFile(), m_newer);
        // The catalogue knows both files offline, as the purge leaves them.
        m_db.Execute("UPDATE dbcs_regfile SET filestatecd = 1 WHERE regfileid IN (" + Stored(FileId(1)) + ", " +
                     Stored(FileId(2)) + ")");
    }

    std::string ForkFile() const { return m_dir.file("jobs/Job 1/" + std::string(GetParam().forkFile)); }

    // A retrieve that may overwrite: successful, a.pdf back.
    void RetrieveOverwriting()
    {
        const Task replaced = Run(m_job->Ticket({L"mtf:\\\\FILER\\arch1\\"}, false,
                                                [](XTRM_JobTicket& ticket) { ticket.SetOverwriteExistingFiles(true); }),
                                  {}, "Retrieve");
        ASSERT_TRUE(replaced.finished) << Log();
        EXPECT_TRUE(replaced.success) << Log();
        EXPECT_EQ(testsupport::ReadFile(m_dir.file("jobs/Job 1/a.pdf")), JobFiles()["a.pdf"]);
    }

    std::string m_ticket;
    const std::string m_newer = GetParam().Holding("newer fork of a, saved as its file was purged");
};

}  // namespace

// With overwriting off the newer fork stays byte for byte: a.pdf is left
// unretrieved with the message for a file in the way, which names a.pdf
// and the fork file that kept it; the catalogue keeps a.pdf offline, b.bin
// comes back and the task is not successful. With overwriting on the
// archived fork replaces it.
TEST_P(OrphanForks, AForkFileWithoutItsDataFileIsKeptUnlessOverwritingIsOn)
{
    const Task kept = Run(m_ticket, {}, "Retrieve");
    ASSERT_TRUE(kept.finished) << Log();
    EXPECT_FALSE(kept.success) << Log();
    EXPECT_TRUE(testsupport::ReadFile(ForkFile()) == m_newer) << Log();
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("jobs/Job 1/a.pdf")));
    std::string forkFile = "\\\\FILER\\JobsOnA\\Job 1\\" + std::string(GetParam().forkFile);
    std::replace(forkFile.begin(), forkFile.end(), '/', '\\');
    // The message names the file left out and the fork file that kept it,
    // and what lets the file come back.
    const std::vector<std::string> denied = kept.Params(AQMW_MSG_RETRIEVE_OVERWRITE_DENIED);
    EXPECT_EQ(denied, (std::vector<std::string>{"\\\\FILER\\JobsOnA\\Job 1\\a.pdf", forkFile})) << Log();
    EXPECT_EQ(CatalogueText(AQMW_MSG_RETRIEVE_OVERWRITE_DENIED, denied),
              "Could not retrieve file \\\\FILER\\JobsOnA\\Job 1\\a.pdf: " + forkFile +
                  " exists and may not be overwritten; moving " + forkFile + " aside lets the file come back");
    EXPECT_EQ(kept.Params(AELM_MSG_FILES_FAILED), std::vector<std::string>{"1"}) << Log();
    EXPECT_EQ(testsupport::ReadFile(m_dir.file("jobs/Job 1/sub/b.bin")), JobFiles()["b.bin"]);
    EXPECT_EQ(StateOf(1), "1") << "a.pdf is not online";
    EXPECT_EQ(StateOf(2), "0");

    RetrieveOverwriting();
    const std::string fork = testsupport::ReadFile(ForkFile());
    EXPECT_NE(fork.find("archived fork of a"), std::string::npos) << Log();
    EXPECT_EQ(fork.find("newer fork"), std::string::npos);
    EXPECT_EQ(StateOf(1), "0");
}

// The same newer fork saved under a name that differs from a.pdf's fork
// file only in letter case ("._A.PDF", ".rsrc/A.PDF"): with overwriting
// off it keeps a.pdf out as well; with overwriting on the archived fork
// replaces that very fork file, and no second fork file of a.pdf is left
// beside it (every purge then refused a.pdf, the two differing only in
// letter case).
TEST_P(OrphanForks, AForkFileInAnotherLetterCaseIsReplacedByARetrieveThatMayOverwrite)
{
    std::string upper = GetParam().forkFile;
    upper.replace(upper.size() - 5, 5, "A.PDF");
    std::filesystem::rename(ForkFile(), m_dir.file("jobs/Job 1/" + upper));
    const std::filesystem::path forkFolder = std::filesystem::path(m_dir.file("jobs/Job 1/" + upper)).parent_path();
    // The names of the fork folder that are a.pdf's fork file's in some
    // letter case, with their content.
    const auto forkFiles = [&] {
        std::map<std::string, std::string> found;
        const std::string own = std::filesystem::path(GetParam().forkFile).filename().string();
        for (const auto& entry : std::filesystem::directory_iterator(forkFolder)) {
            if (strcasecmp(entry.path().filename().c_str(), own.c_str()) == 0) {
                found[entry.path().filename().string()] = testsupport::ReadFile(entry.path().string());
            }
        }
        return found;
    };
    const std::string upperName = std::filesystem::path(upper).filename().string();

    const Task kept = Run(m_ticket, {}, "Retrieve");
    ASSERT_TRUE(kept.finished) << Log();
    EXPECT_FALSE(kept.success) << Log();
    EXPECT_EQ(kept.Count(AQMW_MSG_RETRIEVE_OVERWRITE_DENIED), 1u) << Log();
    EXPECT_EQ(forkFiles(), (std::map<std::string, std::string>{{upperName, m_newer}}));
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("jobs/Job 1/a.pdf")));

    RetrieveOverwriting();
    const std::map<std::string, std::string> after = forkFiles();
    ASSERT_EQ(after.size(), 1u) << "a.pdf has one fork file, under the name it had";
    EXPECT_EQ(after.begin()->first, upperName);
    EXPECT_NE(after.begin()->second.find("archived fork of a"), std::string::npos) << Log();
    EXPECT_EQ(StateOf(1), "0");
    EXPECT_EQ(TemporaryEntries(m_dir.file("jobs/Job 1")), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Shares, OrphanForks, testing::ValuesIn(kForkShares),
                         [](const testing::TestParamInfo<ForkShare>& info) { return std::string(info.param.name); });

namespace {

// A Helios resource file as the file server keeps one: its record (the
// signature and version, the Finder information, a comment) and, from
// byte 512, the resource fork.
std::string HeliosResourceFile(const std::string& finderInfo, const std::string& comment, const std::string& fork)
{
    std::string file(512, '\0');
    file.replace(0, 10, std::string("\x03\x68\x10\x93\x12\x34\x56\x78\x01\x02", 10));
    file.replace(32, finderInfo.size(), finderInfo);
    file[116] = static_cast<char>(comment.size());
    file.replace(117, comment.size(), comment);
    return file + fork;
}

// What a restore gives back of a resource file as it was: all of it but
// the server's field and the creation time (bytes 20-27), written anew.
std::string KeptOfResourceFile(std::string file)
{
    if (file.size() >= 28) file.replace(20, 8, 8, '\0');
    return file;
}

// The job's registered files on a Helios share (ForkKinds 3), each with a
// resource file in the ".rsrc" folder beside it, as is c.txt: relative
// path -> resource file.
const std::map<std::string, std::string>& HeliosForks()
{
    static const std::map<std::string, std::string> forks = {
        {"a.pdf", HeliosResourceFile("PDF CARO", "the comment of a", "resource fork of a")},
        {"sub/b.bin", HeliosResourceFile("BINAbina", "", std::string(70000, 'r') + "end of b's fork")},
        {"c.txt", HeliosResourceFile("TEXTttxt", "c", "resource fork of c")}};
    return forks;
}

std::string ResourceFileOf(const std::string& relative)
{
    const std::filesystem::path path(relative);
    return (path.parent_path() / ".rsrc" / path.filename()).string();
}

// The media a Helios job goes to: a pool text and, for a tape, its format;
// a raw medium keeps the forks on a Helios share of its own (a named
// stream holds no 70 KB fork on this file system).
struct HeliosMedium {
    const char* name;
    const wchar_t* pool;
    enum { Disk, MtfTape, Velmo10Tape, Raw } kind;
};

void PrintTo(const HeliosMedium& medium, std::ostream* out) { *out << medium.name; }

const HeliosMedium kHeliosMedia[] = {{"Bkf", L"mtf:\\\\FILER\\arch1\\", HeliosMedium::Disk},
                                     {"MtfTape", L"\\Archive\\DLT", HeliosMedium::MtfTape},
                                     {"Velmo10Tape", L"\\Archive\\DLT", HeliosMedium::Velmo10Tape},
                                     {"Raw", L"raw:\\\\FILER\\arch1\\", HeliosMedium::Raw}};

class HeliosJob : public ArchiveTasks {
protected:
    void SetUp() override
    {
        SetForkKinds(3);
        for (const auto& [relative, file] : HeliosForks()) {
            const std::string resource = JobPath(ResourceFileOf(relative));
            std::filesystem::create_directories(std::filesystem::path(resource).parent_path());
            testsupport::WriteFile(resource, file);
        }
    }

    static void SetForkKinds(DWORD kinds)
    {
        RegistryTestStore::SetNumber((std::wstring(ArchiveJob::kServer) + L"\\ForkKinds").c_str(), L"JobsOnA", kinds);
    }
    std::string JobPath(const std::string& relative) const { return m_dir.file("jobs/Job 1/" + relative); }

    // Everything in the job folder removed, as a purge of the whole job
    // leaves it: no file, no ".rsrc" folder.
    void EmptyJobFolder() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.file("jobs/Job 1"))) {
            std::filesystem::remove_all(entry.path());
        }
    }
};

class HeliosRoundTrip : public HeliosJob, public testing::WithParamInterface<HeliosMedium> {
protected:
    void SetUp() override
    {
        HeliosJob::SetUp();
        const auto kind = GetParam().kind;
        if (kind == HeliosMedium::MtfTape || kind == HeliosMedium::Velmo10Tape) InitTapeLibrary(1, 1);
        if (kind == HeliosMedium::Velmo10Tape) {
            RegistryTestStore::SetNumber(L"Software\\Vesk\\Velmo\\1.0\\Default\\SEQM", L"SEQM_NewTapeFormatOverride",
                                         1);
        }
        if (kind == HeliosMedium::Raw) {
            RegistryTestStore::SetNumber((std::wstring(ArchiveJob::kServer) + L"\\ForkKinds").c_str(), L"arch1", 3);
        }
    }
};

}  // namespace

// A Helios job archived to a .bkf, a tape in either format or a raw
// medium, then emptied as a purge leaves it (its files and their ".rsrc"
// folders gone), comes back with overwriting off: every file
// with its resource file, the resource fork, Finder information and
// comment as they were, under the file's own name and nothing under a
// restore's temporary one; the task is successful.
TEST_P(HeliosRoundTrip, AJobEmptiedAsAPurgeLeavesItComesBackWithEveryFork)
{
    const std::string ticket = ArchiveAndTakeOffline(GetParam().pool);
    EmptyJobFolder();
    const Task task = Run(ticket, {}, "Retrieve");
    ASSERT_TRUE(task.finished) << Log();
    EXPECT_TRUE(task.success) << Log();
    EXPECT_EQ(task.Params(AELM_MSG_FILES_PROCESSED), std::vector<std::string>{"2"}) << Log();
    for (const std::string relative : {"a.pdf", "sub/b.bin"}) {
        const std::string name = std::filesystem::path(relative).filename().string();
        EXPECT_TRUE(testsupport::ReadFile(JobPath(relative)) == JobFiles()[name]) << relative;
        const std::string resource = JobPath(ResourceFileOf(relative));
        ASSERT_TRUE(std::filesystem::is_regular_file(resource)) << resource << "\n" << Log();
        EXPECT_TRUE(KeptOfResourceFile(testsupport::ReadFile(resource)) ==
                    KeptOfResourceFile(HeliosForks().at(relative)))
            << relative;
    }
    EXPECT_EQ(TemporaryEntries(m_dir.file("jobs/Job 1")), std::vector<std::string>{});
    EXPECT_EQ(Log().find(".~velmo-restore"), std::string::npos) << Log();
}

INSTANTIATE_TEST_SUITE_P(Media, HeliosRoundTrip, testing::ValuesIn(kHeliosMedia),
                         [](const testing::TestParamInfo<HeliosMedium>& info) { return std::string(info.param.name); });

// A retrieve that may overwrite, whose fork of a.pdf cannot be written
// where the share keeps it: a.pdf fails with a message that names it, the
// fork file and why, and stays offline; what was in the way stays as it
// was, nothing is left under a restore's temporary name, b.bin comes back
// with its fork, and the task is not successful.
TEST_F(HeliosJob, AFileWhoseForkCannotBeWrittenFailsWithItsReason)
{
    RegisterFiles();
    static_cast<void>(ArchiveAndTakeOffline());
    using Make = void (*)(const std::string& job);
    struct Case {
        const char* what;
        DWORD forkKinds;
        Make make;
        const char* forkFile;  // in the job folder, as the message names it
        const char* reason;
        bool bindsRoot;  // false: a permission, which binds no root
    };
    const Case cases[] = {
        {"a file at .rsrc", 3,
         [](const std::string& job) { testsupport::WriteFile(job + "/.rsrc", "no folder"); }, "\\.rsrc",
         "is not a folder", true},
        {"a link at .rsrc", 3,
         [](const std::string& job) {
             std::filesystem::create_directories(job + "/../elsewhere");
             std::filesystem::create_directory_symlink(job + "/../elsewhere", job + "/.rsrc");
         },
         "\\.rsrc", "is a symbolic link", true},
        {"a FIFO at .rsrc/a.pdf", 3,
         [](const std::string& job) {
             std::filesystem::create_directories(job + "/.rsrc");
             ASSERT_EQ(::mkfifo((job + "/.rsrc/a.pdf").c_str(), 0600), 0);
         },
         "\\.rsrc\\a.pdf", "is not a regular file", true},
        {"a folder at .rsrc/a.pdf", 3,
         [](const std::string& job) { std::filesystem::create_directories(job + "/.rsrc/a.pdf"); },
         "\\.rsrc\\a.pdf", "is a folder", true},
        {".rsrc not writable", 3,
         [](const std::string& job) {
             std::filesystem::create_directories(job + "/.rsrc");
             std::filesystem::permissions(job + "/.rsrc", std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_exec);
         },
         "\\.rsrc\\a.pdf", "cannot be written", false},
        {"a folder at ._a.pdf", 2,
         [](const std::string& job) { std::filesystem::create_directories(job + "/._a.pdf"); }, "\\._a.pdf",
         "is a folder", true},
    };
    const std::string job = m_dir.file("jobs/Job 1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.bindsRoot && ::geteuid() == 0) {
            std::printf("(%s: not run, as a permission binds no root)\n", c.what);
            continue;
        }
        EmptyJobFolder();
        std::filesystem::remove_all(m_dir.file("jobs/elsewhere"));
        SetForkKinds(c.forkKinds);
        c.make(job);
        std::string inTheWay = job + c.forkFile;
        std::replace(inTheWay.begin(), inTheWay.end(), '\\', '/');
        const std::filesystem::file_type before = std::filesystem::symlink_status(inTheWay).type();
        m_db.Execute("UPDATE dbcs_regfile SET filestatecd = 1 WHERE regfileid IN (" + Stored(FileId(1)) + ", " +
                     Stored(FileId(2)) + ")");
        const Task task = Run(m_job->Ticket({L"mtf:\\\\FILER\\arch1\\"}, false,
                                            [](XTRM_JobTicket& ticket) { ticket.SetOverwriteExistingFiles(true); }),
                              {}, "Retrieve");
        std::error_code ignored;
        std::filesystem::permissions(job + "/.rsrc", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow,
                                     ignored);
        EXPECT_EQ(std::filesystem::symlink_status(inTheWay).type(), before) << "what was in the way stays";
        ASSERT_TRUE(task.finished) << Log();
        EXPECT_FALSE(task.success) << Log();
        const std::vector<std::string> params = task.Params(AQMW_MSG_RETRIEVE_FORKS_NOT_WRITTEN);
        ASSERT_EQ(params.size(), 2u) << Log();
        EXPECT_EQ(params[0], "\\\\FILER\\JobsOnA\\Job 1\\a.pdf");
        EXPECT_NE(params[1].find("\\\\FILER\\JobsOnA\\Job 1" + std::string(c.forkFile) + " " + c.reason),
                  std::string::npos)
            << params[1];
        EXPECT_EQ(task.Params(AELM_MSG_FILES_FAILED), std::vector<std::string>{"1"}) << Log();
        EXPECT_FALSE(std::filesystem::exists(job + "/a.pdf"));
        EXPECT_EQ(StateOf(1), "1") << "a.pdf is not online";
        EXPECT_EQ(StateOf(2), "0");
        EXPECT_EQ(testsupport::ReadFile(job + "/sub/b.bin"), JobFiles()["b.bin"]);
        const std::string companion = c.forkKinds == 2 ? job + "/sub/._b.bin" : job + "/sub/.rsrc/b.bin";
        EXPECT_NE(testsupport::ReadFile(companion).find("end of b's fork"), std::string::npos) << Log();
        EXPECT_EQ(TemporaryEntries(job), std::vector<std::string>{});
    }
}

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

// Files a user named like this system's temporary files are archived and
// read back from the medium; what tasks that did not finish left in the
// job folder (made by the code that makes it, in probes that end
// themselves there) is not, and the task, successful, names each once in
// a warning.
TEST_F(ArchiveTasks, AUsersNamesLikeTemporaryOnesAreArchivedAndWhatUnfinishedTasksLeftIsNamedOnce)
{
    RegistryTestStore::SetNumber(ArchiveJob::Section(L"Archiver").c_str(), L"MaxFileErrorsWarnings", 20);
    const std::map<std::string, std::string> users = {
        {".~velmo-notes.txt", "the user's notes"},
        {".~velmo-old/inner.txt", "the user's old folder"},
        {"._.~velmo-new", "the user's companion of no name"},
        {".~velmo-delete-notes.txt", "the user's list of what to delete"},
        {".~velmo-restore", "the user's restore notes"},
    };
    std::filesystem::create_directories(m_dir.file("jobs/Job 1/.~velmo-old"));
    for (const auto& [name, content] : users) m_job->Write(name, content);
    const std::vector<testsupport::TaskLeftover> left = testsupport::MakeTaskLeftovers(
        {FLSY_LEFTOVERS_PROBE, WIN32_DELETION_PROBE}, m_dir.file("jobs/Job 1"), m_dir.path());
    std::vector<std::string> leftPaths;
    for (const testsupport::TaskLeftover& entry : left) leftPaths.push_back("\\\\FILER\\JobsOnA\\Job 1\\" + entry.name);
    std::sort(leftPaths.begin(), leftPaths.end());

    const Task task = Run(m_job->Ticket({L"mtf:\\\\FILER\\arch1\\"}, false));
    ASSERT_TRUE(task.finished) << Log();
    EXPECT_TRUE(task.success) << Log();
    std::vector<std::string> named;
    for (const nlohmann::json& message : task.messages) {
        if (message["code"] == AELM_MSG_TEMPORARY_FILE_LEFT) named.push_back(message["params"][0]);
    }
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, leftPaths) << Log();

    const std::vector<std::string> bkfs = Bkfs();
    ASSERT_EQ(bkfs.size(), 1u);
    const std::map<std::string, std::string> extracted = ReadBack(bkfs[0], false);
    for (const auto& [name, content] : users) {
        const std::string file = std::filesystem::path(name).filename().string();
        EXPECT_TRUE(extracted.count(file) != 0 && extracted.at(file) == content) << name;
    }
    for (const testsupport::TaskLeftover& entry : left) EXPECT_EQ(extracted.count(entry.name), 0u) << entry.name;
    // The job's files and e.pdf, the online file of the restore whose
    // commit failed, besides the user's.
    EXPECT_EQ(extracted.size(), JobFiles().size() + 1 + users.size());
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
    EXPECT_EQ(Rows("dbcs_logicalarchive", "jckdid = " + Stored(kJacket) + " AND jckdname = 'Job 1'"), 2);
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

// The jacket is renamed after its name was asked for the first archive of
// the task: each archive records the name the jacket had when the archive
// was made, in its catalogue row and in the header on its medium, and the
// jacket server is asked once an archive.
TEST_F(ArchiveTasks, AJacketRenamedBetweenTwoArchivesOfATaskGivesTheSecondItsNewName)
{
    nlohmann::json fixture = nlohmann::json::parse(testsupport::ReadFile(m_dir.file("peers.json")));
    fixture["jackets"][0]["renamedTo"] = {"Job 1 renamed"};
    testsupport::WriteFile(m_dir.file("peers.json"), fixture.dump());
    m_job->Peers().Restart();

    const Task task = Run(m_job->Ticket({L"mtf:\\\\FILER\\arch1\\", L"mtf:\\\\FILER\\arch1\\"}, false));
    ASSERT_TRUE(task.finished) << Log();
    EXPECT_TRUE(task.success) << Log();
    size_t asked = 0;
    for (const std::string& line : m_job->Peers().CallLog())
        asked += line.find("\"GetJacketName\"") != std::string::npos ? 1 : 0;
    EXPECT_EQ(asked, 2u);
    const std::vector<std::string> names = {"Job 1", "Job 1 renamed"};
    for (const std::string& name : names)
        EXPECT_EQ(Rows("dbcs_logicalarchive", "jckdname = '" + name + "'"), 1) << name;
    std::vector<std::string> headers;
    for (const std::string& bkf : Bkfs()) {
        const std::string decoded = testsupport::RunChild({PYTHON3, MTF_DECODE, bkf}).output;
        const std::string field = "|Jacket Name|";
        const size_t at = decoded.find(field);
        ASSERT_NE(at, std::string::npos) << decoded;
        const size_t start = at + field.size();
        headers.push_back(decoded.substr(start, decoded.find('|', start) - start));
    }
    std::sort(headers.begin(), headers.end());
    EXPECT_EQ(headers, names);
}

TEST_F(ArchiveTasks, AJobIsArchivedToAVirtualTapeAndTheCheckerReadsTheImage)
{
    InitTapeLibrary(1, 1);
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
    const std::string a = testsupport::ReadFile(m_dir.file("jobs/Job 1/a.pdf"));
    const std::string b = testsupport::ReadFile(m_dir.file("jobs/Job 1/sub/b.bin"));
    const Task task = Run(ArchiveAndTakeOffline(), {}, "Retrieve");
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

// The .bkf's share is down as the retrieve begins (the folder of FILER\arch1
// renamed away): the task waits for the medium as for an offline one, once,
// and goes on when the folder is back; the wait is not shown again as the
// archive comes back or as the medium thread ends, and the job comes back.
TEST_F(ArchiveTasks, ARetrieveWaitsOnceForADiskMediumWhoseShareComesBack)
{
    const std::string a = testsupport::ReadFile(m_dir.file("jobs/Job 1/a.pdf"));
    const std::string ticket = ArchiveAndTakeOffline();
    RegistryTestStore::SetNumber(ArchiveJob::Section(L"Archiver").c_str(), L"RetryTimeout", 20);
    std::filesystem::rename(m_dir.file("arch1"), m_dir.file("arch1-away"));
    testsupport::ServerProcess probe(ProbeArguments(ticket, "Retrieve"), "{", ProbeEnvironment());
    const bool waited = probe.WaitForLine("\"code\":" + std::to_string(AQMW_MSG_WAITING_MEDIUM_OFFLINE), 30000).has_value();
    std::filesystem::rename(m_dir.file("arch1-away"), m_dir.file("arch1"));
    ASSERT_TRUE(waited) << Log();
    EXPECT_TRUE(probe.WaitForLine("\"finished\"", 60000)) << Log();
    probe.Stop(0, 30000);
    const Task task = Parse(probe.Lines());
    ASSERT_TRUE(task.finished) << Log();
    EXPECT_TRUE(task.success) << Log();
    EXPECT_EQ(task.Count(AQMW_MSG_WAITING_MEDIUM_OFFLINE), 1u) << Log();
    EXPECT_EQ(task.Params(AELM_MSG_FILES_PROCESSED), std::vector<std::string>{"2"});
    EXPECT_TRUE(testsupport::ReadFile(m_dir.file("jobs/Job 1/a.pdf")) == a);
}

// A folder of the job that has become a link to a folder outside it: its
// file is refused with the link's error, nothing is written outside, the
// job's other file comes back, and the task is not successful. A file came
// back: the clean-up enables the hot folders and sets the jacket online.
TEST_F(ArchiveTasks, AFileBehindALinkInTheJobFolderIsRefusedAndFailsTheRetrieve)
{
    const std::string a = testsupport::ReadFile(m_dir.file("jobs/Job 1/a.pdf"));
    const std::string ticket = ArchiveAndTakeOffline();
    std::filesystem::create_directories(m_dir.file("outside"));
    std::filesystem::create_symlink(m_dir.file("outside"), m_dir.file("jobs/Job 1/sub"));
    const Task task = Run(ticket, {}, "Retrieve");
    ASSERT_TRUE(task.finished) << Log();
    EXPECT_FALSE(task.success) << Log();
    EXPECT_TRUE(testsupport::ReadFile(m_dir.file("jobs/Job 1/a.pdf")) == a);
    EXPECT_TRUE(std::filesystem::is_empty(m_dir.file("outside")));
    const std::vector<std::string> refused = task.Params(AELM_MSG_FILE_CHECK_SYSTEM_ERROR);
    ASSERT_EQ(refused.size(), 2u) << Log();
    EXPECT_NE(refused[0].find("b.bin"), std::string::npos) << refused[0];
    EXPECT_NE(refused[1].find("1921"), std::string::npos) << refused[1];
    EXPECT_EQ(task.Params(AELM_MSG_FILES_FAILED), std::vector<std::string>{"1"}) << Log();
    std::string calls;
    for (const std::string& line : m_job->Peers().CallLog()) calls += line + "\n";
    EXPECT_NE(calls.find("EnableAllVirtualPrinters"), std::string::npos) << calls;
    EXPECT_NE(calls.find("SetJacketOnlineState"), std::string::npos) << calls;
    const std::vector<int32_t> codes = task.Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), AQMW_MSG_RETRIEVE_JOB_UNCHANGED), 0);
}

// With one catalogue connection in the process ("MaximumConnectionCount"
// 1) a retrieve goes through as with many: the parse's reads share one
// transaction, and its write of the state of a.pdf, found online and
// changed since its archive, takes that connection in turn.
TEST_F(ArchiveTasks, ARetrieveNeedsNoMoreThanOneCatalogueConnection)
{
    const std::string b = testsupport::ReadFile(m_dir.file("jobs/Job 1/sub/b.bin"));
    const std::string ticket = ArchiveAndTakeOffline();
    m_job->Write("a.pdf", "%PDF-1.4 alpha, changed since its archive");
    cataloguetest::CatalogueTestDatabase::SetNumber(L"MaximumConnectionCount", 1);
    m_probeLimitMs = 120000;
    const Task task = Run(ticket, {}, "Retrieve");
    ASSERT_TRUE(task.finished) << Log();
    EXPECT_TRUE(task.success) << Log();
    EXPECT_EQ(task.Params(AELM_MSG_ONLINE_VERSION_DIFFERS),
              std::vector<std::string>{"\\\\FILER\\JobsOnA\\Job 1\\a.pdf"});
    EXPECT_EQ(Log().find("Unable to update the online/archive status"), std::string::npos) << Log();
    EXPECT_EQ(task.Params(AELM_MSG_FILES_PROCESSED), std::vector<std::string>{"1"});
    EXPECT_TRUE(testsupport::ReadFile(m_dir.file("jobs/Job 1/sub/b.bin")) == b);
}
