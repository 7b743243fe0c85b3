// Location resolution through the share table: standard shares, paths
// below them as on disk, local paths on the servers, the refusals, and
// Macintosh locations through the Windows server behind them.
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_Win32Exception.h"
#include "PFIL/PFIL_Location.h"
#include "PFIL/PFIL_Messages.h"
#include "PFIL_TestFixture.h"

using pfiltest::Fixture;
using pfiltest::kShareTable;
using pfiltest::Reg;

namespace {

struct Translated {
    std::wstring path;
    std::wstring server;
    std::wstring share;
    std::wstring zone;
};

Translated TranslateTo(const PFIL_Location& location, PFIL::idlLocationKind kind)
{
    RWWString path, server, share, zone;
    // A refused translation throws, so it ends the calling test before the four strings are
    // returned.
    EXPECT_TRUE(location.TranslateTo(kind, path, server, share, zone));
    return {path.std(), server.std(), share.std(), zone.std()};
}

std::wstring FullPath(const PFIL_Location& location)
{
    RWWString out;
    location.GetFullPath(out);
    return out.std();
}

std::wstring LocalPath(const PFIL_Location& location)
{
    RWWString out;
    location.GetLocalPath(out);
    return out.std();
}

std::string LinuxFile(const std::wstring& path)
{
    PlatformMappedPath mapped;
    // The marker text equals no real path, so a failed mapping shows up as a readable mismatch in
    // the calling test.
    return PlatformMapPath(path.c_str(), mapped) == 0 ? mapped.path : std::string("(unmapped)");
}

// The code and text of what constructing a location throws.
template <typename Make>
std::pair<int32_t, std::wstring> Failure(Make make)
{
    // Making the location inside the try turns a refusal into a value that can be compared. Code 0
    // with its own text stands for success, so a location that is wrongly accepted fails the
    // comparison. Exceptions not derived from COMN_Exception pass through to the test framework.
    try {
        make();
    } catch (const COMN_Exception& e) {
        return {e.GetCode(), e.GetText()};
    }
    return {0, L"(nothing thrown)"};
}

}  // namespace

