#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ARCH/ARCH_Messages.h"
#include "CMTF/CMTF_Blocks.h"
#include "CMTF/CMTF_SoftFileMarkBlock.h"
#include "CMTF/CMTF_TapeFormat.h"
#include "COMN/COMN_Guid.h"
#include "SEQM/SEQM_StreamBuffer.h"
#include "locations/SEQM_DiskFileLocation.h"
#include "locations/SEQM_TapeLocationWithSize.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Windows.h"

namespace {

using testsupport::TempDir;

std::wstring W(const std::string& text) { return std::wstring(text.begin(), text.end()); }
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const COMN_Guid kMedium(std::wstring(L"0f8fad5b-d9cb-469f-a165-70867728950e"));
const std::wstring kArchive = L"6ba7b810-9dad-11d1-80b4-00c04fd430c8";

// One .bkf medium: its stream and the format over it.
struct Medium {
    explicit Medium(std::string path) : file(std::move(path)) {}
    void Open(DWORD access)
    {
        DWORD blockSize = 0;
        ASSERT_EQ(stream.Open(W(file).c_str(), &blockSize, access), 0u);
        format.setBlockSize(blockSize);
    }
    void Label(std::string* label = nullptr)
    {
        Open(2);
        ASSERT_EQ(stream.SetPosition(SEQM_StreamBuffer::kMethodWithinItem, 0, 0, true), 0u);
        ARCH_ErrorCode status;
        format.writeTapeHeader(status, kMedium, L"Medium 1", label);
        ASSERT_FALSE(status.IsError()) << status.ToString();
        format.writeTapeTrailer(status, kMedium, 0);
        ASSERT_FALSE(status.IsError());
        ASSERT_EQ(stream.Close(), 0u);
    }

    std::string file;
    SEQM_StreamBuffer stream{SEQM_DeviceKindDisk};
    CMTF_TapeFormat format{SEQM_DeviceKindDisk, 1024, &stream};
};

// A .bkf medium with a label written directly (with a family id of its
// own), a set header at block 2 and the set's mark.
void WriteLabelAndSetHeader(Medium& medium, const std::wstring& job, const std::vector<std::wstring>& metadata,
                            std::unique_ptr<AMDM_MediumLocation>& set)
{
    medium.Open(2);
    CMTF_TapeDescriptorBlock tape(kMedium, L"Medium 1", 7, true, 1024, 1024);
    ASSERT_FALSE(CMTF_WriteBlock(medium.stream, tape).IsError());
    CMTF_SoftFileMarkBlock mark(1024, 1024);
    ASSERT_EQ(medium.stream.WriteFileMark(mark), 0u);
    set.reset(medium.format.newLocation(true));
    medium.format.fillSaveSetLocation(2, *set);
    ARCH_ErrorCode status;
    medium.format.writeSaveSetHeader(status, L"logical", kArchive, kMedium, job, metadata, *set, 1);
    ASSERT_FALSE(status.IsError()) << status.ToString();
    ASSERT_EQ(medium.stream.WriteFileMark(mark), 0u);
    ASSERT_EQ(medium.stream.Close(), 0u);
}

class TapeFormatTest : public ::testing::Test {
protected:
    std::string Decode(const std::string& file)
    {
        testsupport::ChildResult result = testsupport::RunChild({"/usr/bin/python3", MTF_DECODER, file});
        EXPECT_EQ(result.exitCode, 0) << result.output << result.error;
        return result.output;
    }
    std::string Log() { return testsupport::ReadFile(m_dir.file("log.txt")); }
    testsupport::ChildResult Check(const std::string& file)
    {
        return testsupport::RunChild({"/usr/bin/python3", MTF_CHECKER, file});
    }

