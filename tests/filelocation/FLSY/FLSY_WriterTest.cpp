// The writers: what reaches the target, what is skipped and refused, and
// the CRC they keep.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include "ARCH/ARCH_ErrorInjector.h"
#include "FLSY/FLSY_BackupVerify.h"
#include "FLSY/FLSY_BkWriteSFM.h"
#include "FLSY_TestStreams.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"

using namespace flsytest;

namespace {

uint32_t Crc(const std::string& bytes)
{
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// A stream written to a new file, with every piece of chunk bytes.
struct Written {
    DWORD error = 0;
    DWORD errorAfterFirstPiece = 0;
    std::wstring skipped;
    uint32_t crc = 0;
    uint64_t bytes = 0;
};

Written WriteFile(const std::string& path, const std::string& stream, size_t chunk = 1 << 20)
{
    FLSY_BkWriteSFM writer;
    writer.Open(W(path).c_str(), FILE_ATTRIBUTE_ARCHIVE, false, true, true, nullptr);
    EXPECT_EQ(writer.GetLastError(), 0u);
    WriteStream(writer, stream, chunk);
    Written result;
    result.bytes = writer.FinishAndGetBytes();
    result.error = writer.GetLastError();
    result.skipped = writer.GetSkippedStreams();
    result.crc = writer.GetCRC();
    return result;
}

uint32_t VerifyCrc(const std::string& stream, DWORD* error = nullptr, size_t chunk = 1 << 20)
{
    FLSY_BackupVerify verify;
    verify.Open(nullptr, 0, false, false, true, nullptr);
    WriteStream(verify, stream, chunk);
    verify.Finish();
    if (error != nullptr) {
        *error = verify.GetLastError();
    }
    return verify.GetCRC();
}

const std::string kResource = "user.DosStream.AFP_Resource:$DATA";

}  // namespace

// A malformed header stops both writers at once: nothing after it is
// written or counted, whatever the pieces.
TEST(FLSY_Writers, MalformedHeaderStopsEverythingAfterIt)
{
    struct Case {
        const char* what;
        std::string bad;
    };
    std::string sparseStart = Record(1, L"", "", -1, 8) + Record(9, L"", "late", 4096);
    const Case cases[] = {
        {"id 0", Record(0, L"", "xyz")},
        {"id 10", Record(10, L"", "xyz")},
        {"a name of 521 bytes",
         Record(4, L"", "xyz").replace(16, 4, std::string("\x09\x02\0\0", 4)) + std::string(521, 'n')},
        {"a sparse block before the data counted", Record(9, L"", "back", 0)},
    };
    for (const Case& c : cases) {
        for (size_t chunk : {size_t(1), size_t(1) << 20}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(chunk));
            testsupport::TempDir dir;
            bool sparse = std::string(c.what).find("sparse") != std::string::npos;
            std::string head = sparse ? sparseStart : Data("abc");
            std::string stream = head + c.bad + Named(L"AFP_Resource", "fork") + Data("more");
            if (chunk > 1) {
                // At once: in the very write that brings the bad header.
                FLSY_BkWriteSFM writer;
                writer.Open(W(dir.file("g")).c_str(), FILE_ATTRIBUTE_ARCHIVE, false, true, true, nullptr);
                WriteStream(writer, head + c.bad);
                EXPECT_EQ(writer.GetLastError(), static_cast<DWORD>(ERROR_BAD_FORMAT));
            }
            Written written = WriteFile(dir.file("f"), stream, chunk);
            EXPECT_EQ(written.error, static_cast<DWORD>(ERROR_BAD_FORMAT));
            EXPECT_EQ(Attribute(dir.file("f"), kResource), "<none>");
            std::string counted = sparse ? std::string(4096, '\0') + "late" : "abc";
            EXPECT_EQ(written.crc, Crc(counted));
            if (!sparse) {
                EXPECT_EQ(testsupport::ReadFile(dir.file("f")), "abc");
            }
            DWORD error = 0;
            EXPECT_EQ(VerifyCrc(stream, &error, chunk), Crc(counted));
            EXPECT_EQ(error, static_cast<DWORD>(ERROR_BAD_FORMAT));
        }
    }
}

// The CRC counts the data (holes as zeros) and the resource fork in any
// letter case; other streams never.
TEST(FLSY_Writers, CrcCountsDataAndResourceForkOnly)
{
    std::string stream = Record(1, L"", "", -1, 8) + Record(9, L"", "A", 0) + Record(9, L"", "B", 65536) +
                         Record(9, L"", "", 4194304 + 3) + Named(L"AFP_AfpInfo", std::string(60, 'i')) +
                         Named(L"afp_resource", "fork") + Named(L"Comments", std::string("c\0", 2)) +
                         Record(3, L"", "sec");
    std::string dense = "A" + std::string(65535, '\0') + "B" + std::string(4194304 + 3 - 65537, '\0');
    EXPECT_EQ(VerifyCrc(stream), Crc(dense + "fork"));
    EXPECT_EQ(VerifyCrc(stream, nullptr, 7), Crc(dense + "fork"));
    testsupport::TempDir dir;
    Written written = WriteFile(dir.file("f"), stream, 5);
    EXPECT_EQ(written.error, 0u);
    EXPECT_EQ(written.crc, Crc(dense + "fork"));
    EXPECT_EQ(testsupport::ReadFile(dir.file("f")), dense);
}

