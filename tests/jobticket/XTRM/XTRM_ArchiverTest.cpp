/*
 * Checks that an archiver survives being written as a stream value into a C extension record and
 * being read back from a ticket. Written runs the writing half and collects the stream's bytes
 * through Pull; ReadBack puts such bytes, or hand-made ones, into a scratch ticket and builds a
 * new archiver from it; ExpectEqual and ExpectNew judge the result. Only the byte string passes
 * between the halves, so a test can damage the text on the way. One test skips the ticket and
 * streams archivers directly, to show how store and read tables turn a repeated object into a
 * reference.
 */
#include "XTRM/XTRM_Archiver.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "COMN/COMN_Exception.h"
#include "COMN/COMN_Messages.h"
#include "CValueText.h"
#include "ExpectThrown.h"
#include "TicketElement.h"
#include "XTRM/XTRM_CValues.h"
#include "XTRM/XTRM_Messages.h"
#include "rwtools/RWStoreTable.h"
#include "rwtools/RWvstream.h"
#include "rwtools/RWxmsg.h"
#include "testsupport/TestSupport.h"

namespace {

COMN_Guid Id(const char* uuid)
{
    COMN_Guid id;
    EXPECT_TRUE(id.FromString(uuid)) << uuid;
    return id;
}

// Everything the stream value's read procedure delivers, in reads of the
// given capacity, until it answers the end.
std::string Pull(const CStream& stream, int32_t capacity)
{
    std::string bytes;
    std::vector<char> buffer(static_cast<size_t>(capacity));
    // The read procedure answers the number of bytes delivered, or -1 at the end. Stopping on 0 as
    // well keeps a procedure that went on answering 0 from looping here without end.
    for (int32_t n; (n = stream.read(buffer.data(), capacity, stream.data)) >= 0;) {
        bytes.append(buffer.data(), static_cast<size_t>(n));
        if (n == 0) {
            break;
        }
    }
    return bytes;
}

// The stream value an archiver writes into a contents record.
class Written {
public:
    // The record starts zeroed and is released in the destructor. What Stream() returns points
    // into that record, so it must not be used after this object is gone.
    explicit Written(const XTRM_Archiver& archiver) { archiver.WriteToExtension(&m_record); }
    ~Written() { XTRM_ReleaseExtension(m_record); }
    const CStream& Stream() const
    {
        const CValue* value = jtfixture::FindValue(m_record.otherData, "KVR_ArchiverData");
        EXPECT_NE(value, nullptr);
        EXPECT_EQ(value->type, kPDFStream);
        return *value->value.stream;
    }
    std::string Bytes() const { return Pull(Stream(), 4096); }
    JTExtension& Record() { return m_record; }

private:
    JTExtension m_record{};
};

// An archiver read from a ticket whose contents hold the bytes as their
// archiver stream.
XTRM_Archiver ReadBack(const std::string& bytes, bool compress = false)
{
    // The ticket is closed when this function returns, so the archiver has to take what it needs
    // from the stream while it is being constructed.
    TicketElement element(
        [&](QPDF& pdf) {
            QPDFObjectHandle contents = QPDFObjectHandle::newDictionary();
            contents.replaceKey("/KVR_ArchiverData", QPDFObjectHandle::newStream(&pdf, bytes));
            return contents;
        },
        compress);
    return XTRM_Archiver(element.Record());
}

XTRM_Archiver Sample(size_t selected)
{
    XTRM_Archiver archiver;
    archiver.SetArchiveId(Id("00112233-4455-6677-8899-aabbccddeeff"));
    archiver.SetArchiveValue(-5);
    archiver.SetFlag(true);
    for (size_t i = 0; i < selected; ++i) {
        archiver.AddSelectedFileId(COMN_Guid(COMN_Guid::kCreate));
    }
    return archiver;
}

void ExpectEqual(const XTRM_Archiver& a, const XTRM_Archiver& b)
{
    EXPECT_EQ(a.GetArchiveId(), b.GetArchiveId());
    EXPECT_EQ(a.GetArchiveValue(), b.GetArchiveValue());
    EXPECT_EQ(a.IsFlagSet(), b.IsFlagSet());
    // ASSERT leaves this helper when the counts differ, so the loop does not ask b for an index it
    // lacks, which would raise a diagnostic report of its own.
    ASSERT_EQ(a.GetNumSelectedFileIds(), b.GetNumSelectedFileIds());
    for (uint32_t i = 0; i < a.GetNumSelectedFileIds(); ++i) {
        EXPECT_EQ(a.GetSelectedFileId(i), b.GetSelectedFileId(i)) << i;
    }
}

void ExpectNew(const XTRM_Archiver& archiver)
{
    // These values are also what a reader is left with when the stream is absent or stops before
    // its first identifier is complete.
    EXPECT_TRUE(archiver.GetArchiveId().IsNull());
    EXPECT_EQ(archiver.GetArchiveValue(), 0);
    EXPECT_FALSE(archiver.IsFlagSet());
    EXPECT_EQ(archiver.GetNumSelectedFileIds(), 0U);
}

// The portable text of an archiver with the identifier whose bytes are
// 00 01 ... 0F, value 7, flag 1 and the selected identifiers FF ... F0 and
// 10 11 ... 1F.
const char kGolden[] = ":\n20\n!!*-'\"9eu7#RLhG$k3[W\n7\n1\n2\n20\ns8Mupqtg-`p\\+:PoCDG@\n20\n&.oNg'GVB\"(`=52*$$(B\n";

COMN_Guid FromBytes(unsigned char first, int step)
{
    unsigned char bytes[16];
    for (int i = 0; i < 16; ++i) {
        // With first 0xFF and step -1 the bytes run FF, FE and so on down to 255 - 15 = 240, which
        // is F0.
        bytes[i] = static_cast<unsigned char>(first + step * i);
    }
    return COMN_Guid(bytes, 16);
}

}  // namespace

