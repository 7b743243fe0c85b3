// Archive tasks that go wrong on a virtual tape, through the probe of
// ProbeTasks.h: the drive's writes fail through the error-injection
// table, a tape cannot be mounted, the process of a tape's first archive
// is killed. The task result, its messages, the catalogue and the tape
// images show what a user would see.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "AELM/AELM_Messages.h"
#include "AQMW/AQMW_Messages.h"
#include "ProbeTasks.h"
#include "XTRM/XTRM_JobTicket.h"
#include "ntmsapi/NtmsApi.h"
#include "testsupport/ServerProcess.h"

using namespace aqmwtest;

namespace {

using Task = ProbeTask;

class ArchiveTasks : public ProbeTasks {};

// The drive of a library of one or two drives that the injection table
// names (its device name).
const char kDrive[] = "\\\\.\\Tape0";

// How often the code was sent.
int Sent(const Task& task, int32_t code)
{
    const std::vector<int32_t> codes = task.Codes();
    return static_cast<int>(std::count(codes.begin(), codes.end(), code));
}

// The number a summary message carries, 0 when it was not sent.
int Counted(const Task& task, int32_t code)
{
    return Sent(task, code) == 0 ? 0 : std::stoi(task.Params(code).at(0));
}

// The archive tasks of this file, with a way to act while the drive waits
// at a delay point.
class TapeFaults : public ArchiveTasks {
protected:
    struct HeldRun {
        Task task;
        int exitStatus;  // the probe's wait status
    };

    // Runs an archive task of the job to the tape pool while the drive's
    // delay point is held: once the probe waits there, `whileHeld` runs;
    // with `abort` the probe then aborts the task, and the point is released
    // once the service has passed the abort on to the medium thread.
    HeldRun RunHeldAt(int point, bool verify, bool abort, const std::function<void()>& whileHeld = {})
    {
        const std::string delay = std::to_string(point);
        InjectOn(kDrive, {"--delay", delay});
        const auto environment = ProbeEnvironment();
        testsupport::ServerProcess hold({VELMO_INJECT, "hold", kDrive, delay}, "holding", environment, 30000, true);
        std::vector<std::string> argv = ProbeArguments(m_job->Ticket({L"\\Archive\\DLT"}, verify));
        if (abort) argv.push_back("abort-at-eof");
        testsupport::ServerProcess probe(argv, "{", environment, 30000, abort);
        const auto waited = Tool({VELMO_INJECT, "wait", kDrive, delay, "--timeout", "60"});
        EXPECT_EQ(waited.exitCode, 0) << waited.error << Log();
        if (whileHeld) whileHeld();
        if (abort) {
            probe.CloseInput();
            // The service relays the abort after posting it to its medium threads.
            EXPECT_TRUE(probe.WaitForLine("\"code\":" + std::to_string(AQMW_MSG_QUIT_NOW_ABORT), 30000)) << Log();
        }
        hold.CloseInput();
        EXPECT_TRUE(probe.WaitForLine("\"finished\"", 60000)) << Log();
        const int status = probe.Stop(0, 30000);
        return {Parse(probe.Lines()), status};
    }
};

}  // namespace

// A hard write error in the middle of the archive: the archive is not
// reported good, no file of it is in the catalogue, and every file is
// reported failed or not processed.
TEST_F(TapeFaults, AHardWriteErrorFailsTheTaskAndRecordsNoFileOfTheArchive)
{
    InitTapeLibrary(1, 1);
    // A first task labels the tape and archives the job once.
    ASSERT_TRUE(Run(m_job->Ticket({L"\\Archive\\DLT"}, false)).success) << Log();
    ASSERT_EQ(Rows("dbcs_archivefile"), 3);

    InjectOn(kDrive, {"--write", "20000,1"});
    m_job->Write("d.txt", "delta, new in the job folder");
    const Task task = Run(m_job->Ticket({L"\\Archive\\DLT"}, true));
    ASSERT_TRUE(task.finished) << Log();
    EXPECT_FALSE(task.success) << Log();
    EXPECT_GE(Sent(task, AQMW_MSG_HARD_WRITE_ERROR), 1) << Log();
    EXPECT_EQ(Sent(task, AQMW_MSG_ARCHIVE_FAILED), 1);
    EXPECT_EQ(Sent(task, AQMW_MSG_ARCHIVE_VERIFIED), 0);
    EXPECT_EQ(Counted(task, AELM_MSG_FILES_PROCESSED), 0);
    EXPECT_EQ(Counted(task, AELM_MSG_FILES_FAILED) + Counted(task, AELM_MSG_FILES_NOT_PROCESSED), 4);
    EXPECT_EQ(Rows("dbcs_physicalarchive"), 1) << "only the first task's archive";
    EXPECT_EQ(Rows("dbcs_archivefile"), 3);
    EXPECT_EQ(m_db.Query("SELECT COUNT(*) FROM dbcs_regfile WHERE pathname = 'Job 1\\d.txt'"), "0")
        << "the job-folder file that was not archived is unregistered again";
}

