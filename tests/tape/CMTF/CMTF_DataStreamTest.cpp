/*
 * Sends file contents, named streams, holes and attributes through MTF data streams into a scratch
 * .bkf and back, and checks both the medium and the restored files. The lower tests wrap bare data
 * streams in a FILE block whose body is a callback; the upper ones use the volume, folder, file
 * and end-of-set blocks themselves. Readers deliver Win32 backup streams, either from real files
 * or from a prepared string that can fail or end early, and writers take them in on restore.
 * Blocks must be read in the order they were written, since all share the fixture's one stream
 * buffer.
 */
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <fcntl.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ARCH/ARCH_Messages.h"
#include "CMTF/CMTF_Blocks.h"
#include "CMTF_BkfFixture.h"
#include "CMTF/CMTF_DataStream.h"
#include "CMTF/CMTF_DescriptorBlock.h"
#include "CMTF/CMTF_ESetBlock.h"
#include "CMTF/CMTF_FileBlocks.h"
#include "CMTF/CMTF_SoftFileMarkBlock.h"
#include "CMTF/CMTF_Stream.h"
#include "CMTF/CMTF_Util.h"
#include "FLSY/FLSY_BkReadSFM.h"
#include "FLSY/FLSY_BkWriteSFM.h"
#include "SEQM/SEQM_StreamBuffer.h"
#include "../../filelocation/FLSY/FLSY_TestStreams.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32File.h"
#include "win32/Windows.h"

