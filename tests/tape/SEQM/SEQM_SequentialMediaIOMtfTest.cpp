// The sequential media I/O in the Microsoft Tape Format: save sets as .bkf
// files of a disk medium and on a virtual tape, read back by the media
// I/O and by the independent checker (tests/tape/CMTF/mtf_check.py),
// which also extracts every file's data and named streams.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ARCH/ARCH_ErrorInjector.h"
#include "ARCH/ARCH_Messages.h"
#include "CMTF/CMTF_TapeFormat.h"
#include "SEQM_MediaIOTestSupport.h"
#include "locations/AMDM_MediumLocation.h"
#include "locations/SEQM_DiskFileLocation.h"
#include "win32/Windows.h"

namespace {

using seqmtest::kJobs;
using seqmtest::kMedia;
using seqmtest::kTape;
using seqmtest::MediaIOFixture;

class SequentialMediaIOMtfTest : public ::testing::Test, public MediaIOFixture {
protected:
    void SetUp() override
    {
        CMTF_InstallTapeFormat();
        Put("J/a.txt", "alpha");
        Put("J/sub/b.bin", std::string(70000, 'b'));
        Put("J/sub/c.pdf", "%PDF-1.4 charlie", "resource fork of c");
    }
    const std::vector<std::string> kFiles = {"J/a.txt", "J/sub/b.bin", "J/sub/c.pdf"};

    static std::string Narrow(const std::wstring& path)
    {
        std::string narrow;
        for (wchar_t c : path) narrow += c == L'\\' ? '/' : char(c);
        return narrow;
    }

    // The checker over a medium; extract (a folder) receives the files.
    testsupport::ChildResult Check(const std::string& medium, bool tape, const std::string& extract)
    {
        std::vector<std::string> argv = {"/usr/bin/python3", MTF_CHECKER, medium};
        if (tape) argv.push_back("--tape");
        if (!extract.empty()) {
            argv.push_back("--extract");
            argv.push_back(extract);
        }
        return testsupport::RunChild(argv);
    }
    // What the checker extracted equals the sources: data and named stream.
    void ExpectExtracted()
    {
        std::map<std::string, std::string> extracted;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Path("extract"))) {
            if (entry.is_regular_file()) extracted[entry.path().string()] = Read(entry.path().string());
        }
        auto find = [&](const std::string& suffix) -> const std::string* {
            for (const auto& [path, content] : extracted) {
                if (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
                    return &content;
            }
            return nullptr;
        };
        for (const std::string& name : kFiles) {
            const std::string* data = find("/" + name);
            ASSERT_NE(data, nullptr) << name;
            EXPECT_EQ(*data, Read(Path("jobs/" + name))) << name;
        }
        const std::string* fork = find("/J/sub/c.pdf:AFP_Resource:$DATA");
        ASSERT_NE(fork, nullptr);
        EXPECT_EQ(*fork + std::string(1, '\0'), Stream(Path("jobs/J/sub/c.pdf")));
    }

    // The set written by a media I/O of its own to a new .bkf of the disk
    // medium; the file's path.
    std::string WriteBkf(AELM_SaveSet& set)
    {
        SEQM_SequentialMediaIO io(L"Vesk (MTF)", 0, SEQM_DeviceKindDisk, false);
        io.SetDevice(kMedia, true);
        EXPECT_EQ(io.WriteArchive(set, AMDM_MediumLocation::Ptr()).GetCode(), 0u);
        io.SetDevice(nullptr, false);
        return Path("media/Job 7_" + m_physical.ToUuidString() + ".bkf");
    }

