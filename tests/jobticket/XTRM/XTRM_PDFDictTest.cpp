/*
 * Tests typed reading of a ticket dictionary and the arrays, strings and streams inside it. The
 * fixture stores one entry of each tested kind in a ticket, writes it to a temporary PDF and wraps
 * the reopened ticket, so the tests read values that have passed through a file. From there they
 * read matching types, provoke mismatches and missing keys, run past the end of an array, use a
 * wrapper around nothing and close the document under live wrappers. Failures are compared by
 * code, text and parameters on the exception that Thrown hands back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "COMN/COMN_Exception.h"
#include "ExpectThrown.h"
#include "XTRM/XTRM_Messages.h"
#include "XTRM/XTRM_PDFArray.h"
#include "XTRM/XTRM_PDFDict.h"
#include "XTRM/XTRM_PDFText.h"
#include "XTRM/XTRM_PDFValueType.h"
#include "fixture/TicketFile.h"
#include "jtlib/PDFAccess.h"
#include "testsupport/TestSupport.h"

using jtfixture::OpenTicket;
using jtfixture::TicketFile;

namespace {


class XTRM_PDFDictTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QPDFObjectHandle ticket = m_file.Ticket();
        ticket.replaceKey("/Int", QPDFObjectHandle::newInteger(3));
        // 4294967296 is 2 to the power 32, so it cannot fit an int32_t. It is also a power of two,
        // which a float holds exactly.
        ticket.replaceKey("/Big", QPDFObjectHandle::newInteger(4294967296LL));
        ticket.replaceKey("/Real", QPDFObjectHandle::newReal(1.5, 1));
        ticket.replaceKey("/Plain", jtfixture::String("abc"));
        // The length 6 is passed because the bytes contain zeros: a plain C string would end after
        // the FE FF marker. The marker announces big-endian UTF-16, 00 41 is A and 00 E9 is é.
        ticket.replaceKey("/Unicode", jtfixture::String(std::string("\xFE\xFF\x00\x41\x00\xE9", 6)));
        ticket.replaceKey("/Raw", jtfixture::String(std::string("x\0y", 3)));
        ticket.replaceKey("/Name", QPDFObjectHandle::newName("/Cyan"));
        ticket.replaceKey("/Flag", QPDFObjectHandle::newBool(true));
        ticket.replaceKey("/Sub", QPDFObjectHandle::parse("<< /Depth 2 >>"));
        ticket.replaceKey("/List", QPDFObjectHandle::parse("[ 7 << /In 1 >> ]"));
        ticket.replaceKey("/Data", QPDFObjectHandle::newStream(&m_file.Pdf(), "stream text"));
        // All entries must be in place before this write, because the tests see only what the
        // reopened file holds.
        m_file.Write(m_dir.file("t.pdf"), true);
        m_open = std::make_unique<OpenTicket>(m_dir.file("t.pdf"));
        m_dict = XTRM_PDFDict(m_open->Ticket());
    }

    // Members are destroyed in reverse order, so the dictionary wrapper goes before the open
    // ticket it reads from, and the directory object goes last.
    testsupport::TempDir m_dir;
    TicketFile m_file;
    std::unique_ptr<OpenTicket> m_open;
    XTRM_PDFDict m_dict;
};

}  // namespace

TEST_F(XTRM_PDFDictTest, TypedGettersReadEachKindOfValue)
{
    EXPECT_EQ(m_dict.GetInt("Int"), 3);
    // An integer entry also satisfies the float getter. The reverse is refused, as the mismatch
    // test shows with Real.
    EXPECT_FLOAT_EQ(m_dict.GetFloat("Int"), 3.0f);
    EXPECT_FLOAT_EQ(m_dict.GetFloat("Real"), 1.5f);
    EXPECT_EQ(m_dict.GetString("Plain"), RWWString(L"abc"));
    EXPECT_EQ(m_dict.GetString("Unicode"), RWWString(L"A\u00E9"));
    // The narrow getter returns the stored bytes undecoded, marker included, where GetString turns
    // the same six bytes into two characters.
    EXPECT_EQ(m_dict.GetNarrowString("Unicode").std(), std::string("\xFE\xFF\x00\x41\x00\xE9", 6));
    EXPECT_EQ(m_dict.GetNarrowString("Raw").std(), std::string("x\0y", 3));
    EXPECT_EQ(m_dict.GetName("Name"), RWCString("Cyan"));
    EXPECT_TRUE(m_dict.GetBool("Flag"));
    EXPECT_EQ(m_dict.GetDict("Sub").GetInt("Depth"), 2);
    EXPECT_EQ(m_dict.GetType("Sub"), pdfDict);

    XTRM_PDFArray list = m_dict.GetArray("List");
    int32_t first = 0;
    // Array getters with an output argument report whether the element exists through their result
    // and put the value in the argument.
    EXPECT_TRUE(list.GetInt(0, first));
    EXPECT_EQ(first, 7);
    EXPECT_EQ(list.GetDict(1).GetInt("In"), 1);

    PDFStreamRef stream = nullptr;
    ASSERT_NE(PDFOpenStream(m_dict.GetStream("Data"), &stream), 0);
    char buffer[64];
    int32_t count = 0;
    ASSERT_NE(PDFReadStream(buffer, sizeof buffer, stream, &count), 0);
    PDFCloseStream(stream);
    // The string is built from the reported count, since nothing here puts a terminator after the
    // bytes read.
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(count)), "stream text");

    std::vector<RWCString> keys;
    m_dict.GetKeys(keys);
    std::string joined;
    for (const RWCString& key : keys) {
        joined += key.std() + " ";
    }
    // Keys come back sorted and without their slash. Eleven are set by the fixture, while Type and
    // Version belong to the ticket it started from.
    EXPECT_EQ(joined, "Big Data Flag Int List Name Plain Raw Real Sub Type Unicode Version ");
}

TEST_F(XTRM_PDFDictTest, TypeMismatchAndMissingKeys)
{
    COMN_Exception e = Thrown([&] { m_dict.GetInt("Real"); });
    EXPECT_EQ(e.GetCode(), XTRM_MSG_UNEXPECTED_TYPE);
    // The 6 is the type found, which is pdfFloat in the name table tested at the end of the file,
    // while the expected type is spelled out.
    EXPECT_STREQ(e.GetText(), L"The job ticket extension is of an unexpected type: 6 Expected type: pdfInt");
    EXPECT_EQ(e.ParamCount(), 0u);

    // An integer beyond 32 bits is answered as a number the integer getter
    // refuses.
    EXPECT_EQ(Thrown([&] { m_dict.GetInt("Big"); }).GetCode(), XTRM_MSG_UNEXPECTED_TYPE);
    EXPECT_FLOAT_EQ(m_dict.GetFloat("Big"), 4294967296.0f);

    EXPECT_EQ(Thrown([&] { m_dict.GetString("Name"); }).GetCode(), XTRM_MSG_UNEXPECTED_TYPE);
    EXPECT_EQ(Thrown([&] { m_dict.GetDict("List"); }).GetCode(), XTRM_MSG_UNEXPECTED_TYPE);

    EXPECT_FALSE(m_dict.Has("Missing"));
    e = Thrown([&] { m_dict.GetBool("Missing"); });
    EXPECT_EQ(e.GetCode(), XTRM_MSG_KEY_MISSING);
    EXPECT_STREQ(e.GetText(), L"An expected job ticket extension, 'Missing', is missing.");
    EXPECT_EQ(e.GetParam(0), RWWString(L"Missing"));
    // Asking for the type of an absent key throws too, so it cannot be used as a test for
    // presence; Has is the call that answers false.
    EXPECT_EQ(Thrown([&] { m_dict.GetType("Missing"); }).GetCode(), XTRM_MSG_KEY_MISSING);
}

TEST_F(XTRM_PDFDictTest, ArrayEndAndTryGetters)
{
    XTRM_PDFArray list = m_dict.GetArray("List");
    EXPECT_TRUE(list.Has(1));
    EXPECT_FALSE(list.Has(2));
    int32_t untouched = 99;
    EXPECT_FALSE(list.GetInt(2, untouched));
    EXPECT_EQ(untouched, 99);
    RWWString text(L"kept");
    EXPECT_FALSE(list.GetString(2, text));
    EXPECT_EQ(text, RWWString(L"kept"));
    // A present element of the wrong type fails as the dictionary does.
    EXPECT_EQ(Thrown([&] { list.GetInt(1, untouched); }).GetCode(), XTRM_MSG_UNEXPECTED_TYPE);

    // GetDict and GetValue return the element itself and have no result to signal the end with, so
    // an index past the end is an exception that carries the index.
    COMN_Exception e = Thrown([&] { list.GetDict(2); });
    EXPECT_EQ(e.GetCode(), XTRM_MSG_NO_ARRAY_ELEMENT);
    EXPECT_STREQ(e.GetText(), L"Index 2 not in PDF array.");
    EXPECT_EQ(e.GetParam(0), RWWString(L"2"));
    EXPECT_EQ(Thrown([&] { list.GetValue(5); }).GetParam(0), RWWString(L"5"));
}

TEST_F(XTRM_PDFDictTest, NullAndCopiedDictionaries)
{
    XTRM_PDFDict empty;
    EXPECT_TRUE(empty.IsNull());
    XTRM_PDFDict copy(empty);
    EXPECT_TRUE(copy.IsNull());
    copy = m_dict;
    EXPECT_FALSE(copy.IsNull());
    // Self-assignment must leave the wrapper usable, which the read after it proves.
    copy = copy;
    EXPECT_EQ(copy.GetInt("Int"), 3);
    // A new element has no dictionary yet: it holds no keys.
    EXPECT_FALSE(empty.Has("Int"));
    std::vector<RWCString> keys;
    empty.GetKeys(keys);
    EXPECT_TRUE(keys.empty());
}

TEST_F(XTRM_PDFDictTest, LibraryFailuresOnAClosedDocument)
{
    XTRM_PDFArray list = m_dict.GetArray("List");
    // The handle is fetched while the document is open, so that the later string read is the call
    // that fails and not this lookup.
    PDFHandle raw = m_dict.GetValue("Raw").value.handle;
    m_open->Close();

    COMN_Exception e = Thrown([&] { m_dict.Has("Int"); });
    EXPECT_EQ(e.GetCode(), XTRM_MSG_KEY_LOOKUP_FAILED);
    EXPECT_STREQ(e.GetText(), L"Error looking up the key 'Int' from PDF dictionary.");
    EXPECT_EQ(e.GetParam(0), RWWString(L"Int"));

    // On a closed document Has throws instead of answering false, so a library failure is not
    // mistaken for the end of the array. The code is the same as for a missing element; only the
    // text differs.
    e = Thrown([&] { list.Has(0); });
    EXPECT_EQ(e.GetCode(), XTRM_MSG_NO_ARRAY_ELEMENT);
    EXPECT_STREQ(e.GetText(), L"Error retrieving element at index 0 from PDF array.");
    EXPECT_EQ(e.GetParam(0), RWWString(L"0"));

    e = Thrown([&] {
        std::vector<RWCString> keys;
        m_dict.GetKeys(keys);
    });
    EXPECT_EQ(e.GetCode(), XTRM_MSG_KEY_LIST_FAILED);
    EXPECT_STREQ(e.GetText(), L"Error retrieving key list from the PDF dictionary'");

    e = Thrown([&] { XTRM_ReadPDFString(raw); });
    EXPECT_EQ(e.GetCode(), XTRM_MSG_PDF_DATA_NOT_READ);
    EXPECT_STREQ(e.GetText(), L"Error getting length of a PDF string.");
    EXPECT_STREQ(e.GetSourceFile(), L"XTRM_PDFText");
    EXPECT_GT(e.GetLine(), 0);
}

TEST_F(XTRM_PDFDictTest, VerboseModeLogsTheTextBeforeThrowing)
{
    // A fresh process, since the debug level and the log file are read once.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string log = m_dir.file("xtrm.log");
    // The threadsafe style starts the child from the beginning of this test, fixture included. The
    // child swallows the exception and reports through its exit status: 0 if the message reached
    // the log, 1 if not.
    EXPECT_EXIT(
        {
            setenv("XTRM_diagDebug", "2", 1);
            setenv("VELMO_LOG_FILE", log.c_str(), 1);
            try {
                m_dict.GetInt("Missing");
            } catch (const COMN_Exception&) {
            }
            std::exit(testsupport::ReadFile(log).find("'Missing', is missing.") != std::string::npos ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(XTRM_PDFValueType, NamesAndTheFatalEndOfAnUnknownType)
{
    // The position of each name is the numeric value of its type, so the order matters. Valid
    // values run from 0 to 8, and 9 is the first one that ends the process.
    const wchar_t* names[] = {L"pdfNull",  L"pdfInt",   L"pdfString", L"pdfDict",   L"pdfArray",
                              L"pdfName",  L"pdfFloat", L"pdfStream", L"pdfBoolean"};
    for (int type = 0; type < 9; ++type) {
        EXPECT_EQ(XTRM_PDFValueTypeName(type), RWWString(names[type])) << type;
    }
    EXPECT_DEATH(XTRM_PDFValueTypeName(9), "invalid XTRM_PDFValueType: 9");
}
