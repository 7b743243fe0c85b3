#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "COMN/COMN_Exception.h"
#include "ExpectThrown.h"
#include "XTRM/XTRM_CValues.h"
#include "XTRM/XTRM_Extension.h"
#include "XTRM/XTRM_Messages.h"
#include "fixture/TicketFile.h"
#include "jtlib/PDFAccess.h"
#include "testsupport/TestSupport.h"

using jtfixture::OpenTicket;
using jtfixture::TicketFile;

namespace {


std::string Keys(const CDict* dict)
{
    std::string keys;
    for (int32_t i = 0; i < dict->numElements; ++i) {
        keys += std::string(dict->keys[i]) + " ";
    }
    return keys;
}

const CValue& Value(const JTExtension& extension, const char* key)
{
    const CDict* dict = extension.otherData;
    for (int32_t i = 0; i < dict->numElements; ++i) {
        if (std::strcmp(dict->keys[i], key) == 0) {
            return dict->theValues[i];
        }
    }
    static CValue none{};
    ADD_FAILURE() << "no key " << key;
    return none;
}

std::string Bytes(const CValue& value, size_t extra = 0)
{
    return std::string(value.value.string->bytes, static_cast<size_t>(value.value.string->length) + extra);
}

// An element whose extension dictionary holds B (an integer), KVR_Text (a
// string), M (a float) and Z (an array), as a ticket's element would.
class XTRM_ExtensionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QPDFObjectHandle element = QPDFObjectHandle::parse("<< /B 1 /KVR_Text (old) /M 0.5 /Z [ 1 2 ] >>");
        m_file.Ticket().replaceKey("/Element", m_file.Pdf().makeIndirectObject(element));
        m_file.Write(m_dir.file("x.pdf"));
        m_open = std::make_unique<OpenTicket>(m_dir.file("x.pdf"));
        int32_t found = 0;
        PDFValue value{};
        ASSERT_NE(PDFLookupInDict(m_open->Ticket(), "Element", &found, &value), 0);
        m_record.pdDict = value.value.handle;
    }

    void TearDown() override { XTRM_ReleaseExtension(m_record); }

    testsupport::TempDir m_dir;
    TicketFile m_file;
    std::unique_ptr<OpenTicket> m_open;
    JTExtension m_record{};
};

}  // namespace

TEST_F(XTRM_ExtensionTest, GettersReadThePdfDictionary)
{
    XTRM_Extension extension(&m_record);
    EXPECT_TRUE(extension.Has("KVR_Text"));
    EXPECT_FALSE(extension.Has("Absent"));
    EXPECT_EQ(extension.GetInt("B"), 1);
    EXPECT_FLOAT_EQ(extension.GetFloat("M"), 0.5f);
    EXPECT_EQ(extension.GetString("KVR_Text"), RWWString(L"old"));
    EXPECT_TRUE(extension.GetArray("Z").Has(1));
    EXPECT_EQ(Thrown([&] { extension.GetInt("M"); }).GetCode(), XTRM_MSG_UNEXPECTED_TYPE);
    EXPECT_EQ(Thrown([&] { extension.GetName("Absent"); }).GetParam(0), RWWString(L"Absent"));
    // Nothing is converted by reading.
    EXPECT_EQ(m_record.otherDataType, 0);
    EXPECT_EQ(m_record.otherData, nullptr);
}

TEST_F(XTRM_ExtensionTest, NewKeysComeAfterTheConvertedOnesAndOldKeysKeepTheirPlace)
{
    XTRM_Extension extension(&m_record);
    extension.SetInt("New", 5);
    ASSERT_EQ(m_record.otherDataType, 1);
    EXPECT_EQ(Keys(m_record.otherData), "B KVR_Text M Z New ");
    extension.SetString("KVR_Text", RWWString(L"caf\u00E9"));
    extension.SetBool("Another", true);
    EXPECT_EQ(Keys(m_record.otherData), "B KVR_Text M Z New Another ");

    const CValue& text = Value(m_record, "KVR_Text");
    EXPECT_EQ(text.type, kPDFString);
    EXPECT_EQ(Bytes(text, 2), std::string("\xFE\xFF\x00\x63\x00\x61\x00\x66\x00\xE9\x00\x00", 12));
    EXPECT_EQ(Value(m_record, "New").value.intValue, 5);
    EXPECT_EQ(Value(m_record, "Another").value.boolValue, 1);
    // Untouched keys stay as converted.
    EXPECT_EQ(Value(m_record, "B").type, kPDFInt);
    EXPECT_EQ(Value(m_record, "Z").value.array->numElements, 2);
    // The setters never change the PDF dictionary.
    EXPECT_FALSE(extension.Has("New"));
    EXPECT_EQ(extension.GetString("KVR_Text"), RWWString(L"old"));
}

