/*
 * Tests the conversions between PDF paths and their Windows, Macintosh and Unix forms. Most tests
 * are tables of pairs, some of them run in both directions, with the bytes shown in hexadecimal
 * where they are not plain text. Turning a PDF path into a Windows path also depends on two
 * process-wide settings, the path resolver and the share table, so the fixture installs its own
 * and restores the former ones afterwards. The last test covers the release of file specification
 * strings.
 */
#include "XTRM/XTRM_PathForms.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "COMN/COMN_Exception.h"
#include "COMN/COMN_Messages.h"
#include "CValueText.h"
#include "ExpectThrown.h"
#include "XTRM/XTRM_PathResolver.h"
#include "diag/DIAG_Functions.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32PathMap.h"

namespace {

// Takes integers so that zero bytes and values above 127 can be listed directly; a string literal
// would need an explicit length.
std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int value : values) {
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

// Answers the volumes and shares a test gives it.
class TestResolver : public XTRM_PathResolver {
public:
    // Leaves uncRoot alone when the volume is not in the map. The lookup is by exact,
    // case-sensitive name.
    bool ResolveMacVolume(RWWString& uncRoot, const RWWString& volumeName) override
    {
        auto found = volumes.find(volumeName.std());
        if (found == volumes.end()) {
            return false;
        }
        uncRoot = RWWString(found->second);
        return true;
    }
    // With failing set it throws, as a lookup on an unreachable server would. Otherwise only
    // shares of this computer count, and their names are compared with case.
    bool IsServerShare(const RWWString& serverName, const RWWString& shareName) override
    {
        if (failing) {
            throw COMN_Exception(COMN_MSG_GENERAL_ERROR, L"Server not available", nullptr, 0);
        }
        return serverName == DIAG_GetComputerName() && shares.count(shareName.std()) != 0;
    }

    std::map<std::wstring, std::wstring> volumes;
    std::set<std::wstring> shares;
    bool failing = false;
};

// A resolver and a share table of the test's own: FILER is a server the
// table knows.
class XTRM_PathFormsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test keeps its own pointer to the resolver so that it can add volumes and shares
        // after installing it.
        m_resolver = std::make_shared<TestResolver>();
        m_previousResolver = XTRM_SetPathResolver(m_resolver);
        PlatformShareTableData data;
        data.remoteShares[L"FILER"] = {{L"jobs", "/mnt/filer/jobs", L""}};
        m_previousTable = PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(data));
    }
    void TearDown() override
    {
        XTRM_SetPathResolver(m_previousResolver);
        PlatformSetShareTable(m_previousTable);
    }

    std::shared_ptr<TestResolver> m_resolver;
    std::shared_ptr<XTRM_PathResolver> m_previousResolver;
    std::shared_ptr<PlatformShareTable> m_previousTable;
};

}  // namespace

TEST_F(XTRM_PathFormsTest, WindowsPathsBecomePdfPaths)
{
    struct Case {
        std::wstring windows;
        bool dropUNCSlash;
        std::string pdf;
    } cases[] = {
        {L"C:\\Jobs\\a.pdf", false, "/C/Jobs/a.pdf"},
        {L"C:\\Jobs\\a.pdf", true, "/C/Jobs/a.pdf"},
        {L"\\\\srv\\share\\f", true, "/srv/share/f"},
        {L"\\\\srv\\share\\f", false, "//srv/share/f"},
        // A one-letter server keeps both slashes: /C/share would be a drive.
        {L"\\\\C\\share\\f", true, "//C/share/f"},
        {L"\\srv\\data\\x", true, "/srv/data/x"},
        {L"relative\\x", false, "relative/x"},
        {L"C:x", false, "C:x"},
        {L"D:\\\u00E9", false, "/D/\xE9"},
        {L"D:\\\u4E00", false, Bytes({0xFE, 0xFF, 0x2F, 0x00, 0x44, 0x2F, 0x4E, 0x00})},
        {L"\\\\s\u4E00\\sh", true, Bytes({0xFE, 0xFF, 0x2F, 0x00, 0x73, 0x4E, 0x00, 0x2F, 0x00, 0x73, 0x00, 0x68})},
        {L"\\\\s\u4E00\\sh", false,
         Bytes({0xFE, 0xFF, 0x2F, 0x2F, 0x00, 0x73, 0x4E, 0x00, 0x2F, 0x00, 0x73, 0x00, 0x68})},
        {L"\u2E80\\\u3000", false, Bytes({0xFE, 0xFF, 0x2E, 0x80, 0x2F, 0x30, 0x00})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HexText(XTRM_WindowsPathToPDFPath(c.windows, c.dropUNCSlash).std()), HexText(c.pdf))
            << testing::PrintToString(RWWString(c.windows));
    }
}

