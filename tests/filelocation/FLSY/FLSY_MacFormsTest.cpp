// The readers and writers of the volumes that keep Macintosh forks outside
// named streams: AppleDouble companions and Helios resource files. Their
// byte layouts are checked from outside by check_mac_forks.py; these tests
// hold what a reader or writer must do with odd input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <zlib.h>

#include <filesystem>
#include <tuple>

#include "FLSY/FLSY_BkReadAppleDouble.h"
#include "FLSY/FLSY_BkReadHelios.h"
#include "FLSY/FLSY_BkReadSFM.h"
#include "FLSY/FLSY_BkWriteAppleDouble.h"
#include "FLSY/FLSY_BkWriteHelios.h"
#include "FLSY/FLSY_MacFormats.h"
#include "FLSY_TestStreams.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"

using namespace flsytest;

namespace {

struct StreamRecord {
    uint32_t id;
    std::string name;  // UTF-8
    std::string content;
};

// The records of a stream; a record cut short ends the list with id 0.
std::vector<StreamRecord> Parse(const std::string& stream)
{
    std::vector<StreamRecord> records;
    size_t at = 0;
    auto little = [&](size_t from, int bytes) {
        uint64_t value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = (value << 8) | static_cast<uint8_t>(stream[from + i]);
        return value;
    };
    while (at + 20 <= stream.size()) {
        StreamRecord record{static_cast<uint32_t>(little(at, 4)), "", ""};
        const uint64_t size = little(at + 8, 8);
        const size_t nameSize = little(at + 16, 4);
        std::u16string name;
        for (size_t i = 0; i < nameSize / 2; ++i)
            name.push_back(static_cast<char16_t>(little(at + 20 + 2 * i, 2)));
        record.name = PlatformWideToUtf8(PlatformUtf16ToWide(name));
        at += 20 + nameSize;
        if (at + size > stream.size()) {
            records.push_back({0, record.name, stream.substr(at)});
            return records;
        }
        record.content = stream.substr(at, size);
        at += size;
        records.push_back(record);
    }
    return records;
}

std::string Big(uint64_t value, int bytes)
{
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>(value >> (8 * i)));
    return out;
}

// An AppleDouble file of `size` bytes whose body byte i is i % 251, with
// the descriptors (id, offset, length) as given.
std::string Companion(const std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>& entries, size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 251);
    std::string head = Big(0x00051607, 4) + Big(0x00020000, 4) + std::string(16, '\0') + Big(entries.size(), 2);
    for (const auto& [id, offset, length] : entries)
        head += Big(id, 4) + Big(offset, 4) + Big(length, 4);
    return head + bytes.substr(head.size());
}

std::string AfpInfoBytes(const std::string& finderInfo)
{
    std::string info = std::string("AFP\0", 4) + std::string("\0\0\1\0", 4) + std::string(8, '\0');
    info += finderInfo + std::string(32 - finderInfo.size(), '\0') + std::string(12, '\0');
    return info;
}

void SetStream(const std::string& path, const std::string& name, const std::string& content)
{
    const std::string value = content + std::string(1, '\0');
    ASSERT_EQ(::setxattr(path.c_str(), ("user.DosStream." + name + ":$DATA").c_str(), value.data(), value.size(), 0),
              0);
}

