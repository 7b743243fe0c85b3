// Logical copies run as the program runs them, in a probe: the job archived
// to a disk medium (a .bkf) is copied file by file through the workspace to
// other disk media and to tapes of the virtual library, and back from a
// tape. A file whose retrieve fails is retrieved again from another copy,
// or reported and never counted as copied; a copy that runs short of disk
// space waits and goes on when room is made. What each copy holds is read
// back by the outside checker, and the catalogue says where each file is.
// Each test archives the job and then copies it, writing new .bkf files
// and tapes (labelling a new .bkf keeps media family ids apart in time):
// each takes several seconds.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AELM/AELM_Messages.h"
#include "AQMW/AQMW_Messages.h"
#include "AQMW/AQMW_RetrieveService.h"
#include "ProbeTasks.h"

using namespace aqmwtest;

namespace {

class CopyTasks : public ProbeTasks {
protected:
    CopyTasks() : ProbeTasks({"arch1", "arch2", "arch3"})
    {
        ArchiveJob::Share(L"Work", m_dir.file("work"));
        RegistryTestStore::SetNumber(ArchiveJob::Section(L"Archiver").c_str(), L"CopySpaceReservedForOthers", 0);
    }

    // The job archived to the pools; answers the UUID text of the medium
    // of its first copy.
    std::string ArchiveJobTo(const std::vector<std::wstring>& pools)
    {
        const ProbeTask archived = Run(m_job->Ticket(pools, false));
        EXPECT_TRUE(archived.success) << Log();
        return MediumOf("SELECT physicalarchivemedmid FROM dbcs_physicalarchive p JOIN dbcs_archmedm m ON "
                        "m.archivemedmid = p.physicalarchivemedmid ORDER BY m.archivemedmname LIMIT 1");
    }

    // The UUID text of the medium id the query selects.
    std::string MediumOf(const std::string& query) const
    {
        COMN_Guid id;
        id.FromString(m_db.Query(query).c_str());
        return id.ToUuidString();
    }

    ProbeTask Copy(const std::string& mediumId, const std::vector<std::wstring>& pools,
                   std::map<std::string, std::string> more = {}, std::optional<bool> skipOnError = std::nullopt)
    {
        return Run(m_job->CopyTicket(mediumId, pools, L"\\\\FILER\\Work", skipOnError), std::move(more),
                   "MediumLogicalCopy", true);
    }

    // The files the checker reads back from all .bkf files of the share.
    std::map<std::string, std::string> ReadBackShare(const std::string& share) const
    {
        std::map<std::string, std::string> all;
        for (const std::string& bkf : Bkfs(share)) {
            for (auto& [name, content] : ReadBack(bkf, false))
                all[name] = content;
        }
        return all;
    }

    // The registered files (their numbers of ArchiveJob's FileId) that the
    // catalogue records on media named like the pattern.
    int CatalogueCopies(int fileNumber, const std::string& mediumName) const
    {
        return Rows("dbcs_archivefile f JOIN dbcs_physicalarchive p ON p.physicalarchiveid = f.physicalarchiveid "
                    "JOIN dbcs_archmedm m ON m.archivemedmid = p.physicalarchivemedmid",
                    "f.regfileid = " + Stored(FileId(fileNumber)) + " AND m.archivemedmname LIKE " +
                        cataloguetest::Quote(mediumName));
    }

    // The workspace folders the copies left below the workspace share.
    size_t WorkspacesLeft() const
    {
        size_t left = 0;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.file("work"))) {
            left += entry.is_directory() ? 1 : 0;
        }
        return left;
    }

    // Damages the stored data of b.bin in the archive file.
    static void DamageB(const std::string& bkf)
    {
        std::string bytes = testsupport::ReadFile(bkf);
        const size_t at = bytes.find(std::string(4096, 'b'));
        ASSERT_NE(at, std::string::npos) << bkf;
        bytes[at + 2048] = 'X';
        testsupport::WriteFile(bkf, bytes);
    }

    // a.pdf with a resource fork (a named stream of the job share) archived
    // to arch1, and the workspace share "Work" made a Helios share
    // (ForkKinds 3); answers the UUID text of the medium. A copy that
    // retries for ever is ended.
    static constexpr const char* kForkOfA = "resource fork of a";
    std::string ArchiveJobWithAForkToAHeliosWorkspace()
    {
        const std::string fork = kForkOfA;
        EXPECT_EQ(::setxattr(m_dir.file("jobs/Job 1/a.pdf").c_str(), "user.DosStream.AFP_Resource:$DATA", fork.data(),
                             fork.size(), 0),
                  0);
        const std::string source = ArchiveJobTo({L"mtf:\\\\FILER\\arch1\\"});
        RegistryTestStore::SetNumber((std::wstring(ArchiveJob::kServer) + L"\\ForkKinds").c_str(), L"Work", 3);
        m_probeLimitMs = 120000;
        return source;
    }

    // The image of the tape the catalogue names.
    std::string TapeImage(const std::string& name) const
    {
        for (const std::string& image : Files("root", ".tap")) {
            if (std::filesystem::path(image).stem() == name) return image;
        }
        return std::string();
    }
};