TEST(XTRM_Archiver, WrittenAndReadBackItIsTheSameArchiver)
{
    XTRM_Archiver archiver = Sample(3);
    Written written(archiver);
    std::string bytes = written.Bytes();
    ASSERT_FALSE(bytes.empty());
    // A colon opens an object written out in full; a reference to an earlier one opens with @
    // instead.
    EXPECT_EQ(bytes[0], ':');
    ExpectEqual(ReadBack(bytes), archiver);
    ExpectEqual(ReadBack(bytes, true), archiver);

    // Written again over the first, the record holds the newer one.
    archiver.SetArchiveValue(99);
    archiver.WriteToExtension(&written.Record());
    EXPECT_EQ(ReadBack(written.Bytes()).GetArchiveValue(), 99);
}

TEST(XTRM_Archiver, AStreamOfManyChunksIsReadWhole)
{
    XTRM_Archiver archiver = Sample(300);
    std::string bytes = Written(archiver).Bytes();
    // An identifier takes 24 bytes here: the line with its length 20 and the line with its 20
    // characters. 300 of them make about 7200 bytes, so even Pull needs more than one read.
    EXPECT_GT(bytes.size(), 4096U);
    ExpectEqual(ReadBack(bytes), archiver);
    ExpectEqual(ReadBack(bytes, true), archiver);
}

TEST(XTRM_Archiver, TheStreamValueCanBeReadAgain)
{
    Written written(Sample(2));
    const CStream& stream = written.Stream();
    // Reading in sevens cuts through lines and numbers, which must not matter. The read that
    // answers the end also puts the position back to the start, so the next two pulls see the same
    // bytes.
    std::string first = Pull(stream, 7);
    EXPECT_EQ(Pull(stream, 4096), first);
    EXPECT_EQ(Pull(stream, 1), first);

    // More room than is left: the rest, then the end, then the start again.
    std::vector<char> buffer(first.size() + 10);
    // For N bytes the four reads answer 5, N - 5, -1 and 3. A short read is not itself the end;
    // the end is a separate answer.
    EXPECT_EQ(stream.read(buffer.data(), 5, stream.data), 5);
    EXPECT_EQ(stream.read(buffer.data(), static_cast<int32_t>(buffer.size()), stream.data),
              static_cast<int32_t>(first.size()) - 5);
    EXPECT_EQ(stream.read(buffer.data(), static_cast<int32_t>(buffer.size()), stream.data), -1);
    EXPECT_EQ(stream.read(buffer.data(), 3, stream.data), 3);
    EXPECT_EQ(std::string(buffer.data(), 3), first.substr(0, 3));

    // A copied stream value has bytes and a read position of its own.
    CStream* copy = XTRM_CopyCStream(&stream);
    // Three bytes were already read when the copy was made, and the copy starts from that
    // position. Draining it twice leaves the source still at its own third byte, as the pull from
    // the source shows.
    EXPECT_EQ(Pull(*copy, 64), first.substr(3));
    EXPECT_EQ(Pull(*copy, 64), first);
    EXPECT_EQ(Pull(stream, 64), first.substr(3));
    XTRM_FreeCRecord(copy);
}