uint32_t Crc(const std::string& bytes)
{
    return static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

std::string ReadAll(FLSY_BackupRead& reader, const std::string& path, size_t chunk, DWORD& error)
{
    reader.Open(W(path).c_str(), 0, true, nullptr);
    std::string stream = ReadStream(reader, chunk);
    error = reader.GetLastError();
    return stream;
}

class MacForms : public testing::Test {
protected:
    std::string File(const std::string& name, const std::string& content)
    {
        const std::string path = m_dir.file(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        testsupport::WriteFile(path, content);
        return path;
    }

    testsupport::TempDir m_dir;
};

}  // namespace

TEST_F(MacForms, AppleDoubleEntriesAreReadAtTheirDescriptorsInPiecesOfAnySize)
{
    const std::string path = File("f", "hello");
    // Resource fork first, Finder information at an offset of its own with
    // a length past 32, and an entry that has no stream (dates).
    const std::string companion = Companion({{2, 300, 100}, {8, 120, 16}, {9, 70, 40}}, 400);
    File("._f", companion);
    SetStream(path, "AFP_Resource", "stale fork");
    SetStream(path, "Other", "kept");

    DWORD error = 0;
    FLSY_BkReadAppleDouble reader;
    const std::string whole = ReadAll(reader, path, 65536, error);
    EXPECT_EQ(error, 0u);
    const uint32_t crc = reader.GetCRC();
    // Room for less than a header, and for one byte, give the same stream.
    for (size_t chunk : {1u, 7u, 19u}) {
        FLSY_BkReadAppleDouble pieces;
        EXPECT_EQ(ReadAll(pieces, path, chunk, error), whole) << chunk;
        EXPECT_EQ(error, 0u);
        EXPECT_EQ(pieces.GetCRC(), crc);
    }

    const std::vector<StreamRecord> records = Parse(whole);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].id, 1u);
    EXPECT_EQ(records[0].content, "hello");
    EXPECT_EQ(records[1].name, ":Other:$DATA");
    EXPECT_EQ(records[2].name, ":AFP_Resource:$DATA");
    EXPECT_EQ(records[2].content, companion.substr(300, 100));
    EXPECT_EQ(records[3].name, ":AFP_AfpInfo:$DATA");
    EXPECT_EQ(records[3].content, AfpInfoBytes(companion.substr(70, 32)));
    EXPECT_EQ(crc, Crc("hello" + companion.substr(300, 100)));
    EXPECT_FALSE(reader.IsMoreData());
    EXPECT_EQ(reader.GetBytesRead(), whole.size());
}

TEST_F(MacForms, WithoutACompanionTheFilesOwnMacintoshStreamsAreKept)
{
    const std::string path = File("f", "data");
    SetStream(path, "AFP_AfpInfo", AfpInfoBytes("TEXTttxt"));
    SetStream(path, "AFP_Resource", "fork");
    DWORD error = 0;
    FLSY_BkReadSFM plain;
    FLSY_BkReadAppleDouble reader;
    const std::string stream = ReadAll(reader, path, 65536, error);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(stream, ReadAll(plain, path, 65536, error));
    EXPECT_EQ(Parse(stream).size(), 3u);
    EXPECT_EQ(reader.GetCRC(), Crc("datafork"));
}

TEST_F(MacForms, DamagedCompanionsAreRefusedAtOpen)
{
    const std::string path = File("f", "data");
    // 65535 resource forks over one MiB would make a 64 GiB stream.
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> bomb(65535, {2, 26 + 12 * 65535, 1 << 20});
    const struct {
        const char* what;
        std::string companion;
    } cases[] = {
        {"an entry past the end", Companion({{9, 50, 32}, {2, 100, 5000}}, 200)},
        {"an offset past the end", Companion({{2, 0xFFFFFFF0, 0x20}}, 200)},
        {"a repeated fork", Companion({{2, 100, 50}, {9, 50, 32}, {2, 100, 50}}, 200)},
        {"a repeated entry without a stream", Companion({{8, 100, 16}, {8, 120, 16}}, 200)},
        {"an entry over the header", Companion({{2, 10, 20}}, 200)},
        {"an entry over the descriptors", Companion({{9, 100, 32}, {2, 40, 10}}, 200)},
        {"descriptors past the end", Companion({{9, 50, 32}, {2, 100, 50}}, 200).substr(0, 40)},
        {"the bomb", Companion(bomb, 26 + 12 * 65535 + (1 << 20))},
    };
    for (const auto& c : cases) {
        File("._f", c.companion);
        FLSY_BkReadAppleDouble reader;
        reader.Open(W(path).c_str(), 0, true, nullptr);
        EXPECT_TRUE(reader.IsError()) << c.what;
        EXPECT_EQ(reader.GetLastError(), static_cast<DWORD>(ERROR_BAD_FORMAT)) << c.what;
    }
    // An empty entry may point anywhere; one may end at the companion's end.
    File("._f", Companion({{4, 0, 0}, {2, 150, 50}}, 200));
    DWORD error = 0;
    FLSY_BkReadAppleDouble reader;
    const std::vector<StreamRecord> records = Parse(ReadAll(reader, path, 4096, error));
    EXPECT_EQ(error, 0u);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].name, ":Comments:$DATA");
    EXPECT_EQ(records[1].content, "");
    EXPECT_EQ(records[2].content, Companion({}, 200).substr(150));
}