// What the target cannot keep is skipped and named; what matters keeps
// its error; the data is written whole either way.
TEST(FLSY_Writers, StreamsTheTargetCannotKeep)
{
    testsupport::TempDir dir;
    testsupport::ScopedEnv log("VELMO_LOG_FILE", dir.file("log.txt"));
    struct Case {
        const char* what;
        std::string streams;
        DWORD error;
        std::wstring skipped;
    };
    std::wstring longName(150, L'\u00e9');
    const Case cases[] = {
        {"kinds the system does not keep",
         Record(2, L"", "ea") + Record(5, L"", "link") + Record(6, L"", "p") + Record(7, L"", "o") +
             Record(8, L"", "r"),
         0, L"BACKUP_EA_DATA, BACKUP_LINK, BACKUP_PROPERTY_DATA, BACKUP_OBJECT_ID, BACKUP_REPARSE_DATA"},
        {"a security stream", Record(3, L"", "security descriptor"), 0, L""},
        {"a resource fork over the limit", Named(L"AFP_Resource", std::string(70000, 'r')), ERROR_FILE_TOO_LARGE,
         L"AFP_Resource"},
        {"a name too long for an attribute", Named(longName, "x"), ERROR_FILENAME_EXCED_RANGE, longName},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.file("f" + std::to_string(index++));
        Written written = WriteFile(path, Data("data") + c.streams + Named(L"kept", "k") + Data("tail"), 3);
        EXPECT_EQ(written.error, c.error);
        EXPECT_EQ(written.skipped, c.skipped);
        EXPECT_EQ(testsupport::ReadFile(path), "tail");
        EXPECT_EQ(Attribute(path, "user.DosStream.kept:$DATA"), std::string("k\0", 2));
    }
    std::string text = testsupport::ReadFile(dir.file("log.txt"));
    EXPECT_NE(text.find(" W "), std::string::npos);
    EXPECT_NE(text.find("Skipping stream AFP_Resource in file " + dir.file("f2") + " because got Error 223"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Skipping stream BACKUP_LINK in file"), std::string::npos) << text;
}

// The verify writer takes every name up to the limit and counts it right.
TEST(FLSY_Writers, VerifyTakesLongNames)
{
    std::wstring name(148, L'n');  // ":" + 148 + ":$DATA" = 155 units, 310 bytes
    std::string stream = Data("abc") + Named(name, "x") + Named(L"AFP_Resource", "fork");
    DWORD error = 1;
    EXPECT_EQ(VerifyCrc(stream, &error, 1), Crc("abcfork"));
    EXPECT_EQ(error, 0u);
}

// An injected write error damages what is written, never the caller's
// block, and is reported after the write.
TEST(FLSY_Writers, InjectedWriteErrorDamagesACopy)
{
    testsupport::TempDir dir;
    ARCH_ErrorInjector injector;
    injector.InitPrivate(L"TEST");
    ARCH_ErrorCounter& counter = injector.Counter(ARCH_CounterDiskWrite);
    counter.Set(true, 1, 1);
    counter.m_countdown = 2;
    std::string header = Data("abcdefghij").substr(0, 20);
    std::string block = "abcdefghij";
    FLSY_BkWriteSFM writer;
    writer.Open(W(dir.file("f")).c_str(), FILE_ATTRIBUTE_ARCHIVE, false, true, true, &injector);
    writer.Write(static_cast<DWORD>(header.size()), reinterpret_cast<const BYTE*>(header.data()));
    EXPECT_EQ(writer.GetLastError(), 0u);
    writer.Write(static_cast<DWORD>(block.size()), reinterpret_cast<const BYTE*>(block.data()));
    EXPECT_EQ(writer.GetLastError(), static_cast<DWORD>(ERROR_CRC));
    writer.Finish();
    EXPECT_EQ(block, "abcdefghij");
    std::string expected = "abcdefghij";
    expected[5] ^= 0x55;
    EXPECT_EQ(testsupport::ReadFile(dir.file("f")), expected);
}

// A folder is made with its parents and gets its streams; a file without
// times set carries 1966-06-06 06:06:06.006 UTC.
TEST(FLSY_Writers, FolderTargetsAndUnsetTimes)
{
    testsupport::TempDir dir;
    std::string folder = dir.file("a/b/c");
    FLSY_BkWriteSFM writer;
    writer.Open(W(folder).c_str(), FILE_ATTRIBUTE_DIRECTORY, false, true, false, nullptr);
    ASSERT_EQ(writer.GetLastError(), 0u);
    WriteStream(writer, Named(L"Comments", "hello"));
    writer.Finish();
    EXPECT_EQ(writer.GetLastError(), 0u);
    EXPECT_EQ(Attribute(folder, "user.DosStream.Comments:$DATA"), std::string("hello\0", 6));

    // A header the target refuses drops its content: it is never taken as
    // the next header, and the stream after it arrives whole.
    std::string other = dir.file("other");
    writer.Open(W(other).c_str(), FILE_ATTRIBUTE_DIRECTORY, false, true, false, nullptr);
    WriteStream(writer, Data(std::string(40, 'd')) + Named(L"Comments", "after"), 7);
    writer.Finish();
    EXPECT_EQ(writer.GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Attribute(other, "user.DosStream.Comments:$DATA"), std::string("after\0", 6));

    WriteFile(dir.file("plain"), Data("x"));
    struct stat st;
    ASSERT_EQ(::stat(dir.file("plain").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, -112730034);
    EXPECT_EQ(st.st_mtim.tv_nsec, 6000000);
}