    // Write, full verify in a new object from the stored texts, retrieve
    // into an empty folder; the checker reads the medium.
    void RoundTrip(SEQM_SequentialMediaIO& writer, const std::function<std::unique_ptr<SEQM_SequentialMediaIO>()>& make,
                   const std::wstring& jobName)
    {
        auto set = SaveSet(kFiles, jobName.c_str());
        ARCH_ErrorCode status = writer.WriteArchive(*set, AMDM_MediumLocation::Ptr());
        ASSERT_EQ(status.GetCode(), 0u) << status.ToString();
        EXPECT_EQ(recorder.Numbers(), (std::vector<int32_t>{0, 1, 1, 1, 2}));
        // Each recorded CRC is zlib's over the file's data and its
        // Macintosh stream, in that order.
        set->ResetIterator();
        AELM_ArchiveFileInstance* file = nullptr;
        while (set->NextFile(file)) {
            const std::string path = Path("jobs" + Narrow(file->pathName().std().substr(std::wstring(seqmtest::kJobs).size())));
            std::string stream = Stream(path);
            if (!stream.empty() && stream.back() == '\0') stream.pop_back();
            EXPECT_EQ(file->crcWhenArchived(), PythonCrcOf(Read(path) + stream)) << path;
        }

        writer.SetDevice(nullptr, false);
        auto reader = make();
        auto stored = ToVerify(*set);
        recorder.Clear();
        status = reader->VerifyArchive(*stored, true, false);
        EXPECT_EQ(status.GetCode(), 0u) << status.ToString();
        EXPECT_EQ(recorder.Numbers(), (std::vector<int32_t>{3, 4, 4, 4, 5}));
        EXPECT_EQ(stored->CountFilesInState3(), kFiles.size());

        auto back = ReadBack(*set, L"\\\\FILER\\back");
        recorder.Clear();
        status = reader->RetrieveArchive(*back, true, false);
        EXPECT_EQ(status.GetCode(), 0u) << status.ToString();
        EXPECT_EQ(recorder.Numbers(), (std::vector<int32_t>{6, 7, 7, 7, 8}));
        const auto diff = testsupport::RunChild({"/usr/bin/diff", "-r", Path("jobs"), Path("back")});
        EXPECT_EQ(diff.exitCode, 0) << diff.output;
        EXPECT_EQ(Stream(Path("back/J/sub/c.pdf")), Stream(Path("jobs/J/sub/c.pdf")));
        for (const std::string& name : kFiles) {
            EXPECT_EQ(ModifiedNanoseconds(Path("jobs/" + name)) / 1000000000,
                      ModifiedNanoseconds(Path("back/" + name)) / 1000000000)
                << name;
        }
    }
};

TEST_F(SequentialMediaIOMtfTest, ABkfOfAnMtfMediumRoundTripsAndTheCheckerReadsIt)
{
    // A jacket name that would climb out of the medium folder and break the
    // location text.
    const std::wstring job = L"a\\..\\b, c: d";
    auto make = [] {
        auto io = std::make_unique<SEQM_SequentialMediaIO>(L"Vesk (MTF)", 0, SEQM_DeviceKindDisk, false);
        io->SetDevice(kMedia, true);
        return io;
    };
    auto writer = make();
    ASSERT_NO_FATAL_FAILURE(RoundTrip(*writer, make, job));
    std::vector<std::string> media;
    for (const auto& entry : std::filesystem::directory_iterator(Path("media"))) {
        media.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(media, std::vector<std::string>{"a_.._b_ c_ d_" + m_physical.ToUuidString() + ".bkf"});
    const auto check = Check(Path("media/" + media[0]), false, Path("extract"));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_NE(check.output.find("errors: 0"), std::string::npos) << check.output;
    ExpectExtracted();
}

TEST_F(SequentialMediaIOMtfTest, AnMtfTapeRoundTripsAndTheCheckerReadsIt)
{
    auto make = [] {
        auto io = std::make_unique<SEQM_SequentialMediaIO>(L"Vesk (MTF)", 0, SEQM_DeviceKindTape, false);
        io->SetDevice(kTape, true);
        return io;
    };
    auto writer = make();
    ASSERT_EQ(writer->InitializeMedium(m_medium.ToAscii85WString(), L"Shelf 2", nullptr).GetCode(), 0u);
    ASSERT_NO_FATAL_FAILURE(RoundTrip(*writer, make, L"Job 9"));
    writer.reset();
    const auto check = Check(TapeImage(), true, Path("extract"));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    ExpectExtracted();
}

TEST_F(SequentialMediaIOMtfTest, AChangedDataByteInTheBkfNeverReachesTheOnlineFile)
{
    Put("J/a.txt", "alpha alpha alpha alpha");
    SEQM_SequentialMediaIO io(L"Vesk (MTF)", 0, SEQM_DeviceKindDisk, false);
    io.SetDevice(kMedia, true);
    auto set = SaveSet({"J/a.txt", "J/sub/b.bin"});
    ASSERT_EQ(io.WriteArchive(*set, AMDM_MediumLocation::Ptr()).GetCode(), 0u);
    const std::string bkf = Path("media/Job 7_" + m_physical.ToUuidString() + ".bkf");
    std::string bytes = Read(bkf);
    const size_t at = bytes.find("alpha alpha alpha alpha");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'A';
    testsupport::WriteFile(bkf, bytes);
    Put("J/a.txt", "the online a");

    auto retrieve = ReadBack(*set);
    EXPECT_EQ(io.RetrieveArchive(*retrieve, true, true).GetCode(), uint32_t(ARCH_MSG_SOME_FILES_FAILED));
    uint32_t code = 0;
    EXPECT_EQ(StateOf(*retrieve, L"a.txt", &code), AELM_ArchiveFileInstance::kFailed);
    EXPECT_EQ(code, uint32_t(ARCH_MSG_RETRIEVED_CRC_MISMATCH));
    EXPECT_EQ(StateOf(*retrieve, L"b.bin"), AELM_ArchiveFileInstance::kDone);
    EXPECT_EQ(Read(Path("jobs/J/a.txt")), "the online a");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Path("jobs/J"))) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "sub"})) << "no temporary file is left";
}