// A tape that cannot be mounted (its label cannot be written): its files
// go to a retry archive on another tape of the pool, never to the tape
// that failed, and the task recovers them all.
TEST_F(TapeFaults, FilesOfATapeThatFailedToMountAreArchivedAgainOnAnotherTape)
{
    InitTapeLibrary(1, 2);
    InjectOn(kDrive, {"--write", "20000,1"});
    const Task task = Run(m_job->Ticket({L"\\Archive\\DLT"}, true));
    ASSERT_TRUE(task.finished) << Log();
    ASSERT_EQ(Sent(task, AQMW_MSG_MOUNT_FAILED), 1) << Log();
    const std::string failedTape = task.Params(AQMW_MSG_MOUNT_FAILED).at(0);
    EXPECT_TRUE(task.success) << Log();
    EXPECT_EQ(Counted(task, AQMW_MSG_FAILURES_RECOVERED), 3);
    EXPECT_EQ(Sent(task, AQMW_MSG_ARCHIVE_DISPATCHED), 2) << "the first archive and its retry";

    EXPECT_EQ(Rows("dbcs_physicalarchive"), 1);
    EXPECT_EQ(Rows("dbcs_archivefile"), 3);
    const std::string used = m_db.Query("SELECT m.archivemedmname FROM dbcs_archmedm m JOIN dbcs_physicalarchive p"
                                        " ON p.physicalarchivemedmid = m.archivemedmid");
    EXPECT_FALSE(used.empty());
    EXPECT_NE(used, failedTape);
    ExpectJobReadBack(TapeImages().at(used + ".tap"), true);
}

// The archive is written, then damaged on the tape before it is read back:
// the file that does not read back is reported and not recorded, the files
// that do are, and the task is not reported good.
TEST_F(TapeFaults, AFileThatDoesNotReadBackIsNotRecordedAndTheTaskFails)
{
    InitTapeLibrary(1, 1);
    const Task task = RunHeldAt(2, true, false, [this] {
        // b.bin's bytes on the tape, damaged in their middle.
        const std::string image = TapeImages().begin()->second;
        std::string bytes = testsupport::ReadFile(image);
        const size_t run = bytes.find(std::string(1000, 'b'));
        ASSERT_NE(run, std::string::npos);
        bytes[run + 500] = 'X';
        testsupport::WriteFile(image, bytes);
    }).task;
    EXPECT_FALSE(task.success) << Log();
    EXPECT_EQ(Sent(task, AQMW_MSG_ARCHIVE_VERIFIED), 0);
    EXPECT_GE(Sent(task, AQMW_MSG_FILE_VERIFY_FAILED) + Sent(task, AQMW_MSG_VERIFY_ERROR) +
                  Sent(task, AQMW_MSG_HARD_VERIFY_READ_ERROR),
              1)
        << Log();
    EXPECT_EQ(Rows("dbcs_archivefile", "regfileid = " + Stored(FileId(2))), 0) << "b.bin did not read back";
    EXPECT_EQ(Rows("dbcs_archivefile", "regfileid = " + Stored(FileId(1))), 1) << "a.pdf did";
}

// An operator's abort while the first file is about to be written: the
// write stops, the task ends aborted and failed, the files not written are
// reported not processed, and the tape is unmounted and given back.
TEST_F(TapeFaults, AnAbortDuringTheWriteStopsItAndLeavesTheCatalogueTrue)
{
    InitTapeLibrary(1, 1);
    const HeldRun run = RunHeldAt(1, false, true);
    EXPECT_EQ(run.exitStatus, 0) << "the probe ends by itself, every medium given back";
    const Task& task = run.task;
    EXPECT_FALSE(task.success) << Log();
    EXPECT_EQ(Sent(task, AELM_MSG_TASK_ABORTED), 1);
    EXPECT_GE(Counted(task, AELM_MSG_FILES_NOT_PROCESSED) + Counted(task, AELM_MSG_FILES_FAILED), 1);
    EXPECT_EQ(Sent(task, AQMW_MSG_MEDIUM_UNMOUNTED), 1);
    // Whatever the catalogue holds of the job can be read from the tape.
    const int recorded = Rows("dbcs_archivefile");
    EXPECT_EQ(recorded, Counted(task, AELM_MSG_FILES_PROCESSED));
    if (recorded > 0) {
        const auto check =
            testsupport::RunChild({PYTHON3, MTF_CHECK, TapeImages().begin()->second, "--tape", "--extract",
                                   m_dir.file("extract")});
        EXPECT_EQ(check.exitCode, 0) << check.output;
    }
}

