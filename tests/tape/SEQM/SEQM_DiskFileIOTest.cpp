#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "ARCH/ARCH_ErrorInjector.h"
#include "ARCH/ARCH_Messages.h"
#include "SEQM/SEQM_DiskFileIO.h"
#include "SEQM/SEQM_StreamBuffer.h"
#include "SEQM_StreamTestSupport.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Windows.h"

namespace {

using seqmtest::W;
using testsupport::TempDir;

class DiskFileIOTest : public ::testing::Test {
protected:
    std::wstring File(const char* name = "a.bkf") const { return W(m_dir.file(name)); }
    // Items of `blocks` blocks, each followed by a soft file mark; item i
    // holds the letter first + i.
    void WriteItems(int items, int blocks = 2, const char* name = "a.bkf", char first = 'a')
    {
        SEQM_StreamBuffer stream(SEQM_DeviceKindDisk);
        DWORD blockSize = 0;
        ASSERT_EQ(stream.Open(File(name).c_str(), &blockSize, 2), 0u);
        for (int i = 0; i < items; ++i) {
            std::string data(static_cast<size_t>(blocks) * 1024, static_cast<char>(first + i % 26));
            ASSERT_EQ(stream.Write(data.data(), static_cast<DWORD>(data.size())), 0u);
            ASSERT_EQ(stream.WriteFileMark(m_mark), 0u);
        }
        ASSERT_EQ(stream.Close(), 0u);
    }
    DWORD OpenForRead()
    {
        DWORD blockSize = 0;
        uint64_t location = 0;
        return m_io.OpenForRead(File().c_str(), &blockSize, &m_injector, &location);
    }
    DWORD Space(DWORD method, int64_t count, uint64_t* position)
    {
        *position = static_cast<uint64_t>(count);
        return m_io.SetPosition(method, position);
    }