// A .bkf cut short (a copy that stopped, a full disk) fails its verify,
// whether the cut falls inside a block, on a half block or a few blocks
// into the set's trailer.
TEST_F(SequentialMediaIOMtfTest, AVerifyOfACutBkfEndsWithAnError)
{
    auto set = SaveSet(kFiles);
    const std::string bkf = WriteBkf(*set);
    const std::string whole = Read(bkf);
    ASSERT_EQ(whole.size() % 1024, 0u);
    for (size_t cut : {size_t(1), size_t(512), size_t(4464)}) {
        SCOPED_TRACE(cut);
        testsupport::WriteFile(bkf, whole.substr(0, whole.size() - cut));
        SEQM_SequentialMediaIO reader(L"Vesk (MTF)", 0, SEQM_DeviceKindDisk, false);
        reader.SetDevice(kMedia, true);
        const ARCH_ErrorCode status = reader.VerifyArchive(*ToVerify(*set), true, false);
        EXPECT_TRUE(status.IsError()) << status.ToString();
    }
}

// The bytes this process has read through system calls so far.
uint64_t BytesReadByProcess()
{
    const std::string io = testsupport::ReadFile("/proc/self/io");
    const size_t at = io.find("rchar: ");
    return at == std::string::npos ? 0 : std::stoull(io.substr(at + 7));
}