TEST_F(Fixture, AUncPathThroughAShareResolvesToItsStandardShare)
{
    InstallRegistryTable();
    std::string jobs = Folder("s/jobs");
    File("s/jobs/job1/Sub/a.pdf", "page");
    // X lies on a subfolder of JobsOnA, both on the Linux side and in the server's own paths
    // below. A path through X can therefore be rewritten relative to JobsOnA: D:\Jobs\job1 minus
    // D:\Jobs leaves job1 as the prefix.
    Reg({"set", kShareTable + "\\Servers\\S", "JobsOnA", "sz", jobs});
    Reg({"set", kShareTable + "\\Servers\\S", "X", "sz", jobs + "/job1"});
    Reg({"set", kShareTable + "\\Servers\\S\\SharePaths", "JobsOnA", "sz", "D:\\Jobs"});
    Reg({"set", kShareTable + "\\Servers\\S\\SharePaths", "X", "sz", "D:\\Jobs\\job1"});

    PFIL_Location location(L"\\\\s\\x\\SUB\\a.pdf", true);
    // Below the share the names take the spelling found on disk, so SUB becomes Sub. The standard
    // share is written as registered, while the server keeps the spelling of the question.
    EXPECT_EQ(location.GetPath().std(), L"job1\\Sub\\a.pdf");
    EXPECT_EQ(FullPath(location), L"\\\\s\\JobsOnA\\job1\\Sub\\a.pdf");
    EXPECT_EQ(LocalPath(location), L"D:\\Jobs\\job1\\Sub\\a.pdf");
    EXPECT_EQ(LinuxFile(FullPath(location)), jobs + "/job1/Sub/a.pdf");
    EXPECT_EQ(testsupport::ReadFile(LinuxFile(FullPath(location))), "page");
    Translated nt = TranslateTo(location, PFIL::PFIL_NTNativeLocationKind);
    EXPECT_EQ(nt.path, L"job1\\Sub\\a.pdf");
    EXPECT_EQ(nt.server, L"s");
    EXPECT_EQ(nt.share, L"JobsOnA");
    EXPECT_EQ(nt.zone, L"");
    // The Java kind differs from the native one in its separator, a slash instead of a backslash.
    EXPECT_EQ(TranslateTo(location, PFIL::PFIL_NTJavaLocationKind).path, L"job1/Sub/a.pdf");
    RWWString server;
    EXPECT_TRUE(location.GetServerName(server, PFIL::PFIL_NTNativeLocationKind));
    EXPECT_EQ(server.std(), L"s");

    // A path not on disk keeps its names; "." and inner ".." are resolved.
    PFIL_Location missing(L"JobsOnA\\job1\\.\\New\\..\\Other\\b.pdf", L"S", L"x", L"", PFIL::PFIL_NTNativeLocationKind);
    // JobsOnA inside the path is an ordinary folder name, since the share is passed separately as
    // x. X contributes job1, the "." vanishes and New is cancelled by the ".." after it.
    EXPECT_EQ(missing.GetPath().std(), L"job1\\JobsOnA\\job1\\Other\\b.pdf");
    PFIL_Location up(L"..\\Up.pdf", L"S", L"X", L"", PFIL::PFIL_NTNativeLocationKind);
    // Climbing out of X is accepted as long as the result stays within the standard share:
    // D:\Jobs\job1\..\Up.pdf is D:\Jobs\Up.pdf, which is Up.pdf below JobsOnA.
    EXPECT_EQ(up.GetPath().std(), L"Up.pdf");
    // The standard share itself, and a share on the standard share's folder.
    PFIL_Location root(L"\\\\S\\JobsOnA", true);
    EXPECT_EQ(root.GetPath().std(), L"");
    // The server is known since the first location asked for it as s, and that spelling stays even
    // though this path says S.
    EXPECT_EQ(FullPath(root), L"\\\\s\\JobsOnA");
    EXPECT_EQ(LocalPath(root), L"D:\\Jobs");
}