// An abort that arrives while the archive is read back does not stop the
// read-back: the archive is recorded whole, and the job-folder file it
// holds stays registered, so that its archived copy is not left without
// its file.
TEST_F(TapeFaults, AnAbortDuringTheReadBackKeepsTheArchiveAndItsJobFolderFile)
{
    InitTapeLibrary(1, 1);
    const HeldRun run = RunHeldAt(2, true, true);
    EXPECT_EQ(run.exitStatus, 0);
    const Task& task = run.task;
    EXPECT_EQ(Sent(task, AELM_MSG_TASK_ABORTED), 1);
    EXPECT_EQ(Sent(task, AQMW_MSG_ARCHIVE_VERIFIED), 1);
    EXPECT_EQ(Rows("dbcs_archivefile"), 3);
    const std::string misc = m_db.Query("SELECT regfileid FROM dbcs_regfile WHERE pathname = 'Job 1\\c.txt'");
    ASSERT_FALSE(misc.empty());
    EXPECT_EQ(Rows("dbcs_archivefile", "regfileid = " + cataloguetest::Quote(misc)), 1);
    EXPECT_EQ(Rows("dbcs_regfileusage", "regfileid = " + cataloguetest::Quote(misc)), 1)
        << "the archived job-folder file still belongs to the job";
    EXPECT_EQ(Sent(task, AQMW_MSG_MISC_FILES_UNREGISTERED), 0);
}

namespace {

// A tape format as a new tape of the pool gets it, with the size of the
// records it writes on the virtual drive: MTF in the block size set for the
// pool's media type ("NTMS_DeviceBlocksize") or else the drive's default,
// Velmo 1.0 in its own.
struct TapeFormatCase {
    const char* name;
    bool velmo10;            // the one-shot override labels the new tape in Velmo 1.0
    uint32_t typeBlockSize;  // set for the DLT media type; 0: none set
    uint32_t blockSize;
};

std::ostream& operator<<(std::ostream& out, const TapeFormatCase& c) { return out << c.name; }

// The lengths of the data records of a tape image.
std::vector<uint32_t> DataRecordLengths(const std::string& image)
{
    std::vector<uint32_t> lengths;
    for (const ImageRecord& record : Records(testsupport::ReadFile(image))) {
        if (record.length != 0) lengths.push_back(record.length);
    }
    return lengths;
}

class KilledFirstArchives : public TapeFaults, public testing::WithParamInterface<TapeFormatCase> {
protected:
    KilledFirstArchives()
    {
        ArchiveJob::Share(L"Work", m_dir.file("work"));
        RegistryTestStore::SetNumber(ArchiveJob::Section(L"Archiver").c_str(), L"CopySpaceReservedForOthers", 0);
    }
};

}  // namespace