TEST(XTRM_Archiver, TheGoldenSampleDecodesWithPython)
{
    XTRM_Archiver archiver;
    archiver.SetArchiveId(FromBytes(0x00, 1));
    archiver.SetArchiveValue(7);
    archiver.SetFlag(true);
    archiver.AddSelectedFileId(FromBytes(0xFF, -1));
    archiver.AddSelectedFileId(FromBytes(0x10, 1));
    // The comparison is byte for byte, so a change to field order, line ends or the identifier
    // encoding fails here even if reading and writing still agree with each other.
    EXPECT_EQ(Written(archiver).Bytes(), kGolden);
    ExpectEqual(ReadBack(kGolden), archiver);

    testsupport::TempDir dir;
    testsupport::WriteFile(dir.file("golden.txt"), kGolden);
    const char* script = R"(
import base64, sys
lines = open(sys.argv[1], 'rb').read().split(b'\n')
assert lines[0] == b':'
ids = [lines[2]] + [lines[7 + 2 * i] for i in range(int(lines[5]))]
sys.stdout.write(' '.join(base64.a85decode(i).hex() for i in ids))
)";
    auto python = testsupport::RunChild({VELMO_PYTHON3, "-c", script, dir.file("golden.txt")});
    ASSERT_EQ(python.exitCode, 0) << python.error;
    std::string expected;
    for (const COMN_Guid& id :
         {archiver.GetArchiveId(), archiver.GetSelectedFileId(0), archiver.GetSelectedFileId(1)}) {
        expected += (expected.empty() ? "" : " ") + HexText(id.Bytes(), 16);
    }
    EXPECT_EQ(python.output, expected);
}

TEST(XTRM_Archiver, StreamsThatEndEarlyOrNameIdsOtherwise)
{
    COMN_Guid first = Id("00112233-4455-6677-8899-aabbccddeeff");
    COMN_Guid second = Id("ffeeddcc-bbaa-9988-7766-554433221100");

    // The standard 36-character form reads as the same identifier.
    XTRM_Archiver uuid = ReadBack(":\n36\n00112233-4455-6677-8899-aabbccddeeff\n3\n0\n1\n36\n"
                                  "ffeeddcc-bbaa-9988-7766-554433221100\n");
    EXPECT_EQ(uuid.GetArchiveId(), first);
    EXPECT_EQ(uuid.GetArchiveValue(), 3);
    ASSERT_EQ(uuid.GetNumSelectedFileIds(), 1U);
    EXPECT_EQ(uuid.GetSelectedFileId(0), second);

    // Only the marker and an identifier: the rest stays as in a new one.
    XTRM_Archiver idOnly = ReadBack(":\n36\n00112233-4455-6677-8899-aabbccddeeff\n");
    EXPECT_EQ(idOnly.GetArchiveId(), first);
    EXPECT_EQ(idOnly.GetArchiveValue(), 0);
    EXPECT_FALSE(idOnly.IsFlagSet());
    EXPECT_EQ(idOnly.GetNumSelectedFileIds(), 0U);

    // A count the stream does not hold, a length it does not hold.
    XTRM_Archiver counted = ReadBack(":\n36\n00112233-4455-6677-8899-aabbccddeeff\n1\n1\n4000000000\n");
    // 4000000000 fits an unsigned 32-bit count but has no identifiers behind it. The list must
    // stay empty, while the fields read before the count are kept.
    EXPECT_EQ(counted.GetNumSelectedFileIds(), 0U);
    EXPECT_TRUE(counted.IsFlagSet());
    // The length promises far more than the four bytes that follow, so the identifier is dropped
    // and the archiver stays as new, without an exception.
    ExpectNew(ReadBack(":\n3000000000\nabc\n"));

    ExpectNew(ReadBack(""));
    ExpectNew(ReadBack(":"));
    // A contents dictionary without the archiver key is not an error, unlike one that holds the
    // key with another type.
    TicketElement without("<< /Other 1 >>");
    ExpectNew(XTRM_Archiver(without.Record()));
}