TEST_F(CopyTasks, AMediumIsCopiedToADiskPoolAndATapePoolAndBackFromTheTape)
{
    InitTapeLibrary(1, 2);
    const std::string source = ArchiveJobTo({L"mtf:\\\\FILER\\arch1\\"});
    const ProbeTask task = Copy(source, {L"mtf:\\\\FILER\\arch2\\", L"\\Archive\\DLT"});
    ASSERT_TRUE(task.finished) << Log();
    EXPECT_TRUE(task.success) << Log();
    EXPECT_EQ(task.Params(AQMW_MSG_COPY_STARTED)[3], "2");
    EXPECT_EQ(task.Count(AQMW_MSG_COPY_ARCHIVE_QUEUED), 2u);
    std::vector<std::vector<std::string>> copied;
    for (const nlohmann::json& message : task.messages) {
        if (message["code"] == AQMW_MSG_COPY_FILES_COPIED) copied.push_back(message["params"]);
    }
    EXPECT_EQ(copied, (std::vector<std::vector<std::string>>{{"3", "\\\\FILER\\arch2\\"}, {"3", "\\Archive\\DLT"}}))
        << Log();
    EXPECT_NE(task.Count(AQMW_MSG_NO_FILES_PROCESSED), 0u);
    EXPECT_EQ(task.Count(AQMW_MSG_COPY_FILES_UNAVAILABLE), 0u);

    // Three copies of the job on three media; the outside checker reads
    // the new .bkf and the tape image.
    EXPECT_EQ(Rows("dbcs_physicalarchive"), 3);
    EXPECT_EQ(m_db.Query("SELECT COUNT(DISTINCT physicalarchivemedmid) FROM dbcs_physicalarchive"), "3");
    for (int n : {1, 2}) EXPECT_EQ(CatalogueCopies(n, "VT%"), 1) << n;
    ASSERT_EQ(Bkfs("arch2").size(), 1u);
    ExpectJobReadBack(Bkfs("arch2")[0], false);
    const std::string tape = m_db.Query("SELECT archivemedmname FROM dbcs_archmedm WHERE archivemedmname LIKE 'VT%'");
    ASSERT_FALSE(TapeImage(tape).empty()) << tape;
    ExpectJobReadBack(TapeImage(tape), true);
    EXPECT_EQ(WorkspacesLeft(), 0u);

    // The tape is the source of the next copy: its files come back from
    // it (the finder prefers the source medium) to the third disk.
    const std::string tapeId = MediumOf("SELECT archivemedmid FROM dbcs_archmedm WHERE archivemedmname LIKE 'VT%'");
    const ProbeTask back = Copy(tapeId, {L"mtf:\\\\FILER\\arch3\\"});
    EXPECT_TRUE(back.success) << Log();
    EXPECT_EQ(back.Params(AQMW_MSG_COPY_FILES_COPIED), (std::vector<std::string>{"3", "\\\\FILER\\arch3\\"}));
    ASSERT_EQ(Bkfs("arch3").size(), 1u);
    ExpectJobReadBack(Bkfs("arch3")[0], false);
    EXPECT_EQ(Rows("dbcs_physicalarchive"), 4);
}

