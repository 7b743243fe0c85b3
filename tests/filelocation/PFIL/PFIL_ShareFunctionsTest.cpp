/*
 * Checks which shares a server offers, how Macintosh volumes are resolved, and how both feed the
 * conversion of ticket paths to Windows paths. An in-memory share table stands in for the network,
 * and the tests plug in their own volume resolvers. The share table, the volume resolver and the
 * path resolver are process-wide hooks, so the fixture saves them before each test and puts them
 * back afterwards. Ticket paths reach the first two only after PFIL_InstallTicketPathResolver has
 * been called.
 */
#include "PFIL/PFIL_ShareFunctions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "COMN/COMN_Exception.h"
#include "PFIL/PFIL_Messages.h"
#include "XTRM/XTRM_PathForms.h"
#include "XTRM/XTRM_PathResolver.h"
#include "diag/DIAG_Functions.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32PathMap.h"

namespace {

// This computer offers DATA; the server FILER offers jobs.
class PFIL_ShareFunctionsTest : public ::testing::Test {
protected:
    // Each setter returns the value it replaces, which is kept for TearDown. Both resolvers start
    // as null, so a test sees only what it installs itself.
    void SetUp() override
    {
        PlatformShareTableData data;
        data.localShares = {{L"DATA", "/srv/data", L""}};
        data.remoteShares[L"FILER"] = {{L"jobs", "/mnt/filer/jobs", L""}};
        m_previousTable = PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(data));
        m_previousVolumes = PFIL_SetMacVolumeResolver(nullptr);
        m_previousResolver = XTRM_SetPathResolver(nullptr);
    }
    void TearDown() override
    {
        XTRM_SetPathResolver(m_previousResolver);
        PFIL_SetMacVolumeResolver(m_previousVolumes);
        PlatformSetShareTable(m_previousTable);
    }

    // Asked at run time, since the name differs from one machine to the next.
    static RWWString Computer() { return DIAG_GetComputerName(); }

    std::shared_ptr<PlatformShareTable> m_previousTable;
    PFIL_MacVolumeResolver m_previousVolumes;
    std::shared_ptr<XTRM_PathResolver> m_previousResolver;
};

}  // namespace

TEST_F(PFIL_ShareFunctionsTest, SharesOfAServerCompareWithoutCase)
{
    // The refused pairs name a share that exists on the other server, so a search across all
    // servers would fail here.
    struct Case {
        RWWString server;
        RWWString share;
        bool offered;
    } cases[] = {
        {Computer(), L"DATA", true}, {Computer(), L"data", true}, {Computer(), L"jobs", false},
        {L"filer", L"JOBS", true},   {L"FILER", L"DATA", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PFIL_IsServerShare(c.server, c.share), c.offered)
            << testing::PrintToString(c.server) << " " << testing::PrintToString(c.share);
    }
}

TEST_F(PFIL_ShareFunctionsTest, AServerThatCannotBeAskedThrows)
{
    // Caught by hand because the code, text and parameter of the exception are all compared.
    try {
        PFIL_IsServerShare(L"NOWHERE", L"DATA");
        FAIL() << "no exception";
    } catch (const COMN_Exception& e) {
        EXPECT_EQ(e.GetCode(), PFIL_MSG_SERVER_NOT_AVAILABLE);
        // The literal pins the number, which the comparison with the constant alone would not do.
        EXPECT_EQ(e.GetCode(), 1007002);
        EXPECT_EQ(std::wstring(e.GetText()), L"Server \"NOWHERE\" not available");
        EXPECT_EQ(e.GetParam(0), RWWString(L"NOWHERE"));
    }
}

TEST_F(PFIL_ShareFunctionsTest, NoVolumeIsKnownUntilAResolverAnswers)
{
    // A preset text shows that a failed look-up leaves the caller's root alone.
    RWWString root(L"unchanged");
    EXPECT_FALSE(PFIL_ResolveMacVolume(root, L"Vol"));
    EXPECT_EQ(root, RWWString(L"unchanged"));

    PFIL_SetMacVolumeResolver([](RWWString& uncRoot, const RWWString& volume) {
        if (volume != RWWString(L"Vol")) {
            return false;
        }
        uncRoot = L"\\\\MAC\\vols";
        return true;
    });
    EXPECT_TRUE(PFIL_ResolveMacVolume(root, L"Vol"));
    EXPECT_EQ(root, RWWString(L"\\\\MAC\\vols"));
    EXPECT_FALSE(PFIL_ResolveMacVolume(root, L"Other"));
}

// The ticket paths ask this layer once its resolver is installed.
TEST_F(PFIL_ShareFunctionsTest, TicketPathsResolveSharesAndVolumesThroughThisLayer)
{
    // Writes the root even when it answers false, so the caller must go by the return value.
    PFIL_SetMacVolumeResolver([](RWWString& uncRoot, const RWWString& volume) {
        uncRoot = L"\\\\MAC\\vols";
        return volume == RWWString(L"Vol");
    });
    // Without a path resolver only the separators change, and DATA is not recognized as a share.
    EXPECT_EQ(XTRM_PDFPathToWindowsPath("/DATA/x"), RWWString(L"\\DATA\\x"));

    PFIL_InstallTicketPathResolver();
    EXPECT_EQ(XTRM_PDFPathToWindowsPath("/DATA/x"), RWWString(L"\\\\" + Computer().std() + L"\\DATA\\x"));
    // The root replaces the volume name and the rest is appended: Vol/a/b becomes the root
    // followed by a\b.
    EXPECT_EQ(XTRM_PDFPathToWindowsPath("/Vol/a/b"), RWWString(L"\\\\MAC\\vols\\a\\b"));
    // A server the table knows makes a UNC path; a Linux path stays one.
    EXPECT_EQ(XTRM_PDFPathToWindowsPath("/FILER/jobs/x"), RWWString(L"\\\\FILER\\jobs\\x"));
    EXPECT_EQ(XTRM_PDFPathToWindowsPath("/srv/data/x"), RWWString(L"\\srv\\data\\x"));
}
