// The sequential media I/O in the Microsoft Tape Format: save sets as .bkf
// files of a disk medium and on a virtual tape, read back by the media
// I/O and by the independent checker (tests/tape/CMTF/mtf_check.py),
// which also extracts every file's data and named streams.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "AMDM/AMDM_MediumLocation.h"
#include "ARCH/ARCH_Messages.h"
#include "CMTF/CMTF_TapeFormat.h"
#include "SEQM/SEQM_DiskFileLocation.h"
#include "SEQM_MediaIOTestSupport.h"
#include "win32/Windows.h"

namespace {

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
    // Write, full verify in a new object from the stored texts, retrieve
    // into an empty folder; the checker reads the medium.
    void RoundTrip(SEQM_SequentialMediaIO& writer, const std::function<std::unique_ptr<SEQM_SequentialMediaIO>()>& make,
                   const std::wstring& jobName)
    {
        auto set = SaveSet(kFiles, jobName.c_str());
        ARCH_ErrorCode status = writer.WriteArchive(*set, AMDM_MediumLocation::Ptr());
        ASSERT_EQ(status.GetCode(), 0u) << status.ToString();
        EXPECT_EQ(recorder.Numbers(), (std::vector<int32_t>{0, 1, 1, 1, 2}));

        writer.SetDevice(nullptr, false);
        auto reader = make();
        auto stored = ReadBack(*set);
        MarkDone(*stored);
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
}

}  // namespace