// The job archived in a zone 14 hours east of UTC, its medium copied in
// one 12 hours west: the copy's run started as its source's did, and the
// catalogue keeps its start as the source's, both the local date-time and
// the instant (which the copying program cannot tell from the local
// date-time: it was written in another zone). A source of an earlier build,
// which has no instant, gives the copy none: the purge reads such a start
// as the earliest instant it can stand for.
TEST_F(CopyTasks, ACopyKeepsItsSourcesStartWhateverZoneEachRanIn)
{
    const ProbeTask archived = Run(m_job->Ticket({L"mtf:\\\\FILER\\arch1\\"}, false), {{"TZ", "Etc/GMT-14"}});
    ASSERT_TRUE(archived.success) << Log();
    const std::string source = MediumOf("SELECT archivemedmid FROM dbcs_archmedm");
    const std::string start =
        m_db.Query("SELECT logicalarchivecreatedtm || '|' || logicalarchivecreateutcdtm FROM dbcs_logicalarchive");
    EXPECT_EQ(m_db.Query("SELECT datetime(logicalarchivecreatedtm, '-14 hours') = logicalarchivecreateutcdtm"
                         " FROM dbcs_logicalarchive"),
              "1")
        << start;

    const ProbeTask copied = Copy(source, {L"mtf:\\\\FILER\\arch2\\"}, {{"TZ", "Etc/GMT+12"}});
    ASSERT_TRUE(copied.success) << Log();
    EXPECT_EQ(m_db.Query("SELECT group_concat(logicalarchivecreatedtm || '|' || logicalarchivecreateutcdtm, ';')"
                         " FROM dbcs_logicalarchive"),
              start + ";" + start);

    m_db.Execute("UPDATE dbcs_logicalarchive SET logicalarchivecreateutcdtm = NULL");
    const ProbeTask again = Copy(source, {L"mtf:\\\\FILER\\arch3\\"}, {{"TZ", "Etc/GMT+12"}});
    ASSERT_TRUE(again.success) << Log();
    EXPECT_EQ(m_db.Query("SELECT COUNT(*) FROM dbcs_logicalarchive WHERE logicalarchivecreatedtm = " +
                         cataloguetest::Quote(start.substr(0, start.find('|'))) +
                         " AND logicalarchivecreateutcdtm IS NULL"),
              "3");
}

// A copy through a workspace on a Helios share (ForkKinds 3), fresh as
// every copy's is: the retrieve into it makes the ".rsrc" folders its
// files' forks need, and every fork reaches the new copy.
TEST_F(CopyTasks, ACopyThroughAHeliosWorkspaceKeepsEveryFork)
{
    const std::string source = ArchiveJobWithAForkToAHeliosWorkspace();
    ASSERT_EQ(Bkfs("arch1").size(), 1u);
    ASSERT_NE(testsupport::ReadFile(Bkfs("arch1")[0]).find(kForkOfA), std::string::npos);
    const ProbeTask task = Copy(source, {L"mtf:\\\\FILER\\arch2\\"});
    ASSERT_TRUE(task.finished) << Log();
    EXPECT_TRUE(task.success) << Log();
    EXPECT_EQ(task.Params(AQMW_MSG_COPY_FILES_COPIED), (std::vector<std::string>{"3", "\\\\FILER\\arch2\\"}))
        << Log();
    ASSERT_EQ(Bkfs("arch2").size(), 1u);
    EXPECT_NE(testsupport::ReadFile(Bkfs("arch2")[0]).find(kForkOfA), std::string::npos) << Log();
    EXPECT_EQ(WorkspacesLeft(), 0u);
}

// The same where the workspace's folder for the source archive holds a
// file named ".rsrc" (odd, but a copy's own workspace folder is new):
// a.pdf's fork cannot be written there, so a.pdf is reported with what is
// wrong and never counted copied, without a retry from another copy, which
// would meet the same; the other files are copied and the copy ends,
// failed.
TEST_F(CopyTasks, AFileWhoseForksTheWorkspaceCannotTakeIsReportedAndTheCopyEnds)
{
    const std::string source = ArchiveJobWithAForkToAHeliosWorkspace();
    COMN_Guid archive;
    archive.FromString(m_db.Query("SELECT physicalarchiveid FROM dbcs_physicalarchive").c_str());
    const std::string folder = m_dir.file("work/17/" + archive.ToUuidString());
    std::filesystem::create_directories(folder);
    testsupport::WriteFile(folder + "/.rsrc", "no folder");
    const ProbeTask task = Copy(source, {L"mtf:\\\\FILER\\arch2\\"});
    ASSERT_TRUE(task.finished) << Log();
    EXPECT_FALSE(task.success) << Log();
    // Skipping on errors (the ticket's default) the file's error names it
    // and gives the reason.
    const std::vector<std::string> params = task.Params(AQMW_MSG_COPY_ARCHIVE_FILE_ERROR);
    ASSERT_EQ(params.size(), 4u) << Log();
    EXPECT_NE(params[0].find("the Helios resource folder "), std::string::npos) << params[0];
    EXPECT_NE(params[0].find("\\.rsrc is not a folder"), std::string::npos) << params[0];
    EXPECT_EQ(params[1], "\\\\FILER\\JobsOnA\\Job 1\\a.pdf");
    EXPECT_EQ(task.Count(AQMW_MSG_RETRYING_FAILED_FILES), 0u) << Log();
    EXPECT_EQ(task.Params(AQMW_MSG_COPY_FILES_COPIED), (std::vector<std::string>{"2", "\\\\FILER\\arch2\\"}))
        << Log();
    EXPECT_EQ(CatalogueCopies(1, "%arch2%"), 0);
    EXPECT_EQ(CatalogueCopies(2, "%arch2%"), 1);
}