TEST_F(XTRM_ExtensionTest, NumbersChangeBetweenIntegerAndFloat)
{
    XTRM_Extension extension(&m_record);
    extension.SetInt("N", 2);
    EXPECT_EQ(Value(m_record, "N").type, kPDFInt);
    extension.SetFloat("N", 2.5f);
    EXPECT_EQ(Value(m_record, "N").type, kPDFFloat);
    EXPECT_FLOAT_EQ(Value(m_record, "N").value.floatValue, 2.5f);
    extension.SetInt("N", 7);
    EXPECT_EQ(Value(m_record, "N").type, kPDFFloat);
    EXPECT_FLOAT_EQ(Value(m_record, "N").value.floatValue, 7.0f);
    // The ticket's float M takes an integer as a float too.
    extension.SetInt("M", 3);
    EXPECT_EQ(Value(m_record, "M").type, kPDFFloat);
    EXPECT_FLOAT_EQ(Value(m_record, "M").value.floatValue, 3.0f);
}

TEST_F(XTRM_ExtensionTest, ATypeClashThrowsAndLeavesTheSlot)
{
    XTRM_Extension extension(&m_record);
    COMN_Exception e = Thrown([&] { extension.SetBool("KVR_Text", true); });
    EXPECT_EQ(e.GetCode(), XTRM_MSG_UNEXPECTED_TYPE);
    EXPECT_STREQ(e.GetText(), L"The job ticket extension with key 'KVR_Text' is of an unexpected type 2; expected type is 8");
    ASSERT_EQ(e.ParamCount(), 3u);
    EXPECT_EQ(e.GetParam(0), RWWString(L"KVR_Text"));
    EXPECT_EQ(e.GetParam(1), RWWString(L"2"));
    EXPECT_EQ(e.GetParam(2), RWWString(L"8"));
    EXPECT_EQ(Value(m_record, "KVR_Text").type, kPDFString);
    EXPECT_EQ(Bytes(Value(m_record, "KVR_Text")), "old");

    EXPECT_EQ(Thrown([&] { extension.SetName("B", RWCString("x")); }).GetParam(1), RWWString(L"1"));
    // A value handed over with a refused setter is released, not leaked.
    auto* dict = static_cast<CDict*>(std::calloc(1, sizeof(CDict)));
    EXPECT_EQ(Thrown([&] { extension.SetDict("Z", dict); }).GetCode(), XTRM_MSG_UNEXPECTED_TYPE);
    EXPECT_EQ(Keys(m_record.otherData), "B KVR_Text M Z ");
}

TEST_F(XTRM_ExtensionTest, StringNameAndNestedSetters)
{
    XTRM_Extension extension(&m_record);
    extension.SetName("Empty", RWCString());
    EXPECT_EQ(Value(m_record, "Empty").type, kPDFName);
    EXPECT_EQ(Value(m_record, "Empty").value.string->bytes, nullptr);
    EXPECT_EQ(Value(m_record, "Empty").value.string->length, 0);
    extension.SetName("Empty", RWCString("Cyan"));
    EXPECT_EQ(Bytes(Value(m_record, "Empty"), 2), std::string("Cyan\0\0", 6));

    extension.SetNarrowString("Raw", RWCString(std::string("a\0b", 3)));
    EXPECT_EQ(Bytes(Value(m_record, "Raw"), 1), std::string("a\0b\0", 4));
    extension.SetString("Plain", RWWString(L"abc"));
    EXPECT_EQ(Bytes(Value(m_record, "Plain"), 1), std::string("abc\0", 4));

    // Replacing the ticket's array releases the converted one.
    auto* array = static_cast<CArray*>(std::calloc(1, sizeof(CArray)));
    extension.SetArray("Z", array);
    EXPECT_EQ(Value(m_record, "Z").value.array, array);
    extension.SetArray("Z", array);  // the same array again is kept, not freed
    EXPECT_EQ(Value(m_record, "Z").value.array, array);

    auto* stream = static_cast<CStream*>(std::calloc(1, sizeof(CStream)));
    extension.SetStream("S", stream);
    EXPECT_EQ(Value(m_record, "S").type, kPDFStream);
    extension.SetStream("S", static_cast<CStream*>(std::calloc(1, sizeof(CStream))));
    auto* nested = static_cast<CDict*>(std::calloc(1, sizeof(CDict)));
    extension.SetDict("D", nested);
    EXPECT_EQ(Value(m_record, "D").value.dict, nested);
}