TEST_F(MacForms, ACompanionCutAfterOpenEndsTheStreamWithError11)
{
    const std::string path = File("f", "data");
    const std::string companion = File("._f", Companion({{9, 50, 32}, {2, 100, 5000}}, 5100));
    FLSY_BkReadAppleDouble reader;
    reader.Open(W(path).c_str(), 0, true, nullptr);
    ASSERT_FALSE(reader.IsError());
    std::filesystem::resize_file(companion, 200);
    std::string stream;
    BYTE buffer[4096];
    for (int calls = 0; reader.IsMoreData() && !reader.IsError(); ++calls) {
        ASSERT_LT(calls, 100) << "the reader does not end";
        stream.append(reinterpret_cast<const char*>(buffer), reader.Read(sizeof buffer, buffer));
    }
    EXPECT_EQ(reader.GetLastError(), static_cast<DWORD>(ERROR_BAD_FORMAT));
    EXPECT_FALSE(reader.IsMoreData());
    const std::vector<StreamRecord> records = Parse(stream);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].id, 0u) << "the fork's record is cut short";
    EXPECT_EQ(records[2].content, Companion({}, 200).substr(100));
}

TEST_F(MacForms, TheAppleDoubleWriterPutsTheCompanionInPlaceOnlyAtFinish)
{
    const std::string path = m_dir.file("f");
    const std::string old = File("._f", "the companion that was there");
    const std::string first = AfpInfoBytes("FIRST");
    const std::string second = AfpInfoBytes("SECONDxxSECONDxx");
    const std::string stream = Data("data") + Named(L"AFP_AfpInfo", first) + Named(L"AFP_Resource", "fork") +
                               Named(L"Other", "kept") + Named(L"AFP_AfpInfo", second);

    // Ended without Finish: the companion stays as it was.
    {
        FLSY_BkWriteAppleDouble writer;
        writer.Open(W(path).c_str(), FILE_ATTRIBUTE_NORMAL, false, true, true, nullptr);
        ASSERT_EQ(writer.GetLastError(), 0u);
        WriteStream(writer, stream, 5);
        writer.Close();
    }
    EXPECT_EQ(testsupport::ReadFile(m_dir.file("._f")), "the companion that was there");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.path()), {}), 2) << "no file left behind";

    FLSY_BkWriteAppleDouble writer;
    writer.Open(W(path).c_str(), FILE_ATTRIBUTE_NORMAL, false, true, true, nullptr);
    WriteStream(writer, stream, 3);
    writer.Finish();
    EXPECT_EQ(writer.GetLastError(), 0u);
    EXPECT_EQ(writer.GetCRC(), Crc("datafork"));
    // The repeated AfpInfo replaced its entry in the first one's place.
    const std::string head = Big(0x00051607, 4) + Big(0x00020000, 4) + std::string(16, '\0') + Big(2, 2);
    const std::string expected = head + Big(9, 4) + Big(50, 4) + Big(32, 4) + Big(2, 4) + Big(82, 4) + Big(4, 4) +
                                 second.substr(16, 32) + "fork";
    EXPECT_EQ(testsupport::ReadFile(m_dir.file("._f")), expected);
    EXPECT_EQ(testsupport::ReadFile(path), "data");
    EXPECT_EQ(Attribute(path, "user.DosStream.Other:$DATA"), std::string("kept\0", 5));
    EXPECT_EQ(Attribute(path, "user.DosStream.AFP_AfpInfo:$DATA"), "<none>");
    EXPECT_EQ(Attribute(path, "user.DosStream.AFP_Resource:$DATA"), "<none>");
}