TEST_F(Fixture, LocationsThatCannotBeResolvedAreRefused)
{
    InstallRegistryTable();
    std::string jobs = Folder("n/jobs");
    Reg({"set", kShareTable + "\\Servers\\N", "JobsOnA", "sz", jobs});
    Reg({"set", kShareTable + "\\Servers\\N", "JobsOnB", "sz", jobs + "/B"});
    Reg({"set", kShareTable + "\\Servers\\N", "X", "sz", jobs + "/x"});
    Reg({"set", kShareTable + "\\Servers\\N\\SharePaths", "JobsOnA", "sz", "D:\\Jobs"});
    // Two standard shares, one inside the other, leave it unclear which one a path should be
    // relative to. X itself lies only in JobsOnA, yet the nesting of JobsOnB is enough to refuse a
    // location on this server.
    Reg({"set", kShareTable + "\\Servers\\N\\SharePaths", "JobsOnB", "sz", "D:\\Jobs\\B"});
    Reg({"set", kShareTable + "\\Servers\\N\\SharePaths", "X", "sz", "D:\\Jobs\\x"});
    // Q has no SharePaths and no share whose name starts with JobsOn, so its locations have no
    // standard share to be rewritten to.
    Reg({"set", kShareTable + "\\Servers\\Q", "X", "sz", Folder("q/x")});
    Reg({"set", kShareTable + "\\Servers\\Q", "Jobs", "sz", Folder("q/jobs")});

    auto [nestedCode, nestedText] = Failure([] { PFIL_Location(L"\\\\N\\X\\a", true); });
    EXPECT_EQ(nestedCode, PFIL_MSG_NESTED_STANDARD_SHARES);
    EXPECT_EQ(nestedText,
              L"The standard share JobsOnB (D:\\Jobs\\B) is nested inside the standard share JobsOnA (D:\\Jobs) on "
              L"the server N");

    // The first path climbs straight out of X, and with no standard share above it there is
    // nowhere to land. The UNC cases lack a share, a server or the leading backslashes; an empty
    // share name after the last backslash counts as lacking. Their text repeats the path as given.
    struct Case {
        std::wstring path;
        int32_t code;
        std::wstring text;
    } cases[] = {
        {L"\\\\Q\\X\\..\\..\\etc", PFIL_MSG_CANNOT_STANDARDIZE_PATH,
         L"Could not translate path \"..\\..\\etc\" to standardized NT form (it leads out of its share)"},
        {L"\\\\NOWHERE\\X\\a", PFIL_MSG_NT_SERVER_NOT_AVAILABLE, L"NT server \"NOWHERE\" not available"},
        {L"\\\\Q", PFIL_MSG_BAD_UNC_PATH, L"Supplied path is not a UNC path: \\\\Q"},
        {L"\\\\Q\\", PFIL_MSG_BAD_UNC_PATH, L"Supplied path is not a UNC path: \\\\Q\\"},
        {L"\\\\\\X", PFIL_MSG_BAD_UNC_PATH, L"Supplied path is not a UNC path: \\\\\\X"},
        {L"D:\\x", PFIL_MSG_BAD_UNC_PATH, L"Supplied path is not a UNC path: D:\\x"},
    };
    for (const Case& c : cases) {
        auto [code, text] = Failure([&] { PFIL_Location(c.path, true); });
        EXPECT_EQ(code, c.code) << PlatformWideToUtf8(c.path);
        EXPECT_EQ(text, c.text);
    }
    // A share the server does not have is the network's "name not found".
    try {
        PFIL_Location(L"\\\\Q\\Nothing\\a", true);
        FAIL() << "an unknown share was taken";
    } catch (const COMN_Win32Exception& e) {
        EXPECT_EQ(e.GetCode(), 67);
        // Finding the text at position 0 is a test for a prefix; what follows the server name in
        // the message is left open.
        EXPECT_EQ(std::wstring(e.GetText()).rfind(L"NT share \"Nothing\" not found on server \"Q\"", 0), 0u)
            << e.GetText();
    }
    // A share that no standard share covers stands for itself.
    PFIL_Location uncovered(L"\\\\Q\\X\\a", true);
    EXPECT_EQ(FullPath(uncovered), L"\\\\Q\\X\\a");
    // A decoded %2F separates, so it cannot climb either.
    EXPECT_EQ(Failure([] { PFIL_Location(L"a%2F..%2F..%2Fetc", L"Q", L"X", L"", PFIL::PFIL_NTJavaLocationKind); })
                  .first,
              PFIL_MSG_CANNOT_STANDARDIZE_PATH);
    // The escaped slash becomes a real separator, so one Java name turns into two path parts. In
    // the refusal above, the same decoding gives a, "..", ".." and etc: the first ".." cancels a
    // and the second leaves the share.
    PFIL_Location slash(L"a%2Fb", L"Q", L"X", L"", PFIL::PFIL_NTJavaLocationKind);
    EXPECT_EQ(slash.GetPath().std(), L"a\\b");
    // A decoded %00 is no name.
    auto [code, text] = Failure([] { PFIL_Location(L"a%00b", L"Q", L"X", L"", PFIL::PFIL_NTJavaLocationKind); });
    EXPECT_EQ(code, PFIL_MSG_CANNOT_STANDARDIZE_PATH);
}