// A copy that fails once it has begun to read the source's files ends at
// once, failed, and leaves no workspace: the record of its workspace cannot
// be written (the release has no key of its own), or the disk of the
// workspace cannot be asked when the first files are to be queued.
TEST_F(CopyTasks, ACopyThatCannotQueueItsFirstFilesEndsFailedAtOnce)
{
    const std::string source = ArchiveJobTo({L"mtf:\\\\FILER\\arch1\\"});
    const struct Case {
        const char* what;
        const wchar_t* release;
        const char* freeSpace;
        int32_t code;
    } cases[] = {
        {"workspace not recorded", L"2.0", "real", 0},
        {"disk cannot be asked", L"1.0", "real,fail", AELM_MSG_SERVICE_FAILED_UNEXPECTEDLY},
    };
    for (const Case& c : cases) {
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo", L"CurrentRelease", c.release);
        const ProbeTask task = Copy(source, {L"mtf:\\\\FILER\\arch2\\"}, {{"AQMW_PROBE_FREE_SPACE", c.freeSpace}});
        ASSERT_TRUE(task.finished) << c.what << "\n" << Log();
        EXPECT_FALSE(task.success) << c.what;
        if (c.code != 0) {
            EXPECT_EQ(task.Count(c.code), 1u) << c.what;
        }
        EXPECT_EQ(task.Count(AQMW_MSG_COPY_ARCHIVE_QUEUED), 0u) << c.what;
        EXPECT_TRUE(Bkfs("arch2").empty()) << c.what;
        EXPECT_EQ(WorkspacesLeft(), 0u) << c.what;
    }
}

// The retrieve of b.bin from the source .bkf fails its check: the file
// goes to the retry set and the copy takes it from the job's other copy
// when the second copy holds it; when no copy is readable it is reported,
// and neither the summary, the new archive nor the catalogue count it.
TEST_F(CopyTasks, AFileWhoseRetrieveFailsIsTakenFromAnotherCopyOrReportedNeverCopied)
{
    const std::string source = ArchiveJobTo({L"mtf:\\\\FILER\\arch1\\", L"mtf:\\\\FILER\\arch2\\"});
    ASSERT_EQ(Bkfs("arch1").size(), 1u);
    ASSERT_EQ(Bkfs("arch2").size(), 1u);
    DamageB(Bkfs("arch1")[0]);
    const ProbeTask task = Copy(source, {L"mtf:\\\\FILER\\arch3\\"});
    ASSERT_TRUE(task.finished) << Log();
    EXPECT_EQ(task.Count(AQMW_MSG_RETRYING_FAILED_FILES), 1u) << Log();
    EXPECT_EQ(task.Params(AQMW_MSG_COPY_FILES_COPIED), (std::vector<std::string>{"3", "\\\\FILER\\arch3\\"})) << Log();
    EXPECT_EQ(task.Count(AQMW_MSG_COPY_FILES_UNAVAILABLE), 0u);
    EXPECT_EQ(ReadBackShare("arch3"), JobFiles());
    for (int n : {1, 2}) EXPECT_EQ(CatalogueCopies(n, "%arch3%"), 1) << n;
    EXPECT_EQ(WorkspacesLeft(), 0u);
}

