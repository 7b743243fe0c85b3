/*
 * Checks the conversion of a PDF ticket dictionary into a tree of plain C values, and the reader
 * that hands out stream bytes. The ticket is built in memory, written to a temporary file and
 * opened again, so the conversion works on a parsed document. The caller gets a tree that it
 * releases with JTFreeCDict, even when the tree is empty. Stream values carry a read function
 * together with the data it works on, which the last test calls directly.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fixture/TicketFile.h"
#include "jtlib/JTFree.h"
#include "jtlib/PDFAccess.h"
#include "testsupport/TestSupport.h"

using jtfixture::OpenTicket;
using jtfixture::TicketFile;

namespace {

std::string Text(const CValue* value)
{
    // Goes by the stored length, not by a terminator, because a PDF string may contain zero bytes.
    // Names are held in the same string member.
    return std::string(value->value.string->bytes, static_cast<size_t>(value->value.string->length));
}

}  // namespace

TEST(ConvertPDDictToCDict, EveryKeyInOrderWithNestedValuesAndOwnBytes)
{
    testsupport::TempDir dir;
    TicketFile file;
    QPDFObjectHandle ticket = file.Ticket();
    ticket.replaceKey("/B", QPDFObjectHandle::parse("<< /Flag false /Inner [ 1 2.5 (s) /n << /Deep 3 >> ] >>"));
    // The length is given because the third byte is zero: built from the pointer alone, the string
    // would stop after FE FF.
    ticket.replaceKey("/A", jtfixture::String(std::string("\xFE\xFF\x00\x41", 4)));
    // PDF treats a key with a null value as absent, so Gone is missing from the result, while the
    // cut reference Self stays as a key with a null value.
    ticket.replaceKey("/Gone", QPDFObjectHandle::newNull());
    ticket.replaceKey("/S", QPDFObjectHandle::newStream(&file.Pdf(), "stream bytes"));
    // A reference back to the ticket itself must not make the conversion
    // loop: it becomes null.
    ticket.replaceKey("/Self", ticket);
    file.Write(dir.file("c.pdf"), true);

    OpenTicket open(dir.file("c.pdf"));
    CDict* dict = ConvertPDDictToCDict(open.Ticket(), 0, 0);
    ASSERT_NE(dict, nullptr);
    std::string order;
    for (int32_t i = 0; i < dict->numElements; ++i) {
        order += std::string(dict->keys[i]) + " ";
    }
    // The keys come out sorted by name, though B was added before A. Type and Version come with
    // the fixture's ticket.
    EXPECT_EQ(order, "A B S Self Type Version ");

    const CValue* a = jtfixture::FindValue(dict, "A");
    ASSERT_EQ(a->type, kPDFString);
    EXPECT_EQ(Text(a), std::string("\xFE\xFF\x00\x41", 4));
    // Two zero bytes follow the four counted ones, so that UTF-16 text, whose terminator is two
    // bytes wide, is terminated as well.
    EXPECT_EQ(a->value.string->bytes[4], 0);
    EXPECT_EQ(a->value.string->bytes[5], 0);

    const CValue* b = jtfixture::FindValue(dict, "B");
    ASSERT_EQ(b->type, kPDFDict);
    EXPECT_EQ(jtfixture::FindValue(b->value.dict, "Flag")->type, kPDFBoolean);
    EXPECT_EQ(jtfixture::FindValue(b->value.dict, "Flag")->value.boolValue, 0);
    const CValue* inner = jtfixture::FindValue(b->value.dict, "Inner");
    ASSERT_EQ(inner->type, kPDFArray);
    const CArray* array = inner->value.array;
    ASSERT_EQ(array->numElements, 5);
    EXPECT_EQ(array->theValues[0].type, kPDFInt);
    EXPECT_EQ(array->theValues[0].value.intValue, 1);
    EXPECT_EQ(array->theValues[1].type, kPDFFloat);
    EXPECT_FLOAT_EQ(array->theValues[1].value.floatValue, 2.5f);
    EXPECT_EQ(Text(&array->theValues[2]), "s");
    EXPECT_EQ(array->theValues[3].type, kPDFName);
    // The name is stored without its leading slash.
    EXPECT_EQ(Text(&array->theValues[3]), "n");
    EXPECT_EQ(jtfixture::FindValue(array->theValues[4].value.dict, "Deep")->value.intValue, 3);

    const CValue* s = jtfixture::FindValue(dict, "S");
    ASSERT_EQ(s->type, kPDFStream);
    CStream* stream = s->value.stream;
    ASSERT_NE(stream->data, nullptr);
    EXPECT_EQ(stream->read, JTReadStreamData);
    // Smaller than the 12 bytes of the stream, so the loop gets 8, then 4, and then the end value,
    // which is below zero.
    char buffer[8];
    std::string read;
    for (int32_t n; (n = stream->read(buffer, sizeof buffer, stream->data)) > 0;) {
        read.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(read, "stream bytes");
    // The library's reader does not consume the bytes: a rewind reads again.
    stream->data->position = 0;
    EXPECT_EQ(stream->read(buffer, 6, stream->data), 6);

    EXPECT_EQ(jtfixture::FindValue(dict, "Self")->type, kPDFNull);
    EXPECT_EQ(jtfixture::FindValue(dict, "Gone"), nullptr);
    JTFreeCDict(dict);
}

TEST(ConvertPDDictToCDict, NullOrStaleHandlesGiveAnEmptyDictionary)
{
    testsupport::TempDir dir;
    TicketFile file;
    file.Write(dir.file("e.pdf"));
    OpenTicket open(dir.file("e.pdf"));
    PDFHandle jt = open.Ticket();
    // The handle jt now outlives its document. It must give the same empty dictionary as the zero
    // handle, not a null pointer, so that callers can walk and free the result as usual.
    open.Close();
    for (PDFHandle handle : {PDFHandle{0, 0}, jt}) {
        CDict* dict = ConvertPDDictToCDict(handle, 0, 0);
        ASSERT_NE(dict, nullptr);
        EXPECT_EQ(dict->numElements, 0);
        EXPECT_EQ(dict->keys, nullptr);
        EXPECT_EQ(dict->theValues, nullptr);
        JTFreeCDict(dict);
    }
}

TEST(JTReadStreamData, DeliversChunksThenEnd)
{
    char bytes[] = "abcdefg";
    // The length 7 leaves out the array's terminating zero. Read four at a time, the bytes come as
    // 4, then 3, and then -1 for the end.
    CStreamData data{0, 7, bytes};
    char buffer[4];
    EXPECT_EQ(JTReadStreamData(buffer, 4, &data), 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(JTReadStreamData(buffer, 4, &data), 3);
    EXPECT_EQ(std::string(buffer, 3), "efg");
    EXPECT_EQ(JTReadStreamData(buffer, 4, &data), -1);
    // Without bytes the reader reports the end at once, even though position 0 and length 7
    // suggest there is data left.
    CStreamData consumed{0, 7, nullptr};
    EXPECT_EQ(JTReadStreamData(buffer, 4, &consumed), -1);
}
