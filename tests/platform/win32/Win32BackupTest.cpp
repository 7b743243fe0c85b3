// The backup calls on their own: the records they give, what BackupWrite
// refuses, seeking, and the volume information.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "testsupport/TestSupport.h"
#include "win32/Win32Backup.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Volume.h"

namespace {

using testsupport::TempDir;

std::wstring W(const std::string& path) { return PlatformUtf8ToWide(path); }

std::string Header(DWORD id, ULONGLONG size, const std::u16string& name = u"")
{
    std::string out;
    auto put = [&](ULONGLONG value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
    };
    put(id, 4);
    put(0, 4);
    put(size, 8);
    put(name.size() * 2, 4);
    for (char16_t unit : name) {
        put(unit, 2);
    }
    return out;
}

HANDLE OpenForBackup(const std::string& path, bool write)
{
    return CreateFileW(W(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ, 0, nullptr,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Writes pieces in one context; answers the error of each piece.
std::vector<DWORD> WritePieces(HANDLE file, const std::vector<std::string>& pieces)
{
    std::vector<DWORD> errors;
    LPVOID context = nullptr;
    for (std::string piece : pieces) {
        DWORD written = 0;
        BOOL ok = BackupWrite(file, reinterpret_cast<BYTE*>(piece.data()), static_cast<DWORD>(piece.size()), &written,
                              FALSE, FALSE, &context);
        errors.push_back(ok ? 0 : GetLastError());
    }
    BackupWrite(file, nullptr, 0, nullptr, TRUE, FALSE, &context);
    EXPECT_EQ(context, nullptr);
    return errors;
}

// What a handle to the path says of it: FILE_BASIC_INFO, and its size.
FILE_BASIC_INFO Basic(const std::string& path, ULONGLONG* size = nullptr)
{
    HANDLE file = CreateFileW(W(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
    FILE_BASIC_INFO basic{};
    EXPECT_TRUE(GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic));
    BY_HANDLE_FILE_INFORMATION information{};
    EXPECT_TRUE(GetFileInformationByHandle(file, &information));
    CloseHandle(file);
    if (size != nullptr) {
        *size = (static_cast<ULONGLONG>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    }
    EXPECT_EQ(basic.LastWriteTime.QuadPart, static_cast<LONGLONG>(PlatformFileTimeValue(information.ftLastWriteTime)));
    EXPECT_EQ(basic.FileAttributes, information.dwFileAttributes);
    return basic;
}

// Sets the last-write time of the path to 2024-01-10 08:00:00 UTC.
void SetOldTime(const std::string& path)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1704873600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

// A stream has no times of its own: writing one is a write to its file or
// folder, as on NTFS. Written behind the stand-in's back (the extended
// attribute itself), it moves only the change time.
TEST(Win32Backup, AStreamWrittenIsAWriteToItsFileOrFolder)
{
    TempDir dir;
    testsupport::WriteFile(dir.file("f"), "data");
    ASSERT_EQ(::mkdir(dir.file("d").c_str(), 0755), 0);
    for (const char* name : {"f", "d"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        SetOldTime(path);
        const FILE_BASIC_INFO old = Basic(path);
        HANDLE file =
            CreateFileW(W(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        EXPECT_EQ(WritePieces(file, {Header(4, 4, u":AFP_AfpInfo:$DATA") + "info"}), std::vector<DWORD>{0});
        CloseHandle(file);
        const FILE_BASIC_INFO written = Basic(path);
        EXPECT_GT(written.LastWriteTime.QuadPart, old.LastWriteTime.QuadPart);
        EXPECT_GE(written.ChangeTime.QuadPart, written.LastWriteTime.QuadPart);

        ULONGLONG size = 0;
        const FILE_BASIC_INFO before = Basic(path, &size);
        ASSERT_EQ(::setxattr(path.c_str(), "user.DosStream.AFP_Resource:$DATA", "fork", 5, 0), 0);
        ULONGLONG sizeAfter = 0;
        const FILE_BASIC_INFO after = Basic(path, &sizeAfter);
        EXPECT_EQ(after.LastWriteTime.QuadPart, before.LastWriteTime.QuadPart);
        EXPECT_EQ(sizeAfter, size);
        EXPECT_GT(after.ChangeTime.QuadPart, before.ChangeTime.QuadPart);
    }
    EXPECT_EQ(testsupport::ReadFile(dir.file("f")), "data");

    HANDLE file = OpenForBackup(dir.file("f"), false);
    FILE_BASIC_INFO basic{};
    EXPECT_FALSE(GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic - 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(GetFileInformationByHandleEx(file, static_cast<FILE_INFO_BY_HANDLE_CLASS>(1), &basic, sizeof basic));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    CloseHandle(file);
}

// A refused header fails at once and drops nothing but itself: the next
// record goes where it belongs.
TEST(Win32Backup, WriteRefusesWhatItCannotKeep)
{
    TempDir dir;
    HANDLE file = OpenForBackup(dir.file("f"), true);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<DWORD> errors =
        WritePieces(file, {Header(2, 3), Header(8, 0), Header(4, 65536, u":big:$DATA"), Header(4, 1, u"no colons"),
                           Header(1, 4) + "da", "ta", Header(4, 2, u":s:$DATA") + "v", "w", Header(3, 2) + "sd"});
    CloseHandle(file);
    std::vector<DWORD> expected = {
        ERROR_NOT_SUPPORTED, ERROR_NOT_SUPPORTED, ERROR_FILE_TOO_LARGE, ERROR_INVALID_NAME, 0, 0, 0, 0, 0};
    EXPECT_EQ(errors, expected);
    EXPECT_EQ(testsupport::ReadFile(dir.file("f")), "data");
    char value[8];
    EXPECT_EQ(::getxattr(dir.file("f").c_str(), "user.DosStream.s:$DATA", value, sizeof value), 3);
    EXPECT_EQ(std::string(value, 3), std::string("vw\0", 3));
}

// Sparse blocks rebuild the holes, and a block without data sets the length.
TEST(Win32Backup, SparseBlocksMakeHoles)
{
    TempDir dir;
    HANDLE file = OpenForBackup(dir.file("f"), true);
    std::string offset1(8, '\0');
    offset1[2] = 1;  // 65536
    std::string offset2(8, '\0');
    offset2[2] = 0x20;  // 2 MiB
    WritePieces(file, {Header(1, 0), Header(9, 8 + 4096) + offset1 + std::string(4096, 'x'), Header(9, 8) + offset2});
    CloseHandle(file);
    int fd = ::open(dir.file("f").c_str(), O_RDONLY);
    EXPECT_EQ(::lseek(fd, 0, SEEK_END), 2 << 20);
    EXPECT_EQ(::lseek(fd, 0, SEEK_DATA), 65536);
    EXPECT_EQ(::lseek(fd, 65536, SEEK_HOLE), 65536 + 4096);
    ::close(fd);
}

// BackupSeek passes over content of the current record only.
TEST(Win32Backup, SeekStopsAtTheRecordsEnd)
{
    TempDir dir;
    testsupport::WriteFile(dir.file("f"), "0123456789");
    HANDLE file = OpenForBackup(dir.file("f"), false);
    LPVOID context = nullptr;
    BYTE buffer[64];
    DWORD got = 0;
    DWORD low = 0;
    DWORD high = 0;
    ASSERT_TRUE(BackupRead(file, buffer, 20, &got, FALSE, FALSE, &context));
    EXPECT_TRUE(BackupSeek(file, 3, 0, &low, &high, &context));
    EXPECT_EQ(low, 3u);
    EXPECT_FALSE(BackupSeek(file, 100, 0, &low, &high, &context));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SEEK));
    EXPECT_EQ(low, 7u);
    ASSERT_TRUE(BackupRead(file, buffer, sizeof buffer, &got, FALSE, FALSE, &context));
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(BackupRead(file, nullptr, 0, nullptr, TRUE, FALSE, &context));
    EXPECT_EQ(context, nullptr);
    CloseHandle(file);
}

// The volume of any path: its flags, the serial its files carry.
TEST(Win32Backup, VolumeInformationOfAPath)
{
    TempDir dir;
    testsupport::WriteFile(dir.file("f"), "x");
    WCHAR name[64];
    DWORD serial = 0;
    DWORD longest = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetVolumeInformationW(W(dir.file("f")).c_str(), nullptr, 0, &serial, &longest, &flags, name, 64));
    EXPECT_EQ(longest, 255u);
    EXPECT_EQ(flags & FILE_PERSISTENT_ACLS, 0u);
    EXPECT_NE(flags & FILE_NAMED_STREAMS, 0u);
    HANDLE file = OpenForBackup(dir.file("f"), false);
    BY_HANDLE_FILE_INFORMATION information;
    ASSERT_TRUE(GetFileInformationByHandle(file, &information));
    CloseHandle(file);
    EXPECT_EQ(serial, information.dwVolumeSerialNumber);
    EXPECT_FALSE(GetVolumeInformationW(W(dir.file("f")).c_str(), nullptr, 0, nullptr, nullptr, nullptr, name, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH));
}

// Free space of the file system that holds a path: what this caller may
// use, which never exceeds the free total, as statvfs tells it.
TEST(Win32Backup, DiskFreeSpaceOfAPath)
{
    TempDir dir;
    testsupport::WriteFile(dir.file("f"), "x");
    ULARGE_INTEGER caller = {};
    ULARGE_INTEGER total = {};
    ULARGE_INTEGER free = {};
    ASSERT_TRUE(GetDiskFreeSpaceExW(W(dir.file("f")).c_str(), &caller, &total, &free));
    struct statvfs vfs;
    ASSERT_EQ(::statvfs(dir.file("f").c_str(), &vfs), 0);
    EXPECT_EQ(total.QuadPart, static_cast<ULONGLONG>(vfs.f_frsize) * vfs.f_blocks);
    EXPECT_LE(caller.QuadPart, free.QuadPart);
    EXPECT_GT(total.QuadPart, 0u);
    ASSERT_TRUE(GetDiskFreeSpaceExW(W(dir.path()).c_str(), &caller, nullptr, nullptr));
    EXPECT_FALSE(GetDiskFreeSpaceExW(W(dir.file("missing/x")).c_str(), &caller, nullptr, nullptr));
    EXPECT_NE(GetLastError(), 0u);
}

// The test hook sees the path and the file system's figure, may change
// the caller's free bytes or fail the call; without it the file system answers.
TEST(Win32Backup, DiskFreeSpaceHookChangesOrFailsTheAnswer)
{
    TempDir dir;
    std::wstring asked;
    ULONGLONG real = 0;
    DWORD failWith = ERROR_SUCCESS;
    PlatformSetFreeSpaceHook([&](const std::wstring& path, ULONGLONG& freeToCaller) {
        asked = path;
        real = freeToCaller;
        freeToCaller = 4096;
        return failWith;
    });
    ULARGE_INTEGER caller = {};
    ULARGE_INTEGER total = {};
    ASSERT_TRUE(GetDiskFreeSpaceExW(W(dir.path()).c_str(), &caller, &total, nullptr));
    EXPECT_EQ(caller.QuadPart, 4096u);
    EXPECT_EQ(asked, W(dir.path()));
    EXPECT_GT(real, 0u);
    EXPECT_GT(total.QuadPart, 4096u);
    failWith = ERROR_NOT_READY;
    EXPECT_FALSE(GetDiskFreeSpaceExW(W(dir.path()).c_str(), &caller, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
    PlatformSetFreeSpaceHook(nullptr);
    ASSERT_TRUE(GetDiskFreeSpaceExW(W(dir.path()).c_str(), &caller, nullptr, nullptr));
    EXPECT_NE(caller.QuadPart, 4096u);
}

// The older shape gives the free bytes to this caller as clusters of
// sectors, each count within 32 bits.
TEST(Win32Backup, DiskFreeSpaceInClusters)
{
    TempDir dir;
    DWORD sectors = 0;
    DWORD bytes = 0;
    DWORD freeClusters = 0;
    DWORD totalClusters = 0;
    ASSERT_TRUE(GetDiskFreeSpaceW(W(dir.path()).c_str(), &sectors, &bytes, &freeClusters, &totalClusters));
    struct statvfs vfs;
    ASSERT_EQ(::statvfs(dir.path().c_str(), &vfs), 0);
    // Other processes write meanwhile: the two answers lie close, not equal.
    const double product = static_cast<double>(sectors) * bytes * freeClusters;
    EXPECT_NEAR(product, static_cast<double>(vfs.f_frsize) * vfs.f_bavail, 256.0 * (1 << 20));
    EXPECT_EQ(bytes, vfs.f_frsize);
    EXPECT_GE(totalClusters, freeClusters);
    EXPECT_FALSE(GetDiskFreeSpaceW(W(dir.file("missing/x")).c_str(), &sectors, &bytes, &freeClusters, nullptr));
    EXPECT_NE(GetLastError(), 0u);
}

// A handle that reads its whole file answers its information from the names
// of the file's extended attributes and its backup read lists its streams
// from them: with and without a stored DOS attribute the answers are those
// of the file, and a stream written meanwhile through another handle is read.
TEST(Win32Backup, AReadAfterTheInformationHasTheStreamsThereAreWhenItGetsToThem)
{
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "with a stored attribute" : "without one");
        TempDir dir;
        const std::string path = dir.file("f");
        testsupport::WriteFile(path, "data");
        ASSERT_EQ(::setxattr(path.c_str(), "user.DosStream.a:$DATA", "1", 2, 0), 0);
        if (stored) {
            ASSERT_TRUE(SetFileAttributesW(W(path).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
        }
        HANDLE file = CreateFileW(W(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        BY_HANDLE_FILE_INFORMATION information;
        ASSERT_TRUE(GetFileInformationByHandle(file, &information));
        EXPECT_EQ(information.dwFileAttributes, GetFileAttributesW(W(path).c_str()));
        EXPECT_EQ(information.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM, stored ? FILE_ATTRIBUTE_SYSTEM : 0u);

        HANDLE writer = CreateFileW(W(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE(writer, INVALID_HANDLE_VALUE);
        EXPECT_EQ(WritePieces(writer, {Header(4, 1, u":b:$DATA") + "2"}), std::vector<DWORD>{0});
        CloseHandle(writer);

        std::string stream;
        LPVOID context = nullptr;
        BYTE buffer[256];
        DWORD got = 0;
        while (BackupRead(file, buffer, sizeof buffer, &got, FALSE, FALSE, &context) && got > 0) {
            stream.append(reinterpret_cast<char*>(buffer), got);
        }
        BackupRead(file, nullptr, 0, nullptr, TRUE, FALSE, &context);
        CloseHandle(file);
        EXPECT_EQ(stream, Header(1, 4) + "data" + Header(4, 1, u":a:$DATA") + "1" + Header(4, 1, u":b:$DATA") + "2");
    }
}

// The list of named streams is the file's when the read gets to them, also
// after changes made between the start of the data and its end: a write of
// data (to another file, as an archive's own output is written between the
// pieces of a file it reads) moves no stream, so the names read with the
// information serve; a stream written through another handle is met.
TEST(Win32Backup, TheStreamsAreThoseThereWhenTheReadGetsToThemWhateverWasWrittenMeanwhile)
{
    struct Case {
        const char* change;
        std::function<void(const std::string& path, const std::string& other)> make;
        std::string streams;  // the records after the data
    };
    const std::string a = Header(4, 1, u":a:$DATA") + "1";
    const std::string b = Header(4, 1, u":b:$DATA") + "2";
    const Case cases[] = {
        {"data written to another file",
         [](const std::string&, const std::string& other) {
             HANDLE writer = CreateFileW(W(other).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
             DWORD done = 0;
             EXPECT_TRUE(::WriteFile(writer, "more", 4, &done, nullptr));
             EXPECT_TRUE(SetEndOfFile(writer));
             CloseHandle(writer);
         },
         a},
        {"a stream written through another handle",
         [](const std::string& path, const std::string&) {
             HANDLE writer = CreateFileW(W(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
             EXPECT_EQ(WritePieces(writer, {Header(4, 1, u":b:$DATA") + "2"}), std::vector<DWORD>{0});
             CloseHandle(writer);
         },
         a + b},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        TempDir dir;
        const std::string path = dir.file("f");
        const std::string other = dir.file("other");
        testsupport::WriteFile(path, "data");
        testsupport::WriteFile(other, "");
        ASSERT_EQ(::setxattr(path.c_str(), "user.DosStream.a:$DATA", "1", 2, 0), 0);
        HANDLE file = CreateFileW(W(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        BY_HANDLE_FILE_INFORMATION information;
        ASSERT_TRUE(GetFileInformationByHandle(file, &information));
        LPVOID context = nullptr;
        BYTE buffer[256];
        DWORD got = 0;
        // The data's header and its first two bytes, then the change.
        ASSERT_TRUE(BackupRead(file, buffer, PlatformStreamHeaderSize + 2, &got, FALSE, FALSE, &context));
        std::string stream(reinterpret_cast<char*>(buffer), got);
        c.make(path, other);
        while (BackupRead(file, buffer, sizeof buffer, &got, FALSE, FALSE, &context) && got > 0) {
            stream.append(reinterpret_cast<char*>(buffer), got);
        }
        BackupRead(file, nullptr, 0, nullptr, TRUE, FALSE, &context);
        CloseHandle(file);
        EXPECT_EQ(stream, Header(1, 4) + "data" + c.streams);
    }
}
