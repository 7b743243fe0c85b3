/*
 * Runs the same stream tests over a tape drive bound to an image and over a .bkf file, so both
 * must agree on bytes, block numbers and marks. A typical test opens for writing, writes and pads
 * items, ends them with Mark, closes, and opens again for reading. A counting wrapper sits between
 * the stream and the device; tests read its call counts and tell it where to fail or stall. The
 * fixture also collects the file marks the stream reports. The last test stands apart and checks
 * the header checksum against a plain loop over the words.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "SEQM/SEQM_DiskFileIO.h"
#include "SEQM/SEQM_SoftFileMarkTable.h"
#include "SEQM/SEQM_StreamBuffer.h"
#include "SEQM/SEQM_TapeIO.h"
#include "SEQM_StreamTestSupport.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Windows.h"

namespace {

using seqmtest::CountingDevice;
using seqmtest::W;
using testsupport::TempDir;

// The term i / 251 keeps the blocks apart. Without it the pattern would repeat every 256 bytes and
// all blocks of 1024 would be alike. With seed 1, byte 0 is 31 and byte 1024 is 31 + 4 = 35, so a
// block delivered twice or out of order shows up in a comparison.
std::string Pattern(size_t size, int seed)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + seed * 31 + i / 251) & 0xFF);
    }
    return bytes;
}

// Keeps each report in the order it arrives: the block number of the mark and the bytes of the
// item before it, padding included. Tests clear the list between writing and reading, as both
// directions report.
struct Marks : SEQM_FileMarkCallback {
    std::vector<std::pair<uint64_t, uint64_t>> passed;
    void fileMarkPassed(uint64_t mark, uint64_t itemBytes) override { passed.emplace_back(mark, itemBytes); }
};

enum class Medium { Tape, BkfFile };

// Gives the two runs of each test a readable ending in place of a number.
std::string Name(const ::testing::TestParamInfo<Medium>& info)
{
    return info.param == Medium::Tape ? "Tape" : "BkfFile";
}

// One stream buffer over a tape drive bound to an image or over a .bkf
// file, with a device wrapper that counts the calls.
class StreamBufferTest : public ::testing::TestWithParam<Medium> {
protected:
    void SetUp() override
    {
        m_table = std::make_shared<PlatformMemoryTapeDriveTable>();
        PlatformTapeBinding binding;
        binding.image = m_dir.file("tape.tap");
        binding.capacity = 1ull << 30;
        m_table->Bind(L"Tape3", binding);
        // The drive table applies to the whole process, so the previous one is kept and put back
        // in TearDown.
        m_previous = PlatformSetTapeDriveTable(m_table);
        PlatformTapeResetTestState(L"Tape3");
        NewStream();
    }
    void TearDown() override
    {
        // The stream goes first, while the table its tape device was opened from is still in
        // place.
        m_stream.reset();
        PlatformSetTapeDriveTable(m_previous);
    }
    bool Tape() const { return GetParam() == Medium::Tape; }
    void NewStream()
    {
        // The old stream is destroyed before the new one is made, so that two devices don't hold
        // the same drive or file at once.
        m_stream.reset();
        std::unique_ptr<SEQM_SequentialIO> inner;
        if (Tape()) {
            inner = std::make_unique<SEQM_TapeIO>();
        } else {
            inner = std::make_unique<SEQM_DiskFileIO>();
        }
        auto device = std::make_unique<CountingDevice>(std::move(inner));
        // The stream owns the wrapper from the next line on. This pointer is only for looking at
        // counts and setting faults, and it is replaced together with the stream.
        m_device = device.get();
        m_stream = std::make_unique<SEQM_StreamBuffer>(std::move(device));
        m_stream->AddFileMarkCallback(&m_marks);
    }
    std::wstring DeviceName() const { return Tape() ? L"\\\\.\\Tape3" : W(m_dir.file("a.bkf")); }
    DWORD Open(DWORD access)
    {
        // The block size goes in and out. The tape is asked for 1024; the file is given 0 and must
        // answer with 1024 itself. Access 1 opens for reading, 2 for writing.
        DWORD blockSize = Tape() ? 1024 : 0;
        DWORD status = m_stream->Open(DeviceName().c_str(), &blockSize, access);
        if (status == 0) {
            EXPECT_EQ(blockSize, 1024u);
        }
        return status;
    }
    DWORD Mark()
    {
        // A tape has marks of its own, so a plain FileMark will do. In a .bkf file the mark must
        // be written as a block, which the soft mark provides.
        if (Tape()) {
            SEQM_StreamBuffer::FileMark mark;
            return m_stream->WriteFileMark(mark);
        }
        return m_stream->WriteFileMark(m_softMark);
    }
    void WriteThroughLoans(const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            SEQM_StreamBuffer::Loan loan;
            BYTE* buffer = nullptr;
            DWORD count = 0;
            ASSERT_EQ(m_stream->LoanWriteBuffer(&buffer, &count, loan), 0u);
            // A loan may offer less than is left to write or more, so the smaller of the two is
            // used. It must be returned before the next round, because the stream lends one buffer
            // at a time.
            DWORD n = static_cast<DWORD>(std::min<size_t>(count, bytes.size() - done));
            std::memcpy(buffer, bytes.data() + done, n);
            ASSERT_EQ(loan.Return(n), 0u);
            done += n;
        }
    }
    std::string ReadThroughLoans(size_t size)
    {
        std::string bytes;
        while (bytes.size() < size) {
            SEQM_StreamBuffer::Loan loan;
            BYTE* buffer = nullptr;
            DWORD count = 0;
            EXPECT_EQ(m_stream->LoanReadBuffer(&buffer, &count, loan), 0u);
            // An empty loan means there is nothing more to read. Leaving here gives the caller a
            // string that is too short, which its comparison reports, instead of a loop without
            // end.
            if (count == 0) {
                break;
            }
            DWORD n = static_cast<DWORD>(std::min<size_t>(count, size - bytes.size()));
            bytes.append(reinterpret_cast<char*>(buffer), n);
            EXPECT_EQ(loan.Return(n), 0u);
        }
        return bytes;
    }
    // Eight blocks of the pattern and a mark, written and opened for
    // reading again.
    void EightBlocksToRead(const std::string& data)
    {
        ASSERT_EQ(Open(2), 0u);
        ASSERT_EQ(m_stream->Write(data.data(), static_cast<DWORD>(data.size())), 0u);
        ASSERT_EQ(Mark(), 0u);
        ASSERT_EQ(m_stream->Close(), 0u);
        ASSERT_EQ(Open(1), 0u);
    }
    // Items of 3000 bytes (Write), 5000 (loans) and 700, each padded to a
    // block, each followed by a mark: blocks 0-2, mark 3, 4-8, mark 9, 10,
    // mark 11.
    void WriteThreeItems()
    {
        ASSERT_EQ(Open(2), 0u);
        ASSERT_EQ(m_stream->Write(m_a.data(), static_cast<DWORD>(m_a.size())), 0u);
        ASSERT_EQ(m_stream->PadToResult(1024), 0u);
        ASSERT_EQ(Mark(), 0u);
        WriteThroughLoans(m_b);
        // PadTo returns nothing, so its result has to be fetched with GetLastError. The other
        // items use PadToResult, so both forms are covered.
        m_stream->PadTo(1024);
        ASSERT_EQ(m_stream->GetLastError(), 0u);
        ASSERT_EQ(Mark(), 0u);
        ASSERT_EQ(m_stream->Write(m_c.data(), static_cast<DWORD>(m_c.size())), 0u);
        ASSERT_EQ(m_stream->PadToResult(1024), 0u);
        ASSERT_EQ(Mark(), 0u);
        ASSERT_EQ(m_stream->Close(), 0u);
    }

    // Must stay the first member: members are set up in the order of their declaration, and m_log
    // asks it for a path.
    TempDir m_dir;
    RegistryTestStore m_registry;
    testsupport::ScopedEnv m_log{"VELMO_LOG_FILE", m_dir.file("log.txt")};
    std::shared_ptr<PlatformMemoryTapeDriveTable> m_table;
    std::shared_ptr<PlatformTapeDriveTable> m_previous;
    seqmtest::SoftMark m_softMark;
    // Declared before m_stream, which holds a pointer to it, so it is destroyed after the stream.
    Marks m_marks;
    CountingDevice* m_device = nullptr;
    std::unique_ptr<SEQM_StreamBuffer> m_stream;
    const std::string m_a = Pattern(3000, 1);
    const std::string m_b = Pattern(5000, 2);
    const std::string m_c = Pattern(700, 3);
};

TEST_P(StreamBufferTest, WritesReadsPeeksSkipsAndLoansAgreeByteForByte)
{
    WriteThreeItems();
    // The second number is the padded length: 3000 bytes fill 3 blocks (3072), 5000 fill 5 (5120),
    // 700 fill 1 (1024).
    EXPECT_EQ(m_marks.passed, (std::vector<std::pair<uint64_t, uint64_t>>{{3, 3072}, {9, 5120}, {11, 1024}}));
    m_marks.passed.clear();

    ASSERT_EQ(Open(1), 0u);
    char peeked[8] = {};
    ASSERT_EQ(m_stream->Peek(peeked, 8), 0u);
    EXPECT_EQ(std::string(peeked, 8), m_a.substr(0, 8));
    std::string a(3000, '\0');
    // Reading starts again at byte 0, since a peek doesn't move the stream.
    ASSERT_EQ(m_stream->Read(a.data(), 3000), 0u);
    EXPECT_EQ(a, m_a);
    uint64_t location = 0;
    uint64_t itemBytes = 0;
    ASSERT_EQ(m_stream->GetPosition(&location, nullptr, &itemBytes), 0u);
    // The location is the block the next byte lies in: 3000 / 1024 is 2, with 952 bytes of that
    // block read. The skip below takes the remaining 72.
    EXPECT_EQ(location, 2u);
    EXPECT_EQ(itemBytes, 3000u);
    EXPECT_EQ(m_stream->SkipPadToResult(1024), 0u);
    // The mark behind the first item is passed when the next bytes are needed.
    EXPECT_TRUE(m_marks.passed.empty());
    std::string b = ReadThroughLoans(5000);
    EXPECT_EQ(b, m_b);
    ASSERT_EQ(m_marks.passed.size(), 1u);
    EXPECT_EQ(m_marks.passed[0], std::make_pair(uint64_t{3}, uint64_t{3072}));
    ASSERT_EQ(m_stream->GetPosition(&location, nullptr, &itemBytes), 0u);
    // The second item starts at block 4 behind the mark, and 5000 / 1024 is 4, which gives block
    // 8. The item bytes count from the mark, not from the start of the medium.
    EXPECT_EQ(location, 8u);
    EXPECT_EQ(itemBytes, 5000u);
    m_stream->SkipPadTo(1024);
    EXPECT_EQ(m_stream->GetLastError(), 0u);
    std::string c(700, '\0');
    ASSERT_EQ(m_stream->Read(c.data(), 700), 0u);
    EXPECT_EQ(c, m_c);
    EXPECT_EQ(m_marks.passed.back(), std::make_pair(uint64_t{9}, uint64_t{5120}));
    // 700 + 324 = 1024, the end of the block. The next read passes mark 11 and only then finds the
    // end of the data.
    ASSERT_EQ(m_stream->Skip(324), 0u);
    char beyond = 0;
    EXPECT_EQ(m_stream->Read(&beyond, 1), static_cast<DWORD>(ERROR_NO_DATA_DETECTED));
    EXPECT_EQ(m_marks.passed.back(), std::make_pair(uint64_t{11}, uint64_t{1024}));

    // Entering the second item 1030 bytes in.
    ASSERT_EQ(m_stream->SetPosition(SEQM_StreamBuffer::kMethodWithinItem, 5, 1030, true), 0u);
    std::string part(10, '\0');
    ASSERT_EQ(m_stream->Read(part.data(), 10), 0u);
    EXPECT_EQ(part, m_b.substr(1030, 10));
    ASSERT_EQ(m_stream->GetPosition(&location, nullptr, &itemBytes), 0u);
    EXPECT_EQ(location, 5u);
    EXPECT_EQ(itemBytes, 1040u);
}

TEST_P(StreamBufferTest, AMarkOffABlockBoundaryIsRefusedAndNothingIsWritten)
{
    ASSERT_EQ(Open(2), 0u);
    ASSERT_EQ(m_stream->Write(m_a.data(), 100), 0u);
    // A mark is refused after 100 bytes because it may only stand on a block boundary. The refusal
    // can be read from GetLastError too, yet the stream stays usable: the padding and the close
    // below succeed.
    EXPECT_EQ(Mark(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(m_stream->GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    ASSERT_EQ(m_stream->PadToResult(1024), 0u);
    ASSERT_EQ(m_stream->Close(), 0u);
    EXPECT_TRUE(m_marks.passed.empty());
    if (!Tape()) {
        // One block of data and no SFMB: such a file is no archive to read.
        EXPECT_EQ(testsupport::ReadFile(m_dir.file("a.bkf")).size(), 1024u);
        EXPECT_NE(Open(1), 0u);
        return;
    }
    ASSERT_EQ(Open(1), 0u);
    std::string all(1024, '\0');
    ASSERT_EQ(m_stream->Read(all.data(), 1024), 0u);
    EXPECT_EQ(all.substr(0, 100), m_a.substr(0, 100));
    char beyond = 0;
    EXPECT_EQ(m_stream->Read(&beyond, 1), static_cast<DWORD>(ERROR_NO_DATA_DETECTED));
    EXPECT_TRUE(m_marks.passed.empty());
}

TEST_P(StreamBufferTest, LoansAreExclusiveAndStaleRecordsAreRefused)
{
    ASSERT_EQ(Open(2), 0u);
    SEQM_StreamBuffer::Loan first;
    SEQM_StreamBuffer::Loan second;
    BYTE* buffer = nullptr;
    DWORD count = 0;
    ASSERT_EQ(m_stream->LoanWriteBuffer(&buffer, &count, first), 0u);
    EXPECT_EQ(m_stream->LoanWriteBuffer(&buffer, &count, second), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(m_stream->Write("x", 1), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(m_stream->SetPosition(TAPE_ABSOLUTE_BLOCK, 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The call returns an error and still ends the loan, as the next loan shows by succeeding. Its
    // result reports that a loan was out and not that the cancel failed.
    EXPECT_EQ(m_stream->CancelLoan(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The first record is stale now: the same buffer, another loan.
    ASSERT_EQ(m_stream->LoanWriteBuffer(&buffer, &count, second), 0u);
    EXPECT_EQ(m_stream->ReturnLoan(first, 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Returning more than was lent is refused and leaves the loan in force, so the right return of
    // 16 bytes below still works.
    EXPECT_EQ(m_stream->ReturnLoan(second, count + 1), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    std::memset(buffer, 0, 16);
    buffer[10] = 7;
    ASSERT_EQ(second.Return(16), 0u);
    EXPECT_FALSE(second.Holds());
    EXPECT_EQ(m_stream->GetItemByteCount(), 16u);
    ASSERT_EQ(m_stream->PadToResult(1024), 0u);
    ASSERT_EQ(Mark(), 0u);
    ASSERT_EQ(m_stream->Close(), 0u);

    // Skipping bytes that are not all zero is reported, and they are gone.
    ASSERT_EQ(Open(1), 0u);
    // Byte 10 is 7 and lies within the 12 bytes skipped, hence the error. The position moves on
    // all the same: the item count is 12, and the 1012 bytes up to the end of the block are zeros.
    EXPECT_EQ(m_stream->Skip(12), static_cast<DWORD>(ERROR_INVALID_DATATYPE));
    EXPECT_EQ(m_stream->GetItemByteCount(), 12u);
    EXPECT_EQ(m_stream->Skip(1012), 0u);
}

// A skip finds a lone non-zero byte wherever it lies in the skipped bytes,
// the first and the last among them too.
TEST_P(StreamBufferTest, ASkipFindsALoneNonZeroByteAnywhere)
{
    const size_t places[] = {0, 1, 99, 100, 511};
    // The chunks with one byte set each, then one of zeros.
    std::string data(512 * (std::size(places) + 1), '\0');
    // Chunk i has its one byte at i * 512 + places[i], so the last of them lies at 4 * 512 + 511 =
    // 2559. Each skip covers one chunk and moves on even when it reports an error, so the next one
    // starts at the next chunk.
    for (size_t i = 0; i < std::size(places); ++i) {
        data[i * 512 + places[i]] = '\x01';
    }
    ASSERT_EQ(Open(2), 0u);
    ASSERT_EQ(m_stream->Write(data.data(), static_cast<DWORD>(data.size())), 0u);
    ASSERT_EQ(m_stream->PadToResult(1024), 0u);
    ASSERT_EQ(Mark(), 0u);
    ASSERT_EQ(m_stream->Close(), 0u);

    ASSERT_EQ(Open(1), 0u);
    for (size_t place : places) {
        EXPECT_EQ(m_stream->Skip(512), static_cast<DWORD>(ERROR_INVALID_DATATYPE)) << place;
    }
    EXPECT_EQ(m_stream->Skip(512), 0u);
}

TEST_P(StreamBufferTest, AReadErrorComesAfterTheWholeBlocksBeforeIt)
{
    const std::string data = Pattern(8 * 1024, 4);
    // An ASSERT inside the helper only leaves the helper. This wrapper makes the test stop as well
    // if the preparation failed.
    ASSERT_NO_FATAL_FAILURE(EightBlocksToRead(data));
    m_device->failBlock = 3;
    std::string got(3 * 1024, '\0');
    ASSERT_EQ(m_stream->Read(got.data(), static_cast<DWORD>(got.size())), 0u);
    EXPECT_EQ(got, data.substr(0, 3 * 1024));
    // One device read brought in the three good blocks and met the error behind them. The stream
    // holds the error back until a byte from block 3 is asked for.
    EXPECT_EQ(m_device->reads, 1);
    char more = 0;
    EXPECT_EQ(m_stream->Read(&more, 1), static_cast<DWORD>(ERROR_CRC));
    EXPECT_TRUE(m_stream->isFailed());
}

TEST_P(StreamBufferTest, ADeviceReadThatDoesNotMoveOnIsAnErrorNotARepeat)
{
    ASSERT_NO_FATAL_FAILURE(EightBlocksToRead(Pattern(8 * 1024, 5)));
    m_device->stallBlock = 2;
    ASSERT_EQ(m_stream->SetPosition(TAPE_ABSOLUTE_BLOCK, 2), 0u);
    // More than lies behind block 2: a stream that took block 2 again
    // would deliver it twice.
    std::string got(6 * 1024 + 1, '\0');
    EXPECT_EQ(m_stream->Read(got.data(), static_cast<DWORD>(got.size())), static_cast<DWORD>(ERROR_READ_FAULT));
    EXPECT_TRUE(m_stream->isFailed());
}

TEST_P(StreamBufferTest, ABufferedWriteThatFailsWhenTheStreamMovesFailsTheMove)
{
    ASSERT_EQ(Open(2), 0u);
    const std::string data = Pattern(100, 6);
    ASSERT_EQ(m_stream->Write(data.data(), static_cast<DWORD>(data.size())), 0u);
    // The 100 bytes are still in the buffer at this point, as they don't fill a block. The move
    // has to write them out first, so it is the first call that can report the failure.
    m_device->failWrite = ERROR_IO_DEVICE;
    EXPECT_EQ(m_stream->SetPosition(TAPE_SPACE_END_OF_DATA, 0), static_cast<DWORD>(ERROR_IO_DEVICE));
    EXPECT_TRUE(m_stream->isFailed());
}

TEST_P(StreamBufferTest, PositioningInsideTheReadBufferMakesNoDeviceCall)
{
    ASSERT_EQ(Open(2), 0u);
    std::string data = Pattern(8 * 1024, 5);
    ASSERT_EQ(m_stream->Write(data.data(), static_cast<DWORD>(data.size())), 0u);
    ASSERT_EQ(Mark(), 0u);
    ASSERT_EQ(m_stream->Close(), 0u);

    ASSERT_EQ(Open(1), 0u);
    char first = 0;
    ASSERT_EQ(m_stream->Read(&first, 1), 0u);
    // Reading a single byte has filled the buffer with all eight blocks. From here on the counts
    // must stay the same while the stream moves forward to block 6 and back to block 2.
    int reads = m_device->reads;
    int positionings = m_device->positionings;
    ASSERT_EQ(m_stream->SetPosition(TAPE_ABSOLUTE_BLOCK, 6), 0u);
    char sixth[4] = {};
    ASSERT_EQ(m_stream->Read(sixth, 4), 0u);
    EXPECT_EQ(std::string(sixth, 4), data.substr(6 * 1024, 4));
    ASSERT_EQ(m_stream->SetPosition(TAPE_ABSOLUTE_BLOCK, 2), 0u);
    ASSERT_EQ(m_stream->Read(sixth, 4), 0u);
    EXPECT_EQ(std::string(sixth, 4), data.substr(2 * 1024, 4));
    EXPECT_EQ(m_device->reads, reads);
    EXPECT_EQ(m_device->positionings, positionings);
    // The block just behind the data: the buffer is emptied, nothing more.
    ASSERT_EQ(m_stream->SetPosition(TAPE_ABSOLUTE_BLOCK, 8), 0u);
    EXPECT_EQ(m_device->positionings, positionings);
    // Reading on passes the mark and finds the end.
    EXPECT_EQ(m_stream->Read(sixth, 1), static_cast<DWORD>(ERROR_NO_DATA_DETECTED));
    EXPECT_EQ(m_marks.passed.back().first, 8u);
}

// Blocks a device kept in a buffer from before end at the mark among them,
// as blocks just read do: the .bkf's last block, read when the file was
// opened, and blocks read back in the open that wrote them.
TEST_P(StreamBufferTest, AMarkAmongBlocksKeptFromBeforeIsPassed)
{
    // The data fills the first buffer: the mark is the next block wanted.
    RegistryTestStore::SetNumber(L"Software\\Vesk\\Velmo\\Settings\\Default\\SEQM", L"SEQM_BufferSize", 8 * 1024);
    const std::string data = Pattern(8 * 1024, 7);
    ASSERT_NO_FATAL_FAILURE(EightBlocksToRead(data));
    m_marks.passed.clear();
    std::string got(data.size(), '\0');
    ASSERT_EQ(m_stream->Read(got.data(), static_cast<DWORD>(got.size())), 0u);
    EXPECT_EQ(got, data);
    char beyond = 0;
    EXPECT_EQ(m_stream->Read(&beyond, 1), static_cast<DWORD>(ERROR_NO_DATA_DETECTED));
    EXPECT_EQ(m_marks.passed, (std::vector<std::pair<uint64_t, uint64_t>>{{8, 8192}}));
    ASSERT_EQ(m_stream->Close(), 0u);

    // Blocks 0-2, mark 3, block 4, mark 5 written from the start again (a
    // new .bkf), read back before the close.
    NewStream();
    // Open would find the file from the first part, so it is removed. In the tape run there is no
    // such file and the call does nothing.
    std::remove(m_dir.file("a.bkf").c_str());
    ASSERT_EQ(Open(2), 0u);
    ASSERT_EQ(m_stream->Write(m_a.data(), static_cast<DWORD>(m_a.size())), 0u);
    ASSERT_EQ(m_stream->PadToResult(1024), 0u);
    ASSERT_EQ(Mark(), 0u);
    ASSERT_EQ(m_stream->Write(m_c.data(), static_cast<DWORD>(m_c.size())), 0u);
    ASSERT_EQ(m_stream->PadToResult(1024), 0u);
    ASSERT_EQ(Mark(), 0u);
    // Moves back to the start without closing, so the blocks are read in the same open that wrote
    // them.
    ASSERT_EQ(m_stream->SetPosition(TAPE_ABSOLUTE_BLOCK, 0), 0u);
    m_marks.passed.clear();
    std::string a(m_a.size(), '\0');
    ASSERT_EQ(m_stream->Read(a.data(), static_cast<DWORD>(a.size())), 0u);
    EXPECT_EQ(a, m_a);
    ASSERT_EQ(m_stream->SkipPadToResult(1024), 0u);
    std::string c(m_c.size(), '\0');
    ASSERT_EQ(m_stream->Read(c.data(), static_cast<DWORD>(c.size())), 0u);
    EXPECT_EQ(c, m_c);
    // Only mark 3 is reported. The read of the third item ends inside block 4, and mark 5 lies
    // behind it.
    EXPECT_EQ(m_marks.passed, (std::vector<std::pair<uint64_t, uint64_t>>{{3, 3072}}));
}

INSTANTIATE_TEST_SUITE_P(Devices, StreamBufferTest, ::testing::Values(Medium::Tape, Medium::BkfFile), Name);

}  // namespace

// A header's checksum, taken eight bytes at a time, is the XOR of its
// little-endian words one by one, for every count of words and every
// alignment of the header.
TEST(SEQMWordChecksum, IsTheXorOfTheWordsAtAnyLengthAndAlignment)
{
    // The largest case starts at byte 7 and takes 30 words, which ends at byte 67 and stays inside
    // the 80 bytes.
    unsigned char bytes[80];
    for (size_t i = 0; i < sizeof(bytes); ++i) {
        bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    }
    for (size_t start = 0; start < 8; ++start) {
        for (size_t words = 0; words <= 30; ++words) {
            // With no words at all the expected value stays 0, so a length of zero is checked too.
            uint16_t expected = 0;
            for (size_t w = 0; w < words; ++w) {
                // The shift is done before the OR, so the first byte of each pair is the low one,
                // whatever the byte order of the machine.
                expected ^= static_cast<uint16_t>(bytes[start + 2 * w] | bytes[start + 2 * w + 1] << 8);
            }
            EXPECT_EQ(SEQM_WordChecksum(bytes + start, words), expected) << start << " " << words;
        }
    }
    // A block header's checksum covers its first 25 words, which are 50 bytes.
    EXPECT_EQ(SEQM_BlockHeaderChecksum(bytes), SEQM_WordChecksum(bytes, 25));
}
