/*
 * Runs the ticket path conversion against the file-location layer with its real host file instead
 * of a volume resolver supplied by the test. The fixture supplies a share table in memory and an
 * other-hosts file, and each path is converted before and after the resolver is installed. The
 * path resolver is process-wide, so it is saved and restored around each test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PFIL/PFIL_ShareFunctions.h"
#include "PFIL_TestFixture.h"
#include "XTRM/XTRM_PathForms.h"
#include "XTRM/XTRM_PathResolver.h"
#include "diag/DIAG_Functions.h"

namespace {

// This computer offers TKTDATA; the server TKTFILER offers jobs; the
// other-hosts file places the Macintosh volume "Tkt Vol" on TKTHOST's share
// TKTSHARE.
class PFIL_TicketPathsTest : public pfiltest::Fixture {
protected:
    void SetUp() override
    {
        // Must run first: it creates the etc folder, deletes a leftover other-hosts file and
        // installs an empty share table, which Install then replaces.
        pfiltest::Fixture::SetUp();
        PlatformShareTableData data;
        data.localShares = {{L"TKTDATA", Folder("data"), L""}};
        data.remoteShares[L"TKTFILER"] = {{L"jobs", Folder("filer/jobs"), L""}};
        Install(data);
        WriteHostFile("otherhosts",
                      L"[/etc/otherhosts]\nZone T:Tkt Mac=TKTHOST\n[shares]\nNtHost=TKTHOST\nTkt Vol=TKTSHARE\n");
        m_previousResolver = XTRM_SetPathResolver(nullptr);
    }
    void TearDown() override
    {
        XTRM_SetPathResolver(m_previousResolver);
        pfiltest::Fixture::TearDown();
    }

    std::shared_ptr<XTRM_PathResolver> m_previousResolver;
};

}  // namespace

TEST_F(PFIL_TicketPathsTest, TicketPathsResolveVolumesAndSharesOnceTheResolverIsInstalled)
{
    std::wstring computer = DIAG_GetComputerName().std();
    EXPECT_EQ(XTRM_PDFPathToWindowsPath("/TKTDATA/x"), RWWString(L"\\TKTDATA\\x"));
    EXPECT_EQ(XTRM_PDFPathToWindowsPath("/Tkt Vol/a"), RWWString(L"\\Tkt Vol\\a"));

    PFIL_InstallTicketPathResolver();
    // Share names match without case but keep the ticket's spelling, so tktdata stays in lower
    // case. The volume goes through the host file: Tkt Vol gives TKTSHARE on TKTHOST.
    struct Case {
        const char* pdf;
        std::wstring windows;
    } cases[] = {
        {"/TKTDATA/x", L"\\\\" + computer + L"\\TKTDATA\\x"},
        {"/tktdata/x", L"\\\\" + computer + L"\\tktdata\\x"},
        {"/Tkt Vol/a/b", L"\\\\TKTHOST\\TKTSHARE\\a\\b"},
        // A server the table knows makes a UNC path; a Linux path stays one.
        {"/TKTFILER/jobs/x", L"\\\\TKTFILER\\jobs\\x"},
        {"/srv/data/x", L"\\srv\\data\\x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XTRM_PDFPathToWindowsPath(c.pdf), RWWString(c.windows)) << c.pdf;
    }
    // The single leading backslash marks a path that is not UNC, so it turns back into the same
    // Linux path.
    EXPECT_EQ(XTRM_WindowsPathToPDFPath(XTRM_PDFPathToWindowsPath("/srv/data/x"), false).std(), "/srv/data/x");
}