TEST_F(XTRM_PathFormsTest, PdfPathsBecomeWindowsPaths)
{
    // Characters that Windows does not allow in names move to private ones from U+F001 up, so *
    // becomes U+F021. An escaped slash becomes U+F022 and a bare backslash U+F026. A space or dot
    // at the end of a component becomes U+F028 or U+F029, but the components . and .. stay, and so
    // does .x. with its leading dot. A marker with nothing after it is read as two ordinary
    // characters.
    struct Case {
        std::string pdf;
        std::wstring windows;
    } cases[] = {
        {"/C/Jobs/a.pdf", L"C:\\Jobs\\a.pdf"},
        {"//srv/share/f", L"\\\\srv\\share\\f"},
        // A first component that is no volume, share or known server stays:
        // the Windows form of a Linux path survives a ticket.
        {"/srv/data/x", L"\\srv\\data\\x"},
        {"/FILER/jobs/x", L"\\\\FILER\\jobs\\x"},
        {"/FILER/", L"\\FILER\\"},
        {"/X", L"\\X"},
        {"/Vol/My Job /f.", L"\\Vol\\My Job\uF028\\f\uF029"},
        {"a/../b", L"a\\..\\b"},
        {"a/.x./b", L"a\\.x.\\b"},
        {"a/x./b", L"a\\x\uF029\\b"},
        {"a\\/b", L"a\uF022b"},
        {"a\\b", L"a\uF026b"},
        {"\"*<>?|", L"\uF020\uF021\uF023\uF024\uF025\uF027"},
        {Bytes({'a', 0x01, 0x1F, 0xF0, 0xE9}), L"a\uF001\uF01F\uF02A\u00E9"},
        {Bytes({0xFE, 0xFF, 0x2F, 0x00, 0x44, 0x2F, 0x4E, 0x00}), L"D:\\\u4E00"},
        {Bytes({0xFF, 0xFE, 0x2F, 0x44, 0x00, 0x2F, 0x00, 0x4E}), L"D:\\\u4E00"},
        {Bytes({0xFE, 0xFF, 0x00, 0x61, 0x2F, 0x00, 0x3F}), L"a\\\uF025"},
        {Bytes({0xFE, 0xFF}), L"\u00FE\u00FF"},
        {"", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XTRM_PDFPathToWindowsPath(c.pdf), RWWString(c.windows)) << HexText(c.pdf);
    }
}

TEST_F(XTRM_PathFormsTest, WindowsPathsSurviveARoundTrip)
{
    for (const wchar_t* path : {L"C:\\Jobs\\a.pdf", L"\\\\FILER\\jobs\\f", L"\\srv\\data\\x", L"D:\\\u4E00\\b",
                                L"C:\\\U0001F600\\x", L"\\\\C\\share\\f"}) {
        // Dropping a slash loses nothing for these paths. /FILER/jobs/f finds its way back because
        // the share table knows FILER, and the one-letter server C never loses its slash.
        for (bool drop : {false, true}) {
            EXPECT_EQ(XTRM_PDFPathToWindowsPath(XTRM_WindowsPathToPDFPath(path, drop)), RWWString(path))
                << testing::PrintToString(RWWString(path)) << drop;
        }
    }
}