TEST_F(MacForms, OddAfpInfoStreamsAreSkippedOrPadded)
{
    const std::string path = m_dir.file("f");
    FLSY_BkWriteAppleDouble writer;
    writer.Open(W(path).c_str(), FILE_ATTRIBUTE_NORMAL, false, true, true, nullptr);
    // 61 bytes: no AFP information record; 40 bytes: its Finder
    // information lacks 8 bytes, which are written as zeros.
    WriteStream(writer, Data("d") + Named(L"AFP_AfpInfo", std::string(61, 'x')));
    EXPECT_EQ(writer.GetSkippedStreams(), L"AFP_AfpInfo");
    WriteStream(writer, Named(L"AFP_AfpInfo", AfpInfoBytes("0123456789abcdefghijklmnopqrstuv").substr(0, 40)));
    writer.Finish();
    const std::string companion = testsupport::ReadFile(m_dir.file("._f"));
    ASSERT_EQ(companion.size(), 26u + 12u + 32u);
    EXPECT_EQ(companion.substr(38), "0123456789abcdefghijklmn" + std::string(8, '\0'));

    // Nothing Macintosh: no companion stays.
    writer.Open(W(path).c_str(), FILE_ATTRIBUTE_NORMAL, false, true, true, nullptr);
    WriteStream(writer, Data("plain"));
    writer.Finish();
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("._f")));
    EXPECT_EQ(writer.GetLastError(), 0u);
}

TEST_F(MacForms, HeliosFilesWithoutAResourceForkOrResourceFile)
{
    const std::string path = File("f", "data");
    // A record of 512 bytes: Finder information and no resource fork.
    std::string record(512, '\0');
    record.replace(32, 8, "TEXTttxt");
    File(".rsrc/f", record);
    DWORD error = 0;
    FLSY_BkReadHelios reader;
    std::vector<StreamRecord> records = Parse(ReadAll(reader, path, 7, error));
    EXPECT_EQ(error, 0u);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].name, ":AFP_AfpInfo:$DATA");
    std::string expected = AfpInfoBytes("TEXTttxt");
    expected.replace(12, 4, std::string("\0\0\0\x80", 4));  // never backed up
    EXPECT_EQ(records[1].content, expected);

    // Without a resource file the data comes, then the end with error 38.
    std::filesystem::remove(m_dir.file(".rsrc/f"));
    FLSY_BkReadHelios missing;
    records = Parse(ReadAll(missing, path, 65536, error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_HANDLE_EOF));
    EXPECT_FALSE(missing.IsMoreData());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].content, "data");
    EXPECT_EQ(missing.GetCRC(), Crc("data"));
}

TEST_F(MacForms, TheHeliosWriterKeepsWholeCommentUnitsAndReportsAnUnwritableResourceFile)
{
    const std::string path = m_dir.file("f");
    // The server's record, as the Helios server leaves it.
    const std::string resource = File(".rsrc/f", std::string(64, '\x11'));
    const std::string comment = std::string("C\0a\0f\0", 6) + "\xE9";  // "Caf" and half a unit
    FLSY_BkWriteHelios writer;
    writer.Open(W(path).c_str(), FILE_ATTRIBUTE_NORMAL, false, true, true, nullptr);
    WriteStream(writer, Data("data") + Named(L"AFP_AfpInfo", AfpInfoBytes("TEXT")) + Named(L"Comments", comment) +
                            Named(L"Other", "skipped"));
    EXPECT_EQ(writer.GetSkippedStreams(), L"Other");
    writer.Finish();
    EXPECT_EQ(writer.GetLastError(), 0u);
    const std::string written = testsupport::ReadFile(resource);
    ASSERT_EQ(written.size(), 316u);
    EXPECT_EQ(written.substr(20, 4), std::string(4, '\x11')) << "the server's field is kept";
    EXPECT_EQ(written.substr(116, 4), "\x03"
                                      "Caf");

    // A resource file that cannot be written: the error is kept.
    ASSERT_EQ(::chmod(resource.c_str(), 0444), 0);
    writer.Open(W(path).c_str(), FILE_ATTRIBUTE_NORMAL, false, true, true, nullptr);
    WriteStream(writer, Data("data") + Named(L"AFP_AfpInfo", AfpInfoBytes("TEXT")));
    writer.Finish();
    EXPECT_NE(writer.GetLastError(), 0u);
    EXPECT_EQ(testsupport::ReadFile(resource), written);
    EXPECT_EQ(testsupport::ReadFile(path), "data");
}

