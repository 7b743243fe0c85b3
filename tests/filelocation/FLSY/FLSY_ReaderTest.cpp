// The reader: retries and resumption, seeking, injected errors, and the
// volume information it asks for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>

#include "ARCH/ARCH_ErrorInjector.h"
#include "FLSY/FLSY_BkReadSFM.h"
#include "FLSY/FLSY_MacFormats.h"
#include "FLSY/FLSY_Settings.h"
#include "FLSY/FLSY_VolumeInfo.h"
#include "FLSY_TestStreams.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32Backup.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Volume.h"

using namespace flsytest;

namespace {

// A file with data at 0 and at 64 KiB ending in a hole, and two streams.
std::string MakeFixture(const testsupport::TempDir& dir)
{
    std::string path = dir.file("fixture");
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    std::string first(5000, 'a');
    std::string second(3000, 'b');
    EXPECT_EQ(::pwrite(fd, first.data(), first.size(), 0), 5000);
    EXPECT_EQ(::pwrite(fd, second.data(), second.size(), 65536), 3000);
    EXPECT_EQ(::ftruncate(fd, 1 << 20), 0);
    ::close(fd);
    std::string fork(700, 'r');
    fork.push_back('\0');
    EXPECT_EQ(::setxattr(path.c_str(), "user.DosStream.AFP_Resource:$DATA", fork.data(), fork.size(), 0), 0);
    EXPECT_EQ(::setxattr(path.c_str(), "user.DosStream.AFP_AfpInfo:$DATA", "info\0", 5, 0), 0);
    return path;
}

std::string ReadWhole(const std::string& path, size_t chunk, DWORD& error, uint32_t* crc = nullptr)
{
    FLSY_BkReadSFM reader;
    reader.Open(W(path).c_str(), 0, true, nullptr);
    std::string stream = ReadStream(reader, chunk);
    error = reader.GetLastError();
    if (crc != nullptr) {
        *crc = reader.GetCRC();
    }
    return stream;
}

}  // namespace

// A lock violation anywhere in the stream (in a header, a name, a sparse
// offset, content) is retried from the byte reached: the stream is the one
// an uninterrupted read gives.
TEST(FLSY_Reader, LockViolationResumesAtTheByteReached)
{
    testsupport::TempDir dir;
    std::string path = MakeFixture(dir);
    DWORD error = 0;
    uint32_t crc = 0;
    std::string whole = ReadWhole(path, 65536, error, &crc);
    ASSERT_EQ(error, 0u);
    for (uint64_t position : {0ull, 10ull, 20ull, 44ull, 50ull, 3000ull, 5050ull, 8100ull, whole.size() - 1ull}) {
        for (size_t chunk : {size_t(1000), size_t(65536)}) {
            SCOPED_TRACE("position " + std::to_string(position) + ", chunk " + std::to_string(chunk));
            PlatformFailBackupReadAt(position, ERROR_LOCK_VIOLATION, 2);
            uint32_t resumedCrc = 0;
            std::string resumed = ReadWhole(path, chunk, error, &resumedCrc);
            PlatformFailBackupReadAt(0, 0, 0);
            EXPECT_EQ(error, 0u);
            EXPECT_TRUE(resumed == whole);
            EXPECT_EQ(resumedCrc, crc);
        }
    }
    // A violation that outlasts the retries is the read's error.
    PlatformFailBackupReadAt(30, ERROR_LOCK_VIOLATION, 1000);
    ReadWhole(path, 65536, error);
    PlatformFailBackupReadAt(0, 0, 0);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_LOCK_VIOLATION));
}

// A handle that does not share reading keeps the reader out: it tries
// FLSY_MaxRetries times and says so once.
TEST(FLSY_Reader, SharingViolationOnOpenIsRetried)
{
    testsupport::TempDir dir;
    testsupport::ScopedEnv log("VELMO_LOG_FILE", dir.file("log.txt"));
    testsupport::WriteFile(dir.file("busy"), "x");
    HANDLE holder = CreateFileW(W(dir.file("busy")).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    FLSY_BkReadSFM reader;
    reader.Open(W(dir.file("busy")).c_str(), 0, true, nullptr);
    CloseHandle(holder);
    EXPECT_EQ(reader.GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(reader.IsOpen());
    std::string text = testsupport::ReadFile(dir.file("log.txt"));
    std::string line = " i ";
    size_t first = text.find("Sharing violation on opening '" + dir.file("busy") + "'");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("Sharing violation on opening", first + 1), std::string::npos) << text;
    EXPECT_EQ(FLSY_MaxRetries(), 10u);
    reader.Open(W(dir.file("busy")).c_str(), 0, true, nullptr);
    EXPECT_EQ(reader.GetLastError(), 0u);
}

// Seeking skips content of the current stream only and leaves the next
// header whole; a read after the end gives nothing and no error.
TEST(FLSY_Reader, SeekStaysInsideTheStream)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.file("f"), "0123456789");
    EXPECT_EQ(::setxattr(dir.file("f").c_str(), "user.DosStream.s:$DATA", "S\0", 2, 0), 0);
    FLSY_BkReadSFM reader;
    reader.Open(W(dir.file("f")).c_str(), 0, true, nullptr);
    BYTE buffer[64];
    ASSERT_EQ(reader.Read(20, buffer), 20u);
    EXPECT_EQ(reader.Seek(4, 0), 4u);
    EXPECT_EQ(reader.GetLastError(), 0u);
    ASSERT_EQ(reader.Read(2, buffer), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2), "45");
    EXPECT_EQ(reader.Seek(100, 0), 4u);
    EXPECT_EQ(reader.GetLastError(), static_cast<DWORD>(ERROR_SEEK));
    reader.SetLastError(0);
    std::string rest = ReadStream(reader);
    EXPECT_EQ(rest, Named(L"s", "S"));
    EXPECT_FALSE(reader.IsMoreData());
    EXPECT_EQ(reader.Read(10, buffer), 0u);
    EXPECT_EQ(reader.GetLastError(), 0u);
}

