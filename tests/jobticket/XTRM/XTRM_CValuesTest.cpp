/*
 * Checks the copying and freeing of the C value records that a ticket dictionary is converted
 * into. Converted builds a ticket with scalars, strings, nested containers and a stream, and
 * returns its C form; ExpectSeparateEqual walks that tree and its copy side by side. The tests
 * then free one tree and go on using the other, so a shared buffer would show up as a use after
 * free. The rest covers empty and null input and a value type the routines do not know.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "XTRM/XTRM_CValues.h"
#include "fixture/TicketFile.h"
#include "jtlib/PDFAccess.h"
#include "testsupport/TestSupport.h"

// Run under AddressSanitizer or valgrind, these tests show that copies and
// releases free everything exactly once and never share a buffer.

namespace {

std::string Text(const JTCChar* string)
{
    // The length decides, not a terminator, so text with a zero byte inside compares whole.
    return std::string(string->bytes, static_cast<size_t>(string->length));
}

CDict* Converted(testsupport::TempDir& dir)
{
    jtfixture::TicketFile file;
    QPDFObjectHandle ticket = file.Ticket();
    ticket.replaceKey("/Int", QPDFObjectHandle::newInteger(12));
    ticket.replaceKey("/Real", QPDFObjectHandle::newReal(0.25, 2));
    ticket.replaceKey("/Flag", QPDFObjectHandle::newBool(true));
    // The explicit size of 4 is needed: built from the literal alone, the string would stop at the
    // zero byte after FE FF.
    ticket.replaceKey("/Str", jtfixture::String(std::string("\xFE\xFF\x00\x41", 4)));
    ticket.replaceKey("/Names", QPDFObjectHandle::parse("[ /Cyan /Magenta ]"));
    ticket.replaceKey("/Sub", QPDFObjectHandle::parse("<< /List [ (one) (two) ] /Empty << >> >>"));
    ticket.replaceKey("/Data", QPDFObjectHandle::newStream(&file.Pdf(), "archived bytes"));
    file.Write(dir.file("c.pdf"), true);
    jtfixture::OpenTicket open(dir.file("c.pdf"));
    // The ticket closes on return, so the result has to stand without the document, stream bytes
    // included. The caller frees it with XTRM_FreeCDict.
    return ConvertPDDictToCDict(open.Ticket(), 0, 0);
}

// Compares two value trees and checks that no buffer is shared.
void ExpectSeparateEqual(const CValue& a, const CValue& b);

// Calls the overload for single values, which calls back here for nested dictionaries; hence the
// declaration ahead of both. Entries are matched by index, so a copy that reordered its keys would
// fail.
void ExpectSeparateEqual(const CDict* a, const CDict* b)
{
    ASSERT_NE(a, b);
    ASSERT_EQ(a->numElements, b->numElements);
    for (int32_t i = 0; i < a->numElements; ++i) {
        EXPECT_STREQ(a->keys[i], b->keys[i]);
        EXPECT_NE(a->keys[i], b->keys[i]);
        ExpectSeparateEqual(a->theValues[i], b->theValues[i]);
    }
}

void ExpectSeparateEqual(const CValue& a, const CValue& b)
{
    ASSERT_EQ(a.type, b.type);
    switch (a.type) {
    case kPDFString:
    case kPDFName:
        EXPECT_NE(a.value.string, b.value.string);
        EXPECT_NE(a.value.string->bytes, b.value.string->bytes);
        EXPECT_EQ(Text(a.value.string), Text(b.value.string));
        break;
    case kPDFDict:
        ExpectSeparateEqual(a.value.dict, b.value.dict);
        break;
    case kPDFArray:
        ASSERT_NE(a.value.array, b.value.array);
        ASSERT_EQ(a.value.array->numElements, b.value.array->numElements);
        for (int32_t i = 0; i < a.value.array->numElements; ++i) {
            ExpectSeparateEqual(a.value.array->theValues[i], b.value.array->theValues[i]);
        }
        break;
    case kPDFStream:
        // Only the length and the separateness of the buffers are checked here; the stream's
        // content is read in ConvertCopyAndFreeBoth.
        EXPECT_NE(a.value.stream->data, b.value.stream->data);
        EXPECT_NE(a.value.stream->data->bytes, b.value.stream->data->bytes);
        EXPECT_EQ(a.value.stream->data->length, b.value.stream->data->length);
        // The read procedure is code, not data, so the copy is meant to point at the same
        // function.
        EXPECT_EQ(a.value.stream->read, b.value.stream->read);
        break;
    default:
        // Scalars live inside the union itself. Comparing its full size means a copy has to carry
        // the union whole, not just the member in use.
        EXPECT_EQ(std::memcmp(&a.value, &b.value, sizeof a.value), 0);
    }
}

}  // namespace

TEST(XTRM_CValues, ConvertCopyAndFreeBoth)
{
    testsupport::TempDir dir;
    CDict* original = Converted(dir);
    // Seven of the nine are the keys set in Converted, so adding one there changes this number.
    ASSERT_EQ(original->numElements, 9);
    CDict* copy = XTRM_CopyCDict(original);
    ExpectSeparateEqual(original, copy);

    // The copy outlives its source whole, stream bytes included.
    XTRM_FreeCDict(original);
    const CValue* sub = jtfixture::FindValue(copy, "Sub");
    const CArray* list = jtfixture::FindValue(sub->value.dict, "List")->value.array;
    EXPECT_EQ(Text(list->theValues[1].value.string), "two");
    CStream* stream = jtfixture::FindValue(copy, "Data")->value.stream;
    char buffer[64];
    // One read is enough: the buffer has room for 64 bytes and the stream holds 14.
    int32_t n = stream->read(buffer, sizeof buffer, stream->data);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), "archived bytes");
    XTRM_FreeCDict(copy);
}

TEST(XTRM_CValues, EmptyDictionaryAndStringCopies)
{
    CDict empty{};
    CDict* copy = XTRM_CopyCDict(&empty);
    EXPECT_EQ(copy->numElements, 0);
    // No elements means null arrays rather than allocations of size zero, and freeing such a
    // record must cope with that.
    EXPECT_EQ(copy->keys, nullptr);
    EXPECT_EQ(copy->theValues, nullptr);
    XTRM_FreeCDict(copy);

    char abc[] = "abc";
    JTCChar source{3, abc};
    JTCChar* string = XTRM_CopyJTCChar(&source);
    EXPECT_EQ(string->length, 3);
    EXPECT_NE(string->bytes, abc);
    // Five bytes are compared for a length of 3: the copy ends in two zero bytes. The source array
    // has just one, so the second must come from the copying itself.
    EXPECT_EQ(std::memcmp(string->bytes, "abc\0\0", 5), 0);
    XTRM_FreeCRecord(string);

    CArray none{};
    CArray* array = XTRM_CopyCArray(&none);
    EXPECT_EQ(array->theValues, nullptr);
    XTRM_FreeCArray(array);

    // A stream whose bytes were consumed copies as consumed.
    CStreamData consumed{5, 5, nullptr};
    CStream spent{JTReadStreamData, &consumed};
    CStream* again = XTRM_CopyCStream(&spent);
    // The length is still 5 while the bytes are null, so copying by length alone would read
    // through a null pointer.
    EXPECT_EQ(again->data->bytes, nullptr);
    EXPECT_EQ(again->data->position, 5);
    XTRM_FreeCRecord(again);

    XTRM_FreeCDict(nullptr);
    XTRM_FreeCArray(nullptr);
    // A bare nullptr does not say which record type is meant; the casts do.
    XTRM_FreeCRecord(static_cast<JTCChar*>(nullptr));
    XTRM_FreeCRecord(static_cast<CStream*>(nullptr));
}

// Held here so that what the ended process leaves is still reachable.
CDict* g_broken = nullptr;

TEST(XTRM_CValues, AnUnknownValueTypeEndsTheProcess)
{
    // EXPECT_DEATH evaluates its statement in the child process, so the malformed dictionary is
    // built there and the parent has nothing to free.
    auto make = [] {
        auto* dict = static_cast<CDict*>(std::calloc(1, sizeof(CDict)));
        dict->numElements = 1;
        dict->keys = static_cast<char**>(std::calloc(1, sizeof(char*)));
        dict->keys[0] = strdup("K");
        dict->theValues = static_cast<CValue*>(std::calloc(1, sizeof(CValue)));
        // One key with a type number outside the known ones is enough to reach the failing branch.
        dict->theValues[0].type = 9;
        g_broken = dict;
        return dict;
    };
    EXPECT_DEATH(XTRM_FreeCDict(make()), "Unrecognized CValueType 9");
    // The two messages differ by a space before the 9, and each pattern matches its own routine's
    // wording.
    EXPECT_DEATH(XTRM_CopyCDict(make()), "Unrecognized CValueType9");
}