// Where the resource file goes lies something that is no regular file: a
// FIFO another program holds open, a folder. The writer neither waits for
// it as for a record the server is yet to write nor reads, writes or
// replaces it; the data file is written and the error kept.
TEST_F(MacForms, TheHeliosWriterLeavesAResourceEntryThatIsNoFileAsItIs)
{
    using Odd = testsupport::OddEntry;
    for (const Odd::Kind kind : {Odd::kHeldFifo, Odd::kFolder}) {
        const std::string folder = "case" + std::to_string(kind) + "/";
        SCOPED_TRACE(folder);
        const std::string path = m_dir.file(folder + "f");
        std::filesystem::create_directories(m_dir.file(folder + ".rsrc"));
        const Odd odd(kind, m_dir.file(folder + ".rsrc/f"), m_dir.file(folder + "outside"));
        ASSERT_TRUE(odd.Made());
        const std::string before = odd.Snapshot();
        FLSY_BkWriteHelios writer;
        writer.Open(W(path).c_str(), FILE_ATTRIBUTE_NORMAL, false, true, true, nullptr);
        WriteStream(writer, Data("data") + Named(L"AFP_AfpInfo", AfpInfoBytes("TEXT")) + Named(L"AFP_Resource", "fork"));
        writer.Finish();
        EXPECT_EQ(writer.GetLastError(), static_cast<DWORD>(ERROR_CANT_ACCESS_FILE));
        EXPECT_EQ(testsupport::ReadFile(path), "data");
        EXPECT_EQ(odd.Snapshot(), before);
        EXPECT_TRUE(odd.NothingWritten());
    }
}

// A resource fork with holes: the sparse blocks after the fork's stream
// carry its later pieces. They extend the fork in the resource file, with
// zeros for the gaps and a last empty block for the hole at its end; the
// data file keeps the data alone. A block that would make the fork larger
// than a Macintosh fork can be, or open a gap ending past where a resource
// fork's data reaches (16 MiB), is skipped and listed.
TEST_F(MacForms, SparseBlocksAfterTheResourceForkExtendItInTheHeliosResourceFile)
{
    const std::string path = m_dir.file("f");
    const std::string resource = File(".rsrc/f", std::string(64, '\x11'));
    FLSY_BkWriteHelios writer;
    writer.Open(W(path).c_str(), FILE_ATTRIBUTE_NORMAL, false, true, true, nullptr);
    WriteStream(writer,
                Data("data") + Named(L"AFP_Resource", "RSRC") + Record(9, L"", "TAIL", 10) + Record(9, L"", "", 20), 5);
    writer.Finish();
    EXPECT_EQ(writer.GetLastError(), 0u);
    EXPECT_EQ(writer.GetSkippedStreams(), L"");
    const std::string fork = "RSRC" + std::string(6, '\0') + "TAIL" + std::string(6, '\0');
    EXPECT_EQ(testsupport::ReadFile(path), "data");
    const std::string written = testsupport::ReadFile(resource);
    ASSERT_EQ(written.size(), 512u + fork.size());
    EXPECT_EQ(written.substr(512), fork);
    EXPECT_EQ(writer.GetCRC(), Crc("data" + fork));

    writer.Open(W(path).c_str(), FILE_ATTRIBUTE_NORMAL, false, true, true, nullptr);
    WriteStream(writer, Data("data") + Named(L"AFP_Resource", "RSRC") + Record(9, L"", "TAIL", 1ull << 32));
    writer.Finish();
    EXPECT_EQ(writer.GetSkippedStreams(), L"BACKUP_SPARSE_BLOCK");
    EXPECT_EQ(testsupport::ReadFile(path), "data");
    EXPECT_EQ(testsupport::ReadFile(resource).substr(512), "RSRC");

    // Within a fork's largest size, but a gap of gigabytes of zeros.
    for (uint64_t offset : {(1ull << 24) + 1, (1ull << 32) - 8}) {
        writer.Open(W(path).c_str(), FILE_ATTRIBUTE_NORMAL, false, true, true, nullptr);
        WriteStream(writer, Data("data") + Named(L"AFP_Resource", "RSRC") + Record(9, L"", "TAIL", offset));
        writer.Finish();
        EXPECT_EQ(writer.GetSkippedStreams(), L"BACKUP_SPARSE_BLOCK") << offset;
        const std::string kept = testsupport::ReadFile(resource);
        ASSERT_EQ(kept.size(), 516u) << offset;
        EXPECT_EQ(kept.substr(512), "RSRC") << offset;
    }
}
