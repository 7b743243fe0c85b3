/*
 * Drives a SEQM_TapeIO against an emulated Tape3 whose medium is an image file in a scratch
 * folder, and checks what comes back through the device, the drive's own calls, the log and the
 * image itself. The fixture binds the drive and opens the tape, and data goes out in 1024-byte
 * user blocks through buffers the device lends. Failures are planted just before the call meant to
 * meet them, with a count that decides whether the device's retries outlast them. Drive state
 * carries over between steps of a test, so the order of opens, injections and closes matters.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "ARCH/ARCH_ErrorInjector.h"
#include "ARCH/ARCH_Messages.h"
#include "SEQM/SEQM_TapeIO.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Windows.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;

// As a C string this is \\.\Tape3, the device path of the drive that the Platform calls name
// plainly as Tape3.
const wchar_t kDrive[] = L"\\\\.\\Tape3";
const uint64_t kGiB = 1ull << 30;

// Frames data as one record of the image: its length as four bytes in host byte order, the data,
// then the same length again. The sizes used here are even (1024 and 65536), and no padding is
// added.
std::string Record(const std::string& data)
{
    uint32_t word = static_cast<uint32_t>(data.size());
    std::string head(reinterpret_cast<const char*>(&word), 4);
    return head + data + head;
}

// A 65536-byte tape block whose 1024-byte pieces each start with their
// number: block b, piece p holds "b.p".
std::string PackedBlock(int block)
{
    std::string data;
    for (int piece = 0; piece < 64; ++piece) {
        std::string text = std::to_string(block) + "." + std::to_string(piece);
        // Padding to exactly 1024 makes 64 pieces fill 65536 bytes, so a piece's label sits at
        // offset piece x 1024.
        data += text + std::string(1024 - text.size(), '-');
    }
    return data;
}

// Tape3 bound to an image of a scratch folder, a registry and a log of the
// test's own, and a private error-injection entry.
class TapeIOTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A table of this test's own; the one it replaces is kept in m_previous and must be put
        // back in TearDown, or later tests would see this drive.
        m_table = std::make_shared<PlatformMemoryTapeDriveTable>();
        Bind(false);
        m_previous = PlatformSetTapeDriveTable(m_table);
        PlatformTapeResetTestState(L"Tape3");
        m_injector.InitPrivate(L"Tape3");
    }
    void TearDown() override
    {
        // The status is dropped because a test may have closed the tape already.
        static_cast<void>(m_tape.Close());
        PlatformSetTapeDriveTable(m_previous);
    }
    // Binding a second time changes the kind of drive under the same name and image; the identity
    // test does so between a close and the next open.
    void Bind(bool unknown)
    {
        PlatformTapeBinding binding;
        binding.image = m_dir.file("tape.tap");
        binding.capacity = kGiB;
        binding.unknownDrive = unknown;
        m_table->Bind(L"Tape3", binding);
    }
    std::string Log() const { return ReadFile(m_dir.file("log.txt")); }
    void OpenForWrite(DWORD blockSize = 1024)
    {
        // 99 is a value a fresh open must not leave behind, so the check for 0 proves that the
        // device set the location.
        uint64_t location = 99;
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_EQ(m_tape.OpenForWrite(kDrive, &blockSize, &m_injector, &location), 0u);
        EXPECT_EQ(location, 0u);
    }
    // Hands the status back for the caller to assert on. The block size is a local copy, so
    // whatever the device stores in it is lost to the test.
    DWORD OpenForRead(DWORD blockSize = 1024)
    {
        uint64_t location = 99;
        return m_tape.OpenForRead(kDrive, &blockSize, &m_injector, &location);
    }
    // Writes blocks of 1024 bytes, each filled with its letter, through the loans.
    DWORD WriteBlocks(const std::string& letters, bool fileMark)
    {
        // The first buffer comes from GetWriteBuffer; after that each Write takes the filled
        // buffer and lends the next through the same pointer. The last Write passes null for both,
        // so no loan is left over. With no letters nothing is written and the result is 0.
        BYTE* buffer = nullptr;
        DWORD size = 0;
        uint64_t next = 0;
        m_tape.GetWriteBuffer(&buffer, &size, &next);
        DWORD status = 0;
        for (size_t i = 0; i < letters.size() && status == 0; ++i) {
            std::memset(buffer, letters[i], 1024);
            // The file mark goes behind the last block alone, however many letters there are.
            bool last = i + 1 == letters.size();
            status =
                m_tape.Write(1024, last && fileMark, &next, last, last ? nullptr : &buffer, last ? nullptr : &size);
        }
        return status;
    }

    // The order of these members matters: m_log needs m_dir's path when it is built, and m_tape,
    // declared last, is destroyed first, while the injector it was given still exists.
    TempDir m_dir;
    RegistryTestStore m_registry;
    testsupport::ScopedEnv m_log{"VELMO_LOG_FILE", m_dir.file("log.txt")};
    std::shared_ptr<PlatformMemoryTapeDriveTable> m_table;
    std::shared_ptr<PlatformTapeDriveTable> m_previous;
    ARCH_ErrorInjector m_injector;
    SEQM_TapeIO m_tape;
};

TEST_F(TapeIOTest, WritesThroughLoansAndReadsBack)
{
    OpenForWrite();
    EXPECT_TRUE(m_tape.isWritable());
    EXPECT_FALSE(m_tape.isPositioningStrange());
    ASSERT_EQ(WriteBlocks("abcdefghij", true), 0u);
    ASSERT_EQ(WriteBlocks("kl", false), 0u);
    // Zero marks leave no trace in the image: the expected listing ends with the two records and
    // no second mark.
    ASSERT_EQ(m_tape.WriteFileMarks(0), 0u);
    std::string expected;
    for (int i = 0; i < 10; ++i) {
        expected += "record 1024\n";
    }
    expected += "mark\nrecord 1024\nrecord 1024\n";
    // A separate script lists the image, so a mistake shared by the device's write and read paths
    // can't hide. It runs before Close, so the records must already be in the file.
    EXPECT_EQ(testsupport::RunChild({"/usr/bin/python3", TAP_WALKER, m_dir.file("tape.tap")}).output, expected);
    EXPECT_EQ(m_tape.Close(), 0u);

    ASSERT_EQ(OpenForRead(), 0u);
    std::string read;
    uint64_t location = 0;
    DWORD status = 0;
    // A file mark is a stop on the way, not the end; another nonzero status ends the loop.
    while (status == 0 || status == ERROR_FILEMARK_DETECTED) {
        BYTE* data = nullptr;
        DWORD bytes = 0;
        uint64_t next = 0;
        status = m_tape.Read(location, &data, &bytes, &next);
        // One read may deliver several blocks, so a letter is taken from each 1024 bytes. This
        // comes before the status is looked at, because a read can bring data together with a file
        // mark or the end of the data.
        for (DWORD at = 0; at < bytes; at += 1024) {
            read += static_cast<char>(data[at]);
        }
        if (status == ERROR_FILEMARK_DETECTED) {
            read += '|';
        }
        location = next;
    }
    EXPECT_EQ(status, static_cast<DWORD>(ERROR_NO_DATA_DETECTED));
    EXPECT_EQ(read, "abcdefghij|kl");
}

TEST_F(TapeIOTest, PacksUserBlocksOutOfLargerTapeBlocks)
{
    // The image is built by hand, since WriteBlocks makes 1024-byte records and this test needs
    // tape blocks larger than the user's.
    testsupport::WriteFile(m_dir.file("tape.tap"),
                           Record(PackedBlock(0)) + Record(PackedBlock(1)) + Record(PackedBlock(2)));
    ASSERT_EQ(OpenForRead(), 0u);
    BYTE* data = nullptr;
    DWORD bytes = 0;
    uint64_t next = 0;
    // The first read finds the tape's block size; origin 0.
    ASSERT_EQ(m_tape.Read(0, &data, &bytes, &next), 0u);
    EXPECT_EQ(m_tape.GetTapeBlockSize(), 65536u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 3), "0.0");
    // Locations count user blocks: 65536 / 1024 = 64 of them were delivered, so the next is 64.
    EXPECT_EQ(next, 64u);
    // User block 70 is tape block 1 from offset 6 x 1024.
    ASSERT_EQ(m_tape.Read(70, &data, &bytes, &next), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 3), "1.6");
    // Block 70 is 64 + 6, so 58 pieces remain in that tape block: 59392 bytes. The read stops at
    // its end, which makes the next location 128.
    EXPECT_EQ(bytes, 65536u - 6 * 1024);
    EXPECT_EQ(next, 128u);
    // Positioning inside a tape block keeps the user's place.
    uint64_t target = 70;
    ASSERT_EQ(m_tape.SetPosition(TAPE_ABSOLUTE_BLOCK, &target), 0u);
    uint64_t position = 0;
    ASSERT_EQ(m_tape.GetPosition(&position), 0u);
    EXPECT_EQ(position, 70u);
    DWORD partition = 0, low = 0, high = 0;
    // Asks the drive itself, past the device: it stands at tape block 1 while the device reports
    // user block 70. The offset of 6 is known to the device alone.
    ASSERT_EQ(GetTapePosition(m_tape.GetHandle(), TAPE_ABSOLUTE_POSITION, &partition, &low, &high), 0u);
    EXPECT_EQ(low, 1u);
    // 128 / 64 = 2 with nothing left over, the case of a target exactly on a tape block boundary.
    target = 128;
    ASSERT_EQ(m_tape.SetPosition(TAPE_ABSOLUTE_BLOCK, &target), 0u);
    ASSERT_EQ(m_tape.GetPosition(&position), 0u);
    EXPECT_EQ(position, 128u);
    // The call reports an error here, and yet the block size is back at the user's 1024
    // afterwards.
    EXPECT_EQ(m_tape.ResetToUserBlockSize(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(m_tape.GetTapeBlockSize(), 1024u);
}

TEST_F(TapeIOTest, TransientErrorsAreRetriedAsOftenAsTheirKindAllows)
{
    testsupport::WriteFile(m_dir.file("tape.tap"), Record(std::string(1024, 'a')) + Record(std::string(1024, 'b')));
    ASSERT_EQ(OpenForRead(), 0u);
    // Parameters: five tries on a drive that is not ready.
    PlatformTapeInjectFailure(L"Tape3", PlatformTapeCall::GetParameters, ERROR_NOT_READY, 4);
    EXPECT_TRUE(m_tape.isWritable());
    PlatformTapeInjectFailure(L"Tape3", PlatformTapeCall::GetParameters, ERROR_NOT_READY, 5);
    EXPECT_FALSE(m_tape.isWritable());
    // Positioning: two tries once the device reports an I/O error.
    uint64_t target = 1;
    // One failure is covered by the second try, two are not, and the drive's error comes back
    // unchanged.
    PlatformTapeInjectFailure(L"Tape3", PlatformTapeCall::SetPosition, ERROR_IO_DEVICE, 1);
    EXPECT_EQ(m_tape.SetPosition(TAPE_ABSOLUTE_BLOCK, &target), 0u);
    PlatformTapeInjectFailure(L"Tape3", PlatformTapeCall::SetPosition, ERROR_IO_DEVICE, 2);
    EXPECT_EQ(m_tape.SetPosition(TAPE_ABSOLUTE_BLOCK, &target), static_cast<DWORD>(ERROR_IO_DEVICE));
    PlatformTapeInjectFailure(L"Tape3", PlatformTapeCall::SetPosition, 0, 0);

    // Reads: a timeout re-opens the drive once between open and close.
    BYTE* data = nullptr;
    DWORD bytes = 0;
    uint64_t next = 0;
    // (A read of the last block meets the end of the data after it.)
    PlatformTapeInjectFailure(L"Tape3", PlatformTapeCall::Read, ERROR_SEM_TIMEOUT, 1);
    ASSERT_EQ(m_tape.Read(1, &data, &bytes, &next), static_cast<DWORD>(ERROR_NO_DATA_DETECTED));
    ASSERT_EQ(bytes, 1024u);
    EXPECT_EQ(data[0], 'b');
    // The one re-open was spent on the read before, so the same timeout now reaches the caller.
    PlatformTapeInjectFailure(L"Tape3", PlatformTapeCall::Read, ERROR_SEM_TIMEOUT, 1);
    EXPECT_EQ(m_tape.Read(0, &data, &bytes, &next), static_cast<DWORD>(ERROR_SEM_TIMEOUT));
    std::string log = Log();
    size_t first = log.find("Attempting re-open to continue.");
    EXPECT_NE(first, std::string::npos) << log;
    // The second search starts behind the first hit, which proves that the message was logged once
    // although two timeouts occurred.
    EXPECT_EQ(log.find("Attempting re-open to continue.", first + 1), std::string::npos) << log;
    uint64_t count = 0;
    DWORD corrected = 0, uncorrected = 0, reopens = 0, retries = 0, threshold = 0;
    ASSERT_EQ(m_tape.GetStatistics(false, &count, &corrected, &uncorrected, &reopens, &retries, &threshold), 0u);
    EXPECT_EQ(reopens, 1u);
    // A plain read error is read again, five times at most.
    PlatformTapeInjectFailure(L"Tape3", PlatformTapeCall::Read, ERROR_BUS_RESET, 5);
    EXPECT_EQ(m_tape.Read(0, &data, &bytes, &next), static_cast<DWORD>(ERROR_NO_DATA_DETECTED));
    EXPECT_EQ(bytes, 2048u);
    // Six failures take the first try and its five repeats. Location 2 lies behind the last block,
    // but the bus error is reported because no try gets as far as the end of the data.
    PlatformTapeInjectFailure(L"Tape3", PlatformTapeCall::Read, ERROR_BUS_RESET, 6);
    EXPECT_EQ(m_tape.Read(2, &data, &bytes, &next), static_cast<DWORD>(ERROR_BUS_RESET));
}

TEST_F(TapeIOTest, MixedBlockSizeSettingIsUsedOnceAndDeleted)
{
    // The release named here is part of the key below; the two must agree for the device to find
    // the setting.
    RegistryTestStore::SetText(L"Software\\Vesk\\Velmo", L"CurrentRelease", L"1.0");
    const wchar_t kKey[] = L"Software\\Vesk\\Velmo\\1.0\\Default\\SEQM";
    RegistryTestStore::SetNumber(kKey, L"SEQM_MixedBlockSize", 1);
    OpenForWrite();
    DWORD type = 0;
    std::string value;
    // Opening for write has already removed the value, so the setting can't affect a later open.
    EXPECT_FALSE(RegistryTestStore::Value(kKey, L"SEQM_MixedBlockSize", type, value));
    TAPE_GET_MEDIA_PARAMETERS media;
    DWORD size = sizeof(media);
    ASSERT_EQ(GetTapeParameters(m_tape.GetHandle(), GET_TAPE_MEDIA_INFORMATION, &size, &media), 0u);
    // On Windows a block size of 0 stands for variable-length blocks.
    EXPECT_EQ(media.BlockSize, 0u);
    EXPECT_TRUE(m_tape.isPositioningStrange());
    EXPECT_NE(Log().find("Debug tape will be written with variable block sizes."), std::string::npos);
    EXPECT_EQ(m_tape.Close(), 0u);

    OpenForWrite();
    ASSERT_EQ(GetTapeParameters(m_tape.GetHandle(), GET_TAPE_MEDIA_INFORMATION, &size, &media), 0u);
    EXPECT_EQ(media.BlockSize, 1024u);
    // The drive is back at fixed blocks of 1024, but the same device object still answers true; a
    // device opened without the setting answers false in the first test.
    EXPECT_TRUE(m_tape.isPositioningStrange());
}

TEST_F(TapeIOTest, InjectedWriteErrorFailsTheWrite)
{
    OpenForWrite();
    m_injector.Counter(ARCH_CounterMediumWrite).Set(true, 1, 1);
    // A countdown of 1 makes the very next medium write the failing one, so a single block is
    // enough to meet it.
    m_injector.Counter(ARCH_CounterMediumWrite).m_countdown = 1;
    EXPECT_EQ(WriteBlocks("a", false), static_cast<DWORD>(ERROR_CRC));
    EXPECT_NE(Log().find("Tape write error which will be reported soon is a simulated error for testing"),
              std::string::npos);
    // The next write finds its place again.
    EXPECT_EQ(WriteBlocks("b", false), 0u);
}

// A write the drive fails while later buffers are filled: whatever the
// device still holds of that stream must never reach the tape afterwards,
// wherever the drive is positioned next (a verify going back to the start,
// a position query, the close).
TEST_F(TapeIOTest, AFailedWriteLeavesNoBlocksForLaterPositions)
{
    // Only block a and its mark may survive; a single x record in the image would show up as a
    // further line.
    const std::string expected = "record 1024\nmark\n";
    // Pass 0 closes right after going back to the start, pass 1 positions once more, and pass 2
    // asks for the position. Each pass opens anew at location 0 and writes over the image of the
    // one before.
    for (int ending = 0; ending < 3; ++ending) {
        SCOPED_TRACE(ending);
        OpenForWrite();
        ASSERT_EQ(WriteBlocks("a", true), 0u);
        PlatformTapeInjectFailure(L"Tape3", PlatformTapeCall::Write, ERROR_CRC, 1);
        // With 200 blocks the failure comes back from a Write while more are still to be sent;
        // WriteBlocks stops there and leaves the rest unwritten.
        EXPECT_EQ(WriteBlocks(std::string(200, 'x'), false), static_cast<DWORD>(ERROR_CRC));
        uint64_t start = 0;
        EXPECT_EQ(m_tape.SetPosition(TAPE_ABSOLUTE_BLOCK, &start), 0u);
        if (ending == 1) {
            // Block a is at 0 and its mark at 1, so 2 is where the first x would have gone.
            uint64_t elsewhere = 2;
            EXPECT_EQ(m_tape.SetPosition(TAPE_ABSOLUTE_BLOCK, &elsewhere), 0u);
        } else if (ending == 2) {
            uint64_t position = 99;
            EXPECT_EQ(m_tape.GetPosition(&position), 0u);
            EXPECT_EQ(position, 0u);
        }
        EXPECT_EQ(m_tape.Close(), 0u);
        EXPECT_EQ(testsupport::RunChild({"/usr/bin/python3", TAP_WALKER, m_dir.file("tape.tap")}).output, expected);
    }
}

TEST_F(TapeIOTest, DriveIdentityCapacityAndStatistics)
{
    OpenForWrite();
    std::string identity;
    std::string address;
    ASSERT_EQ(m_tape.GetDeviceIdentity(identity, address), 0u);
    EXPECT_EQ(identity, "VELMO ULTRIUM-TD3 VLT0000003");
    EXPECT_EQ(address, " (Scsi:0,0,3,0)");

    PlatformTapeReportSpace(L"Tape3", 200 * kGiB, 100 * kGiB);
    uint64_t capacity = 0;
    ASSERT_EQ(m_tape.GetCapacity(&capacity), 0u);
    // The result is 90 percent of the remaining space, not of the 200 GiB capacity. Dividing
    // before multiplying cuts off the remainder, so the expected value must use the same order: 2
    // GiB / 100 * 90 is 1932735240, the other order gives 1932735283.
    EXPECT_EQ(capacity, 100 * kGiB / 100 * 90);
    // Windows' remaining above its capacity: the drive's own figure, in MiB.
    PlatformTapeReportSpace(L"Tape3", 1 * kGiB, 2 * kGiB);
    ASSERT_EQ(m_tape.GetCapacity(&capacity), 0u);
    EXPECT_EQ(capacity, 2 * kGiB / 100 * 90);
    // Nothing remaining on a 1 GiB tape is reported as suspect, with the capacity set to 0.
    PlatformTapeReportSpace(L"Tape3", 1 * kGiB, 0);
    EXPECT_EQ(m_tape.GetCapacity(&capacity), static_cast<DWORD>(ARCH_MSG_SUSPECT_SPACE_REMAINING));
    EXPECT_EQ(capacity, 0u);

    ASSERT_EQ(WriteBlocks("abcd", false), 0u);
    // The false selects the read side, as in GetStatistics; the 20 corrected errors show up there.
    PlatformTapeAddErrorCounts(L"Tape3", false, 20, 0);
    uint64_t bytes = 0;
    DWORD corrected = 0, uncorrected = 0, reopens = 0, retries = 0, threshold = 0;
    ASSERT_EQ(m_tape.GetStatistics(false, &bytes, &corrected, &uncorrected, &reopens, &retries, &threshold), 0u);
    EXPECT_EQ(corrected, 20u);
    EXPECT_EQ(threshold, 12u);
    ASSERT_EQ(m_tape.GetStatistics(true, &bytes, &corrected, &uncorrected, &reopens, &retries, &threshold), 0u);
    // Four blocks of 1024 bytes, counted on the write side.
    EXPECT_EQ(bytes, 4096u);
    EXPECT_EQ(threshold, 50u);
    EXPECT_EQ(m_tape.Close(), 0u);

    // The tape was closed first, so the next open meets the new binding. An unknown drive still
    // opens for writing, but identity and statistics are refused.
    Bind(true);
    OpenForWrite();
    EXPECT_EQ(m_tape.GetDeviceIdentity(identity, address), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(m_tape.GetStatistics(false, &bytes, &corrected, &uncorrected, &reopens, &retries, &threshold),
              static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_NE(Log().find("Unknown tape device type detected: VELMO VIRTUAL-TAPE"), std::string::npos);
}

TEST_F(TapeIOTest, AdjustCapacityHoldsBackTheScaleFactor)
{
    struct Case {
        uint64_t bytes;
        DWORD kind;
        uint64_t expected;
    };
    // A tape of 10 GiB keeps 87 percent (9341553834 bytes) and one of 20 GiB keeps 90; the two
    // disk kinds come back unchanged.
    const Case cases[] = {
        {10 * kGiB, SEQM_DeviceKindTape, 10 * kGiB / 100 * 87},
        {20 * kGiB, SEQM_DeviceKindTape, 20 * kGiB / 100 * 90},
        {10 * kGiB, SEQM_DeviceKindDisk, 10 * kGiB},
        {10 * kGiB, SEQM_DeviceKindVirtualDisk, 10 * kGiB},
    };
    for (const Case& c : cases) {
        // AdjustCapacity changes its argument in place, so it works on a copy and the case stays
        // intact for the failure message.
        uint64_t bytes = c.bytes;
        SEQM_SequentialIO::AdjustCapacity(&bytes, c.kind, 0);
        EXPECT_EQ(bytes, c.expected) << c.bytes << " kind " << c.kind;
    }
    // 95 is refused with a log entry, and the result stays at the 90 percent used without a
    // setting.
    RegistryTestStore::SetNumber(L"Software\\Vesk\\Velmo\\Settings\\Default\\SEQM", L"SEQM_ScaleFactor", 95);
    uint64_t bytes = 20 * kGiB;
    SEQM_SequentialIO::AdjustCapacity(&bytes, SEQM_DeviceKindTape, 0);
    EXPECT_EQ(bytes, 20 * kGiB / 100 * 90);
    EXPECT_NE(Log().find("specifies an invalid value = 95"), std::string::npos);
}

TEST_F(TapeIOTest, TransfersWorkWhenMemoryCannotBeLocked)
{
    // The limit is lowered in a child because an unprivileged process can't raise its hard limit
    // again, which would affect the tests that follow.
    pid_t child = ::fork();
    if (child == 0) {
        struct rlimit limit = {4096, 4096};
        ::setrlimit(RLIMIT_MEMLOCK, &limit);
        SEQM_TapeIO tape;
        DWORD blockSize = 1024;
        uint64_t location = 0;
        // A gtest failure recorded in the child would not reach the parent, so failed steps are
        // counted and the count becomes the exit code.
        int failures = tape.OpenForWrite(kDrive, &blockSize, &m_injector, &location) != 0;
        BYTE* buffer = nullptr;
        DWORD size = 0;
        uint64_t next = 0;
        tape.GetWriteBuffer(&buffer, &size, &next);
        std::memset(buffer, 'm', 1024);
        failures += tape.Write(1024, true, &next, true, nullptr, nullptr) != 0;
        BYTE* data = nullptr;
        DWORD bytes = 0;
        // The order of the tests matters: data is looked at only after the read has succeeded with
        // a full block.
        failures += tape.Read(0, &data, &bytes, &next) != 0 || bytes != 1024 || data[0] != 'm';
        failures += tape.Close() != 0;
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child inherited the log path through its environment, so its message can be read here.
    // Because it left through _exit, the fixture's destructors did not run there and the scratch
    // folder is still in place.
    EXPECT_NE(Log().find("VirtualLock failed after working set increased."), std::string::npos);
}

}  // namespace