    TempDir m_dir;
    RegistryTestStore m_registry;
    testsupport::ScopedEnv m_log{"VELMO_LOG_FILE", m_dir.file("log.txt")};
};

TEST(CMTFEstimate, CountsHeadersCataloguePadsAndTheSetMap)
{
    SEQM_StreamBuffer stream(SEQM_DeviceKindDisk);
    struct Case {
        uint32_t block;
        uint64_t bytes;
        uint32_t files;
        uint32_t folders;
        uint64_t expected;
    } cases[] = {
        // bytes + 1024 + 5P + files (104 + 2048) + folders 1024 + P-rounded catalogue + P-rounded set map.
        {1024, 0, 0, 0, 1024 + 5 * 1024 + 1024 + 111 * 1024},
        {1024, 5000, 3, 2, 5000 + 1024 + 5 * 1024 + 3 * 2152 + 2 * 1024 + 2 * 1024 + 111 * 1024},
        {16384, 100, 1, 1, 100 + 1024 + 5 * 16384 + 2152 + 1024 + 16384 + 7 * 16384},
        {0, 0, 0, 0, 1024 + 5 * 65536 + 65536 + 2 * 65536},
    };
    for (const Case& c : cases) {
        CMTF_TapeFormat format(SEQM_DeviceKindDisk, c.block, &stream);
        EXPECT_EQ(format.estimateSize(c.bytes, c.files, c.folders), c.expected) << c.block << " " << c.files;
    }
    CMTF_TapeFormat format(SEQM_DeviceKindDisk, 1024, &stream);
    const uint64_t withOneMore = format.estimateSize(100, 4, 1);
    EXPECT_EQ(format.spaceLeftAfter(100, 3, 1, withOneMore + 7), 7u);
    EXPECT_EQ(format.spaceLeftAfter(100, 3, 1, withOneMore), 0u);
}

TEST(CMTFLocations, SaveSetsOnBkfFilesGetFileLocationsAndBlocksRoundTrip)
{
    SEQM_StreamBuffer stream(SEQM_DeviceKindDisk);
    CMTF_TapeFormat disk(SEQM_DeviceKindDisk, 1024, &stream);
    CMTF_TapeFormat tape(SEQM_DeviceKindTape, 16384, &stream);
    std::unique_ptr<AMDM_MediumLocation> set(disk.newLocation(true));
    EXPECT_NE(dynamic_cast<SEQM_DiskFileLocation*>(set.get()), nullptr);
    std::unique_ptr<AMDM_MediumLocation> file(disk.newLocation(false));
    EXPECT_EQ(dynamic_cast<SEQM_DiskFileLocation*>(file.get()), nullptr);
    EXPECT_EQ(file->type(), ARCH_TapeItem);
    std::unique_ptr<AMDM_MediumLocation> tapeSet(tape.newLocation(true));
    EXPECT_EQ(tapeSet->type(), ARCH_TapeItem);
    tape.fillSaveSetLocation(42, *tapeSet);
    uint64_t block = 0;
    EXPECT_EQ(tape.blockOf(*tapeSet, block), 42u);
    EXPECT_EQ(block, 42u);
    EXPECT_EQ(static_cast<SEQM_TapeLocationWithSize&>(*tapeSet).GetBlockSize(), 1024u);
}

// Two media labelled at once get different family ids; each label reads
// back with its medium id, its image is the file's first bytes, and the
// end of a medium holding only its label is block 2, behind no set.
TEST_F(TapeFormatTest, LabelsAreDistinctAndReadBackAndAMediumWithOnlyItsLabelAppendsAtBlockTwo)
{
    Medium first(m_dir.file("a.bkf"));
    Medium second(m_dir.file("b.bkf"));
    std::string label;
    std::thread other([&] { second.Label(); });
    first.Label(&label);
    other.join();
    EXPECT_NE(first.format.GetFamilyId(), second.format.GetFamilyId());

    EXPECT_EQ(label, testsupport::ReadFile(first.file).substr(0, label.size()));
    std::string decoded = Decode(first.file);
    EXPECT_TRUE(Has(decoded, "block TAPE at 0 attr=0x30000")) << decoded;
    EXPECT_TRUE(Has(decoded, "tape_attr=0x3 seq=1 pwd_alg=0 sfm_size=1 catalog_type=1")) << decoded;
    EXPECT_TRUE(Has(decoded, "block SFMB at 1024")) << decoded;
    EXPECT_FALSE(Has(decoded, "BAD")) << decoded;

    first.Open(1);
    GUID id{};
    ARCH_ErrorCode status;
    first.format.readTapeHeader(status, id);
    ASSERT_FALSE(status.IsError()) << status.ToString();
    EXPECT_EQ(COMN_Guid(id), kMedium);
    ASSERT_EQ(first.stream.Close(), 0u);

    Medium again(first.file);
    again.Open(2);
    GUID found{};
    uint32_t lastSet = 99;
    uint64_t next = 0;
    again.format.positionAtEndOfData(status, lastSet, next, found);
    EXPECT_FALSE(status.IsError()) << status.ToString();
    EXPECT_EQ(next, 2u);
    EXPECT_EQ(lastSet, 0u);
    EXPECT_EQ(COMN_Guid(found), kMedium);
    EXPECT_EQ(again.format.GetFamilyId(), first.format.GetFamilyId());
}

// A medium that starts with another block than the label is refused, and
// the log names the block it found.
TEST_F(TapeFormatTest, AMediumWithoutItsLabelIsRefusedNamingTheBlockFound)
{
    Medium medium(m_dir.file("set-first.bkf"));
    std::unique_ptr<AMDM_MediumLocation> set;
    ASSERT_NO_FATAL_FAILURE(WriteLabelAndSetHeader(medium, L"Job", {}, set));
    testsupport::WriteFile(medium.file, testsupport::ReadFile(medium.file).substr(2048));

    medium.Open(1);
    GUID id{};
    ARCH_ErrorCode status;
    medium.format.readTapeHeader(status, id);
    EXPECT_EQ(status.GetCode(), ARCH_MSG_TAPE_FORMAT_INVALID) << status.ToString();
    EXPECT_TRUE(Has(Log(), "Wrong block type, expecting TAPE block, received SSET\n")) << Log();
    ASSERT_EQ(medium.stream.Close(), 0u);
}

// A set header written behind the label reads back for its own physical
// archive id and refuses another one.
TEST_F(TapeFormatTest, SetHeadersCarryTheArchiveAndMediumIdsAndRefuseAnotherArchive)
{
    Medium medium(m_dir.file("a.bkf"));
    std::unique_ptr<AMDM_MediumLocation> set;
    ASSERT_NO_FATAL_FAILURE(WriteLabelAndSetHeader(medium, L"Job 7", {L"Version", L"1.0"}, set));

    std::string decoded = Decode(medium.file);
    EXPECT_TRUE(Has(decoded, "block SSET at 2048 attr=0x10000")) << decoded;
    EXPECT_TRUE(Has(decoded, "set_number=1 name(")) << decoded;
    EXPECT_TRUE(Has(decoded, "=Job 7 (Galvorin Archive)")) << decoded;
    EXPECT_TRUE(Has(decoded, "=" + std::string(kArchive.begin(), kArchive.end()) + "/0f8fad5b-d9cb-469f-a165-70867728950e")) << decoded;
    EXPECT_TRUE(Has(decoded, " pba=3 ")) << decoded;
    EXPECT_TRUE(Has(decoded, "strings=Version|1.0||")) << decoded;

    testsupport::ChildResult checked = Check(medium.file);
    EXPECT_EQ(checked.exitCode, 0) << checked.output << checked.error;
    EXPECT_TRUE(Has(checked.output, "layout: TAPE mark SSET mark\nerrors: 0")) << checked.output;

    for (const std::wstring& asked : {kArchive, std::wstring(L"another")}) {
        Medium reader(medium.file);
        reader.Open(1);
        ARCH_ErrorCode read;
        // The stream stands at block 0: the reader repositions to the set.
        reader.format.readSaveSetHeader(read, *set, asked);
        if (asked == kArchive) {
            EXPECT_FALSE(read.IsError()) << read.ToString();
        } else {
            EXPECT_EQ(read.GetCode(), ARCH_MSG_UNEXPECTED_ARCHIVE_ID);
            EXPECT_EQ(read.GetKind(), ARCH_KindLogic);
        }
    }
    EXPECT_TRUE(Has(Log(), "Tape positioned incorrectly for reading archive. Expected: 2 actual: 0")) << Log();
    EXPECT_TRUE(Has(Log(), "Requested id: another, tape id: " + std::string(kArchive.begin(), kArchive.end()))) << Log();
}

void PutHeaderChecksum(std::string& bytes, size_t block)
{
    uint16_t sum = 0;
    for (size_t i = 0; i < 50; i += 2) {
        sum ^= static_cast<uint16_t>(static_cast<uint8_t>(bytes[block + i]) |
                                     static_cast<uint8_t>(bytes[block + i + 1]) << 8);
    }
    bytes[block + 50] = static_cast<char>(sum & 0xff);
    bytes[block + 51] = static_cast<char>(sum >> 8);
}

// The checker finds each of these faults in an otherwise sound medium.
TEST_F(TapeFormatTest, TheCheckerFindsDamagedMedia)
{
    Medium medium(m_dir.file("good.bkf"));
    std::unique_ptr<AMDM_MediumLocation> set;
    ASSERT_NO_FATAL_FAILURE(WriteLabelAndSetHeader(medium, L"Job", {}, set));
    const std::string good = testsupport::ReadFile(medium.file);

    struct Case {
        const char* fault;
        void (*damage)(std::string&);
        const char* found;
    } cases[] = {
        {"set address", [](std::string& b) { b[2048 + 80] = 7; }, "PBA 7, its block + 1 is 3"},
        {"pad", [](std::string& b) { b[1023] = 1; }, "SPAD of TAPE in item 0 at 0 holds non-zero bytes"},
        {"logical address",
         [](std::string& b) {
             b[2048 + 20] = 5;
             PutHeaderChecksum(b, 2048);
         },
         "SSET in item 1 at 0 FLA 5, expected 0"},
        {"soft marks", [](std::string& b) { b[56] = 2; }, "soft file mark attribute 0 on a medium with soft marks"},
        {"checksum", [](std::string& b) { b[2048 + 4] ^= 1; }, "header checksum of SSET"},
        {"sfmb list",
         [](std::string& b) {
             b[3072 + 56] = 1;
             b[3072 + 60] = 2;
         },
         "lists block 2, which is no earlier SFMB"},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        c.damage(bytes);
        const std::string file = m_dir.file(std::string("bad-") + c.fault + ".bkf");
        testsupport::WriteFile(file, bytes);
        testsupport::ChildResult checked = Check(file);
        EXPECT_EQ(checked.exitCode, 1) << c.fault << "\n" << checked.output;
        EXPECT_TRUE(Has(checked.output, c.found)) << c.fault << "\n" << checked.output;
    }
}

// On a tape of 16384-byte blocks the label and the set header fill whole
// blocks, the marks are tape marks, and the checker reads the image.
TEST_F(TapeFormatTest, OnATapeTheLabelAndSetFillWholeBlocksBetweenTapeMarks)
{
    auto table = std::make_shared<PlatformMemoryTapeDriveTable>();
    PlatformTapeBinding binding;
    binding.image = m_dir.file("tape.tap");
    binding.capacity = 1ull << 30;
    table->Bind(L"Tape3", binding);
    std::shared_ptr<PlatformTapeDriveTable> previous = PlatformSetTapeDriveTable(table);
    PlatformTapeResetTestState(L"Tape3");
    {
        SEQM_StreamBuffer stream(SEQM_DeviceKindTape);
        CMTF_TapeFormat format(SEQM_DeviceKindTape, 16384, &stream);
        DWORD blockSize = 16384;
        ASSERT_EQ(stream.Open(L"\\\\.\\Tape3", &blockSize, 2), 0u);
        ASSERT_EQ(blockSize, 16384u);
        format.setBlockSize(blockSize);
        CMTF_TapeDescriptorBlock tape(kMedium, L"Medium 1", 7, false, 16384, 1024);
        ASSERT_FALSE(CMTF_WriteBlock(stream, tape).IsError());
        SEQM_StreamBuffer::FileMark mark;
        ASSERT_EQ(stream.WriteFileMark(mark), 0u);
        uint64_t start = 0;
        ASSERT_EQ(stream.GetPosition(&start), 0u);
        std::unique_ptr<AMDM_MediumLocation> set(format.newLocation(true));
        EXPECT_EQ(set->type(), ARCH_TapeItem);
        format.fillSaveSetLocation(start, *set);
        ARCH_ErrorCode status;
        format.writeSaveSetHeader(status, L"l", kArchive, kMedium, L"Job", {L"Version", L"1.0"}, *set, 1);
        ASSERT_FALSE(status.IsError()) << status.ToString();
        CMTF_ESPBlock espb(16384, 1024);
        ASSERT_FALSE(CMTF_WriteBlock(stream, espb).IsError());
        ASSERT_EQ(stream.WriteFileMark(mark), 0u);
        ASSERT_EQ(stream.Close(), 0u);
    }
    PlatformSetTapeDriveTable(previous);
    testsupport::ChildResult checked =
        testsupport::RunChild({"/usr/bin/python3", MTF_CHECKER, m_dir.file("tape.tap"), "--tape"});
    EXPECT_EQ(checked.exitCode, 0) << checked.output << checked.error;
    EXPECT_TRUE(Has(checked.output, "layout: TAPE mark SSET ESPB mark\nerrors: 0")) << checked.output;
}

// A file location of another set is refused before the stream moves.
TEST_F(TapeFormatTest, FilesOfAnotherSetAreRefusedWithoutTouchingTheDevice)
{
    SEQM_StreamBuffer closed(SEQM_DeviceKindDisk);
    CMTF_TapeFormat format(SEQM_DeviceKindDisk, 1024, &closed);
    const uint64_t start = 10;
    struct Case {
        SEQM_TapeLocationWithSize location;
        bool refused;
    } cases[] = {
        {SEQM_TapeLocationWithSize(11, 3, 1, 1024, ARCH_TapeItem), true},
        {SEQM_TapeLocationWithSize(10, 3, 1, 65536, ARCH_TapeItem), true},
    };
    for (Case& c : cases) {
        ARCH_ErrorCode status;
        bool security = true;
        uint64_t size = 1;
        bool isFile = true;
        uint32_t crc = 1;
        FILETIME modified{};
        format.readFile(status, c.location, &start, L"C:\\a\\b.txt", nullptr, nullptr, security, size, isFile, crc,
                        &modified);
        EXPECT_EQ(status.GetCode(), ARCH_MSG_INVALID_LOCATION_RECORD);
        EXPECT_EQ(status.GetKind(), ARCH_KindLogic);
    }
    EXPECT_TRUE(Has(Log(), "Error positioning tape for file 'C:\\a\\b.txt'.")) << Log();
}

TEST(CMTFFormat, HasNoTapeTrailerAndClaimsNoLabels)
{
    SEQM_StreamBuffer stream(SEQM_DeviceKindDisk);
    CMTF_TapeFormat format(SEQM_DeviceKindDisk, 1024, &stream);
    uint32_t size = 0;
    EXPECT_EQ(format.maxMediaLabel(size), 0u);
    EXPECT_EQ(size, 1024u);
    SEQM_MediaLabelInfo info{};
    const uint8_t bytes[4] = {'T', 'A', 'P', 'E'};
    EXPECT_EQ(format.claimMediaLabel(bytes, 4, info), static_cast<uint32_t>(ERROR_BAD_FORMAT));
    EXPECT_STREQ(CMTF_GetFormatName(), L"Vesk (MTF)");
}

}  // namespace