TEST_F(XTRM_PathFormsTest, AstralCharactersAreSurrogatePairsAsPythonWritesThem)
{
    RWCString pdf = XTRM_WindowsPathToPDFPath(L"C:\\\U0001F600", false);
    std::string prefix = Bytes({0xFE, 0xFF, 0x2F, 0x00, 0x43, 0x2F});
    // An assertion, since the comparison with Python below cuts the string at the length of this
    // prefix.
    ASSERT_EQ(pdf.std().substr(0, prefix.size()), prefix);
    auto python = testsupport::RunChild(
        {VELMO_PYTHON3, "-c", "import sys; sys.stdout.write(chr(0x1F600).encode('utf-16-be').hex())"});
    ASSERT_EQ(python.exitCode, 0) << python.error;
    EXPECT_EQ(HexText(pdf.std().substr(prefix.size())), python.output);
    EXPECT_EQ(XTRM_PDFPathToWide(pdf), RWWString(L"/C/\U0001F600"));
}

TEST_F(XTRM_PathFormsTest, AWideCharacterWhoseHighByteIsTheSeparatorIsRefused)
{
    // These characters lie between U+2F00 and U+2FFF, so their big-endian form starts with 2F. A
    // reader would take that byte for a separator, and the path could not be read back.
    for (const wchar_t* path : {L"C:\\\u2F00", L"C:\\a\u2FFF", L"\\\\srv\\\u2F45"}) {
        COMN_Exception e = Thrown([&] { XTRM_WindowsPathToPDFPath(path, false); });
        EXPECT_EQ(e.GetCode(), COMN_MSG_GENERAL_ERROR);
        EXPECT_EQ(e.GetParam(0), RWWString(path));
        EXPECT_NE(std::wstring(e.GetText()).find(path), std::wstring::npos);
    }
    EXPECT_EQ(Thrown([] { XTRM_UnixPathToPDFPath(L"/srv/\u2F00"); }).GetCode(), COMN_MSG_GENERAL_ERROR);
}

TEST_F(XTRM_PathFormsTest, FirstComponentsResolveToVolumesSharesAndDrives)
{
    // Lookup needs a slash after the first component: /Vol/ resolves to the volume, while /Vol
    // alone stays a plain name. The share is stored as DATA, so /data/x finds nothing and keeps
    // its single backslash.
    m_resolver->volumes[L"Vol"] = L"\\\\MAC\\vols";
    m_resolver->shares = {L"DATA"};
    std::wstring computer = DIAG_GetComputerName().std();
    struct Case {
        std::string pdf;
        std::wstring windows;
    } cases[] = {
        {"/Vol/a/b", L"\\\\MAC\\vols\\a\\b"},
        {"/Vol/", L"\\\\MAC\\vols\\"},
        {"/DATA/x", L"\\\\" + computer + L"\\DATA\\x"},
        {"/data/x", L"\\data\\x"},
        {"/D/x", L"D:\\x"},
        {"/Vol", L"\\Vol"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XTRM_PDFPathToWindowsPath(c.pdf), RWWString(c.windows)) << c.pdf;
    }
    // A share look-up that fails counts as no share.
    m_resolver->failing = true;
    EXPECT_EQ(XTRM_PDFPathToWindowsPath("/DATA/x"), RWWString(L"\\DATA\\x"));
    RWWString unc(L"kept");
    // The resolver still throws here, yet the caller sees only false and an unchanged output
    // string.
    EXPECT_FALSE(XTRM_LocalShareToUNC(L"DATA", unc));
    EXPECT_FALSE(XTRM_LocalShareToUNC(L"", unc));
    EXPECT_EQ(unc, RWWString(L"kept"));
}

TEST_F(XTRM_PathFormsTest, WithoutAResolverNoVolumeOrShareIsKnown)
{
    XTRM_SetPathResolver(nullptr);
    RWWString unc;
    EXPECT_FALSE(XTRM_LocalShareToUNC(L"DATA", unc));
    EXPECT_EQ(XTRM_PDFPathToWindowsPath("/Vol/a"), RWWString(L"\\Vol\\a"));
    // FILER is known from the share table and not from the resolver, so it still becomes a UNC
    // path.
    EXPECT_EQ(XTRM_PDFPathToWindowsPath("/FILER/jobs"), RWWString(L"\\\\FILER\\jobs"));
}