// A .bkf that goes on behind its set (extended sparse to 64 GiB and some
// bytes, as by a copy or a file system gone wrong) is read no further than
// the set its location records: cut before, it fails at once; whole, it
// verifies and retrieves as written. Before, the marks at the file's end
// were missing and the reads went on through 64 GiB of zeros.
TEST_F(SequentialMediaIOMtfTest, ABkfIsReadNoFurtherThanItsRecordedSet)
{
    ASSERT_FALSE(testsupport::ReadFile("/proc/self/io").empty()) << "the process's I/O counters";
    auto set = SaveSet(kFiles);
    const std::string bkf = WriteBkf(*set);
    const std::string whole = Read(bkf);
    const off_t grown = (off_t(64) << 30) + 100;
    const struct Case {
        const char* what;
        size_t cut;
        bool verifies;
    } cases[] = {{"cut in the trailer", 4464, false}, {"cut in the data", whole.size() / 2, false}, {"whole", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::WriteFile(bkf, whole.substr(0, whole.size() - c.cut));
        ASSERT_EQ(truncate(bkf.c_str(), grown), 0);
        const uint64_t before = BytesReadByProcess();
        SEQM_SequentialMediaIO reader(L"Vesk (MTF)", 0, SEQM_DeviceKindDisk, false);
        reader.SetDevice(kMedia, true);
        const ARCH_ErrorCode status = reader.VerifyArchive(*ToVerify(*set), true, false);
        EXPECT_EQ(status.IsError(), !c.verifies) << status.ToString();
        if (c.verifies) {
            auto back = ReadBack(*set, L"\\\\FILER\\back");
            EXPECT_EQ(reader.RetrieveArchive(*back, true, false).GetCode(), 0u);
            EXPECT_EQ(Read(Path("back/J/sub/b.bin")), Read(Path("jobs/J/sub/b.bin")));
        }
        EXPECT_LT(BytesReadByProcess() - before, uint64_t(16) << 20) << "of a file of " << grown << " bytes";
    }
}

TEST_F(SequentialMediaIOMtfTest, AnExistingBkfOfTheArchiveIsNeverOverwritten)
{
    SEQM_SequentialMediaIO io(L"Vesk (MTF)", 0, SEQM_DeviceKindDisk, false);
    io.SetDevice(kMedia, true);
    auto set = SaveSet({"J/a.txt"});
    const std::string existing = Path("media/Job 7_" + m_physical.ToUuidString() + ".bkf");
    testsupport::WriteFile(existing, "older");
    EXPECT_EQ(io.WriteArchive(*set, AMDM_MediumLocation::Ptr()).GetCode(), uint32_t(ARCH_MSG_ARCHIVE_EXISTS));
    EXPECT_EQ(Read(existing), "older");
    EXPECT_EQ(set->CountFilesInState2(), 0u);
    EXPECT_EQ(recorder.Numbers(), (std::vector<int32_t>{0, 2}));
}

TEST_F(SequentialMediaIOMtfTest, RetrievedFoldersHaveTheirArchivedTimesAfterTheirFilesCameBack)
{
    SEQM_SequentialMediaIO io(L"Vesk (MTF)", 0, SEQM_DeviceKindDisk, false);
    io.SetDevice(kMedia, true);
    auto set = SaveSet(kFiles);
    // The tape format keeps whole seconds.
    const std::map<std::string, int64_t> folders = {{"J", 1000000000}, {"J/sub", 1100000000}};
    for (const auto& [folder, seconds] : folders) {
        const std::wstring path = std::wstring(kJobs) + L"\\" + Wide(folder);
        set->AddFile(AELM_ArchiveFileInstance(path, false, 0, COMN_Guid(), 0, path));
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, Path("jobs/" + folder).c_str(), times, 0), 0);
    }
    ASSERT_EQ(io.WriteArchive(*set, AMDM_MediumLocation::Ptr()).GetCode(), 0u);
    auto expectArchivedTimes = [&] {
        for (const auto& [folder, seconds] : folders) {
            EXPECT_EQ(ModifiedNanoseconds(Path("back/" + folder)), seconds * 1000000000) << folder;
        }
    };
    auto back = ReadBack(*set, L"\\\\FILER\\back");
    ARCH_ErrorCode status = io.RetrieveArchive(*back, true, false);
    EXPECT_EQ(status.GetCode(), 0u) << status.ToString();
    expectArchivedTimes();

    // A pass that fails a file below both folders (a changed byte in the
    // .bkf) still leaves them with their archived times.
    const std::string bkf = Path("media/Job 7_" + m_physical.ToUuidString() + ".bkf");
    std::string bytes = Read(bkf);
    const size_t at = bytes.find(std::string(1000, 'b'));
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'B';
    testsupport::WriteFile(bkf, bytes);
    auto again = ReadBack(*set, L"\\\\FILER\\back");
    EXPECT_EQ(io.RetrieveArchive(*again, true, true).GetCode(), uint32_t(ARCH_MSG_SOME_FILES_FAILED));
    EXPECT_EQ(StateOf(*again, L"b.bin"), AELM_ArchiveFileInstance::kFailed);
    expectArchivedTimes();
}