// The first archive to a new tape is killed at its first file: the tape was
// taken from the free pool, labelled and registered in the catalogue, which
// learns its block size only when an archive ends. The next process (the
// restarted program) archives to that tape in the tape's own format and block
// size and records the block size; a later archive is appended; the tape
// verifies, copies to a disk medium, and the job retrieves from it.
TEST_P(KilledFirstArchives, TheTapeTakesTheNextArchivesWhichVerifyCopyAndRetrieve)
{
    const TapeFormatCase& format = GetParam();
    InitTapeLibrary(1, 1);
    if (format.velmo10) {
        RegistryTestStore::SetNumber(L"Software\\Vesk\\Velmo\\1.0\\Default\\SEQM", L"SEQM_NewTapeFormatOverride", 1);
    }
    if (format.typeBlockSize != 0) {
        RegistryTestStore::SetNumber(ArchiveJob::Section(L"NTMS").c_str(), L"NTMS_Device0", NTMS_MEDIA_DLT);
        RegistryTestStore::SetNumber(ArchiveJob::Section(L"NTMS").c_str(), L"NTMS_DeviceBlocksize0",
                                     format.typeBlockSize);
    }
    InjectOn(kDrive, {"--delay", "1"});
    {
        const auto environment = ProbeEnvironment();
        testsupport::ServerProcess hold({VELMO_INJECT, "hold", kDrive, "1"}, "holding", environment, 30000, true);
        testsupport::StartedChild killed(ProbeArguments(m_job->Ticket({L"\\Archive\\DLT"}, false)), environment);
        const auto waited = Tool({VELMO_INJECT, "wait", kDrive, "1", "--timeout", "60"});
        ASSERT_EQ(waited.exitCode, 0) << waited.error << Log();
        killed.Kill();
        EXPECT_EQ(killed.Wait().signal, SIGKILL);
        hold.CloseInput();
    }
    ASSERT_EQ(m_db.Query("SELECT archivemedmblocksize FROM dbcs_archmedm"), "0") << Log();
    ASSERT_EQ(Rows("dbcs_physicalarchive"), 0);
    RegistryTestStore::SetNumber(ArchiveJob::Section(L"Archiver").c_str(), L"EnableErrorInjection", 0);

    const Task archived = Run(m_job->Ticket({L"\\Archive\\DLT"}, true));
    ASSERT_TRUE(archived.finished) << Log();
    EXPECT_TRUE(archived.success) << Log();
    EXPECT_EQ(Sent(archived, AQMW_MSG_ARCHIVE_VERIFIED), 1) << Log();
    EXPECT_EQ(Rows("dbcs_archmedm"), 1) << "the same tape";
    EXPECT_EQ(Rows("dbcs_archivefile"), 3);
    EXPECT_EQ(m_db.Query("SELECT archivemedmblocksize FROM dbcs_archmedm"), std::to_string(format.blockSize));
    const std::string image = TapeImages().at("VT0001.tap");
    const std::vector<uint32_t> lengths = DataRecordLengths(image);
    EXPECT_EQ(std::count(lengths.begin(), lengths.end(), format.blockSize), std::ptrdiff_t(lengths.size()))
        << testing::PrintToString(lengths);
    if (format.velmo10) {
        const auto dump = testsupport::RunChild({PYTHON3, VELMO10_CHECK, "dump", image});
        ASSERT_EQ(dump.exitCode, 0) << dump.output << dump.error;
        EXPECT_EQ(dump.output.find(" other"), std::string::npos) << dump.output;
        for (const char* name : {"a.pdf", "b.bin", "c.txt"}) {
            EXPECT_NE(dump.output.find(std::string("type=127 str=") + name), std::string::npos) << name << "\n"
                                                                                                << dump.output;
        }
    } else {
        ExpectJobReadBack(image, true);
    }

    m_job->Write("d.txt", "delta, new in the job folder");
    const Task appended = Run(m_job->Ticket({L"\\Archive\\DLT"}, true));
    EXPECT_TRUE(appended.success) << Log();
    EXPECT_EQ(Rows("dbcs_physicalarchive"), 2);
    EXPECT_EQ(Rows("dbcs_archmedm"), 1) << "the same tape";
    const std::vector<uint32_t> appendedLengths = DataRecordLengths(image);
    EXPECT_GT(appendedLengths.size(), lengths.size());
    EXPECT_EQ(std::count(appendedLengths.begin(), appendedLengths.end(), format.blockSize),
              std::ptrdiff_t(appendedLengths.size()))
        << testing::PrintToString(appendedLengths);

    const std::string tape = Uuid(m_db.Query("SELECT archivemedmid FROM dbcs_archmedm"));
    const Task verified = Run(m_job->MediumTicket(tape), {}, "MediumVerify", true);
    ASSERT_TRUE(verified.finished) << Log();
    EXPECT_TRUE(verified.success) << Log();

    const Task copied = Run(m_job->CopyTicket(tape, {L"mtf:\\\\FILER\\arch1\\"}), {}, "MediumLogicalCopy", true);
    ASSERT_TRUE(copied.finished) << Log();
    EXPECT_TRUE(copied.success) << Log();
    EXPECT_EQ(copied.Count(AQMW_MSG_COPY_FILES_UNAVAILABLE), 0u) << Log();
    EXPECT_EQ(Rows("dbcs_physicalarchive"), 4) << "both archives copied";

    TakeJobOffline();
    const Task retrieved = Run(m_job->Ticket({L"\\Archive\\DLT"}, false,
                                             [](XTRM_JobTicket& ticket) { ticket.SetOverwriteExistingFiles(false); }),
                               {}, "Retrieve");
    ASSERT_TRUE(retrieved.finished) << Log();
    EXPECT_TRUE(retrieved.success) << Log();
    EXPECT_EQ(retrieved.Params(AELM_MSG_FILES_PROCESSED), std::vector<std::string>{"2"}) << Log();
    EXPECT_TRUE(testsupport::ReadFile(m_dir.file("jobs/Job 1/a.pdf")) == JobFiles().at("a.pdf"));
    EXPECT_TRUE(testsupport::ReadFile(m_dir.file("jobs/Job 1/sub/b.bin")) == JobFiles().at("b.bin"));
    EXPECT_EQ(m_db.Query("SELECT archivemedmblocksize FROM dbcs_archmedm"), std::to_string(format.blockSize));
}

INSTANTIATE_TEST_SUITE_P(Formats, KilledFirstArchives,
                         testing::Values(TapeFormatCase{"Mtf", false, 0, 65536},
                                         TapeFormatCase{"MtfOfTheMediaTypesBlockSize", false, 32768, 32768},
                                         TapeFormatCase{"Velmo10", true, 0, 16384}),
                         [](const testing::TestParamInfo<TapeFormatCase>& info) { return info.param.name; });