namespace {


// Converts from UTF-8, because some file names here hold a character outside ASCII.
std::wstring W(const std::string& text) { return PlatformUtf8ToWide(text); }
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

using flsytest::PutLE;
using flsytest::Record;

// A reader over a prepared backup stream that can fail with an error once
// a position is reached, or deliver less than it announced (a file that
// shrank while it was read).
class ScriptedReader : public FLSY_BackupRead {
public:
    // With the defaults the reader neither fails nor ends early. Both positions count from the
    // start of the whole backup stream, record headers included, not from the start of one
    // stream's data.
    ScriptedReader(std::string stream, uint64_t failAt = UINT64_MAX, DWORD error = 23, uint64_t endAt = UINT64_MAX)
        : m_stream(std::move(stream)), m_failAt(failAt), m_error(error), m_endAt(endAt)
    {
    }
    void Open(const wchar_t*, DWORD, bool, ARCH_ErrorInjector*) override {}
    DWORD Read(DWORD count, BYTE* buffer) override
    {
        // A read ends at the nearest of the bytes asked for, the end of the prepared stream and
        // m_endAt. One that would cross m_failAt is cut there, so the good bytes before the
        // failure are still delivered.
        uint64_t end = std::min<uint64_t>({m_at + count, m_stream.size(), m_endAt});
        if (m_at < m_failAt && end > m_failAt) {
            end = m_failAt;
        }
        // Seek is not bound by m_endAt, so the position can already lie behind the end; the
        // comparison keeps the unsigned difference from wrapping round.
        DWORD got = static_cast<DWORD>(end > m_at ? end - m_at : 0);
        std::copy_n(m_stream.data() + m_at, got, buffer);
        m_at += got;
        // The failure shows as a short count together with the last error, and is disarmed once
        // reported. With m_failAt at 700, a first read of 1024 bytes returns 700 and sets the
        // error; a read after it goes on with the data behind.
        if (m_at == m_failAt && got < count) {
            m_failAt = UINT64_MAX;
            SetLastError(m_error);
        }
        return got;
    }
    // Skips forward from the current position and answers how far it got, which is less than asked
    // at the end of the prepared stream. It does not raise the scripted error.
    uint64_t Seek(DWORD low, DWORD high) override
    {
        uint64_t want = (static_cast<uint64_t>(high) << 32) | low;
        uint64_t skip = std::min<uint64_t>(want, m_stream.size() - m_at);
        m_at += skip;
        return skip;
    }
    // False also at m_endAt, although the stream's header announced more: that is how a file that
    // shrank looks to the caller.
    bool IsMoreData() const override { return m_at < m_stream.size() && m_at < m_endAt; }
    bool ProcessSecurity() const override { return false; }

private:
    std::string m_stream;
    uint64_t m_at = 0;
    uint64_t m_failAt;
    DWORD m_error;
    uint64_t m_endAt;
};

// A file that cannot be opened gives an empty string, so comparing two contents does not by itself
// show that both files exist.
std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// A FILE block whose streams the test writes or reads itself; its pad
// follows them.
class HostFile : public CMTF_FixedBlock {
public:
    // The one callback serves both directions: writeData and readData run it after the base class
    // has handled the block's fixed part, so a HostFile made for writing needs a callback that
    // writes.
    explicit HostFile(std::function<ARCH_ErrorCode(SEQM_StreamBuffer&)> streams)
        : CMTF_FixedBlock("FILE", 1024, 36), m_streams(std::move(streams))
    {
        Layout();
    }
    // The callback's result becomes the block's result, and it is not run when the fixed part
    // failed. That is how a data stream's error reaches the caller of CMTF_WriteBlock.
    ARCH_ErrorCode writeData(SEQM_StreamBuffer& stream) override
    {
        ARCH_ErrorCode result = CMTF_FixedBlock::writeData(stream);
        return result.IsError() ? result : m_streams(stream);
    }
    ARCH_ErrorCode readData(SEQM_StreamBuffer& stream) override
    {
        ARCH_ErrorCode result = CMTF_FixedBlock::readData(stream);
        return result.IsError() ? result : m_streams(stream);
    }

private:
    std::function<ARCH_ErrorCode(SEQM_StreamBuffer&)> m_streams;
};

// Adds to the fixture the two loops that carry backup streams: Archive runs inside WriteFile's
// callback and Restore inside ReadFile's, so the block's header is already behind them and its pad
// still ahead.
class DataStreamTest : public CmtfBkfTest {
protected:
    ARCH_ErrorCode WriteFile(std::function<ARCH_ErrorCode(SEQM_StreamBuffer&)> streams)
    {
        HostFile file(std::move(streams));
        return CMTF_WriteBlock(m_stream, file);
    }
    ARCH_ErrorCode ReadFile(std::function<ARCH_ErrorCode(SEQM_StreamBuffer&)> streams)
    {
        HostFile file(std::move(streams));
        return CMTF_ReadBlock(m_stream, file);
    }
    // Every backup stream of the reader as MTF data streams; the first
    // error ends the loop.
    ARCH_ErrorCode Archive(FLSY_BackupRead& reader, CMTF_DataStream& data)
    {
        data.SetReader(&reader);
        for (;;) {
            // One CMTF_DataStream object serves all streams of the file in turn, so its state is
            // reset before the next one is bound.
            data.Reset(0);
            ARCH_ErrorCode bound = data.BindNextBackupStream();
            // The end of the reader's streams arrives as an error code but is the normal way out,
            // so it is turned into success.
            if (bound.GetCode() == ERROR_HANDLE_EOF) {
                return ARCH_ErrorCode();
            }
            if (bound.IsError()) {
                return bound;
            }
            // A stream's header begins on a 4-byte boundary: after a body that ends at 2546, for
            // example, two bytes are filled and the next header lies at 2548.
            EXPECT_EQ(m_stream.PadToResult(4), 0u);
            ARCH_ErrorCode written = CMTF_WriteStream(m_stream, data);
            if (written.IsError()) {
                return written;
            }
        }
    }
    // Reads data streams into the writer up to the pad; CRPT streams are
    // counted.
    ARCH_ErrorCode Restore(FLSY_BackupWrite* writer, int* corrupt = nullptr)
    {
        CMTF_DataStream data;
        data.SetWriter(writer);
        ARCH_ErrorCode first;
        for (;;) {
            uint32_t index = 0;
            // Peeking leaves the header on the medium, so the stream can then be read by the class
            // that fits it, and the closing SPAD stays there for the block's own reading.
            ARCH_ErrorCode peeked = CMTF_PeekBlockType(m_stream, &index);
            if (peeked.IsError() || index == CMTF_ID_SPAD) {
                return first.IsError() ? first : peeked;
            }
            // A CRPT stream has to be read even though its content is not used here, or the next
            // peek would meet it again.
            if (index == CMTF_ID_CRPT) {
                CMTF_CorruptStream crpt;
                EXPECT_FALSE(CMTF_ReadStream(m_stream, crpt).IsError());
                if (corrupt != nullptr) {
                    ++*corrupt;
                }
                continue;
            }
            data.Reset(0);
            ARCH_ErrorCode read = CMTF_ReadStream(m_stream, data);
            // The first error is the one answered; reading goes on so that later streams are taken
            // off the medium.
            if (read.IsError() && !first.IsError()) {
                first = read;
            }
            // After a tape or format error the loop stops at once, while a disk error lets it go
            // on to the pad. The answer can still be an earlier disk error.
            if (read.IsTapeError() || read.IsLogicError()) {
                return first;
            }
        }
    }

};

std::string XAttrs(const std::string& path)
{
    testsupport::ChildResult result = testsupport::RunChild({"/usr/bin/getfattr", "-d", "-m", "user.", path});
    std::string out = result.output;
    // The first line names the file.
    size_t line = out.find('\n');
    // Cutting that line lets the lists of two different paths be compared as text. A file without
    // such attributes gives an empty string.
    return line == std::string::npos ? out : out.substr(line + 1);
}

// Lists the ranges that hold data as the file system reports them, as pairs of start and end. The
// bounds fall on its block size, so the lists of two files compare well only on the same file
// system.
std::vector<std::pair<off_t, off_t>> DataExtents(const std::string& path)
{
    std::vector<std::pair<off_t, off_t>> extents;
    int fd = ::open(path.c_str(), O_RDONLY);
    off_t end = ::lseek(fd, 0, SEEK_END);
    for (off_t at = 0; at < end;) {
        off_t data = ::lseek(fd, at, SEEK_DATA);
        // SEEK_DATA fails when only a hole is left up to the end of the file, so a trailing hole
        // adds no range.
        if (data < 0) {
            break;
        }
        off_t hole = ::lseek(fd, data, SEEK_HOLE);
        extents.emplace_back(data, hole);
        at = hole;
    }
    ::close(fd);
    return extents;
}

// Writes the pieces at their offsets and leaves holes between them. The final ftruncate sets the
// length, which adds a trailing hole when it lies behind the last piece; a short write makes the
// answer false.
bool MakeSparse(const std::string& path, const std::vector<std::pair<off_t, std::string>>& pieces, off_t length)
{
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    for (const auto& piece : pieces) {
        if (::pwrite(fd, piece.second.data(), piece.second.size(), piece.first) !=
            static_cast<ssize_t>(piece.second.size())) {
            ::close(fd);
            return false;
        }
    }
    bool ok = ::ftruncate(fd, length) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

// Files of every shape travel through data streams into a .bkf and back
// into other files: content, named streams, holes and the CRC survive.
TEST_F(DataStreamTest, FilesRoundTripWithTheirNamedStreamsAndHoles)
{
    std::string source = m_dir.file("src");
    std::string target = m_dir.file("dst");
    ASSERT_EQ(::mkdir(source.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i) {
        // The product alone repeats every 256 bytes. The added i / 1000 shifts the pattern along
        // the file, so blocks that are lost or swapped change the content.
        big[i] = static_cast<char>(i * 7 + i / 1000);
    }
    std::ofstream(source + "/plain", std::ios::binary) << big;
    std::ofstream(source + "/empty", std::ios::binary);
    std::ofstream(source + "/forked \xF0\x9F\x98\x80", std::ios::binary) << "data fork";
    std::string fork(3000, 'r');
    // The attribute's value is the 3000 fork bytes and one closing null, 3001 in all. The null is
    // not part of the stream, as the CRC at the end of this test shows.
    ASSERT_EQ(::setxattr((source + "/forked \xF0\x9F\x98\x80").c_str(), "user.DosStream.AFP_Resource:$DATA",
                         (fork + std::string(1, '\0')).data(), fork.size() + 1, 0),
              0)
        << "the file system must keep user attributes";
    ASSERT_EQ(::setxattr((source + "/forked \xF0\x9F\x98\x80").c_str(), "user.DosStream.note:$DATA", "hi\0", 3, 0),
              0);
    // One sparse file ends in data and the other in a hole. The second is 3 MiB long with its 100
    // bytes at 8192, so its length has to be carried separately from its last data.
    ASSERT_TRUE(MakeSparse(source + "/sparse-data", {{0, "head"}, {1 << 20, std::string(5000, 'm')}}, (1 << 20) + 5000));
    ASSERT_TRUE(MakeSparse(source + "/sparse-hole", {{8192, std::string(100, 'h')}}, 3 << 20));
    const char* names[] = {"plain", "empty", "forked \xF0\x9F\x98\x80", "sparse-data", "sparse-hole"};

    OpenForWrite();
    std::vector<uint32_t> readCrcs;
    for (const char* name : names) {
        FLSY_BkReadSFM reader;
        reader.Open(W(source + "/" + name).c_str(), 0, true, nullptr);
        ASSERT_FALSE(reader.IsError()) << name;
        CMTF_DataStream data;
        ASSERT_FALSE(WriteFile([&](SEQM_StreamBuffer&) { return Archive(reader, data); }).IsError()) << name;
        // The CRC is taken once Archive has drained the reader; before that it would cover only a
        // part of the file.
        readCrcs.push_back(reader.GetCRC());
    }
    MarkAndClose();
    std::string decoded = Decode();
    // A sparse file: STAN with the sparse bit and no body, SPAR blocks, the
    // last with only its offset.
    EXPECT_TRUE(Has(decoded, "stream STAN")) << decoded;
    EXPECT_TRUE(Has(decoded, "length=0 fsattr=0x8")) << decoded;
    EXPECT_TRUE(Has(decoded, "stream SPAR")) << decoded;
    EXPECT_TRUE(Has(decoded, "length=8 ")) << decoded;
    EXPECT_TRUE(Has(decoded, "stream ADAT")) << decoded;
    EXPECT_FALSE(Has(decoded, "checksum=bad")) << decoded;

    OpenForRead();
    size_t i = 0;
    // The blocks lie one behind the other, so the restore walks the same list in the same order,
    // and i picks the CRC recorded for the name.
    for (const char* name : names) {
        FLSY_BkWriteSFM writer;
        std::string out = target + "/" + name;
        writer.Open(W(out).c_str(), FILE_ATTRIBUTE_NORMAL, false, true, true, nullptr);
        ASSERT_FALSE(writer.IsError()) << name;
        EXPECT_FALSE(ReadFile([&](SEQM_StreamBuffer&) { return Restore(&writer); }).IsError()) << name;
        // Finish comes before the checks, so that the last error, the CRC and the file are looked
        // at in their final state.
        writer.Finish();
        EXPECT_EQ(writer.GetLastError(), 0u) << name;
        EXPECT_EQ(writer.GetCRC(), readCrcs[i]) << name;
        std::string in = source + "/" + name;
        EXPECT_EQ(Contents(out), Contents(in)) << name;
        EXPECT_EQ(XAttrs(out), XAttrs(in)) << name;
        // Equal contents would not show a hole that was restored as written zeros; the data ranges
        // do.
        EXPECT_EQ(DataExtents(out), DataExtents(in)) << name;
        ++i;
    }
    // The CRC is that of the dense data followed by the resource fork.
    std::string dense = Contents(source + "/" + names[2]) + fork;
    // The "note" stream of this file is not in the sum: only the data fork and the 3000 resource
    // bytes, without the attribute's closing null, go into the CRC.
    EXPECT_EQ(readCrcs[2], static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(dense.data()),
                                                       static_cast<uInt>(dense.size()))));
}

// Data that cannot be read keeps the stream's length on the medium: zeros
// from the failure on, a CRPT stream behind it, and a report of where and
// why; a file that shrank is padded the same way.
TEST_F(DataStreamTest, UnreadableOrShrunkDataIsZeroFilledAndMarkedCorrupt)
{
    std::string content(2000, 'c');
    std::string backup = Record(1, L"", "first") + Record(4, L":s:$DATA", content);
    // The content is the tail of the backup stream, so this is where the second stream's data
    // begins. Adding 700 places the event at byte 700 of that stream, the offset the report must
    // give.
    size_t secondData = backup.size() - content.size();
    // The reader's error chooses the corruption attribute: 0x20000 for a read error, 0x40000 for a
    // lock violation and 0x10000 for a file that shrank. The last one gives result code 0, as no
    // call failed, and still has to be reported as corrupt.
    struct Case {
        const char* what;
        uint64_t failAt;
        uint64_t endAt;
        DWORD error;
        uint32_t attributes;
        uint32_t resultCode;
    } cases[] = {
        {"read error", secondData + 700, UINT64_MAX, 23, 0x20000, 23},
        {"lock violation", secondData + 700, UINT64_MAX, ERROR_LOCK_VIOLATION, 0x40000, ERROR_LOCK_VIOLATION},
        {"shrunk", UINT64_MAX, secondData + 700, 0, 0x10000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The stream may be open from the round before or not open at all, so the result of the
        // close does not matter.
        static_cast<void>(m_stream.Close());
        ::unlink(File().c_str());
        OpenForWrite();
        ScriptedReader reader(backup, c.failAt, c.error, c.endAt);
        CMTF_DataStream data;
        data.SetReader(&reader);
        // Starts as true, so the check after the intact first stream proves that GetCorruption
        // wrote false.
        bool corrupt = true;
        uint64_t offset = 0;
        uint32_t attributes = 0;
        ARCH_ErrorCode written = WriteFile([&](SEQM_StreamBuffer& stream) {
            data.Reset(0);
            EXPECT_FALSE(data.BindNextBackupStream().IsError());
            EXPECT_FALSE(CMTF_WriteStream(stream, data).IsError());
            data.GetCorruption(corrupt, offset, attributes);
            EXPECT_FALSE(corrupt);
            data.Reset(0);
            EXPECT_FALSE(data.BindNextBackupStream().IsError());
            return CMTF_WriteStream(stream, data);
        });
        EXPECT_EQ(written.GetCode(), c.resultCode);
        data.GetCorruption(corrupt, offset, attributes);
        EXPECT_TRUE(corrupt);
        EXPECT_EQ(offset, 700u);
        EXPECT_EQ(attributes, c.attributes);
        MarkAndClose();
        std::string decoded = Decode();
        EXPECT_TRUE(Has(decoded, "stream CRPT")) << decoded;

        // The medium holds the full length: the data read, then zeros.
        OpenForRead();
        int crpt = 0;
        FLSY_BkWriteSFM writer;
        std::string out = m_dir.file("restored");
        ::unlink(out.c_str());
        writer.Open(W(out).c_str(), FILE_ATTRIBUTE_NORMAL, false, true, true, nullptr);
        // The restore itself succeeds, because the zeros make the stream as long as its header
        // says; the CRPT stream behind it is what tells of the damage.
        EXPECT_FALSE(ReadFile([&](SEQM_StreamBuffer&) { return Restore(&writer, &crpt); }).IsError());
        writer.Finish();
        EXPECT_EQ(crpt, 1);
        EXPECT_EQ(Contents(out), "first");
        char value[8000];
        ssize_t size = ::getxattr(out.c_str(), "user.DosStream.s:$DATA", value, sizeof value);
        // The stored value may be longer than the stream by its closing null, so the length is
        // checked from below and the first 2000 bytes are compared.
        ASSERT_GE(size, 2000);
        std::string named(value, 2000);
        EXPECT_EQ(named, content.substr(0, 700) + std::string(1300, '\0'));
        static_cast<void>(m_stream.Close());
    }
}

// Backup streams the medium cannot carry or a folder cannot buffer are
// refused with their own codes.
TEST_F(DataStreamTest, UnsupportedOrOversizedBackupStreamsAreRefused)
{
    // With whole set, the stream wanted by name is looked for and buffered by ReadWholeStream;
    // otherwise binding the first stream must already refuse it. The oversized body is 524289
    // bytes, one more than 512 KiB.
    struct Case {
        const char* what;
        std::string backup;
        bool whole;
        uint32_t code;
    } cases[] = {
        {"hard link", Record(5, L"", "x"), false, ARCH_MSG_UNKNOWN_MTF_STREAM},
        {"unknown kind", Record(10, L"", "x"), false, ARCH_MSG_UNKNOWN_MTF_STREAM},
        {"sparse data with a size", Record(1, L"", "x", -1, 8), false, ARCH_MSG_INVALID_SPARSE_HEADER},
        {"short header", std::string(12, '\1'), false, ARCH_MSG_INVALID_STREAM_ID},
        {"too large to buffer", Record(4, L":AFP_AfpInfo:$DATA", std::string(524289, 'a')), true,
         ARCH_MSG_STREAM_TOO_LARGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedReader reader(c.backup);
        CMTF_DataStream data(CMTF_ID_ADAT, L":AFP_AfpInfo:$DATA");
        CMTF_DataStream any;
        // Both objects exist in each round, and the reference picks the one that looks for the
        // named stream or the one that takes what comes.
        CMTF_DataStream& stream = c.whole ? data : any;
        stream.SetReader(&reader);
        ARCH_ErrorCode result = c.whole ? stream.ReadWholeStream() : stream.BindNextBackupStream();
        EXPECT_EQ(result.GetCode(), c.code);
    }
    // The wanted folder information is found behind other streams; without
    // it the body stays empty and nothing fails.
    ScriptedReader reader(Record(4, L":other:$DATA", "zz") + Record(4, L":AFP_AfpInfo:$DATA", "info"));
    CMTF_DataStream info(CMTF_ID_ADAT, L":AFP_AfpInfo:$DATA");
    info.SetReader(&reader);
    ASSERT_FALSE(info.ReadWholeStream().IsError());
    EXPECT_TRUE(info.HoldsWholeBody());
    // The body is the 4-byte name size, the 18 characters of the name at two bytes each, and the 4
    // data bytes: 44 in all.
    EXPECT_EQ(info.bodyLength(), 4 + 36 + 4);
    ScriptedReader without(Record(4, L":other:$DATA", "zz"));
    CMTF_DataStream absent(CMTF_ID_ADAT, L":AFP_AfpInfo:$DATA");
    absent.SetReader(&without);
    EXPECT_FALSE(absent.ReadWholeStream().IsError());
    // Success alone does not mean that the information was there, so a caller has to ask
    // HoldsWholeBody after ReadWholeStream.
    EXPECT_FALSE(absent.HoldsWholeBody());
}

// A stream whose name size or sparse offset does not fit its length is a
// format error: nothing is allocated or read beyond the stream.
TEST_F(DataStreamTest, CraftedNameSizesAndSparseLengthsAreFormatErrors)
{
    // Builds a 22-byte stream header with the identifier at 0, the attributes at 4 and the length
    // at 8. The checksum at 20 comes last, as it covers the fields before it; it has to be right,
    // or the header would be refused before its length is looked at.
    auto header = [](const char* id, uint16_t attributes, uint64_t length) {
        BYTE bytes[22] = {};
        std::copy_n(id, 4, bytes);
        CMTF_Put16(bytes + 4, attributes);
        CMTF_Put64(bytes + 8, length);
        CMTF_Put16(bytes + 20, CMTF_Stream::Checksum(bytes));
        return std::string(reinterpret_cast<char*>(bytes), 22);
    };
    std::string u32max;
    PutLE(u32max, 0xFFFFFFFFu, 4);
    // A name of 10 bytes in a stream of 12: after the 4-byte size field only 8 bytes are left, so
    // the name would reach past the stream.
    std::string name10;
    PutLE(name10, 10, 4);
    // This name does fit the announced length, as 4 + 0x7FFFFFF0 is less than 0x80000000. A check
    // against the stream's length alone would accept it and go on to take in nearly 2 GiB.
    std::string big;
    PutLE(big, 0x7FFFFFF0u, 4);
    struct Case {
        const char* what;
        std::string bytes;
        uint32_t code;
    } cases[] = {
        {"ADAT shorter than its name size field", header("ADAT", 0, 2) + std::string(4, '\0'), ARCH_MSG_TAPE_FORMAT_INVALID},
        {"ADAT name of 4 GiB", header("ADAT", 0, 8) + u32max + "abcd", ARCH_MSG_TAPE_FORMAT_INVALID},
        {"ADAT name past the stream", header("ADAT", 0, 12) + name10 + "abcdefgh", ARCH_MSG_TAPE_FORMAT_INVALID},
        {"ADAT huge name inside a huge stream", header("ADAT", 0, 0x80000000ull) + big + "abcd",
         ARCH_MSG_TAPE_FORMAT_INVALID},
        {"SPAR without its offset", header("SPAR", 0, 4) + "abcd", ARCH_MSG_TAPE_FORMAT_INVALID},
        {"sparse data followed by no sparse block", header("STAN", 8, 0) + std::string(2, '\0') + header("STAN", 8, 0),
         ARCH_MSG_TAPE_FORMAT_INVALID},
        {"sparse data with a body", header("STAN", 8, 4) + "abcd", ARCH_MSG_INVALID_SPARSE_HEADER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        static_cast<void>(m_stream.Close());
        ::unlink(File().c_str());
        OpenForWrite();
        // The crafted bytes go out raw in the place of the FILE block's streams, so the block
        // around them stays valid and the refusal comes from the stream. In the case with two STAN
        // headers, two zero bytes bring the second from 22 to 24, a 4-byte boundary.
        ASSERT_FALSE(WriteFile([&](SEQM_StreamBuffer& stream) {
                         return ARCH_ErrorCode(stream.Write(c.bytes.data(), static_cast<DWORD>(c.bytes.size())),
                                               ARCH_KindTape);
                     }).IsError());
        MarkAndClose();
        OpenForRead();
        CMTF_DataStream data;
        FLSY_BkWriteSFM writer;
        std::string out = m_dir.file("crafted");
        ::unlink(out.c_str());
        writer.Open(W(out).c_str(), FILE_ATTRIBUTE_NORMAL, false, true, true, nullptr);
        data.SetWriter(&writer);
        uint32_t code = 0;
        static_cast<void>(ReadFile([&](SEQM_StreamBuffer& stream) {
            // The stream's own code is kept inside the callback, since the result of the block
            // read around it is not looked at.
            code = CMTF_ReadStream(stream, data).GetCode();
            return ARCH_ErrorCode(code, ARCH_KindLogic);
        }));
        EXPECT_EQ(code, c.code);
        writer.Close();
        static_cast<void>(m_stream.Close());
    }
}

// A tree of folders and files goes through VOLB, DIRB and FILE blocks into
// a .bkf and is restored elsewhere: contents, named streams, the folder's
// Macintosh information and holes survive; the outside decoder reads the
// blocks' fields.
TEST_F(DataStreamTest, TreesRoundTripThroughFolderAndFileBlocks)
{
    std::string source = m_dir.file("src");
    std::string target = m_dir.file("dst");
    ASSERT_EQ(::mkdir(source.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((source + "/a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((source + "/a/b").c_str(), 0755), 0);
    std::string afp(60, 'i');
    ASSERT_EQ(::setxattr((source + "/a/b").c_str(), "user.DosStream.AFP_AfpInfo:$DATA",
                         (afp + std::string(1, '\0')).data(), afp.size() + 1, 0),
              0);
    std::ofstream(source + "/a/b/f \xF0\x9F\x98\x80", std::ios::binary) << "content";
    ASSERT_TRUE(MakeSparse(source + "/a/holes", {{65536, "x"}}, 1 << 20));
    // Made read-only after its content is written. Read-only (0x01) and archive (0x20) give 0x21,
    // which the decoder shows in the block's system data as 21000000, low byte first.
    ASSERT_EQ(::chmod((source + "/a/holes").c_str(), 0444), 0);

    // A parent stands before what it holds, so on restore its folder exists when the child is
    // created. A folder's medium name is its whole path with a null after each part, added as
    // characters since a literal would end at the first one; a file carries only its own name.
    struct Entry {
        bool folder;
        std::string path;  // below the root
        std::wstring medium;
    } entries[] = {
        {true, "a", std::wstring(L"a") + L'\0'},
        {true, "a/b", std::wstring(L"a") + L'\0' + L"b" + L'\0'},
        {false, "a/b/f \xF0\x9F\x98\x80", W("f \xF0\x9F\x98\x80")},
        {false, "a/holes", L"holes"},
    };
    OpenForWrite();
    CMTF_VolbBlock volume(1024, W(source), false);
    volume.FillFromVolume();
    ASSERT_FALSE(CMTF_WriteBlock(m_stream, volume).IsError());
    CMTF_VolbBlock unc(1024, L"\\\\server\\share", true);
    unc.FillFromVolume();
    ASSERT_FALSE(CMTF_WriteBlock(m_stream, unc).IsError());
    uint32_t id = 0;
    for (const Entry& e : entries) {
        std::wstring disk = W(source + "/" + e.path);
        if (e.folder) {
            CMTF_DirbBlock dirb(1024, e.medium, disk, true, nullptr);
            // The block takes over the reader, so each block gets a new one, handed in before
            // PrepareFromDisk looks at the disk.
            dirb.UseReader(std::make_unique<FLSY_BkReadSFM>());
            int levels = 0;
            ASSERT_FALSE(dirb.PrepareFromDisk(levels).IsError()) << e.path;
            // Folders and files draw their ids from one counter: "a" gets 1, "a/b" gets 2 and the
            // first file 3.
            dirb.SetDirectoryId(++id);
            ASSERT_FALSE(CMTF_WriteBlock(m_stream, dirb).IsError()) << e.path;
        } else {
            CMTF_FileBlock file(1024, e.medium, disk, true, nullptr);
            file.UseReader(std::make_unique<FLSY_BkReadSFM>());
            uint64_t size = 0;
            ASSERT_FALSE(file.PrepareFromDisk(0, size).IsError()) << e.path;
            file.SetDirectoryId(id);
            file.SetFileId(++id);
            ASSERT_FALSE(CMTF_WriteBlock(m_stream, file).IsError()) << e.path;
            // Starts as true, so that false proves the block answered.
            bool corrupt = true;
            uint16_t number = 0;
            uint64_t offset = 0;
            uint32_t attributes = 0;
            file.GetCorruption(corrupt, number, offset, attributes);
            EXPECT_FALSE(corrupt) << e.path;
        }
    }
    MarkAndClose();
    std::string decoded = Decode();
    EXPECT_TRUE(Has(decoded, "volb_attr=0x4 device(")) << decoded;
    EXPECT_TRUE(Has(decoded, "volb_attr=0x8 device(28,73)=\\\\server\\share volume(0,0)=")) << decoded;
    // The name is 8 bytes long: "a", a null, "b" and a null, at two bytes each.
    EXPECT_TRUE(Has(decoded, "name(8,84)=a\\0b\\0")) << decoded;
    EXPECT_TRUE(Has(decoded, "file_attr=0x900 ")) << decoded;  // read-only and archive
    EXPECT_TRUE(Has(decoded, "osdata=21000000")) << decoded;
    EXPECT_TRUE(Has(decoded, "stream ADAT")) << decoded;
    EXPECT_FALSE(Has(decoded, "BAD")) << decoded;

    OpenForRead();
    CMTF_VolbBlock readVolume(1024);
    ASSERT_FALSE(CMTF_ReadBlock(m_stream, readVolume).IsError());
    EXPECT_EQ(readVolume.GetDeviceName(), W(source));
    CMTF_VolbBlock readUnc(1024);
    ASSERT_FALSE(CMTF_ReadBlock(m_stream, readUnc).IsError());
    EXPECT_EQ(readUnc.GetVolumeName(), L"");
    ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
    for (const Entry& e : entries) {
        std::wstring disk = W(target + "/" + e.path);
        if (e.folder) {
            // The block is made without a medium name, which it learns from the medium; only the
            // place on the disk is given.
            CMTF_DirbBlock dirb(1024, L"", disk, true, nullptr);
            dirb.UseWriter(std::make_unique<FLSY_BkWriteSFM>());
            // The expected folder name joins its levels with a backslash, not with the nulls the
            // medium holds. A name that does not match makes the read answer an error.
            dirb.SetExpectedName(W(e.path == "a" ? "a" : "a\\b"));
            ASSERT_FALSE(CMTF_ReadBlock(m_stream, dirb).IsError()) << e.path;
        } else {
            CMTF_FileBlock file(1024, L"", disk, true, nullptr);
            file.UseWriter(std::make_unique<FLSY_BkWriteSFM>());
            ASSERT_FALSE(CMTF_ReadBlock(m_stream, file).IsError()) << e.path;
            std::string in = source + "/" + e.path;
            std::string out = target + "/" + e.path;
            EXPECT_EQ(Contents(out), Contents(in)) << e.path;
            EXPECT_EQ(DataExtents(out), DataExtents(in)) << e.path;
            std::string dense = Contents(in);
            // The CRC is that of the dense content, so the zeros of the holes count as well: for
            // "a/holes" it runs over the full 1 MiB.
            EXPECT_EQ(file.GetCRC(), static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(dense.data()),
                                                                 static_cast<uInt>(dense.size()))))
                << e.path;
        }
        EXPECT_EQ(XAttrs(target + "/" + e.path), XAttrs(source + "/" + e.path)) << e.path;
    }
}

// A FILE carries the attributes of its name as a look-up by path gives
// them: those of the file itself, and for a name that is a link the link's.
TEST_F(DataStreamTest, AFileBlockCarriesTheAttributesOfItsName)
{
    const std::string folder = m_dir.file("attributes");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    std::ofstream(folder + "/plain") << "plain";
    std::ofstream(folder + "/.hidden") << "hidden by its name";
    std::ofstream(folder + "/marked") << "hidden and system";
    ASSERT_TRUE(SetFileAttributesW(W(folder + "/marked").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    std::ofstream(folder + "/locked") << "read-only";
    ASSERT_EQ(::chmod((folder + "/locked").c_str(), 0444), 0);
    // The link leads to the file marked hidden and system, so attributes taken from the target
    // instead of the link would show the system bit.
    ASSERT_EQ(::symlink("marked", (folder + "/link").c_str()), 0);
    for (const char* name : {"plain", ".hidden", "marked", "locked", "link"}) {
        const std::wstring path = W(folder + "/" + name);
        CMTF_FileBlock file(1024, W(name), path, true, nullptr);
        file.UseReader(std::make_unique<FLSY_BkReadSFM>());
        uint64_t size = 0;
        ASSERT_FALSE(file.PrepareFromDisk(0, size).IsError()) << name;
        EXPECT_EQ(file.GetWin32Attributes(), GetFileAttributesW(path.c_str())) << name;
    }
    CMTF_FileBlock link(1024, L"link", W(folder + "/link"), true, nullptr);
    link.UseReader(std::make_unique<FLSY_BkReadSFM>());
    uint64_t size = 0;
    ASSERT_FALSE(link.PrepareFromDisk(0, size).IsError());
    // The mask keeps both bits and the expected value has one of them: the reparse point bit must
    // be set and the target's system bit must not.
    EXPECT_EQ(link.GetWin32Attributes() & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_SYSTEM),
              static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT));
    EXPECT_EQ(size, 17u);  // what the link leads to
}

// A second backup stream that cannot be read: the FILE keeps its length on
// the medium, reports (2, offset, 0x20000) for its CFIL, and restoring it
// ends in 1054008 after the whole file was read.
TEST_F(DataStreamTest, AFileWhoseSecondStreamFailsIsReportedAndRestoredAsCorrupt)
{
    std::string content(3000, 's');
    std::string backup = Record(1, L"", "main data") + Record(4, L":n:$DATA", content);
    OpenForWrite();
    CMTF_FileBlock file(1024, L"bad", L"", true, nullptr);
    // The failure lies at byte 1000 of the second stream, after the record in front and this
    // record's own header. The block's path is empty, as the scripted reader ignores what it is
    // told to open.
    file.UseReader(std::make_unique<ScriptedReader>(backup, backup.size() - content.size() + 1000, 23));
    ARCH_ErrorCode written = CMTF_WriteBlock(m_stream, file);
    EXPECT_EQ(written.GetCode(), 23u);
    // The error counts as one of the disk, not of the medium: the FILE is complete on the medium,
    // and more blocks can follow it.
    EXPECT_TRUE(written.IsDiskError());
    bool corrupt = false;
    uint16_t number = 0;
    uint64_t offset = 0;
    uint32_t attributes = 0;
    file.GetCorruption(corrupt, number, offset, attributes);
    EXPECT_TRUE(corrupt);
    // Streams are counted from one, so the main data is 1 and the named stream 2.
    EXPECT_EQ(number, 2);
    EXPECT_EQ(offset, 1000u);
    EXPECT_EQ(attributes, 0x20000u);
    // The CFIL is built from what the FILE reported and follows it directly, before the next file.
    CMTF_CorruptBlock cfil(1024, number, offset, attributes);
    ASSERT_FALSE(CMTF_WriteBlock(m_stream, cfil).IsError());
    CMTF_FileBlock next(1024, L"next", L"", true, nullptr);
    next.UseReader(std::make_unique<ScriptedReader>(Record(1, L"", "next")));
    ASSERT_FALSE(CMTF_WriteBlock(m_stream, next).IsError());
    MarkAndClose();
    std::string decoded = Decode();
    EXPECT_TRUE(Has(decoded, "stream CRPT")) << decoded;
    EXPECT_TRUE(Has(decoded, "stream_number=2")) << decoded;

    OpenForRead();
    std::string out = m_dir.file("restored");
    CMTF_FileBlock restored(1024, L"", W(out), true, nullptr);
    restored.UseWriter(std::make_unique<FLSY_BkWriteSFM>());
    restored.SetExpectedName(L"bad");
    EXPECT_EQ(CMTF_ReadBlock(m_stream, restored).GetCode(), ARCH_MSG_CORRUPT_RESTORED_FILE);
    EXPECT_EQ(Contents(out), "main data");
    // The next file's block is where the corrupt one ended.
    CMTF_FileBlock second(1024, L"", W(m_dir.file("next")), true, nullptr);
    second.UseWriter(std::make_unique<FLSY_BkWriteSFM>());
    second.SetExpectedName(L"other");
    // The test reads no CFIL between the two files, so the FILE reads themselves take care of it.
    // The wrong expected name gives the mismatch code, and yet the file's content is restored.
    EXPECT_EQ(CMTF_ReadBlock(m_stream, second).GetCode(), ARCH_MSG_FILE_NAME_MISMATCH);
    EXPECT_EQ(Contents(m_dir.file("next")), "next");
}

// The time a read answers for its file is the one it set on the restored
// file, and a date changed in the block since is answered as changed.
TEST_F(DataStreamTest, TheReadAnswersTheTimeItSetOnTheFileAndADateChangedSinceAsChanged)
{
    // A FILETIME holds a 64-bit count of 100-nanosecond ticks in two halves. These two helpers
    // join and split it, so that times can be compared and added to as one number.
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    const auto time = [](uint64_t value) {
        return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
    };
    const uint64_t written = 133'000'000'000'000'000ULL;  // whole seconds, 2022
    OpenForWrite();
    CMTF_FileBlock file(1024, L"timed", L"", true, nullptr);
    file.UseReader(std::make_unique<ScriptedReader>(Record(1, L"", "timed data")));
    file.SetModificationTime(time(written));
    ASSERT_FALSE(CMTF_WriteBlock(m_stream, file).IsError());
    MarkAndClose();

    OpenForRead();
    const std::string out = m_dir.file("timed");
    CMTF_FileBlock restored(1024, L"", W(out), true, nullptr);
    restored.UseWriter(std::make_unique<FLSY_BkWriteSFM>());
    ASSERT_FALSE(CMTF_ReadBlock(m_stream, restored).IsError());
    WIN32_FILE_ATTRIBUTE_DATA onDisk{};
    ASSERT_TRUE(GetFileAttributesExW(W(out).c_str(), GetFileExInfoStandard, &onDisk));
    EXPECT_EQ(ticks(onDisk.ftLastWriteTime), written);
    EXPECT_EQ(ticks(restored.GetModificationTime()), written);
    // One hour later: 3600 seconds at 10,000,000 ticks each.
    const uint64_t later = written + 3600ULL * 10'000'000ULL;
    restored.SetModificationTime(time(later));
    EXPECT_EQ(ticks(restored.GetModificationTime()), later);
    // Changing the modification time must leave the creation time read from the medium as it was.
    EXPECT_EQ(ticks(restored.GetCreationTime()), ticks(file.GetCreationTime()));
}

namespace {

// A stream with a fixed body, standing for a catalogue stream.
class BodyStream : public CMTF_Stream {
public:
    BodyStream(const char* id, std::string body) : CMTF_Stream(id), m_body(std::move(body)) {}
    ARCH_ErrorCode writeBody(SEQM_StreamBuffer& stream) override
    {
        return ARCH_ErrorCode(stream.Write(m_body.data(), static_cast<DWORD>(m_body.size())), ARCH_KindTape);
    }
    // GetLength is the length from the stream header, which has been read by now, so the body
    // grows to what the medium holds whatever it was made with.
    ARCH_ErrorCode readBody(SEQM_StreamBuffer& stream) override
    {
        m_body.assign(GetLength(), '\0');
        return ARCH_ErrorCode(stream.Read(m_body.data(), static_cast<DWORD>(m_body.size())), ARCH_KindTape);
    }
    int64_t bodyLength() override { return static_cast<int64_t>(m_body.size()); }
    std::string m_body;
};

}  // namespace

// The first ESET of a set carries the catalogue streams, each beginning in
// a block of its own after the OTCP pad; the second records where, and both
// carry the set's number and date.
TEST_F(DataStreamTest, TheFirstEndOfSetPlacesTheCatalogueAndTheSecondRecordsWhere)
{
    CMTF_DateTime date;
    date.SetNow();
    OpenForWrite();
    CMTF_ESetBlock first(1024, 7, 1024, date);
    CMTF_ESetBlock second(1024, 7, 1024, date);
    BodyStream fdd("TFDD", std::string(1500, 'f'));
    BodyStream setMap("TSMP", "set map");
    first.SetFDDStream(&fdd);
    first.SetSetMapStream(&setMap);
    // While the first block is written it passes the places of its catalogue streams on to the
    // second, so the partner must exist by then and be written after it.
    first.SetPartner(&second);
    first.SetCorruptFileCount(3);
    ASSERT_FALSE(CMTF_WriteBlock(m_stream, first).IsError());
    ASSERT_FALSE(CMTF_WriteBlock(m_stream, second).IsError());
    MarkAndClose();
    // Block positions plus one: the TFDD begins in block 1, the TSMP in 2.
    EXPECT_EQ(second.GetFDDAddress(), 2u);
    EXPECT_EQ(second.GetSetMapAddress(), 3u);
    std::string decoded = Decode();
    // The first block's fields go out before its streams are placed, so its addresses are 0 on the
    // medium. The corrupt file count was set on this one alone and does not pass to the partner.
    EXPECT_TRUE(Has(decoded, "eset_attr=0x2 corrupt_files=3 setmap_pba=0 fdd_pba=0 fdd_seq=0 set_number=7")) << decoded;
    EXPECT_TRUE(Has(decoded, "eset_attr=0x2 corrupt_files=0 setmap_pba=3 fdd_pba=2 fdd_seq=1 set_number=7")) << decoded;
    EXPECT_TRUE(Has(decoded, "stream OTCP at 88")) << decoded;
    EXPECT_TRUE(Has(decoded, "stream TFDD at 1024")) << decoded;
    // The TFDD ends at 1024 + 22 + 1500 = 2546, and the 4-byte boundary after it is 2548. That
    // lies in block 2, which gives the address 3.
    EXPECT_TRUE(Has(decoded, "stream TSMP at 2548")) << decoded;
    EXPECT_FALSE(Has(decoded, "BAD")) << decoded;

    OpenForRead();
    BodyStream readFdd("TFDD", "");
    BodyStream readSetMap("TSMP", "");
    CMTF_ESetBlock readFirst(1024, 1024);
    // The receiving streams are attached before the read, because the catalogue bodies are read
    // along with the block.
    readFirst.SetFDDStream(&readFdd);
    readFirst.SetSetMapStream(&readSetMap);
    ASSERT_FALSE(CMTF_ReadBlock(m_stream, readFirst).IsError());
    CMTF_ESetBlock readSecond(1024, 1024);
    ASSERT_FALSE(CMTF_ReadBlock(m_stream, readSecond).IsError());
    EXPECT_EQ(readFdd.m_body, std::string(1500, 'f'));
    EXPECT_EQ(readSetMap.m_body, "set map");
    // The first block's address fields are 0 on the medium, so the addresses it answers after the
    // read cannot come from them.
    EXPECT_EQ(readFirst.GetFDDAddress(), readSecond.GetFDDAddress());
    EXPECT_EQ(readFirst.GetSetMapAddress(), readSecond.GetSetMapAddress());
    EXPECT_EQ(readSecond.GetDataSetNumber(), 7);
    EXPECT_EQ(readSecond.GetFDDSequence(), 1);
}

namespace {

// A writer whose disk fills after a number of content bytes.
class FillingWriter : public FLSY_BackupWrite {
public:
    explicit FillingWriter(uint64_t room) : m_room(room) {}
    void Open(const LFIL_NameAt&, DWORD, bool, bool, bool, ARCH_ErrorInjector*) override {}
    // A write that does not fit still answers the full count, so only the last error tells of the
    // full disk; a caller that compares counts would miss it. The room then drops to 0, and a
    // later write of one byte or more fails too.
    DWORD Write(DWORD count, const BYTE*) override
    {
        ++m_calls;
        if (count > m_room) {
            SetLastError(ERROR_DISK_FULL);
            m_room = 0;
            return count;
        }
        m_room -= count;
        AddBytesWritten(count);
        return count;
    }
    void Finish() override {}
    uint64_t m_room;
    int m_calls = 0;
};

}  // namespace

// After the disk fills the rest of the file is read from the medium, not
// written: the next block is where it belongs and the error is reported.
TEST_F(DataStreamTest, AFullDiskStopsWritingButTheFileIsStillReadToItsEnd)
{
    OpenForWrite();
    CMTF_FileBlock file(1024, L"big", L"", true, nullptr);
    file.UseReader(std::make_unique<ScriptedReader>(Record(1, L"", std::string(5000, 'd')) +
                                                   Record(4, L":n:$DATA", std::string(3000, 'n'))));
    ASSERT_FALSE(CMTF_WriteBlock(m_stream, file).IsError());
    CMTF_FileBlock next(1024, L"next", L"", true, nullptr);
    next.UseReader(std::make_unique<ScriptedReader>(Record(1, L"", "next")));
    ASSERT_FALSE(CMTF_WriteBlock(m_stream, next).IsError());
    MarkAndClose();

    OpenForRead();
    CMTF_FileBlock restored(1024, L"", L"x", true, nullptr);
    auto writer = std::make_unique<FillingWriter>(1000);
    // The block owns the writer from UseWriter on. This plain pointer reads the call count
    // afterwards and is good only as long as the block keeps the writer.
    FillingWriter* filling = writer.get();
    restored.UseWriter(std::move(writer));
    ARCH_ErrorCode result = CMTF_ReadBlock(m_stream, restored);
    EXPECT_EQ(result.GetCode(), static_cast<uint32_t>(ERROR_DISK_FULL));
    // Being a disk error, it lets the read of the FILE go on to the pad instead of stopping in the
    // middle of its streams.
    EXPECT_TRUE(result.IsDiskError());
    // The first stream's header, its data up to the rest of the block, and
    // the piece that found the disk full; the named stream is never offered.
    EXPECT_LE(filling->m_calls, 3);
    // The block read stops at its pad after an error: the pad is next.
    CMTF_SPADStream pad(1024, CMTF_ID_SPAD);
    // Taking the pad off the medium puts the position at the start of the next FILE; without it
    // the following block read would meet the SPAD.
    ASSERT_FALSE(CMTF_ReadStream(m_stream, pad).IsError());
    CMTF_FileBlock second(1024, L"", L"y", true, nullptr);
    auto writer2 = std::make_unique<FillingWriter>(100000);
    second.UseWriter(std::move(writer2));
    // The matching name shows that the block found is really the second file, and the new writer
    // has far more room than its data needs.
    second.SetExpectedName(L"next");
    EXPECT_FALSE(CMTF_ReadBlock(m_stream, second).IsError());
}