TEST(XTRM_Archiver, BadMarkersAndIdentifiersThrow)
{
    EXPECT_THROW(ReadBack("x\n"), RWInternalErr);
    // This is a reference to entry 0, but a fresh read has no earlier object it could stand for.
    EXPECT_THROW(ReadBack("@\n0\n"), RWInternalErr);
    // Five characters match neither accepted form, which are 20 characters of Ascii85 and the
    // 36-character text.
    EXPECT_EQ(Thrown([] { ReadBack(":\n5\nabcde\n"); }).GetCode(), COMN_MSG_GENERAL_ERROR);
    // The length is right, but v lies just past u, the last Ascii85 digit.
    EXPECT_EQ(Thrown([] { ReadBack(":\n20\nvvvvvvvvvvvvvvvvvvvv\n"); }).GetCode(), COMN_MSG_GENERAL_ERROR);

    TicketElement wrongType("<< /KVR_ArchiverData (text) >>");
    EXPECT_EQ(Thrown([&] { XTRM_Archiver archiver(wrongType.Record()); }).GetCode(), XTRM_MSG_UNEXPECTED_TYPE);

    // A stream whose data cannot be decoded cannot be opened.
    TicketElement broken([](QPDF& pdf) {
        QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf, "not compressed");
        // The filter entry claims deflated data over plain text, so decoding fails when the
        // archiver asks for the bytes.
        stream.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
        QPDFObjectHandle contents = QPDFObjectHandle::newDictionary();
        contents.replaceKey("/KVR_ArchiverData", stream);
        return contents;
    });
    COMN_Exception e = Thrown([&] { XTRM_Archiver archiver(broken.Record()); });
    // Either code will do, but the exception must name the key in its first parameter.
    EXPECT_TRUE(e.GetCode() == XTRM_MSG_PDF_DATA_NOT_READ || e.GetCode() == XTRM_MSG_STREAM_READ_FAILED) << e.GetCode();
    EXPECT_EQ(e.GetParam(0), RWWString(L"KVR_ArchiverData"));
}

// Inside one store-table scope a second write of the same archiver is a
// reference, which reads back only onto that archiver.
TEST(XTRM_Archiver, ASecondWriteInOneScopeIsAReference)
{
    XTRM_Archiver archiver = Sample(1);
    std::stringstream text;
    {
        RWpostream out(text);
        // The scope has to span both writes, since its table is what lets the second one recognise
        // the archiver.
        RWUseStoreTable scope;
        out << archiver;
        out << archiver;
    }
    std::string bytes = text.str();
    // The second write shrinks to the marker and the number of the object in the table, 0 for the
    // first one stored.
    EXPECT_EQ(bytes.substr(bytes.size() - 4), "@\n0\n");

    {
        RWpistream in(text);
        RWUseReadTable scope;
        // Both reads go into the same object: the first fills it and enters it in the table, and
        // the reference then finds that very object.
        XTRM_Archiver read;
        in >> read;
        in >> read;
        ExpectEqual(read, archiver);
    }
    std::stringstream again(bytes);
    RWpistream in(again);
    RWUseReadTable scope;
    XTRM_Archiver one, other;
    in >> one;
    // Entry 0 is the object one, so the reference cannot be read onto a different archiver.
    EXPECT_THROW(in >> other, RWInternalErr);
}

TEST(XTRM_Archiver, CopiesAndTheSelectedList)
{
    XTRM_Archiver archiver = Sample(2);
    XTRM_Archiver copy(archiver);
    ExpectEqual(copy, archiver);
    XTRM_Archiver assigned;
    // The target holds an identifier beforehand, so an assignment that appended instead of
    // replacing would end with three rather than two.
    assigned.AddSelectedFileId(COMN_Guid(COMN_Guid::kCreate));
    assigned = archiver;
    ExpectEqual(assigned, archiver);
    // Assigning to itself must not empty the list before copying from it.
    assigned = *&assigned;
    ExpectEqual(assigned, archiver);

    copy.ClearSelectedFileIds();
    EXPECT_EQ(copy.GetNumSelectedFileIds(), 0U);
    EXPECT_EQ(archiver.GetNumSelectedFileIds(), 2U);

    testsupport::DiagFailureRecorder recorder;
    // With two identifiers the valid indexes are 0 and 1. Index 2 gives a null identifier and one
    // report, whose expression is compared as text, so rewording that check in the archiver breaks
    // this test.
    EXPECT_TRUE(archiver.GetSelectedFileId(2).IsNull());
    ASSERT_EQ(recorder.Reports().size(), 1U);
    EXPECT_EQ(recorder.Reports()[0].expression, L"index < GetNumSelectedFileIds()");
}