TEST_F(XTRM_ExtensionTest, CopyAndRelease)
{
    // From a record with only its PDF dictionary: a C dictionary of its own.
    JTExtension copy{};
    XTRM_CopyExtension(&copy, &m_record);
    EXPECT_EQ(copy.otherDataType, 1);
    EXPECT_EQ(Keys(copy.otherData), "B KVR_Text M Z ");
    EXPECT_EQ(copy.pdDict.object, m_record.pdDict.object);

    // From a record with a C dictionary: a deep copy; the old one is released.
    XTRM_Extension(&m_record).SetInt("New", 1);
    XTRM_CopyExtension(&copy, &m_record);
    EXPECT_EQ(Keys(copy.otherData), "B KVR_Text M Z New ");
    EXPECT_NE(copy.otherData, m_record.otherData);
    // Onto itself: nothing changes.
    XTRM_CopyExtension(&copy, &copy);
    EXPECT_EQ(Keys(copy.otherData), "B KVR_Text M Z New ");

    XTRM_ReleaseExtension(copy);
    EXPECT_EQ(copy.otherDataType, 0);
    EXPECT_EQ(copy.otherData, nullptr);
    EXPECT_EQ(copy.pdDict.object, m_record.pdDict.object);
    XTRM_ReleaseExtension(copy);

    // A new element (no PDF dictionary) converts to an empty dictionary.
    JTExtension fresh{};
    XTRM_Extension(&fresh).SetInt("Only", 1);
    EXPECT_EQ(Keys(fresh.otherData), "Only ");
    XTRM_ReleaseExtension(fresh);
}

TEST_F(XTRM_ExtensionTest, UnknownDataTypes)
{
    JTExtension two{m_record.pdDict, 2, static_cast<CDict*>(std::calloc(1, sizeof(CDict)))};
    COMN_Exception e = Thrown([&] { XTRM_EnsureCDict(two); });
    EXPECT_EQ(e.GetCode(), XTRM_MSG_UNKNOWN_DATA_TYPE);
    EXPECT_STREQ(e.GetText(), L"Don't know how to handle this extension data type: 2");
    EXPECT_EQ(e.GetParam(0), RWWString(L"2"));
    // Copy and release treat type 2 like 1.
    JTExtension copy{};
    XTRM_CopyExtension(&copy, &two);
    EXPECT_EQ(copy.otherDataType, 2);
    XTRM_ReleaseExtension(copy);
    XTRM_ReleaseExtension(two);

    JTExtension bad{m_record.pdDict, 5, nullptr};
    JTExtension target{};
    e = Thrown([&] { XTRM_CopyExtension(&bad, &m_record); });
    EXPECT_STREQ(e.GetText(), L"Unexpected other data type in destination: 5");
    e = Thrown([&] { XTRM_CopyExtension(&target, &bad); });
    EXPECT_STREQ(e.GetText(), L"Unexpected other data type in source: 5");
    EXPECT_EQ(target.otherDataType, 0);
    EXPECT_DEATH(XTRM_ReleaseExtension(bad), "Unrecognized otherDataType 5");
}

TEST_F(XTRM_ExtensionTest, LookUpFailureOfAClosedDocument)
{
    m_open->Close();
    COMN_Exception e = Thrown([&] { XTRM_Extension(&m_record).Has("B"); });
    EXPECT_EQ(e.GetCode(), XTRM_MSG_EXTENSION_LOOKUP_FAILED);
    EXPECT_STREQ(e.GetText(), L"Error looking up extension B");
    EXPECT_EQ(e.GetParam(0), RWWString(L"B"));
}

TEST(XTRM_FindOrAddCDictKey, ExactKeysAndAppending)
{
    CDict* dict = static_cast<CDict*>(std::calloc(1, sizeof(CDict)));
    EXPECT_EQ(XTRM_FindOrAddCDictKey("Key", *dict), 0);
    EXPECT_EQ(XTRM_FindOrAddCDictKey("key", *dict), 1);
    EXPECT_EQ(XTRM_FindOrAddCDictKey("Key", *dict), 0);
    EXPECT_EQ(dict->numElements, 2);
    EXPECT_EQ(dict->theValues[1].type, kPDFNull);
    EXPECT_EQ(dict->theValues[1].value.pointer, nullptr);
    XTRM_FreeCDict(dict);
}