TEST_F(Fixture, ThisComputersSharesNestByTheirLinuxFolders)
{
    std::string jobs = Folder("local/jobs");
    File("local/jobs/job1/Page.PDF");
    PlatformShareTableData data;
    // The second share lies in a subfolder of the first on the Linux side, and that alone must
    // establish the nesting.
    data.localShares = {{L"JobsOnLocal", jobs, L""}, {L"Job", jobs + "/job1", L""}};
    // The empty server name stands for this computer. A server path given for one of its shares
    // must have no effect: nothing expected below contains E:\Ignored.
    data.details[L""].sharePaths[L"JOB"] = L"E:\\Ignored";
    Install(data);
    PFIL_Location location(L"\\\\localhost\\JOB\\page.pdf", true);
    // The folder of the test can differ between runs, so the expected local path is built from it
    // and not written out.
    std::wstring folder = PlatformWindowsFormOfLinuxPath(jobs);
    EXPECT_EQ(location.GetPath().std(), L"job1\\Page.PDF");
    EXPECT_EQ(LocalPath(location), folder + L"\\job1\\Page.PDF");
    EXPECT_EQ(FullPath(location), L"\\\\localhost\\JobsOnLocal\\job1\\Page.PDF");
    EXPECT_EQ(LinuxFile(FullPath(location)), jobs + "/job1/Page.PDF");
}

TEST_F(Fixture, APlainLocalLocationTranslatesNowhere)
{
    // With false as the second argument, a path that is not in UNC form is accepted and kept as it
    // is; with true the same D:\x is refused.
    PFIL_Location plain(L"D:\\x", false);
    EXPECT_TRUE(plain.IsPlainLocal());
    EXPECT_EQ(FullPath(plain), L"D:\\x");
    EXPECT_EQ(LocalPath(plain), L"D:\\x");
    RWWString path, server, share, zone;
    EXPECT_TRUE(plain.GetServerName(server, PFIL::PFIL_NTNativeLocationKind));
    EXPECT_EQ(server.std(), L"");
    // The two calls report the same refusal differently: GetPathForKind returns false, TranslateTo
    // throws. The text gives the kind by its number, which is 3 for the NT native kind.
    EXPECT_FALSE(plain.GetPathForKind(PFIL::PFIL_NTNativeLocationKind, path, server, share, zone));
    auto [code, text] = Failure([&] { plain.TranslateTo(PFIL::PFIL_NTNativeLocationKind, path, server, share, zone); });
    EXPECT_EQ(code, PFIL_MSG_CANNOT_TRANSLATE_TO_KIND);
    EXPECT_EQ(text, L"Cannot translate standard path D:\\x to kind 3");
}

TEST_F(Fixture, KindsAboveFiveAndPathsTooLongForAKindAreRefused)
{
    std::string jobs = Folder("k/jobs");
    PlatformShareTableData data;
    data.remoteShares[L"K"] = {{L"JobsOnK", jobs, L""}};
    Install(data);
    std::wstring slashes;
    // Each of the 200 pieces decodes to three characters, so with 199 separators the stored path
    // has 799. The location itself can still be built; the refusal comes when it is translated.
    for (int i = 0; i < 200; ++i) {
        slashes += i > 0 ? L"/a%2Fb" : L"a%2Fb";
    }
    PFIL_Location location(slashes, L"K", L"JobsOnK", L"", PFIL::PFIL_NTJavaLocationKind);
    RWWString path(L"before"), server, share, zone;
    EXPECT_EQ(Failure([&] { location.TranslateTo(PFIL::PFIL_NTJavaLocationKind, path, server, share, zone); }).first,
              PFIL_MSG_CANNOT_TRANSLATE_TO_KIND);
    // The strings handed in stay untouched when a translation is refused, so a caller keeps its
    // earlier values.
    EXPECT_EQ(path.std(), L"before");
    // The cast is needed to get a number past the end of the named kinds. Translating to it and
    // constructing from it are both refused, but with different codes.
    auto kind6 = static_cast<PFIL::idlLocationKind>(6);
    EXPECT_FALSE(location.GetPathForKind(kind6, path, server, share, zone));
    EXPECT_EQ(Failure([&] { location.TranslateTo(kind6, path, server, share, zone); }).first,
              PFIL_MSG_CANNOT_TRANSLATE_TO_KIND);
    EXPECT_EQ(Failure([&] { PFIL_Location(L"a", L"K", L"JobsOnK", L"", kind6); }).first,
              PFIL_MSG_CANNOT_STANDARDIZE_PATH);
}