TEST_F(CopyTasks, AFileWithoutAReadableCopyIsReportedAndNeverCountedCopied)
{
    const std::string source = ArchiveJobTo({L"mtf:\\\\FILER\\arch1\\", L"mtf:\\\\FILER\\arch2\\"});
    DamageB(Bkfs("arch1")[0]);
    DamageB(Bkfs("arch2")[0]);
    const ProbeTask task = Copy(source, {L"mtf:\\\\FILER\\arch3\\"});
    ASSERT_TRUE(task.finished) << Log();
    // A file left without its new copy fails the copy.
    EXPECT_FALSE(task.success) << Log();
    EXPECT_EQ(task.Count(AQMW_MSG_RETRYING_FAILED_FILES), 1u) << Log();
    EXPECT_EQ(task.Params(AQMW_MSG_COPY_FILES_UNAVAILABLE), std::vector<std::string>{"1"}) << Log();
    EXPECT_EQ(task.Params(AQMW_MSG_COPY_FILES_COPIED), (std::vector<std::string>{"2", "\\\\FILER\\arch3\\"}));
    EXPECT_EQ(task.Params(AQMW_MSG_COPY_FILES_EXAMINED)[0], "3");
    EXPECT_EQ(task.Count(AQMW_MSG_COPY_FILES_NOT_ACCOUNTED), 0u);
    std::map<std::string, std::string> expected = JobFiles();
    expected.erase("b.bin");
    EXPECT_EQ(ReadBackShare("arch3"), expected);
    EXPECT_EQ(CatalogueCopies(1, "%arch3%"), 1);
    EXPECT_EQ(CatalogueCopies(2, "%arch3%"), 0);
    EXPECT_EQ(WorkspacesLeft(), 0u);
}

// b.bin's workspace copy changes after every retrieve, before its archive
// to a raw medium reads it: the archive fails it each time, its CRC not the
// recorded one (1054070), and the copy took it again for ever. Now it is
// taken again at most as often as a retrieve takes a file again, and then
// reported with the message of the ticket's skipping setting; the copy
// ends, failed, the other files copied, b.bin neither counted copied nor
// recorded in the new pool.
TEST_F(CopyTasks, AFileThatFailsItsArchiveEveryTimeIsTakenAgainAFewTimesThenReported)
{
    const std::string source = ArchiveJobTo({L"mtf:\\\\FILER\\arch1\\"});
    m_probeLimitMs = 120000;  // a copy that takes the file again for ever is ended
    const std::map<std::string, std::string> changeB = {
        {"AQMW_PROBE_CHANGE_AT_RAW_COPY", std::to_string(JobFiles().at("b.bin").size()) + ":" + m_dir.file("work")}};
    const std::string bPath = "\\\\FILER\\JobsOnA\\Job 1\\sub\\b.bin";
    const struct Case {
        bool skipOnError;
        const wchar_t* pool;
        const char* medium;
        int32_t code;  // the file's message
    } cases[] = {
        {true, L"raw:\\\\FILER\\arch2\\", "%arch2%", AQMW_MSG_COPY_ARCHIVE_CRC_MISMATCH},
        {false, L"raw:\\\\FILER\\arch3\\", "%arch3%", AQMW_MSG_COPY_RETRY_CRC_MISMATCH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skipOnError ? "skipping on errors" : "not skipping on errors");
        const size_t logged = Log().size();
        const ProbeTask task = Copy(source, {c.pool}, changeB, c.skipOnError);
        const std::string all = Log();
        const std::string log = all.size() >= logged ? all.substr(logged) : all;
        ASSERT_TRUE(task.finished) << log;
        EXPECT_FALSE(task.success);
        size_t attempts = 0;
        for (size_t at = log.find("Copy failed to archive"); at != std::string::npos;
             at = log.find("Copy failed to archive", at + 1)) {
            ++attempts;
        }
        EXPECT_EQ(attempts, size_t{AQMW_RetrieveService::kMaxRetries} + 1) << log;
        EXPECT_NE(log.find("it failed as often as allowed"), std::string::npos) << log;
        ASSERT_EQ(task.Count(c.code), 1u) << log;
        EXPECT_EQ(task.Params(c.code)[0], bPath);
        EXPECT_EQ(task.Params(AQMW_MSG_COPY_FILES_UNAVAILABLE), std::vector<std::string>{"1"});
        EXPECT_EQ(task.Params(AQMW_MSG_COPY_FILES_COPIED)[0], "2");
        EXPECT_EQ(CatalogueCopies(1, c.medium), 1);
        EXPECT_EQ(CatalogueCopies(2, c.medium), 0);
        EXPECT_EQ(WorkspacesLeft(), 0u);
    }
}