TEST_F(XTRM_PathFormsTest, MacintoshPathsBothWays)
{
    // A Macintosh path that starts with a colon is relative, and each further colon in a row
    // climbs one level: :a::b is a/../b. A slash is an ordinary character in a Macintosh name, so
    // it is escaped with a backslash in the PDF path.
    struct Case {
        std::wstring mac;
        std::string pdf;
    } cases[] = {
        {L"Vol:a:b", "/Vol/a/b"}, {L":a::b", "a/../b"},         {L"Vol:x/y", "/Vol/x\\/y"},
        {L"::a", "../a"},         {L"Vol:\u00E9", "/Vol/\xE9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XTRM_MacPathToPDFPath(c.mac).std(), c.pdf);
        EXPECT_EQ(XTRM_PDFPathToMacPath(c.pdf), RWWString(c.mac)) << c.pdf;
    }
    EXPECT_EQ(XTRM_PDFPathToMacPath(Bytes({0xFE, 0xFF, 0x2F, 0x56, 0x00, 0x2F, 0x4E, 0x00})),
              RWWString(L"\u5600:\u4E00"));

    // The recorder has to exist before the call. A character that does not fit the narrow form is
    // reported as a diagnostic and gives an empty path, not an exception as in the Windows and
    // Unix conversions.
    testsupport::DiagFailureRecorder recorder;
    EXPECT_EQ(XTRM_MacPathToPDFPath(L"Vol:\u4E00").std(), "");
    ASSERT_EQ(recorder.Reports().size(), 1U);
    EXPECT_EQ(recorder.Reports()[0].expression, L"STRG_IsNarrow( macWidePath.data() )");
}

TEST_F(XTRM_PathFormsTest, UnixPathsBothWays)
{
    // A backslash is an ordinary character in a Unix name and passes through unchanged in both
    // directions.
    struct Case {
        std::wstring unix;
        std::string pdf;
    } cases[] = {
        {L"/srv/data/x", "/srv/data/x"},
        {L"/srv/\u00FC", "/srv/\xFC"},
        {L"/a\\b", "/a\\b"},
        {L"/srv/\u4E00", Bytes({0xFE, 0xFF, 0x2F, 0x00, 0x73, 0x00, 0x72, 0x00, 0x76, 0x2F, 0x4E, 0x00})},
        {L"/\U0001F600", Bytes({0xFE, 0xFF, 0x2F, 0xD8, 0x3D, 0xDE, 0x00})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HexText(XTRM_UnixPathToPDFPath(c.unix).std()), HexText(c.pdf));
        EXPECT_EQ(XTRM_PDFPathToUnixPath(c.pdf), RWWString(c.unix)) << HexText(c.pdf);
    }
    // A pair split by a separator is no pair.
    EXPECT_EQ(XTRM_PDFPathToWide(Bytes({0xFE, 0xFF, 0xD8, 0x3D, 0x2F, 0xDE, 0x00})), RWWString(L"\uFFFD/\uFFFD"));
    EXPECT_EQ(XTRM_BackslashesToSlashes(L"\\a\\b"), RWWString(L"/a/b"));
    EXPECT_EQ(XTRM_SlashesToBackslashes(L"/a/b"), RWWString(L"\\a\\b"));
}

TEST_F(XTRM_PathFormsTest, FileSpecificationStringsAreFreed)
{
    t_JTFileSpec spec{};
    // The strings are heap copies because the call under test frees them.
    spec.spec = strdup("a");
    spec.specLength = 1;
    spec.fileSystem = strdup("URL");
    spec.fSpec = strdup("bc");
    spec.fSpecLength = 2;
    spec.unixSpec = strdup("/x");
    spec.unixSpecLength = 2;
    XTRM_FreeFileSpecStrings(&spec);
    t_JTFileSpec empty{};
    // Pointers and lengths must all be cleared. That is what makes the second call on the same
    // record harmless; a null record is accepted as well.
    EXPECT_EQ(std::memcmp(&spec, &empty, sizeof spec), 0);
    XTRM_FreeFileSpecStrings(&spec);
    XTRM_FreeFileSpecStrings(nullptr);
}
