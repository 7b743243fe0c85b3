/*
 * Tests the path getters and setter that sit on top of dictionaries, arrays and extensions. A
 * ticket element supplies paths in PDF form, the getters return them in Windows form, and SetPath
 * converts back and stores the result in the record's own dictionary.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "COMN/COMN_Exception.h"
#include "COMN/COMN_Messages.h"
#include "CValueText.h"
#include "ExpectThrown.h"
#include "TicketElement.h"
#include "XTRM/XTRM_Extension.h"
#include "XTRM/XTRM_Messages.h"
#include "XTRM/XTRM_PDFArray.h"
#include "XTRM/XTRM_PDFDict.h"
#include "XTRM/XTRM_PathResolver.h"

namespace {

// Runs without a path resolver, so results do not depend on one that was installed earlier. The
// previous resolver is put back on destruction because the setting is shared by the whole process.
class XTRM_PathAccessTest : public ::testing::Test {
protected:
    XTRM_PathAccessTest() : m_element("<< /File (/C/Jobs/a.pdf) /Count 3 /Files [ (//srv/sh/x) 4 ] >>")
    {
        m_previousResolver = XTRM_SetPathResolver(nullptr);
    }
    ~XTRM_PathAccessTest() override { XTRM_SetPathResolver(m_previousResolver); }

    TicketElement m_element;
    std::shared_ptr<XTRM_PathResolver> m_previousResolver;
};

}  // namespace

TEST_F(XTRM_PathAccessTest, PathGettersGiveWindowsPaths)
{
    XTRM_PDFDict dict(m_element.Dict());
    EXPECT_EQ(dict.GetPath("File"), RWWString(L"C:\\Jobs\\a.pdf"));
    EXPECT_EQ(Thrown([&] { dict.GetPath("Count"); }).GetCode(), XTRM_MSG_UNEXPECTED_TYPE);
    EXPECT_EQ(Thrown([&] { dict.GetPath("Absent"); }).GetCode(), XTRM_MSG_KEY_MISSING);

    XTRM_PDFArray files = dict.GetArray("Files");
    RWWString path(L"untouched");
    EXPECT_TRUE(files.GetPath(0, path));
    EXPECT_EQ(path, RWWString(L"\\\\srv\\sh\\x"));
    // Index 2 is past the two elements, so the call answers false and leaves the path from the
    // previous read alone.
    EXPECT_FALSE(files.GetPath(2, path));
    EXPECT_EQ(path, RWWString(L"\\\\srv\\sh\\x"));
    EXPECT_EQ(Thrown([&] { files.GetPath(1, path); }).GetCode(), XTRM_MSG_UNEXPECTED_TYPE);

    EXPECT_EQ(XTRM_Extension(m_element.Record()).GetPath("File"), RWWString(L"C:\\Jobs\\a.pdf"));
}

TEST_F(XTRM_PathAccessTest, SetPathWritesThePdfFormWithBothUncSlashes)
{
    XTRM_Extension extension(m_element.Record());
    extension.SetPath("File", L"\\\\srv\\share\\b.pdf");
    extension.SetPath("New", L"D:\\x");
    const CDict* dict = m_element.Record()->otherData;
    EXPECT_EQ(CDictText(dict), "{Count: int 3, File: string //srv/share/b.pdf, Files: array [string //srv/sh/x, int "
                               "4], New: string /D/x}");
    const JTCChar* written = jtfixture::FindValue(dict, "New")->value.string;
    // The length counts only the four bytes of /D/x. Two zero bytes follow it, which is why the
    // comparison below spans six.
    EXPECT_EQ(written->length, 4);
    EXPECT_EQ(std::memcmp(written->bytes, "/D/x\0\0", 6), 0);

    // The getter still reads the ticket's own value.
    EXPECT_EQ(extension.GetPath("File"), RWWString(L"C:\\Jobs\\a.pdf"));

    // Another type, or a path that cannot be stored, leaves the dictionary.
    EXPECT_EQ(Thrown([&] { extension.SetPath("Count", L"C:\\x"); }).GetCode(), XTRM_MSG_UNEXPECTED_TYPE);
    // U+2F00 has 2F, the slash byte, as its high byte and is refused before the key is added: the
    // text below has no Refused entry.
    EXPECT_EQ(Thrown([&] { extension.SetPath("Refused", L"C:\\\u2F00"); }).GetCode(), COMN_MSG_GENERAL_ERROR);
    EXPECT_EQ(CDictText(dict), "{Count: int 3, File: string //srv/share/b.pdf, Files: array [string //srv/sh/x, int "
                               "4], New: string /D/x}");
}
