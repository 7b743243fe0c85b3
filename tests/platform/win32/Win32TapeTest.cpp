/*
 * Drives emulated tape drives through the Win32 tape, file and device calls, then checks memory
 * locking and the tick count. The fixture installs a drive table binding Tape3 to an image file in
 * a scratch folder, and its tests mostly act through one handle, m_tape. What the calls write is
 * checked by reading it back, by tools run on the image or by comparing its bytes. A binding is
 * set before the drive is opened, and a handle is closed before the next successful open, as the
 * drive takes one at a time. The tables are process-wide, so TearDown puts the former ones back.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/TestSupport.h"
#include "win32/Windows.h"

namespace {

using testsupport::ReadFile;
using testsupport::RunChild;
using testsupport::TempDir;
using testsupport::WriteFile;

// Builds one record as it lies in the image: a 4-byte length word, the data padded to an even
// length, and the same word again. The word is passed apart from the data so that a test can set
// flag bits in it; 1024 bytes of data take 1032 in the image.
std::string Record(uint32_t word, const std::string& data)
{
    std::string head(reinterpret_cast<const char*>(&word), 4);
    return head + data + (data.size() % 2 ? std::string(1, '\0') : "") + head;
}

// A tape mark is a lone zero length word, without data or a closing word, so it takes 4 bytes.
const std::string kMark(4, '\0');

// Drive Tape3 bound to an image in a scratch folder, Tape7 a device the
// share table names (/dev/null), not bound.
class TapeFixture : public ::testing::Test {
protected:
    // The former tables are kept for TearDown, because both setters replace state the whole
    // process shares.
    void SetUp() override
    {
        m_table = std::make_shared<PlatformMemoryTapeDriveTable>();
        Bind();
        m_previous = PlatformSetTapeDriveTable(m_table);
        PlatformShareTableData shares;
        shares.devices[L"TAPE7"] = "/dev/null";
        m_previousShares = PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(shares));
        // Injected failures, error counts and reported space are set under the drive's name and
        // not through m_table, so a new table alone is no fresh start for a test.
        PlatformTapeResetTestState(L"Tape3");
    }
    // The handle is closed while its own table is still installed. A test that closes m_tape
    // itself must store a new handle or INVALID_HANDLE_VALUE there, or it would be closed twice.
    void TearDown() override
    {
        if (m_tape != INVALID_HANDLE_VALUE) {
            CloseHandle(m_tape);
        }
        PlatformSetTapeDriveTable(m_previous);
        PlatformSetShareTable(m_previousShares);
    }

    // Replaces Tape3's binding in the table already installed, so a test can change the medium
    // between two opens. With noTape the image path is left out, and an open then fails with
    // ERROR_NO_MEDIA_IN_DRIVE.
    void Bind(ULONGLONG capacity = 1ull << 30, bool writeProtected = false, bool noTape = false)
    {
        PlatformTapeBinding binding;
        binding.image = noTape ? "" : Image();
        binding.capacity = capacity;
        binding.writeProtected = writeProtected;
        m_table->Bind(L"Tape3", binding);
    }
    std::string Image() const { return m_dir.file("tape3.tap"); }
    HANDLE Open(DWORD access = GENERIC_READ | GENERIC_WRITE, DWORD flags = 0)
    {
        return CreateFileW(L"\\\\.\\Tape3", access, 0, nullptr, OPEN_EXISTING, flags, nullptr);
    }
    void OpenTape(DWORD blockSize)
    {
        m_tape = Open();
        ASSERT_NE(m_tape, INVALID_HANDLE_VALUE) << GetLastError();
        SetBlockSize(blockSize);
    }
    // Sets how later transfers are cut into records: with 1024, a write of 2048 makes two records.
    // 0 means variable blocks, where a read takes one record whatever its length. Records already
    // on the tape keep their lengths.
    void SetBlockSize(DWORD blockSize)
    {
        TAPE_SET_MEDIA_PARAMETERS media = {blockSize};
        ASSERT_EQ(SetTapeParameters(m_tape, SET_TAPE_MEDIA_INFORMATION, &media), 0u);
    }
    DWORD Write(DWORD bytes, char fill = 'a')
    {
        std::string data(bytes, fill);
        DWORD done = 0;
        // The leading :: picks the Win32 call; the plain name would find the testsupport helper
        // brought in above. The answer is 0 or the last error, so tests can compare one status.
        return ::WriteFile(m_tape, data.data(), bytes, &done, nullptr) ? 0 : GetLastError();
    }
    DWORD Read(DWORD size, DWORD& done, std::string* data = nullptr)
    {
        std::string buffer(size, '\0');
        BOOL ok = ::ReadFile(m_tape, buffer.data(), size, &done, nullptr);
        DWORD status = ok ? 0 : GetLastError();
        // Filled on failure too, since a read that stops at a mark fails and still hands over the
        // records before it.
        if (data != nullptr) {
            *data = buffer.substr(0, done);
        }
        return status;
    }
    uint64_t Position()
    {
        DWORD partition = 0, low = 0, high = 0;
        EXPECT_EQ(GetTapePosition(m_tape, TAPE_ABSOLUTE_POSITION, &partition, &low, &high), 0u);
        // Records and marks count alike here, so this is a logical block number and not a byte
        // offset.
        return (static_cast<uint64_t>(high) << 32) | low;
    }
    DWORD Move(DWORD method, int64_t offset)
    {
        // The offset goes in as two 32-bit halves. A negative one keeps its sign through the
        // shift: -1 becomes 0xFFFFFFFF in both halves.
        return SetTapePosition(m_tape, method, 0, static_cast<DWORD>(offset), static_cast<DWORD>(offset >> 32), FALSE);
    }
    // 3 x 16384, a mark, 2 x 1024, a mark, through the tape calls.
    void WriteSample()
    {
        // Leaves records at 0 to 2, a mark at 3, records at 4 and 5, a mark at 6 and the end of
        // data at 7. The position tests rely on these numbers.
        OpenTape(16384);
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(Write(16384, static_cast<char>('a' + i)), 0u);
        }
        ASSERT_EQ(WriteTapemark(m_tape, TAPE_FILEMARKS, 1, FALSE), 0u);
        SetBlockSize(1024);
        ASSERT_EQ(Write(2048, 'x'), 0u);
        ASSERT_EQ(WriteTapemark(m_tape, TAPE_FILEMARKS, 1, FALSE), 0u);
        // A count of 0 adds no mark: the position stays 7 afterwards.
        ASSERT_EQ(WriteTapemark(m_tape, TAPE_FILEMARKS, 0, FALSE), 0u);
    }

    TempDir m_dir;
    std::shared_ptr<PlatformMemoryTapeDriveTable> m_table;
    std::shared_ptr<PlatformTapeDriveTable> m_previous;
    std::shared_ptr<PlatformShareTable> m_previousShares;
    HANDLE m_tape = INVALID_HANDLE_VALUE;
};

TEST_F(TapeFixture, ImageWrittenByTheTapeCallsReadsAsSimhFormatOutside)
{
    WriteSample();
    EXPECT_EQ(Position(), 7u);
    // The tape is still open here, so what was written must reach the image without waiting for
    // the handle to close.
    testsupport::ChildResult walk = RunChild({"/usr/bin/python3", TAP_WALKER, Image()});
    EXPECT_EQ(walk.output, "record 16384\nrecord 16384\nrecord 16384\nmark\nrecord 1024\nrecord 1024\nmark\n");
    testsupport::ChildResult dump = RunChild({"/usr/bin/mtdump", Image()});
    ASSERT_EQ(dump.exitCode, 0) << dump.error;
    // The positions are byte offsets. A 16384-byte record takes 16392 with its two length words,
    // so the third starts at 2 x 16392 = 32784 and the first mark at 49176. After that mark's 4
    // bytes and one record of 1032, the next starts at 50212.
    EXPECT_NE(dump.output.find("Obj 3, position 32784, record 3, length = 16384"), std::string::npos) << dump.output;
    EXPECT_NE(dump.output.find("Obj 4, position 49176, end of tape file 1"), std::string::npos);
    EXPECT_NE(dump.output.find("Obj 6, position 50212, record 2, length = 1024"), std::string::npos);
    EXPECT_NE(dump.output.find("Obj 7, position 51244, end of tape file 2"), std::string::npos);
}

TEST_F(TapeFixture, PositioningCountsRecordsAndMarksFromZero)
{
    WriteSample();
    struct Case {
        uint64_t from;
        DWORD method;
        int64_t offset;
        DWORD status;
        uint64_t to;
    };
    // Spacing over records stops at a mark, and the mark itself is crossed: forward from 1 the
    // move ends behind it at 4, backward from 7 it ends before it at 6. Spacing over marks works
    // the same way, so -2 from 7 passes the marks at 6 and 3 and ends at 3. Moves beyond either
    // end stop at 0 or 7 with an error, while a method that is refused leaves the position alone.
    const Case cases[] = {
        {7, TAPE_SPACE_RELATIVE_BLOCKS, -1, ERROR_FILEMARK_DETECTED, 6},
        {7, TAPE_SPACE_FILEMARKS, -2, ERROR_SUCCESS, 3},
        {0, TAPE_SPACE_FILEMARKS, 5, ERROR_NO_DATA_DETECTED, 7},
        {0, TAPE_SPACE_FILEMARKS, 1, ERROR_SUCCESS, 4},
        {2, TAPE_SPACE_RELATIVE_BLOCKS, -5, ERROR_BEGINNING_OF_MEDIA, 0},
        {2, TAPE_SPACE_FILEMARKS, -1, ERROR_BEGINNING_OF_MEDIA, 0},
        {1, TAPE_SPACE_RELATIVE_BLOCKS, 5, ERROR_FILEMARK_DETECTED, 4},
        {4, TAPE_SPACE_RELATIVE_BLOCKS, 1, ERROR_SUCCESS, 5},
        {5, TAPE_SPACE_END_OF_DATA, 0, ERROR_SUCCESS, 7},
        {5, TAPE_REWIND, 0, ERROR_SUCCESS, 0},
        {0, TAPE_ABSOLUTE_BLOCK, 9, ERROR_NO_DATA_DETECTED, 7},
        {0, TAPE_SPACE_FILEMARKS + 1, 1, ERROR_INVALID_PARAMETER, 0},
    };
    for (const Case& c : cases) {
        // Starts from a known block, so no case depends on where the one before it ended.
        ASSERT_EQ(Move(TAPE_ABSOLUTE_BLOCK, static_cast<int64_t>(c.from)), 0u);
        EXPECT_EQ(Move(c.method, c.offset), c.status) << c.method << " " << c.offset << " from " << c.from;
        EXPECT_EQ(Position(), c.to) << c.method << " " << c.offset << " from " << c.from;
    }
    // A write at 2 cuts the image there.
    ASSERT_EQ(Move(TAPE_ABSOLUTE_BLOCK, 2), 0u);
    SetBlockSize(16384);
    ASSERT_EQ(Write(16384, 'z'), 0u);
    ASSERT_EQ(Move(TAPE_SPACE_END_OF_DATA, 0), 0u);
    // Two old records and the new one are left; the marks and records that lay behind position 2
    // are gone.
    EXPECT_EQ(Position(), 3u);
    EXPECT_EQ(RunChild({"/usr/bin/python3", TAP_WALKER, Image()}).output, "record 16384\nrecord 16384\nrecord 16384\n");
}

TEST_F(TapeFixture, ReadsStopAtMarksEndOfDataAndOtherLengths)
{
    WriteSample();
    ASSERT_EQ(Move(TAPE_REWIND, 0), 0u);
    SetBlockSize(16384);
    DWORD done = 0;
    std::string data;
    // Fixed blocks: the data before the mark, then the position behind it.
    EXPECT_EQ(Read(4 * 16384, done, &data), static_cast<DWORD>(ERROR_FILEMARK_DETECTED));
    // Four records were asked for and three came before the mark. The count is exact although the
    // call failed, and the mark is used up: the position goes from 0 to 4, not 3.
    EXPECT_EQ(done, 3u * 16384);
    EXPECT_EQ(data.substr(2 * 16384, 3), "ccc");
    EXPECT_EQ(Position(), 4u);
    // A 1024-byte record under a 16384-byte block size.
    EXPECT_EQ(Read(16384, done), static_cast<DWORD>(ERROR_INVALID_BLOCK_LENGTH));
    // A length mismatch hands over no data and does not move the tape, so the same record can be
    // read again with a fitting block size.
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(Position(), 4u);
    // Variable blocks read one record.
    SetBlockSize(0);
    // The buffer would hold both 1024-byte records, yet one read gives one.
    EXPECT_EQ(Read(65536, done, &data), 0u);
    EXPECT_EQ(done, 1024u);
    EXPECT_EQ(data, std::string(1024, 'x'));
    SetBlockSize(1024);
    // Takes the record at 5, meets the mark at 6 and ends behind it at 7, where the next read
    // finds no data.
    EXPECT_EQ(Read(2048, done), static_cast<DWORD>(ERROR_FILEMARK_DETECTED));
    EXPECT_EQ(done, 1024u);
    EXPECT_EQ(Read(1024, done), static_cast<DWORD>(ERROR_NO_DATA_DETECTED));
    EXPECT_EQ(Position(), 7u);
}

TEST_F(TapeFixture, FlaggedRecordsReadAsDataErrorsAndTornTailsAsEndOfData)
{
    // A good record, a record flagged bad, then a record cut off mid-write.
    std::string torn = Record(1024, std::string(1024, 'q')).substr(0, 700);
    // The top bit of the length word flags the second record as bad. The third is cut to 700
    // bytes, its length word and 696 of its 1024 data bytes, so its closing word is absent.
    WriteFile(Image(),
              Record(1024, std::string(1024, 'g')) + Record(0x80000000u | 1024, std::string(1024, 'b')) + torn);
    OpenTape(1024);
    DWORD done = 0;
    EXPECT_EQ(Read(1024, done), 0u);
    EXPECT_EQ(Read(1024, done), static_cast<DWORD>(ERROR_CRC));
    EXPECT_EQ(Read(1024, done), static_cast<DWORD>(ERROR_NO_DATA_DETECTED));
    // The flagged record was passed despite ERROR_CRC, while the torn one does not count as a
    // record.
    EXPECT_EQ(Position(), 2u);
    // The next write goes where the torn record began.
    ASSERT_EQ(Write(1024, 'n'), 0u);
    EXPECT_EQ(RunChild({"/usr/bin/python3", TAP_WALKER, Image()}).output,
              "record 1024\nrecord 1024 flagged\nrecord 1024\n");
}

TEST_F(TapeFixture, WritesPastTheCapacityOrOnProtectedTapesChangeNothing)
{
    // Length words count against the capacity. A 65536-byte record takes 65544, so 15 of them use
    // 983160 of 1048576 bytes and the 65416 left are too few for another. By data alone, 16 would
    // have fitted exactly.
    Bind(1 << 20);
    OpenTape(65536);
    for (int i = 0; i < 15; ++i) {
        ASSERT_EQ(Write(65536), 0u);
    }
    std::string before = ReadFile(Image());
    EXPECT_EQ(Write(65536), static_cast<DWORD>(ERROR_END_OF_MEDIA));
    EXPECT_EQ(ReadFile(Image()), before);
    // The drive must be free before it is opened again; OpenTape then stores the new handle, which
    // TearDown closes.
    CloseHandle(m_tape);

    // A read-only image file protects the tape, also for root.
    ASSERT_EQ(::chmod(Image().c_str(), 0444), 0);
    OpenTape(65536);
    TAPE_GET_MEDIA_PARAMETERS media;
    DWORD size = sizeof(media);
    // Opening for writing still works on a protected tape. The protection shows in the media
    // parameters and when a write or a mark is tried.
    ASSERT_EQ(GetTapeParameters(m_tape, GET_TAPE_MEDIA_INFORMATION, &size, &media), 0u);
    EXPECT_TRUE(media.WriteProtected);
    EXPECT_EQ(Write(65536), static_cast<DWORD>(ERROR_WRITE_PROTECT));
    EXPECT_EQ(WriteTapemark(m_tape, TAPE_FILEMARKS, 1, FALSE), static_cast<DWORD>(ERROR_WRITE_PROTECT));
    EXPECT_EQ(ReadFile(Image()), before);
}

TEST_F(TapeFixture, MediaAndDriveParameters)
{
    OpenTape(1024);
    ASSERT_EQ(Write(4096), 0u);
    TAPE_GET_MEDIA_PARAMETERS media;
    DWORD size = sizeof(media);
    ASSERT_EQ(GetTapeParameters(m_tape, GET_TAPE_MEDIA_INFORMATION, &size, &media), 0u);
    EXPECT_EQ(media.Capacity.QuadPart, 1ll << 30);
    // 4096 bytes went out as four records of 1024, each with 8 bytes of length words: 4128 bytes
    // used.
    EXPECT_EQ(media.Remaining.QuadPart, (1ll << 30) - 4 * (1024 + 8));
    EXPECT_EQ(media.BlockSize, 1024u);
    EXPECT_FALSE(media.WriteProtected);
    TAPE_GET_DRIVE_PARAMETERS drive;
    size = sizeof(drive);
    ASSERT_EQ(GetTapeParameters(m_tape, GET_TAPE_DRIVE_INFORMATION, &size, &drive), 0u);
    EXPECT_EQ(drive.DefaultBlockSize, PlatformTapeDefaultBlockSize);
    EXPECT_NE(drive.FeaturesLow & TAPE_DRIVE_VARIABLE_BLOCK, 0u);
    EXPECT_NE(drive.FeaturesLow & TAPE_DRIVE_TAPE_REMAINING, 0u);
    TAPE_SET_MEDIA_PARAMETERS tooLarge = {PlatformTapeMaximumBlockSize + 1};
    EXPECT_EQ(SetTapeParameters(m_tape, SET_TAPE_MEDIA_INFORMATION, &tooLarge),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // A buffer too small for the structure is refused, and size comes back as the number of bytes
    // needed.
    size = 4;
    EXPECT_EQ(GetTapeParameters(m_tape, GET_TAPE_MEDIA_INFORMATION, &size, &media),
              static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(size, sizeof(media));
}

TEST_F(TapeFixture, OneOpenAtATimeAcrossProcessesAndDuplicates)
{
    OpenTape(1024);
    HANDLE second = Open();
    EXPECT_EQ(second, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    pid_t child = ::fork();
    if (child == 0) {
        // The child answers through its exit status, as its test assertions would not reach the
        // parent. The error code, 32, fits in that byte, and 0 stands for an open that wrongly
        // succeeded. _exit leaves without running the exit handlers copied from the parent.
        HANDLE other = Open();
        ::_exit(other == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError()) : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), ERROR_SHARING_VIOLATION);

    // A read-only duplicate keeps the drive open after the first handle goes.
    HANDLE reader = nullptr;
    // The duplicate has its own access rights: it may read and move the tape, but its writes are
    // denied even though the first handle could write.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), m_tape, GetCurrentProcess(), &reader, GENERIC_READ, FALSE, 0));
    ASSERT_EQ(Write(1024), 0u);
    CloseHandle(m_tape);
    m_tape = reader;
    EXPECT_EQ(Write(1024), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
    ASSERT_EQ(Move(TAPE_REWIND, 0), 0u);
    DWORD done = 0;
    EXPECT_EQ(Read(1024, done), 0u);
    // The last handle on the drive goes here, and just now does a new open succeed.
    CloseHandle(m_tape);
    m_tape = Open();
    EXPECT_NE(m_tape, INVALID_HANDLE_VALUE);
}

TEST_F(TapeFixture, NoTapeUnboundDevicesAndInjectedFailures)
{
    Bind(1ull << 30, false, true);
    EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MEDIA_IN_DRIVE));
    Bind();

    HANDLE device = CreateFileW(L"\\\\.\\Tape7", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    DWORD partition = 0, low = 0, high = 0;
    // A device that is named in the share table but not bound as a drive can be opened, yet tape
    // calls on it are not supported. Once closed, the same handle value is invalid.
    EXPECT_EQ(GetTapePosition(device, TAPE_ABSOLUTE_POSITION, &partition, &low, &high),
              static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    CloseHandle(device);
    EXPECT_EQ(GetTapePosition(device, TAPE_ABSOLUTE_POSITION, &partition, &low, &high),
              static_cast<DWORD>(ERROR_INVALID_HANDLE));

    OpenTape(1024);
    // The drive name matches in either case, as Tape3 was bound with a capital. The last argument
    // is how many calls fail: two moves do, the third works.
    PlatformTapeInjectFailure(L"tape3", PlatformTapeCall::SetPosition, ERROR_IO_DEVICE, 2);
    EXPECT_EQ(Move(TAPE_REWIND, 0), static_cast<DWORD>(ERROR_IO_DEVICE));
    EXPECT_EQ(Move(TAPE_REWIND, 0), static_cast<DWORD>(ERROR_IO_DEVICE));
    EXPECT_EQ(Move(TAPE_REWIND, 0), 0u);
    PlatformTapeInjectFailure(L"Tape3", PlatformTapeCall::Write, ERROR_BUS_RESET, 1);
    EXPECT_EQ(Write(1024), static_cast<DWORD>(ERROR_BUS_RESET));
    // The injected write error came before anything was recorded, so the retry writes at block 0.
    EXPECT_EQ(Position(), 0u);
    EXPECT_EQ(Write(1024), 0u);
}

TEST_F(TapeFixture, OverlappedTransfersCompleteWhenPosted)
{
    // A tape: the status comes through the record.
    WriteFile(Image(), Record(1024, std::string(1024, 'r')) + kMark);
    m_tape = Open(GENERIC_READ, FILE_FLAG_OVERLAPPED);
    ASSERT_NE(m_tape, INVALID_HANDLE_VALUE);
    SetBlockSize(1024);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<char> buffer(2048);
    OVERLAPPED overlapped = {};
    overlapped.hEvent = event;
    // The call reports pending even though the transfer is already done. The wait below has a
    // timeout of 0 and succeeds, which shows that completion came with the posting.
    EXPECT_FALSE(::ReadFile(m_tape, buffer.data(), 2048, nullptr, &overlapped));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD done = 0;
    // The outcome deferred by ERROR_IO_PENDING arrives here: one record of 1024 bytes, then the
    // mark, so the call fails with a valid count.
    EXPECT_FALSE(GetOverlappedResult(m_tape, &overlapped, &done, TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILEMARK_DETECTED));
    EXPECT_EQ(done, 1024u);
    EXPECT_TRUE(CancelIo(m_tape));

    // A file: the bytes at the record's offset, then the end of the file.
    std::string path = m_dir.file("plain");
    WriteFile(path, "0123456789");
    // Widening byte by byte is right for ASCII paths, which the scratch folder is taken to have.
    std::wstring wide(path.begin(), path.end());
    HANDLE file =
        CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The event is a manual-reset one and is still signalled from the tape read.
    ResetEvent(event);
    overlapped = {};
    overlapped.Offset = 4;
    overlapped.hEvent = event;
    EXPECT_FALSE(::ReadFile(file, buffer.data(), 100, nullptr, &overlapped));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    // Bytes 4 to 9 are six of the 100 asked for. A short read succeeds; the end of the file
    // becomes an error when the read starts there, as at offset 10 below.
    EXPECT_TRUE(GetOverlappedResult(file, &overlapped, &done, TRUE));
    EXPECT_EQ(std::string(buffer.data(), done), "456789");
    overlapped.Offset = 10;
    EXPECT_FALSE(::ReadFile(file, buffer.data(), 100, nullptr, &overlapped));
    EXPECT_FALSE(GetOverlappedResult(file, &overlapped, &done, TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HANDLE_EOF));
    CloseHandle(file);
    CloseHandle(event);
}

// One SCSI command through the pass-through; the data and the SCSI status.
struct ScsiAnswer {
    std::vector<BYTE> data;
    UCHAR status = 0;
};

// Sends the command bytes in cdb, which must fit the packet's Cdb array, and takes up to 4096
// bytes of answer. The return value of DeviceIoControl tells whether the command was delivered;
// how the drive took it is in the SCSI status, so a refused command still passes the check here.
ScsiAnswer Command(HANDLE device, std::vector<UCHAR> cdb)
{
    // The sense bytes follow the packet directly, so their offset is the packet's size. The same
    // structure is input and output, which is how the status and the transferred length come back.
    struct {
        SCSI_PASS_THROUGH_DIRECT packet;
        BYTE sense[64];
    } request = {};
    std::vector<BYTE> data(4096);
    request.packet.Length = sizeof(request.packet);
    request.packet.CdbLength = static_cast<UCHAR>(cdb.size());
    request.packet.SenseInfoLength = 64;
    request.packet.SenseInfoOffset = sizeof(request.packet);
    request.packet.DataIn = SCSI_IOCTL_DATA_IN;
    request.packet.DataTransferLength = static_cast<ULONG>(data.size());
    request.packet.DataBuffer = data.data();
    std::memcpy(request.packet.Cdb, cdb.data(), cdb.size());
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(device, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof(request), &request,
                                sizeof(request), &returned, nullptr));
    // The length now holds what the drive returned, so tests can check the size of an answer.
    data.resize(request.packet.DataTransferLength);
    return {data, request.packet.ScsiStatus};
}

// Reads a number of up to 8 bytes, highest byte first, as SCSI stores them: 04 00 gives 1024. A
// range beyond the answer throws from at() and fails the test.
uint64_t BigEndian(const std::vector<BYTE>& data, size_t at, size_t bytes)
{
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i) {
        value = (value << 8) | data.at(at + i);
    }
    return value;
}

TEST_F(TapeFixture, ScsiPassThroughAnswersAsOneEmulatedDrive)
{
    OpenTape(1024);
    SCSI_ADDRESS address = {};
    DWORD returned = 0;
    ASSERT_TRUE(
        DeviceIoControl(m_tape, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, &address, sizeof(address), &returned, nullptr));
    EXPECT_EQ(address.PortNumber + address.PathId + address.Lun, 0);
    // The target matches the digit in the drive's name, as does the end of the serial number
    // below.
    EXPECT_EQ(address.TargetId, 3);

    ScsiAnswer inquiry = Command(m_tape, {0x12, 0, 0, 0, 0xFF, 0});
    ASSERT_GE(inquiry.data.size(), 36u);
    EXPECT_EQ(std::string(inquiry.data.begin() + 8, inquiry.data.begin() + 32), "VELMO   ULTRIUM-TD3     ");
    ScsiAnswer serial = Command(m_tape, {0x12, 1, 0x80, 0, 0xFF, 0});
    EXPECT_EQ(std::string(serial.data.begin() + 4, serial.data.end()), "VLT0000003");

    // Error counters: the bytes written and the errors a test added.
    ASSERT_EQ(Write(8192), 0u);
    PlatformTapeAddErrorCounts(L"Tape3", false, 20, 1);
    ScsiAnswer writes = Command(m_tape, {0x4D, 0, 0x42, 0, 0, 0, 0, 0x10, 0, 0});
    ScsiAnswer reads = Command(m_tape, {0x4D, 0, 0x43, 0, 0, 0, 0, 0x10, 0, 0});
    // The length field at byte 2 does not count the 4-byte header it stands in.
    ASSERT_EQ(BigEndian(writes.data, 2, 2) + 4, writes.data.size());
    // Parameters 0 to 4 take 8 bytes each, then 5 (12) and 6.
    EXPECT_EQ(BigEndian(writes.data, 4 + 5 * 8 + 4, 8), 8192u);
    // The false passed above put the counts on the read side. Parameter 3 starts at 4 + 3 x 8 = 28
    // and its value 4 bytes later; parameter 6 starts at 4 + 5 x 8 + 12 = 56, with its value at
    // 60.
    EXPECT_EQ(BigEndian(reads.data, 4 + 3 * 8 + 4, 4), 20u);
    EXPECT_EQ(BigEndian(reads.data, 4 + 5 * 8 + 12 + 4, 4), 1u);

    ScsiAnswer capacity = Command(m_tape, {0x4D, 0, 0x71, 0, 0, 0, 0, 0, 0x0C, 0});
    EXPECT_EQ(capacity.data.size(), 12u);
    // Eight records of 1032 bytes take 8256, and the rest is rounded down to whole MiB, hence 1023
    // and not 1024.
    EXPECT_EQ(BigEndian(capacity.data, 8, 4), 1023u);  // MiB left of 1 GiB after 8 records
    // Reported space replaces what the image would give: 100 GiB left is 102400 MiB.
    PlatformTapeReportSpace(L"Tape3", 200ull << 30, 100ull << 30);
    EXPECT_EQ(BigEndian(Command(m_tape, {0x4D, 0, 0x71, 0, 0, 0, 0, 0, 0x0C, 0}).data, 8, 4), 100u << 10);

    ScsiAnswer mode = Command(m_tape, {0x1A, 0, 0, 0, 0xFF, 0});
    // The block length is the last three bytes of the 8-byte block descriptor, which follows a
    // 4-byte header: 4 + 5 = 9.
    EXPECT_EQ(BigEndian(mode.data, 9, 3), 1024u);
    // A command the drive does not know ends in status 2, CHECK CONDITION, with the call itself
    // succeeding.
    EXPECT_EQ(Command(m_tape, {0xA8, 0, 0, 0, 0, 0, 0, 0, 0, 0}).status, 2);

    // Binding applies to the next open, so the drive is closed, bound as unknownDrive and opened
    // again. Just the identification is compared afterwards.
    CloseHandle(m_tape);
    PlatformTapeBinding unknown;
    unknown.image = Image();
    unknown.capacity = 1ull << 30;
    unknown.unknownDrive = true;
    m_table->Bind(L"Tape3", unknown);
    m_tape = Open();
    inquiry = Command(m_tape, {0x12, 0, 0, 0, 0xFF, 0});
    EXPECT_EQ(std::string(inquiry.data.begin() + 16, inquiry.data.begin() + 32), "VIRTUAL-TAPE    ");
}

TEST(Win32Memory, LocksWithinTheLimitAndRaisesItUpToTheHardLimit)
{
    const SIZE_T page = static_cast<SIZE_T>(::sysconf(_SC_PAGESIZE));
    BYTE* memory = static_cast<BYTE*>(VirtualAlloc(nullptr, 4 * page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory[4 * page - 1], 0);
    // In a child with a small limit: refusals, then a raise within the hard limit.
    pid_t child = ::fork();
    if (child == 0) {
        // The soft limit is one page and the hard limit three. Setting them in a child keeps the
        // lowered hard limit away from the other tests. Failed steps are counted and returned as
        // the exit status, so 0 means that the whole sequence held.
        struct rlimit limit = {page, 3 * page};
        int failures = ::setrlimit(RLIMIT_MEMLOCK, &limit) != 0;
        failures += !VirtualLock(memory, page);
        // Two more pages would make three against a limit of one. The step counts as failed if the
        // lock succeeds or the error is another one.
        failures += VirtualLock(memory + page, 2 * page) || GetLastError() != ERROR_WORKING_SET_QUOTA;
        SIZE_T low = 0, high = 0;
        failures += !GetProcessWorkingSetSize(GetCurrentProcess(), &low, &high) || high != page;
        // 1 + 8 pages exceed the hard limit and must be refused; 1 + 2 reach it exactly and are
        // granted, after which the lock refused before succeeds.
        failures += SetProcessWorkingSetSize(GetCurrentProcess(), low + 8 * page, high + 8 * page);
        failures += !SetProcessWorkingSetSize(GetCurrentProcess(), low + 2 * page, high + 2 * page);
        failures += !VirtualLock(memory + page, 2 * page);
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(VirtualFree(memory, 0, MEM_RELEASE));
    // A second release of the same address is refused, not ignored.
    EXPECT_FALSE(VirtualFree(memory, 0, MEM_RELEASE));
    // Both limits -1 trim the heap and leave the lock limit alone.
    struct rlimit before;
    ASSERT_EQ(::getrlimit(RLIMIT_MEMLOCK, &before), 0);
    EXPECT_TRUE(SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1)));
    struct rlimit after;
    ASSERT_EQ(::getrlimit(RLIMIT_MEMLOCK, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_cur);
}

TEST(Win32Time, TickCountFollowsTheMonotonicClock)
{
    auto milliseconds = [] {
        struct timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // Computed in 64 bits and then cut to 32, so it wraps at the same moment as the tick
        // count, after about 49.7 days.
        return static_cast<DWORD>(static_cast<uint64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
    };
    // Read between two readings of the clock, it lies between them.
    const DWORD before = milliseconds();
    const DWORD ticks = GetTickCount();
    const DWORD after = milliseconds();
    // Unsigned differences hold across the wrap: with before 0xFFFFFFFE, ticks 1 and after 2 they
    // are 3 and 4, where comparing the values directly would fail.
    EXPECT_LE(ticks - before, after - before);
}

}  // namespace