// The longest name an attribute can give (482 bytes as UTF-16) passes the
// reader's header buffer whole.
TEST(FLSY_Reader, LongStreamNames)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.file("f"), "x");
    std::string name(255 - std::strlen("user.DosStream.:$DATA"), 'n');
    std::string attribute = "user.DosStream." + name + ":$DATA";
    ASSERT_EQ(::setxattr(dir.file("f").c_str(), attribute.c_str(), "v\0", 2, 0), 0);
    FLSY_BkReadSFM reader;
    reader.Open(W(dir.file("f")).c_str(), 0, true, nullptr);
    EXPECT_EQ(ReadStream(reader, 7), Data("x") + Named(W(name), "v"));
    EXPECT_EQ(reader.GetLastError(), 0u);
}

// An injected read error is reported after the read that it follows.
TEST(FLSY_Reader, InjectedReadError)
{
    testsupport::TempDir dir;
    testsupport::ScopedEnv log("VELMO_LOG_FILE", dir.file("log.txt"));
    testsupport::WriteFile(dir.file("f"), "data");
    ARCH_ErrorInjector injector;
    injector.InitPrivate(L"TEST");
    injector.Counter(ARCH_CounterDiskRead).Set(true, 1, 1);
    injector.Counter(ARCH_CounterDiskRead).m_countdown = 1;
    FLSY_BkReadSFM reader;
    reader.Open(W(dir.file("f")).c_str(), 0, true, &injector);
    BYTE buffer[64];
    reader.Read(sizeof buffer, buffer);
    EXPECT_EQ(reader.GetLastError(), static_cast<DWORD>(ERROR_CRC));
    EXPECT_NE(testsupport::ReadFile(dir.file("log.txt")).find("simulated error for testing"), std::string::npos);
}

// No access lists exist: no security stream even when asked for; the
// volume keeps named streams where user attributes work.
TEST(FLSY_Reader, VolumeInformation)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.file("f"), "x");
    std::wstring name;
    DWORD flags = 0;
    ASSERT_EQ(FLSY_GetVolumeInfo(W(dir.file("f")).c_str(), &name, &flags), 0u);
    EXPECT_EQ(flags & FILE_PERSISTENT_ACLS, 0u);
    EXPECT_NE(flags & FILE_NAMED_STREAMS, 0u);
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(FLSY_GetVolumeInfo(W(dir.file("missing/f")).c_str(), &name, &flags),
              static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(flags, 0u);
    FLSY_BkReadSFM reader;
    reader.Open(W(dir.file("f")).c_str(), FLSY_BackupRead::kIncludeSecurity, true, nullptr);
    EXPECT_FALSE(reader.ProcessSecurity());
    EXPECT_EQ(ReadStream(reader), Data("x"));
}

// The Helios record's comment is read no further than its 199 bytes or
// the bytes the file held, whatever its length byte says.
TEST(FLSY_MacFormats, HeliosCommentStaysInsideTheRecord)
{
    HeliosInfo record{};
    record.commentLength = 255;
    std::memset(record.comment, 'c', sizeof record.comment);
    AfpInfo afp;
    std::u16string comment;
    int length = 0;
    EXPECT_EQ(FLSY_HeliosInfoToAfpInfo(record, sizeof record, afp, comment, length), 60);
    EXPECT_EQ(length, 199);
    EXPECT_EQ(afp.backupTime, AfpInfo::kNeverBackedUp);
    FLSY_HeliosInfoToAfpInfo(record, 120, afp, comment, length);
    EXPECT_EQ(length, 3);
    FLSY_HeliosInfoToAfpInfo(record, 64, afp, comment, length);
    EXPECT_EQ(length, 0);
}