TEST_F(SequentialMediaIOMtfTest, ARetrieveWritesNothingThroughALinkOnABkfOrATape)
{
    for (const DWORD kind : {SEQM_DeviceKindDisk, SEQM_DeviceKindTape}) {
        SCOPED_TRACE(kind == SEQM_DeviceKindDisk ? "bkf" : "tape");
        std::filesystem::remove_all(Path("back"));
        std::filesystem::remove_all(Path("outside"));
        PutLinkedJob();
        SEQM_SequentialMediaIO io(L"Vesk (MTF)", 0, kind, false);
        io.SetDevice(kind == SEQM_DeviceKindDisk ? kMedia : kTape, true);
        if (kind == SEQM_DeviceKindTape) {
            ASSERT_EQ(io.InitializeMedium(m_medium.ToAscii85WString(), L"Shelf 4", nullptr).GetCode(), 0u);
        }
        auto set = SaveSet(kLinkedFiles, kind == SEQM_DeviceKindDisk ? L"Job 5" : L"Job 6");
        ASSERT_EQ(io.WriteArchive(*set, AMDM_MediumLocation::Ptr()).GetCode(), 0u);
        ExpectRetrieveStaysInside(io, *set);
    }
}

TEST_F(SequentialMediaIOMtfTest, ATapeDataErrorLeavesNoTrailersAndTheNextSetIsAppended)
{
    Put("J/big.bin", std::string(3 << 20, 'x'));
    Put("J/big2.bin", std::string(3 << 20, 'y'));
    SEQM_SequentialMediaIO io(L"Vesk (MTF)", 0, SEQM_DeviceKindTape, false);
    io.SetDevice(kTape, true);
    ASSERT_EQ(io.InitializeMedium(m_medium.ToAscii85WString(), L"Shelf 3", nullptr).GetCode(), 0u);
    auto first = SaveSet({"J/a.txt"}, L"Job 1");
    ASSERT_EQ(io.WriteArchive(*first, AMDM_MediumLocation::Ptr()).GetCode(), 0u);
    // The drive fails once the set's first file is on its way.
    auto failAfterFirstFile = [this] {
        recorder.onEvent = [armed = true](int32_t event) mutable {
            if (event == 1 && armed) PlatformTapeInjectFailure(L"Tape3", PlatformTapeCall::Write, ERROR_CRC, 1);
            armed = armed && event != 1;
        };
    };

    auto broken = SaveSet({"J/big.bin", "J/big2.bin"}, L"Job 2");
    broken->SetPhysicalArchiveId(COMN_Guid(COMN_Guid::kCreate));
    failAfterFirstFile();
    ARCH_ErrorCode status = io.WriteArchive(*broken, first->GetLocation());
    recorder.onEvent = nullptr;
    EXPECT_TRUE(status.IsTapeError()) << status.ToString();
    EXPECT_TRUE(broken->HasMediumDataError());
    uint64_t bytes = 0;
    EXPECT_EQ(broken->CountFilesAndBytes(AELM_ArchiveFileInstance::kPending, bytes), 0u);
    EXPECT_EQ(recorder.events.back().event, 2);

    // The cut set is recognised as no set (1054001) and written over.
    auto next = SaveSet({"J/sub/b.bin"}, L"Job 3");
    next->SetPhysicalArchiveId(COMN_Guid(COMN_Guid::kCreate));
    status = io.WriteArchive(*next, first->GetLocation());
    EXPECT_EQ(status.GetCode(), 0u) << status.ToString();
    EXPECT_TRUE(VerifiesAgain(io, *first));
    EXPECT_TRUE(VerifiesAgain(io, *next));
    io.SetDevice(nullptr, false);
    const auto check = Check(TapeImage(), true, "");
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_NE(check.output.find("layout: TAPE mark SSET VOLB DIRB FILE ESPB mark ESET ESET mark SSET"),
              std::string::npos)
        << check.output;

    // A set whose trailer cannot be written leaves the sets before it whole:
    // nothing the device still held of it reaches them later.
    io.SetDevice(kTape, true);
    auto failing = SaveSet({"J/sub/c.pdf"}, L"Job 4");
    failing->SetPhysicalArchiveId(COMN_Guid(COMN_Guid::kCreate));
    failAfterFirstFile();
    EXPECT_TRUE(io.WriteArchive(*failing, next->GetLocation()).IsTapeError());
    recorder.onEvent = nullptr;
    EXPECT_TRUE(VerifiesAgain(io, *first));
    EXPECT_TRUE(VerifiesAgain(io, *next));
}

}  // namespace
