/*
 * Writes small PDF files with qpdf, opens them through the library and checks what its C-style
 * calls hand back. PDFAccessTest prepares a ticket with values of several kinds before each of its
 * tests; a test opens it, takes the ticket's handle and passes the handles it looks up on to
 * further calls. The return value tells only whether a call worked (nonzero), while a separate
 * found flag tells whether there was a value. The remaining tests cover opens that fail and a
 * stream read after its document is gone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <qpdf/QPDFWriter.hh>

#include "fixture/TicketFile.h"
#include "jtlib/PDFAccess.h"
#include "jtlib/PDFDocument.h"
#include "testsupport/TestSupport.h"

using jtfixture::OpenTicket;
using jtfixture::TicketFile;

namespace {

// The length is fetched separately because a string may hold zero bytes: "a\0b" must come back as
// 3 bytes, not 1. If no bytes are handed back the result is an empty string.
std::string Bytes(PDFHandle handle)
{
    int32_t length = -1;
    const char* bytes = nullptr;
    EXPECT_NE(PDFGetStringLength(handle, &length), 0);
    EXPECT_NE(PDFGetString(handle, &bytes), 0);
    return bytes ? std::string(bytes, static_cast<size_t>(length)) : std::string();
}

// Keys are given without the slash they have in the file. found starts at -1, so a call that
// leaves it unset fails the check.
PDFValue Lookup(PDFHandle dict, const char* key, int32_t expectFound = 1)
{
    int32_t found = -1;
    PDFValue value{};
    EXPECT_NE(PDFLookupInDict(dict, key, &found, &value), 0) << key;
    EXPECT_EQ(found, expectFound) << key;
    return value;
}

class PDFAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QPDFObjectHandle ticket = m_file.Ticket();
        ticket.replaceKey("/Int", QPDFObjectHandle::newInteger(-42));
        // Above 2147483647, the largest signed 32-bit integer.
        ticket.replaceKey("/Big", QPDFObjectHandle::newInteger(5000000000LL));
        ticket.replaceKey("/Real", QPDFObjectHandle::newReal(2.5, 2));
        ticket.replaceKey("/Flag", QPDFObjectHandle::newBool(true));
        // The explicit length keeps what follows the zero byte; built from the literal alone, the
        // string would end at "a".
        ticket.replaceKey("/Text", jtfixture::String(std::string("a\0b", 3)));
        ticket.replaceKey("/Name", QPDFObjectHandle::newName("/Two#20Words"));
        ticket.replaceKey("/Nothing", QPDFObjectHandle::newNull());
        ticket.replaceKey("/Sub", QPDFObjectHandle::parse("<< /Inner 7 >>"));
        ticket.replaceKey("/List", QPDFObjectHandle::parse("[ 1 (x) null /N ]"));
        m_file.Write(m_dir.file("t.pdf"));
    }

    testsupport::TempDir m_dir;
    TicketFile m_file;
};

}  // namespace

TEST_F(PDFAccessTest, LookupAnswersEachTypeAndItsValue)
{
    OpenTicket open(m_dir.file("t.pdf"));
    PDFHandle jt = open.Ticket();

    PDFValue v = Lookup(jt, "Int");
    EXPECT_EQ(v.type, kPDFInt);
    EXPECT_EQ(v.value.intValue, -42);
    v = Lookup(jt, "Real");
    EXPECT_EQ(v.type, kPDFFloat);
    EXPECT_FLOAT_EQ(v.value.floatValue, 2.5f);
    // An integer beyond 32 bits can only be carried as a float.
    v = Lookup(jt, "Big");
    EXPECT_EQ(v.type, kPDFFloat);
    // 5000000000 is 9765625 times 512, and 9765625 fits the 24 significant bits of a float, so
    // this value survives exactly. Other large integers may be rounded.
    EXPECT_FLOAT_EQ(v.value.floatValue, 5e9f);
    v = Lookup(jt, "Flag");
    EXPECT_EQ(v.type, kPDFBoolean);
    EXPECT_NE(v.value.boolValue, 0);
    v = Lookup(jt, "Text");
    EXPECT_EQ(v.type, kPDFString);
    EXPECT_EQ(Bytes(v.value.handle), std::string("a\0b", 3));
    v = Lookup(jt, "Name");
    EXPECT_EQ(v.type, kPDFName);
    // #20 is the PDF escape for a space. The answer is decoded and has no leading slash.
    EXPECT_EQ(Bytes(v.value.handle), "Two Words");
    v = Lookup(jt, "Sub");
    EXPECT_EQ(v.type, kPDFDict);
    EXPECT_EQ(Lookup(v.value.handle, "Inner").value.intValue, 7);

    // Missing and null-valued keys are both absent; the call still succeeds.
    Lookup(jt, "Missing", 0);
    Lookup(jt, "Nothing", 0);
}

TEST_F(PDFAccessTest, RepeatedLookupsGiveTheSameHandle)
{
    OpenTicket open(m_dir.file("t.pdf"));
    PDFValue first = Lookup(open.Ticket(), "Sub");
    PDFValue second = Lookup(open.Ticket(), "Sub");
    // Number and object must both match: two separate lookups reach the same value under the same
    // handle.
    EXPECT_EQ(first.value.handle.document, second.value.handle.document);
    EXPECT_EQ(first.value.handle.object, second.value.handle.object);
}

TEST_F(PDFAccessTest, ArrayElementsNullElementsAndTheEnd)
{
    OpenTicket open(m_dir.file("t.pdf"));
    PDFHandle list = Lookup(open.Ticket(), "List").value.handle;
    struct Row {
        uint32_t index;
        int32_t found;
        int16_t type;
    };
    // The list has four elements. A null inside an array counts as found, unlike a null under a
    // dictionary key. Index 4 is just past the end, and 0xFFFFFFFF would become -1 if it were
    // taken as signed.
    for (Row row : {Row{0, 1, kPDFInt}, Row{1, 1, kPDFString}, Row{2, 1, kPDFNull}, Row{3, 1, kPDFName},
                    Row{4, 0, kPDFNull}, Row{0xFFFFFFFFu, 0, kPDFNull}}) {
        int32_t found = -1;
        PDFValue value{};
        EXPECT_NE(PDFGetFromArray(list, row.index, &found, &value), 0) << row.index;
        EXPECT_EQ(found, row.found) << row.index;
        // Where nothing is found, the type in the row is only a filler.
        if (row.found) {
            EXPECT_EQ(value.type, row.type) << row.index;
        }
    }
}

TEST_F(PDFAccessTest, EnumerationInByteOrderSkipsNullsAndStops)
{
    OpenTicket open(m_dir.file("t.pdf"));
    std::vector<std::string> keys;
    // A lambda without captures converts to the plain function pointer the call takes, so the list
    // travels through client. Returning 1 asks for the next key.
    auto collect = [](const char* key, PDFValue* value, void* client) -> int32_t {
        static_cast<std::vector<std::string>*>(client)->push_back(key);
        return 1;
    };
    ASSERT_NE(PDFEnumerateDict(open.Ticket(), collect, &keys), 0);
    // Eight of the nine keys the fixture sets, without Nothing, plus Type and Version, which the
    // ticket has from the start.
    EXPECT_EQ(keys, (std::vector<std::string>{"Big", "Flag", "Int", "List", "Name", "Real", "Sub", "Text", "Type",
                                              "Version"}));

    keys.clear();
    auto firstTwo = [](const char* key, PDFValue*, void* client) -> int32_t {
        auto* list = static_cast<std::vector<std::string>*>(client);
        list->push_back(key);
        // The size is read after the push: at 1 the walk goes on, at 2 it stops. Stopping early
        // still counts as success.
        return list->size() < 2 ? 1 : 0;
    };
    ASSERT_NE(PDFEnumerateDict(open.Ticket(), firstTwo, &keys), 0);
    EXPECT_EQ(keys.size(), 2u);
}

TEST_F(PDFAccessTest, HandlesOfAnotherKindOrOfAClosedDocumentFailCleanly)
{
    auto open = std::make_unique<OpenTicket>(m_dir.file("t.pdf"));
    PDFHandle jt = open->Ticket();
    PDFHandle list = Lookup(jt, "List").value.handle;
    PDFHandle text = Lookup(jt, "Text").value.handle;
    int32_t found = 7, length = 0;
    PDFValue value{};
    const char* bytes = nullptr;
    PDFStreamRef stream = nullptr;

    // Wrong kinds.
    EXPECT_EQ(PDFLookupInDict(list, "Inner", &found, &value), 0);
    // found was 7 before the call, so a failed lookup does write 0 to it.
    EXPECT_EQ(found, 0);
    EXPECT_EQ(PDFGetFromArray(jt, 0, &found, &value), 0);
    EXPECT_EQ(PDFGetString(jt, &bytes), 0);
    EXPECT_EQ(PDFOpenStream(text, &stream), 0);
    EXPECT_EQ(stream, nullptr);
    // The null handle is an empty dictionary or array, not a failure.
    found = 7;
    EXPECT_NE(PDFLookupInDict(PDFHandle{0, 0}, "Int", &found, &value), 0);
    EXPECT_EQ(found, 0);
    found = 7;
    EXPECT_NE(PDFGetFromArray(PDFHandle{0, 0}, 0, &found, &value), 0);
    EXPECT_EQ(found, 0);
    // Asked for as a string, the null handle fails, unlike the two container calls above.
    EXPECT_EQ(PDFGetString(PDFHandle{0, 0}, &bytes), 0);

    open->Close();
    // The caller's handles are plain numbers that closing cannot change, so each call has to
    // notice by itself that the document is gone.
    EXPECT_EQ(PDFLookupInDict(jt, "Int", &found, &value), 0);
    EXPECT_EQ(PDFGetFromArray(list, 0, &found, &value), 0);
    EXPECT_EQ(PDFGetStringLength(text, &length), 0);
    EXPECT_EQ(PDFEnumerateDict(jt, [](const char*, PDFValue*, void*) -> int32_t { return 1; }, nullptr), 0);

    // Document numbers are not reused: a new document never answers for
    // an old handle.
    OpenTicket again(m_dir.file("t.pdf"));
    EXPECT_NE(again.Document(), jt.document);
    EXPECT_EQ(PDFLookupInDict(jt, "Int", &found, &value), 0);
}

TEST(PDFDocument, OpenFailuresSayWhy)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.file("garbage.pdf"), "this is not a PDF file\n");
    QPDF plain;
    // A well-formed PDF without a ticket, so its failure must be told apart from damage.
    plain.emptyPDF();
    QPDFWriter(plain, dir.file("plain.pdf").c_str()).write();

    struct Row {
        std::string path;
        int32_t code;
    };
    for (const Row& row : {Row{dir.file("missing.pdf"), kPDFDocErrorFile}, Row{dir.file("garbage.pdf"), kPDFDocErrorDamaged},
                           Row{dir.file("plain.pdf"), kPDFDocErrorNoTicket}}) {
        // A failed open must leave this number alone, as the last check in the loop shows.
        uint32_t document = 99;
        int32_t code = 0;
        const char* reason = nullptr;
        EXPECT_EQ(PDFDocOpen(row.path.c_str(), &document, &code, &reason), 0) << row.path;
        EXPECT_EQ(code, row.code) << row.path;
        // Ends the test on null, since strlen needs a real string.
        ASSERT_NE(reason, nullptr);
        EXPECT_NE(std::strlen(reason), 0u) << row.path;
        EXPECT_EQ(document, 99u);
    }
}

TEST(PDFStream, ReadInChunksFromACompressedStreamAfterTheDocumentCloses)
{
    testsupport::TempDir dir;
    TicketFile file;
    std::string data;
    // Slightly more than 10000 bytes fill the 4096-byte buffer twice and leave a third read short.
    for (int i = 0; data.size() < 10000; ++i) {
        data += "line " + std::to_string(i) + "\n";
    }
    file.Ticket().replaceKey("/Data", QPDFObjectHandle::newStream(&file.Pdf(), data));
    file.Write(dir.file("s.pdf"), true);

    PDFStreamRef stream = nullptr;
    {
        // open is destroyed at the end of this block, before the first read, so the stream must
        // not need the document any longer.
        OpenTicket open(dir.file("s.pdf"));
        PDFValue value = Lookup(open.Ticket(), "Data");
        ASSERT_EQ(value.type, kPDFStream);
        ASSERT_NE(PDFOpenStream(value.value.handle, &stream), 0);
    }
    std::string read;
    char buffer[4096];
    int32_t count = 0;
    do {
        // A full buffer means there may be more, and a shorter count, 0 included, is the end. Data
        // of exactly 8192 bytes would take a third read that gives 0.
        ASSERT_NE(PDFReadStream(buffer, sizeof buffer, stream, &count), 0);
        read.append(buffer, static_cast<size_t>(count));
    } while (count == static_cast<int32_t>(sizeof buffer));
    PDFCloseStream(stream);
    EXPECT_EQ(read, data);
}