// The copies of the files a copy queues are looked up in one read
// transaction per round, not in one each: a medium with 40 more files costs
// the copy about as many catalogue transactions as the job alone.
TEST_F(CopyTasks, TheCopiesOfManyFilesAreLookedUpInTransactionsThatDoNotGrowWithTheFiles)
{
    const std::string few = ArchiveJobTo({L"mtf:\\\\FILER\\arch1\\"});
    for (int n = 1; n <= 40; ++n) {
        m_job->Write("more" + std::to_string(n) + ".txt", "file " + std::to_string(n));
    }
    EXPECT_TRUE(Run(m_job->Ticket({L"mtf:\\\\FILER\\arch3\\"}, false)).success) << Log();
    const std::string many = MediumOf("SELECT archivemedmid FROM dbcs_archmedm WHERE archivemedmname LIKE '%arch3%'");
    const ProbeTask small = Copy(few, {L"mtf:\\\\FILER\\arch2\\"});
    const ProbeTask large = Copy(many, {L"mtf:\\\\FILER\\arch2\\"});
    ASSERT_TRUE(small.success && large.success) << Log();
    EXPECT_EQ(small.Params(AQMW_MSG_COPY_FILES_EXAMINED)[0], "3");
    EXPECT_EQ(large.Params(AQMW_MSG_COPY_FILES_EXAMINED)[0], "43");
    EXPECT_EQ(large.Params(AQMW_MSG_COPY_FILES_COPIED)[0], "40") << Log();
    EXPECT_LT(large.claims - small.claims, 20) << small.claims << " transactions, then " << large.claims;
}

// A copy holds the files of about two source archives at a time, not those
// of its whole medium: with archives of a few files ("MaxFilesPerArchive"
// 2), the 43 files of the job pass through a workspace that never holds
// more than 4 of them and one archive's, though it has room for all
// (before, every file of the medium was queued at once).
TEST_F(CopyTasks, ACopyHoldsTheFilesOfAFewArchivesAtATimeNotOfItsWholeMedium)
{
    RegistryTestStore::SetNumber(ArchiveJob::Section(L"Archiver").c_str(), L"MaxFilesPerArchive", 2);
    for (int n = 1; n <= 40; ++n) {
        m_job->Write("more" + std::to_string(n) + ".txt", "file " + std::to_string(n));
    }
    const std::string source = ArchiveJobTo({L"mtf:\\\\FILER\\arch1\\"});
    ASSERT_GE(Rows("dbcs_physicalarchive"), 14);
    const ProbeTask task = Copy(source, {L"mtf:\\\\FILER\\arch2\\"});
    ASSERT_TRUE(task.finished) << Log();
    EXPECT_TRUE(task.success) << Log();
    EXPECT_EQ(task.Params(AQMW_MSG_COPY_FILES_COPIED), (std::vector<std::string>{"43", "\\\\FILER\\arch2\\"}));
    const std::string log = Log();
    const std::string held = "The workspace held at most ";
    const size_t at = log.find(held);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_LT(std::stoi(log.substr(at + held.size())), 10) << log.substr(at, 60);
    EXPECT_EQ(WorkspacesLeft(), 0u);
}