    TempDir m_dir;
    RegistryTestStore m_registry;
    testsupport::ScopedEnv m_log{"VELMO_LOG_FILE", m_dir.file("log.txt")};
    seqmtest::SoftMark m_mark;
    ARCH_ErrorInjector m_injector;
    SEQM_DiskFileIO m_io;
    void SetUp() override { m_injector.InitPrivate(L"bkf"); }
};

// Three items of two blocks: data 0-1, SFMB 2, data 3-4, SFMB 5, data 6-7, SFMB 8.
TEST_F(DiskFileIOTest, SoftFileMarksAreFoundAgainWhenTheFileIsReopened)
{
    WriteItems(3);
    ASSERT_EQ(OpenForRead(), 0u);
    EXPECT_EQ(m_io.SoftFileMarks().Entries(), (std::vector<uint32_t>{8, 5, 2}));
    uint64_t position = 0;
    ASSERT_EQ(Space(TAPE_REWIND, 0, &position), 0u);
    EXPECT_EQ(Space(TAPE_SPACE_FILEMARKS, 2, &position), 0u);
    EXPECT_EQ(position, 6u);
    ASSERT_EQ(Space(TAPE_REWIND, 0, &position), 0u);
    EXPECT_EQ(Space(TAPE_SPACE_FILEMARKS, 4, &position), static_cast<DWORD>(ERROR_NO_DATA_DETECTED));
    EXPECT_EQ(position, 9u);
    EXPECT_EQ(Space(TAPE_SPACE_FILEMARKS, -5, &position), static_cast<DWORD>(ERROR_BEGINNING_OF_MEDIA));
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(Space(2, 0, &position), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_NE(testsupport::ReadFile(m_dir.file("log.txt")).find("Unsupported position method - 2"), std::string::npos);
    // Spacing blocks stops behind a mark going forwards.
    ASSERT_EQ(Space(TAPE_REWIND, 0, &position), 0u);
    EXPECT_EQ(Space(TAPE_SPACE_RELATIVE_BLOCKS, 4, &position), static_cast<DWORD>(ERROR_FILEMARK_DETECTED));
    EXPECT_EQ(position, 3u);

    // A read across a mark ends at it; the next location is behind the SFMB.
    BYTE* data = nullptr;
    DWORD bytes = 0;
    uint64_t next = 0;
    EXPECT_EQ(m_io.Read(3, &data, &bytes, &next), static_cast<DWORD>(ERROR_FILEMARK_DETECTED));
    EXPECT_EQ(bytes, 2048u);
    EXPECT_EQ(data[0], 'b');
    EXPECT_EQ(next, 6u);
    EXPECT_EQ(m_io.Read(6, &data, &bytes, &next), static_cast<DWORD>(ERROR_FILEMARK_DETECTED));
    EXPECT_EQ(next, 9u);
    EXPECT_EQ(m_io.Read(9, &data, &bytes, &next), static_cast<DWORD>(ERROR_NO_DATA_DETECTED));
    EXPECT_EQ(bytes, 0u);
    uint64_t bytesRead = 0;
    DWORD corrected = 0, uncorrected = 0, reopens = 0, retries = 0, threshold = 0;
    EXPECT_EQ(m_io.GetStatistics(false, &bytesRead, &corrected, &uncorrected, &reopens, &retries, &threshold), 1u);
    EXPECT_FALSE(m_io.isPositioningStrange());
    EXPECT_FALSE(m_io.hasFileMarks());
}

TEST_F(DiskFileIOTest, AStreamReadsEachFileItOpensNotWhatItsBuffersHeldOfTheLast)
{
    // Two files of the same shape and other bytes, read in turn by one
    // stream: the buffers that outlive a file must not answer for the next.
    WriteItems(3, 2, "a.bkf", 'a');
    WriteItems(3, 2, "b.bkf", 'n');
    SEQM_StreamBuffer stream(SEQM_DeviceKindDisk);
    const auto readFirstItem = [&](const char* name) {
        DWORD blockSize = 0;
        EXPECT_EQ(stream.Open(File(name).c_str(), &blockSize, 1), 0u);
        std::string data(2048, '\0');
        EXPECT_EQ(stream.Read(data.data(), static_cast<DWORD>(data.size())), 0u);
        EXPECT_EQ(stream.Close(), 0u);
        return data;
    };
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(readFirstItem("a.bkf"), std::string(2048, 'a')) << round;
        EXPECT_EQ(readFirstItem("b.bkf"), std::string(2048, 'n')) << round;
    }
}

// The same three items with bytes behind them, read as far as block 6, the
// end of the data named for the open: the marks load from the SFMB at 5,
// nothing is read at 6 or behind it (also where the transfer fetched it)
// and spacing to the end of the data stops at 6. The next open reads the
// whole file again.
TEST_F(DiskFileIOTest, AnOpenReadsNoFurtherThanTheEndOfDataNamedForIt)
{
    WriteItems(3);
    std::string grown = testsupport::ReadFile(m_dir.file("a.bkf")) + std::string(3000, 'z');
    testsupport::WriteFile(m_dir.file("a.bkf"), grown);
    m_io.SetEndOfDataForNextRead(6);
    ASSERT_EQ(OpenForRead(), 0u);
    EXPECT_EQ(m_io.SoftFileMarks().Entries(), (std::vector<uint32_t>{5, 2}));
    BYTE* data = nullptr;
    DWORD bytes = 0;
    uint64_t next = 0;
    EXPECT_EQ(m_io.Read(3, &data, &bytes, &next), static_cast<DWORD>(ERROR_FILEMARK_DETECTED));
    EXPECT_EQ(next, 6u);
    for (uint64_t behind : {6u, 7u, 9u}) {
        EXPECT_EQ(m_io.Read(behind, &data, &bytes, &next), static_cast<DWORD>(ERROR_NO_DATA_DETECTED)) << behind;
        EXPECT_EQ(bytes, 0u) << behind;
    }
    uint64_t position = 0;
    EXPECT_EQ(Space(TAPE_SPACE_END_OF_DATA, 0, &position), 0u);
    EXPECT_EQ(position, 6u);
    ASSERT_EQ(m_io.Close(), 0u);
    // Unnamed, the end is the file's, which ends inside a block: no marks.
    ASSERT_EQ(OpenForRead(), 0u);
    EXPECT_TRUE(m_io.SoftFileMarks().Entries().empty());
}

TEST_F(DiskFileIOTest, AFileThatDoesNotEndInAnSfmbDoesNotOpen)
{
    testsupport::WriteFile(m_dir.file("a.bkf"), std::string(4096, 'x'));
    EXPECT_EQ(OpenForRead(), ARCH_MSG_TAPE_FORMAT_INVALID);
    static_cast<void>(m_io.Close());
    // An empty file opens at 0 with no marks.
    testsupport::WriteFile(m_dir.file("a.bkf"), "");
    uint64_t location = 7;
    DWORD blockSize = 0;
    ASSERT_EQ(m_io.OpenForWrite(File().c_str(), &blockSize, &m_injector, &location), 0u);
    EXPECT_EQ(location, 0u);
    EXPECT_TRUE(m_io.SoftFileMarks().Entries().empty());
}

// 250 marks need two SFMBs of 241 entries: the newest lists 241, the
// oldest of those lists the rest.
TEST_F(DiskFileIOTest, MarksBeyondOneSfmbLoadThroughTheOlderOne)
{
    WriteItems(250, 1);
    ASSERT_EQ(OpenForRead(), 0u);
    const std::vector<uint32_t>& entries = m_io.SoftFileMarks().Entries();
    ASSERT_EQ(entries.size(), 250u);
    for (uint32_t i = 0; i < 250; ++i) {
        EXPECT_EQ(entries[i], (249 - i) * 2 + 1) << i;
    }
    uint64_t position = 0;
    ASSERT_EQ(Space(TAPE_REWIND, 0, &position), 0u);
    EXPECT_EQ(Space(TAPE_SPACE_FILEMARKS, 3, &position), 0u);
    EXPECT_EQ(position, 6u);
}

TEST_F(DiskFileIOTest, AReadOnlyArchiveOpensForReading)
{
    WriteItems(1);
    ASSERT_EQ(::chmod(m_dir.file("a.bkf").c_str(), 0444), 0);
    ASSERT_EQ(OpenForRead(), 0u);
    EXPECT_FALSE(m_io.isWritable());
    BYTE* data = nullptr;
    DWORD bytes = 0;
    uint64_t next = 0;
    EXPECT_EQ(m_io.Read(0, &data, &bytes, &next), static_cast<DWORD>(ERROR_FILEMARK_DETECTED));
    EXPECT_EQ(bytes, 2048u);
    uint64_t free = 0;
    EXPECT_EQ(m_io.GetCapacity(&free), 0u);
    EXPECT_GT(free, 0u);
    std::string identity = "unchanged";
    std::string address = "x";
    EXPECT_EQ(m_io.GetDeviceIdentity(identity, address), 0u);
    EXPECT_EQ(identity.front(), ':');
    EXPECT_TRUE(address.empty());
}

TEST_F(DiskFileIOTest, AnSfmbImageThatClaimsMoreThanItsBlockIsRefused)
{
    WriteItems(1);
    std::string bytes = testsupport::ReadFile(m_dir.file("a.bkf"));
    // Entries used past the block (and past the entry count).
    bytes[3 * 1024 - 1024 + 56] = '\xFF';
    bytes[3 * 1024 - 1024 + 57] = '\xFF';
    testsupport::WriteFile(m_dir.file("a.bkf"), bytes);
    EXPECT_EQ(OpenForRead(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

}  // namespace
