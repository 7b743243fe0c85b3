/*
 * Pins down how the path helpers treat a path as text: what counts as root, directory, file,
 * server and share, how parts are joined, and when one path lies below another. Nearly all tests
 * run a table of paths through one or more helpers and name the failing path in the message. Two
 * families with different rules are covered: the free functions, which give tidied results, and
 * LFIL_PathName, whose splits keep the text as written. The UNC split is also compared with
 * PlatformParseWindowsPath, so the two must change together. The last test covers the path and
 * name that LFIL_NameAt gives a sibling.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "LFIL/LFIL_FileUtils.h"
#include "LFIL/LFIL_NameAt.h"
#include "LFIL/LFIL_PathName.h"
#include "LFIL/LFIL_PathText.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32PathMap.h"
#include "win32/Windows.h"

namespace {

// Takes a std::wstring, so a null pointer must not be passed. The job table below has null
// directories and therefore names only its paths.
std::string N(const std::wstring& text) { return PlatformWideToUtf8(text); }

}  // namespace

TEST(LFIL_PathText, DirectoryAndFileParts)
{
    // The directory has no trailing separator except at a drive root, and the file part is empty
    // when the path ends in a separator. In c:/x/./y/../z.doc the slashes become backslashes, the
    // single dot goes and y is cancelled by the two dots, which leaves c:\x and z.doc; the drive
    // letter keeps its case.
    struct Case {
        const wchar_t* path;
        const wchar_t* directory;
        const wchar_t* file;
    };
    const Case cases[] = {
        {L"C:\\a\\b.txt", L"C:\\a", L"b.txt"},
        {L"C:\\a\\", L"C:\\a", L""},
        {L"C:\\", L"C:\\", L""},
        {L"C:\\\\\\", L"C:\\", L""},
        {L"\\\\srv\\share", L"\\\\srv\\share", L""},
        {L"\\\\srv\\share\\dir\\f", L"\\\\srv\\share\\dir", L"f"},
        {L"c:/x/./y/../z.doc", L"c:\\x", L"z.doc"},
        {L"\\srv\\data\\f", L"\\srv\\data", L"f"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LFIL_GetDirectoryPart(c.path).std(), c.directory) << N(c.path);
        EXPECT_EQ(LFIL_GetFileNamePart(c.path).std(), c.file) << N(c.path);
    }
    // Null and empty input both give a null string, which callers can tell from a path.
    EXPECT_TRUE(LFIL_GetFullPathName(nullptr).isNull());
    EXPECT_TRUE(LFIL_GetFullPathName(L"").isNull());

    // A full path of 261 characters or more is not returned.
    std::wstring longPath = L"C:\\" + std::wstring(257, L'x');
    // The path is 3 + 257 = 260 characters, the longest still returned, and error must be 0 after
    // it.
    int error = 0;
    EXPECT_EQ(LFIL_GetFullPathName(longPath.c_str(), &error).length(), 260u);
    EXPECT_EQ(error, 0);
    // One more character makes 261, the first length refused.
    longPath += L"y";
    EXPECT_TRUE(LFIL_GetFullPathName(longPath.c_str(), &error).isNull());
    EXPECT_EQ(error, ERROR_FILENAME_EXCED_RANGE);
    // Cleared so that the code checked next comes from LFIL_GetDirectoryPart and not from the call
    // before. The directory alone would be short, but the length of the whole path decides.
    error = 0;
    EXPECT_TRUE(LFIL_GetDirectoryPart(longPath.c_str(), &error).isNull());
    EXPECT_EQ(error, ERROR_FILENAME_EXCED_RANGE);
}

TEST(LFIL_PathText, RootsAndUncTests)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* root;
        bool isRoot;
        bool isUnc;
    };
    const Case cases[] = {
        {L"\\\\srv\\sh\\x\\y", L"\\\\srv\\sh", false, true},
        {L"\\\\srv\\sh", L"\\\\srv\\sh", true, true},
        {L"\\\\srv\\sh\\", L"\\\\srv\\sh", true, true},
        {L"\\\\a\\b", L"\\\\a\\b", true, true},
        {L"d:\\x", L"d:\\", false, false},
        {L"C:\\\\\\", L"C:\\", true, false},
        {L"c:\\", L"c:\\", true, false},
        {L"X:", L"X:", true, false},
        {L"relative\\path", L"", false, false},
        {L"\\srv\\data", L"\\", false, false},
        {L"\\", L"\\", true, false},
        {L"\\\\server", L"", false, false},
        {L"\\\\server\\", L"", false, false},
        {L"\\\\\\x\\y", L"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LFIL_GetPathRoot(c.path).std(), c.root) << N(c.path);
        EXPECT_EQ(LFIL_IsRootPath(c.path), c.isRoot) << N(c.path);
        EXPECT_EQ(LFIL_IsUNCPath(c.path), c.isUnc) << N(c.path);
    }
    // A letter and a colon are enough, no backslash is needed; a digit or a null pointer answers
    // false.
    EXPECT_TRUE(LFIL_HasDriveLetter(L"z:"));
    EXPECT_FALSE(LFIL_HasDriveLetter(L"1:"));
    EXPECT_FALSE(LFIL_HasDriveLetter(nullptr));
}

TEST(LFIL_PathText, JoiningStrippingAndContainment)
{
    // All separators at the joint shrink to one, but only those of the kind passed in: with a
    // slash as separator, the backslash before b stays as part of the second text. An empty side
    // adds no separator.
    EXPECT_EQ(LFIL_CombinePath(L"a\\\\", L"\\\\b", L'\\').std(), L"a\\b");
    EXPECT_EQ(LFIL_CombinePath(L"", L"b", L'\\').std(), L"b");
    EXPECT_EQ(LFIL_CombinePath(L"a", L"", L'\\').std(), L"a");
    EXPECT_EQ(LFIL_CombinePath(L"a/", L"\\b", L'/').std(), L"a/\\b");
    EXPECT_EQ(LFIL_CombinePath(L"C:\\", L"x", L'\\').std(), L"C:\\x");

    EXPECT_EQ(LFIL_StripTrailingBackslashes(L"C:\\\\\\").std(), L"C:\\");
    EXPECT_EQ(LFIL_StripTrailingBackslashes(L"X:").std(), L"X:");
    EXPECT_EQ(LFIL_StripTrailingBackslashes(L"\\").std(), L"\\");
    EXPECT_EQ(LFIL_StripTrailingBackslashes(L"\\\\").std(), L"\\");
    EXPECT_EQ(LFIL_StripTrailingBackslashes(L"a\\b\\\\").std(), L"a\\b");

    // Under is strict: the directory itself does not count, with or without a trailing backslash.
    // Letter case is ignored, and a match must end at a component, so C:\directory is not under
    // C:\dir.
    struct Case {
        const wchar_t* path;
        const wchar_t* directory;
        bool under;
    };
    // With dots resolved, C:\jobs\job1\..\..\x is C:\x and so outside job1, while the directory
    // C:\jobs\job1\.. is C:\jobs and so contains job2\x.
    const Case cases[] = {
        {L"C:\\dir\\x", L"c:\\DIR\\", true},
        {L"C:\\dir", L"C:\\dir", false},
        {L"C:\\directory", L"C:\\dir", false},
        {L"C:\\dir\\", L"C:\\dir", false},
        {L"C:\\x", L"C:\\", true},
        {L"C:\\", L"C:\\", false},
        {L"\\\\srv\\share\\f", L"\\\\SRV\\Share", true},
        {L"\\\\srv\\shares\\f", L"\\\\srv\\share", false},
        // Dots are resolved on both sides before the comparison.
        {L"C:\\jobs\\job1\\..\\..\\x", L"C:\\jobs\\job1", false},
        {L"C:\\jobs\\job1\\..\\job2\\x", L"C:\\jobs\\job1", false},
        {L"C:\\jobs\\job1\\.\\x", L"C:\\jobs\\job1", true},
        // Names that only begin with dots are plain names.
        {L"C:\\jobs\\job1\\.x", L"C:\\jobs\\job1", true},
        {L"C:\\jobs\\job1\\..x\\y", L"C:\\jobs\\job1", true},
        {L"C:\\jobs\\job2\\x", L"C:\\jobs\\job1\\..", true},
        {L"\\\\srv\\share\\a\\..\\..\\b", L"\\\\srv\\share\\a", false},
        {L"\\\\?\\C:\\jobs\\job1\\..\\x", L"\\\\?\\C:\\jobs\\job1", false},
        {L"", L"C:\\", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LFIL_IsPathUnder(c.path, c.directory), c.under) << N(c.path) << " under " << N(c.directory);
    }

    // What lies below: the directory itself, the components after it, or nothing.
    struct Below {
        const wchar_t* path;
        const wchar_t* directory;
        bool within;
        const wchar_t* below;
    };
    const Below belows[] = {
        {L"C:\\dir\\", L"c:\\DIR", true, L""},
        {L"C:\\dir\\a\\b\\", L"C:\\dir\\", true, L"a\\b"},
        {L"C:\\x", L"C:\\", true, L"x"},
        {L"\\\\srv\\share\\f", L"\\\\SRV\\Share", true, L"f"},
        {L"C:\\dir\\..\\x", L"C:\\dir", false, L""},
    };
    for (const Below& b : belows) {
        // Starts with other text to show that below is cleared when the answer is false too.
        RWWString below(L"stale");
        EXPECT_EQ(LFIL_PathBelow(b.path, b.directory, below), b.within) << N(b.path) << " in " << N(b.directory);
        EXPECT_EQ(below.std(), b.below) << N(b.path) << " in " << N(b.directory);
    }

    // One folder made full once answers alike for every path after it.
    const LFIL_FolderPrefix job(L"\\\\SRV\\Jobs\\job1\\");
    // The directory is null since job already holds the folder. The job10 rows share all the
    // letters of job1 and must still fail, because the match has to end at a separator. In
    // a\..\..\job2\b.pdf the first pair of dots cancels a and the second cancels job1, so a path
    // that starts with the folder's own text ends up outside it.
    const Below inJob[] = {
        {L"\\\\srv\\jobs\\JOB1\\a\\b.pdf", nullptr, true, L"a\\b.pdf"},
        {L"\\\\srv\\jobs\\job1", nullptr, true, L""},
        {L"\\\\srv\\jobs\\job10\\a.pdf", nullptr, false, L""},
        {L"\\\\srv\\jobs\\job1\\..\\job2\\a.pdf", nullptr, false, L""},
        {L"", nullptr, false, L""},
        {L"\\\\srv\\jobs\\job1\\c.pdf", nullptr, true, L"c.pdf"},
        // Paths that begin with the folder exactly as it was written: what
        // follows is made plain as any path's.
        {L"\\\\SRV\\Jobs\\job1\\a\\b.pdf", nullptr, true, L"a\\b.pdf"},
        {L"\\\\SRV\\Jobs\\job1\\a\\..\\..\\job2\\b.pdf", nullptr, false, L""},
        {L"\\\\SRV\\Jobs\\job1\\..", nullptr, false, L""},
        {L"\\\\SRV\\Jobs\\job1\\.\\a\\.\\b.pdf", nullptr, true, L"a\\b.pdf"},
        {L"\\\\SRV\\Jobs\\job1\\a\\\\b.pdf", nullptr, true, L"a\\b.pdf"},
        {L"\\\\SRV\\Jobs\\job1\\a/b.pdf", nullptr, true, L"a\\b.pdf"},
        {L"\\\\SRV\\Jobs\\job1\\a\\", nullptr, true, L"a"},
        {L"\\\\SRV\\Jobs\\job1\\", nullptr, true, L""},
        {L"\\\\SRV\\Jobs\\job10\\a.pdf", nullptr, false, L""},
    };
    for (const Below& b : inJob) {
        RWWString below(L"stale");
        EXPECT_EQ(job.Below(b.path, below), b.within) << N(b.path);
        EXPECT_EQ(below.std(), b.below) << N(b.path);
        // IsUnder must be true exactly when Below finds something after the folder: the folder
        // itself is within but not under.
        EXPECT_EQ(job.IsUnder(b.path), b.within && *b.below != L'\0') << N(b.path);
    }
    // An empty or null folder contains nothing, rather than everything.
    RWWString below;
    EXPECT_FALSE(LFIL_FolderPrefix(L"").Below(L"C:\\x", below));
    EXPECT_FALSE(LFIL_FolderPrefix(nullptr).IsUnder(L"C:\\x"));
}

TEST(LFIL_PathText, NarrowPathsFitTheirBufferOrAreRefused)
{
    char narrow[MAX_PATH];
    // 3 + 256 = 259 characters, which with the terminator fill the 260 of the buffer exactly.
    std::wstring longest = L"C:\\" + std::wstring(MAX_PATH - 4, L'x');
    ASSERT_TRUE(LFIL_GetNarrowPath(narrow, longest.c_str(), sizeof(narrow)));
    EXPECT_EQ(std::string(narrow), "C:\\" + std::string(MAX_PATH - 4, 'x'));
    // One character more would be cut to its folder: refused instead.
    std::wstring tooLong = L"C:\\dir\\" + std::wstring(MAX_PATH, L'x');
    // Cleared so that the code read next is the one set by the refusal.
    SetLastError(0);
    EXPECT_FALSE(LFIL_GetNarrowPath(narrow, tooLong.c_str(), sizeof(narrow)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    // The size passed in is the limit, not the real array: the 16 characters of this path do not
    // fit in 8.
    EXPECT_FALSE(LFIL_GetNarrowPath(narrow, L"\\\\srv\\share\\file", 8));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    // Slashes come out as backslashes. A server without a share is refused below, however short it
    // is.
    ASSERT_TRUE(LFIL_GetNarrowPath(narrow, L"\\\\srv\\share/dir/file", sizeof(narrow)));
    EXPECT_EQ(std::string(narrow), "\\\\srv\\share\\dir\\file");
    EXPECT_FALSE(LFIL_GetNarrowPath(narrow, L"\\\\srv", sizeof(narrow)));
}

TEST(LFIL_PathText, SplittingUncPaths)
{
    RWWString server, share, rest;
    ASSERT_TRUE(LFIL_SplitUNCPath(L"\\\\srv\\share", server, share, rest));
    EXPECT_EQ(server.std(), L"srv");
    EXPECT_EQ(share.std(), L"share");
    // With nothing after the share, rest is null; otherwise it comes without its leading
    // backslash.
    EXPECT_TRUE(rest.isNull());
    ASSERT_TRUE(LFIL_SplitUNCPath(L"\\\\srv\\share\\a\\b", server, share, rest));
    EXPECT_EQ(rest.std(), L"a\\b");
    // An empty share, a missing share and a drive path are all refused.
    EXPECT_FALSE(LFIL_SplitUNCPath(L"\\\\srv\\\\x", server, share, rest));
    EXPECT_FALSE(LFIL_SplitUNCPath(L"\\\\srv\\", server, share, rest));
    EXPECT_FALSE(LFIL_SplitUNCPath(L"C:\\a\\b", server, share, rest));
    EXPECT_FALSE(LFIL_SplitUNCPath(L"\\\\ab", server, share, rest));

    // The companion lies in the same directory, with ._ put before the last name only.
    EXPECT_EQ(LFIL_GetAppleDoubleCompanion(L"C:\\jobs\\x.doc").std(), L"C:\\jobs\\._x.doc");
    EXPECT_EQ(LFIL_GetAppleDoubleCompanion(L"\\\\s\\h\\x.doc").std(), L"\\\\s\\h\\._x.doc");
}

// The split reads a path exactly as the text parser does: the same answer
// and the same parts, failures included, for awkward forms.
TEST(LFIL_PathText, UncSplitAnswersAsTheTextParser)
{
    const auto reference = [](const wchar_t* path, RWWString& server, RWWString& share, RWWString& rest) {
        const PlatformWindowsPath parsed = PlatformParseWindowsPath(path, PlatformPathSyntax::Text);
        const size_t length = std::wcslen(path);
        if (length <= 4 || parsed.kind != PlatformPathKind::Unc || !parsed.serverEnded ||
            length <= parsed.server.size() + 3) {
            return false;
        }
        server = parsed.server;
        if (parsed.share.empty()) return false;
        share = parsed.share;
        // The parser's rest still begins with its separator, so one character is dropped; the
        // empty case is split off first because there is nothing to drop.
        rest = parsed.rest.empty() ? std::wstring() : parsed.rest.substr(1);
        return true;
    };
    const wchar_t* const paths[] = {
        L"\\\\srv\\share",     L"\\\\srv\\share\\",     L"\\\\srv\\share\\a\\b", L"\\\\srv\\share\\\\a",
        L"\\\\srv\\\\x",        L"\\\\srv\\",          L"\\\\srv\\x",         L"\\\\\\srv\\x\\y",
        L"\\\\ab",             L"\\\\abc",            L"\\\\a\\",            L"\\\\\\\\\\",
        L"//srv/share/a",      L"\\\\srv/share\\a",      L"\\\\?\\UNC\\srv\\share", L"\\\\.\\pipe\\x",
        L"\\\\srv\\sh are\\\u00e9", L"C:\\a\\b",           L"\\a\\b\\c",          L"",
    };
    for (const wchar_t* path : paths) {
        SCOPED_TRACE(N(path));
        // Both sides start from the same marker texts, so a part that only one of them writes on
        // failure shows up as a difference.
        RWWString server = L"s", share = L"h", rest = L"r";
        RWWString expectedServer = L"s", expectedShare = L"h", expectedRest = L"r";
        EXPECT_EQ(LFIL_SplitUNCPath(path, server, share, rest),
                  reference(path, expectedServer, expectedShare, expectedRest));
        EXPECT_EQ(server.std(), expectedServer.std());
        EXPECT_EQ(share.std(), expectedShare.std());
        EXPECT_EQ(rest.std(), expectedRest.std());
        // Read in place, the parts are the same text.
        std::wstring_view serverView = L"s", shareView = L"h", restView = L"r";
        // The reference runs again on strings it has already filled; the same path writes the same
        // parts, so the expected texts do not change.
        EXPECT_EQ(LFIL_SplitUNCPath(std::wstring_view(path), serverView, shareView, restView),
                  reference(path, expectedServer, expectedShare, expectedRest));
        EXPECT_EQ(serverView, expectedServer.std());
        EXPECT_EQ(shareView, expectedShare.std());
        EXPECT_EQ(restView, expectedRest.std());
    }
    // A path that is one of the parts' own text.
    RWWString server, share, rest = L"\\\\srv\\share\\a\\b";
    // The path lies in the string that will receive rest, so the parts must be worked out before
    // any output overwrites it. The second call does the same with server, the part the reference
    // writes first.
    ASSERT_TRUE(LFIL_SplitUNCPath(rest.data(), server, share, rest));
    EXPECT_EQ(server.std() + L"|" + share.std() + L"|" + rest.std(), L"srv|share|a\\b");
    server = L"\\\\srv\\share\\a\\b";
    ASSERT_TRUE(LFIL_SplitUNCPath(server.data(), server, share, rest));
    EXPECT_EQ(server.std() + L"|" + share.std() + L"|" + rest.std(), L"srv|share|a\\b");
}

TEST(LFIL_PathName, SplitsFollowTheTextRules)
{
    using Pair = LFIL_PathName::Pair;
    // The two halves of a pair joined together give the path back unchanged, so separators stay
    // with one half or the other. The drive root is C: without its backslash, and the directory
    // keeps its last separator.
    struct Case {
        const wchar_t* path;
        Pair root;
        Pair directory;
        const wchar_t* server;
    };
    // A server without a share has no root, and its whole text is the directory, yet GetServer
    // still finds the name. Either slash ends a component: \\srv\sh/a\b has the root \\srv\sh and
    // leaves /a\b.
    const Case cases[] = {
        {L"\\\\srv\\share\\a\\b", {L"\\\\srv\\share", L"\\a\\b"}, {L"\\\\srv\\share\\a\\", L"b"}, L"srv"},
        {L"\\\\srv\\share", {L"\\\\srv\\share", L""}, {L"\\\\srv\\", L"share"}, L"srv"},
        {L"\\\\srv", {L"", L"\\\\srv"}, {L"\\\\srv", L""}, L"srv"},
        {L"\\\\srv\\", {L"", L"\\\\srv\\"}, {L"\\\\srv\\", L""}, L"srv"},
        {L"\\\\x", {L"", L"\\\\x"}, {L"\\\\x", L""}, L"x"},
        {L"\\\\srv/share", {L"\\\\srv/share", L""}, {L"\\\\srv/", L"share"}, L"srv"},
        {L"\\\\srv\\sh/a\\b", {L"\\\\srv\\sh", L"/a\\b"}, {L"\\\\srv\\sh/a\\", L"b"}, L"srv"},
        {L"C:\\a\\b.txt", {L"C:", L"\\a\\b.txt"}, {L"C:\\a\\", L"b.txt"}, L""},
        {L"C:b.txt", {L"C:", L"b.txt"}, {L"C:", L"b.txt"}, L""},
        {L"a/b", {L"", L"a/b"}, {L"a/", L"b"}, L""},
        {L"C:\\a\\", {L"C:", L"\\a\\"}, {L"C:\\a\\", L""}, L""},
        {L"b.txt", {L"", L"b.txt"}, {L"", L"b.txt"}, L""},
    };
    for (const Case& c : cases) {
        LFIL_PathName path(c.path);
        EXPECT_EQ(path.SplitRoot(), c.root) << N(c.path);
        EXPECT_EQ(LFIL_RootText(c.path), c.root.first) << N(c.path);
        EXPECT_EQ(path.SplitDirectory(), c.directory) << N(c.path);
        EXPECT_EQ(path.GetServer(), c.server) << N(c.path);
    }
    // Two backslashes need at least one more character to be UNC.
    EXPECT_FALSE(LFIL_PathName(L"\\\\").IsUNC());
    EXPECT_TRUE(LFIL_PathName(L"\\\\x").IsUNC());
    EXPECT_TRUE(LFIL_PathName(L"\\\\srv\\share").IsRoot());
    EXPECT_FALSE(LFIL_PathName(L"\\\\srv\\share\\").IsRoot());
    EXPECT_FALSE(LFIL_PathName(L"C:\\").IsRoot());
    EXPECT_FALSE(LFIL_PathName(L"C:").IsRoot());
    EXPECT_TRUE(LFIL_PathName(static_cast<const wchar_t*>(nullptr)).empty());
}

TEST(LFIL_PathName, ComponentsAndCombination)
{
    using Queue = std::deque<std::wstring>;
    // The first component is the root, or empty if there is none, so a/b gives three. Doubled
    // separators inside count once, but a trailing one adds an empty last component.
    EXPECT_EQ(LFIL_PathName(L"C:\\a\\\\b\\").GetComponents(), (Queue{L"C:", L"a", L"b", L""}));
    EXPECT_EQ(LFIL_PathName(L"\\\\srv\\sh\\x").GetComponents(), (Queue{L"\\\\srv\\sh", L"x"}));
    EXPECT_EQ(LFIL_PathName(L"a/b").GetComponents(), (Queue{L"", L"a", L"b"}));
    EXPECT_EQ(LFIL_PathName(L"").GetComponents(), (Queue{L""}));
    EXPECT_EQ(LFIL_PathName(L"C:/a\\b").GetComponents(), (Queue{L"C:", L"a", L"b"}));

    EXPECT_EQ(LFIL_PathName::Combine(L"C:\\a\\", L"\\b"), L"C:\\a\\b");
    EXPECT_EQ(LFIL_PathName::Combine(L"C:\\a", L"b"), L"C:\\a\\b");
    EXPECT_EQ(LFIL_PathName::Combine(L"C:\\a", L""), L"C:\\a\\");
    EXPECT_EQ(LFIL_PathName::Combine(L"C:\\a/", L""), L"C:\\a/");
    EXPECT_EQ(LFIL_PathName::Combine(L"", L"b"), L"b");
    EXPECT_EQ(LFIL_PathName::Combine(L"C:\\a", L"/b"), L"C:\\a/b");
    EXPECT_EQ(LFIL_PathName::Combine(L"C:\\a\\", L"\\\\b"), L"C:\\a\\\\b");
}

// A sibling's path is its folder's part of the path, separator kept, and
// the new name; in a held folder its name is the new name alone.
TEST(LFIL_NameAt, ASiblingTakesTheLastNamesPlace)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* sibling;
        const wchar_t* expected;
    };
    // A separator is added where the folder part lacks one, so C:f gives C:\.t and \\srv gives
    // \\srv\.t, but none is added to an empty folder part. A backslash that begins the sibling is
    // not doubled in the path.
    const Case cases[] = {
        {L"\\\\srv\\share\\d\\f.pdf", L".t", L"\\\\srv\\share\\d\\.t"},
        {L"C:\\d/f", L".t", L"C:\\d/.t"},
        {L"C:\\d\\", L".t", L"C:\\d\\.t"},
        {L"C:\\f", L".t", L"C:\\.t"},
        {L"C:f", L".t", L"C:\\.t"},
        {L"\\f", L".t", L"\\.t"},
        {L"a\\f", L".t", L"a\\.t"},
        {L"\\\\srv", L".t", L"\\\\srv\\.t"},
        {L"f", L".t", L".t"},
        {L"C:\\d\\f", L"\\t", L"C:\\d\\t"},
    };
    // Any value other than null will do, since the test only checks that it is carried over to the
    // sibling.
    const HANDLE held = reinterpret_cast<HANDLE>(static_cast<intptr_t>(7));
    for (const Case& c : cases) {
        SCOPED_TRACE(N(c.path));
        // Without a held folder the name is the full path, so path and name must be equal.
        const LFIL_NameAt byPath = LFIL_NameAt::OfPath(c.path).Sibling(c.sibling);
        EXPECT_EQ(byPath.folder, nullptr);
        EXPECT_EQ(byPath.path, c.expected);
        EXPECT_EQ(byPath.name, c.expected);
        // The name stays f whatever the path ends in: the new path is derived from the old path,
        // the new name from the sibling text alone. In the last row the name therefore keeps its
        // leading backslash.
        const LFIL_NameAt inFolder = LFIL_NameAt{held, L"f", c.path}.Sibling(c.sibling);
        EXPECT_EQ(inFolder.folder, held);
        EXPECT_EQ(inFolder.path, c.expected);
        EXPECT_EQ(inFolder.name, c.sibling);
    }
}