// The disk of the workspace has room for a.pdf and c.txt but not for b.bin
// (the reserve for others is 1 MB): the copy queues what fits, then waits
// with nothing active; when room is made it goes on and copies the rest.
// When the disk cannot even be asked while the copy waits, the task ends
// failed, with the files it did not copy unaccounted for.
TEST_F(CopyTasks, ACopyShortOfDiskSpaceWaitsAndGoesOnOrFailsWhenTheDiskCannotBeAsked)
{
    RegistryTestStore::SetNumber(ArchiveJob::Section(L"Archiver").c_str(), L"CopySpaceReservedForOthers", 1);
    const std::string source = ArchiveJobTo({L"mtf:\\\\FILER\\arch1\\"});
    const std::string shortOfSpace = std::to_string(1048576 + 50000);
    const ProbeTask task = Copy(source, {L"mtf:\\\\FILER\\arch2\\"},
                                {{"AQMW_PROBE_FREE_SPACE", "real," + shortOfSpace},
                                 {"AQMW_PROBE_SPACE_TIMER_MS", "20"}});
    ASSERT_TRUE(task.finished) << Log();
    EXPECT_TRUE(task.success) << Log();
    const std::vector<int32_t> codes = task.Codes();
    const auto wait = std::find(codes.begin(), codes.end(), AQMW_MSG_COPY_WAITING_FOR_SPACE);
    const auto resumed = std::find(codes.begin(), codes.end(), AQMW_MSG_COPY_RESUMED);
    ASSERT_NE(wait, codes.end()) << Log();
    ASSERT_NE(resumed, codes.end()) << Log();
    EXPECT_LT(wait, resumed);
    // Something was copied before the wait, the rest after it.
    EXPECT_EQ(std::count(codes.begin(), wait, AQMW_MSG_COPY_ARCHIVE_QUEUED), 1);
    EXPECT_EQ(std::count(resumed, codes.end(), AQMW_MSG_COPY_ARCHIVE_QUEUED), 1);
    // The folder, its free MiB, and b.bin's size with the reserve in MiB.
    EXPECT_EQ(task.Params(AQMW_MSG_COPY_WAITING_FOR_SPACE), (std::vector<std::string>{"\\\\FILER\\Work", "1", "1"}));
    EXPECT_EQ(task.Params(AQMW_MSG_COPY_FILES_COPIED), (std::vector<std::string>{"3", "\\\\FILER\\arch2\\"}));
    EXPECT_EQ(ReadBackShare("arch2"), JobFiles());
    EXPECT_EQ(WorkspacesLeft(), 0u);

    // The same copy to the third disk, but the disk cannot be asked once
    // the first files are queued.
    const ProbeTask failed = Copy(source, {L"mtf:\\\\FILER\\arch3\\"},
                                  {{"AQMW_PROBE_FREE_SPACE", "real," + shortOfSpace + ",fail"},
                                   {"AQMW_PROBE_SPACE_TIMER_MS", "20"}});
    ASSERT_TRUE(failed.finished) << Log();
    EXPECT_FALSE(failed.success) << Log();
    EXPECT_NE(failed.Count(AELM_MSG_SERVICE_FAILED_UNEXPECTEDLY), 0u);
    EXPECT_EQ(failed.Count(AQMW_MSG_COPY_WAITING_FOR_SPACE), 0u);
    const std::map<std::string, std::string> partial = ReadBackShare("arch3");
    EXPECT_EQ(partial.count("b.bin"), 0u);
    EXPECT_EQ(CatalogueCopies(2, "%arch3%"), 0);
    EXPECT_EQ(WorkspacesLeft(), 0u);
}

}  // namespace

// A copy holds its query of a source archive's files while it reads each
// file's copies and migrates the job's paths: two catalogue connections
// ("MaximumConnectionCount" 2) are enough for it. With one it cannot go
// on, and it fails at once saying so, copying nothing and leaving nothing.
TEST_F(CopyTasks, ACopyGoesThroughWithTwoCatalogueConnectionsAndFailsClearlyWithOne)
{
    const std::string source = ArchiveJobTo({L"mtf:\\\\FILER\\arch1\\"});
    m_probeLimitMs = 120000;
    cataloguetest::CatalogueTestDatabase::SetNumber(L"MaximumConnectionCount", 2);
    const ProbeTask two = Copy(source, {L"mtf:\\\\FILER\\arch2\\"});
    ASSERT_TRUE(two.finished) << Log();
    EXPECT_TRUE(two.success) << Log();
    EXPECT_EQ(two.Params(AQMW_MSG_COPY_FILES_COPIED), (std::vector<std::string>{"3", "\\\\FILER\\arch2\\"}));
    EXPECT_EQ(ReadBackShare("arch2"), JobFiles());

    cataloguetest::CatalogueTestDatabase::SetNumber(L"MaximumConnectionCount", 1);
    const ProbeTask one = Copy(source, {L"mtf:\\\\FILER\\arch3\\"});
    ASSERT_TRUE(one.finished) << Log();
    EXPECT_FALSE(one.success);
    EXPECT_EQ(one.Count(AELM_MSG_SERVICE_FAILED_UNEXPECTEDLY), 1u) << Log();
    EXPECT_NE(Log().find("No database connection came free: this thread holds all 1 connections"), std::string::npos)
        << Log();
    EXPECT_TRUE(Bkfs("arch3").empty());
    EXPECT_EQ(WorkspacesLeft(), 0u);
}