TEST_F(Fixture, AMacintoshLocationResolvesThroughItsWindowsServer)
{
    std::string jobs = Folder("m/jobs");
    File("m/jobs/Vol/a/b", "art");
    // This entry leads from the Macintosh name to the Windows server; the share table knows the
    // server only as WINM.
    WriteHostFile("sfmhosts", L"[/etc/sfmhosts]\nZone M:Mac M=WINM\n");
    PlatformShareTableData data;
    data.remoteShares[L"WINM"] = {{L"JobsOnM", jobs, L""}};
    data.details[L"WINM"].sharePaths[L"JOBSONM"] = L"D:\\Jobs";
    // Both volumes contain the folder Vol, but only Vol lies below the standard share JobsOnM.
    // Whole starts at the drive's root and so above it.
    data.details[L"WINM"].macintosh =
        PlatformMacintoshService{L"Mac M", L"Zone M", {{L"Vol", L"D:\\Jobs\\Vol"}, {L"Whole", L"D:\\"}}};
    Install(data);

    PFIL_Location location(L"A:B", L"Mac M", L"vol", L"Zone M", PFIL::PFIL_MacNativeLocationKind);
    // The colon separates folders in the Macintosh form. D:\Jobs\Vol is Vol below D:\Jobs, and a
    // and b take their case from the disk, which gives Vol\a\b.
    EXPECT_EQ(location.GetPath().std(), L"Vol\\a\\b");
    EXPECT_EQ(FullPath(location), L"\\\\WINM\\JobsOnM\\Vol\\a\\b");
    EXPECT_EQ(LocalPath(location), L"D:\\Jobs\\Vol\\a\\b");
    Translated mac = TranslateTo(location, PFIL::PFIL_MacNativeLocationKind);
    EXPECT_EQ(mac.path, L"a:b");
    EXPECT_EQ(mac.server, L"Mac M");
    // Going back, the volume Vol is chosen although Whole contains the file too, and it appears as
    // the server publishes it, not as vol from the question.
    EXPECT_EQ(mac.share, L"Vol");
    EXPECT_EQ(mac.zone, L"Zone M");
    EXPECT_EQ(TranslateTo(location, PFIL::PFIL_MacJavaLocationKind).path, L"a/b");
    Translated nt = TranslateTo(location, PFIL::PFIL_NTNativeLocationKind);
    EXPECT_EQ(nt.server, L"WINM");
    EXPECT_EQ(nt.share, L"JobsOnM");
    EXPECT_EQ(nt.path, L"Vol\\a\\b");

    // A file outside Vol is reached through the volume on the drive's root;
    // that volume lies above every standard share.
    PFIL_Location other(L"\\\\WINM\\JobsOnM\\Other\\f", true);
    Translated whole = TranslateTo(other, PFIL::PFIL_MacNativeLocationKind);
    EXPECT_EQ(whole.share, L"Whole");
    EXPECT_EQ(whole.path, L"Jobs:Other:f");
    // The standard share is sought for the volume's own folder. That the path Jobs would lead down
    // to D:\Jobs, where JobsOnM starts, does not help.
    EXPECT_EQ(Failure([] { PFIL_Location(L"Jobs", L"Mac M", L"whole", L"*", PFIL::PFIL_MacNativeLocationKind); }),
              std::make_pair(PFIL_MSG_NO_STANDARD_SHARE,
                             std::wstring(L"Could not find a suitable standard NT share on server \"Mac M\" to "
                                          L"resolve location relative to")));

    // The server name alone is not enough: a zone that contradicts the known one makes the server
    // unavailable.
    auto [code, text] = Failure([] { PFIL_Location(L"a", L"Mac M", L"Vol", L"Other Zone", PFIL::PFIL_MacNativeLocationKind); });
    EXPECT_EQ(code, PFIL_MSG_MAC_SERVER_NOT_AVAILABLE);
    EXPECT_EQ(text, L"Mac server \"Mac M\" not available");
}
