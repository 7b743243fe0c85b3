// Names of a tree reached from its root without passing a link, on a share
// of a scratch folder: what is refused, what is found and made, and what a
// link swapped in for a folder the walk holds changes (nothing).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "LCMN/LCMN_AutoHandles.h"
#include "LFIL/LFIL_CreateFile.h"
#include "LFIL/LFIL_FileInfo.h"
#include "LFIL/LFIL_FolderTimes.h"
#include "LFIL/LFIL_FoldersBeneath.h"
#include "LFIL_ShareFixture.h"
#include "win32/Win32File.h"
#include "win32/Win32PathMap.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

int64_t SecondsOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mtim.tv_sec;
}

FILETIME Year2001()
{
    const uint64_t ticks = 116444736000000000ull + 978307200ull * 10000000ull;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Makes a plain Linux change in folder: "write NAME", "remove NAME",
// "rename FROM TO" or "mkdir NAME"; false for another text.
bool ChangeIn(const std::string& folder, const std::string& change)
{
    const std::string rest = change.substr(change.find(' ') + 1);
    if (change.rfind("write ", 0) == 0) {
        WriteFile(folder + "/" + rest, "x");
    } else if (change.rfind("remove ", 0) == 0) {
        fs::remove(folder + "/" + rest);
    } else if (change.rfind("rename ", 0) == 0) {
        const std::string from = rest.substr(0, rest.find(' '));
        fs::rename(folder + "/" + from, folder + "/" + rest.substr(rest.find(' ') + 1));
    } else if (change.rfind("mkdir ", 0) == 0) {
        fs::create_directory(folder + "/" + rest);
    } else {
        return false;
    }
    return true;
}

// The job t with a folder s, a folder of mixed case, a file, and links
// leading out to the folder outside.
class FoldersBeneath : public LFIL_ShareFixture {
protected:
    void SetUp() override
    {
        LFIL_ShareFixture::SetUp();
        fs::create_directories(Share("/t/s"));
        fs::create_directories(Share("/t/Mixed"));
        fs::create_directories(m_dir.file("outside"));
        WriteFile(Share("/t/s/a.txt"), "a");
        WriteFile(m_dir.file("outside/keep.txt"), "keep");
        ASSERT_EQ(::symlink(m_dir.file("outside").c_str(), Share("/t/link").c_str()), 0);
        ASSERT_EQ(::symlink(m_dir.file("outside").c_str(), Share("/u").c_str()), 0);
        ASSERT_EQ(::symlink(m_dir.file("outside/keep.txt").c_str(), Share("/t/s/keep.txt").c_str()), 0);
    }
    size_t OutsideCount() const
    {
        return std::distance(fs::directory_iterator(m_dir.file("outside")), fs::directory_iterator());
    }
    const std::wstring root = Unc(L"\\t");
};

}  // namespace

TEST_F(FoldersBeneath, ALinkOnTheWayRefusesTheNameAndNothingIsMadeThroughIt)
{
    LFIL_FoldersBeneath walk(root);
    struct Refused {
        std::wstring path;
        bool make;
        DWORD error;
    };
    const Refused refused[] = {
        {Unc(L"\\t\\link\\new.txt"), true, ERROR_CANT_RESOLVE_FILENAME},
        {Unc(L"\\t\\link\\made\\new.txt"), true, ERROR_CANT_RESOLVE_FILENAME},
        // Outside the root: reached from the share, where a link is refused too.
        {Unc(L"\\u\\made\\new.txt"), true, ERROR_CANT_RESOLVE_FILENAME},
        {Unc(L"\\t\\s\\a.txt\\x"), true, ERROR_PATH_NOT_FOUND},
        {Unc(L"\\t\\none\\x"), false, ERROR_PATH_NOT_FOUND},
        {L"relative\\x", true, ERROR_INVALID_NAME},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(PlatformWideToUtf8(r.path));
        LFIL_NameAt name;
        EXPECT_FALSE(walk.OpenName(r.path, r.make, name));
        EXPECT_EQ(GetLastError(), r.error);
        EXPECT_EQ(walk.OpenFolder(r.path, r.make), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), r.error);
        // Given by its names below the root, a path there is refused alike.
        if (r.path.rfind(root + L"\\", 0) == 0) {
            EXPECT_FALSE(walk.OpenBelowRoot(r.path.substr(root.size() + 1), r.path, r.make, name));
            EXPECT_EQ(GetLastError(), r.error);
        }
    }
    LFIL_NameAt none;
    EXPECT_FALSE(walk.OpenBelowRoot(L"", root, true, none));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_EQ(OutsideCount(), 1u);
    EXPECT_FALSE(fs::exists(Share("/t/none")));
    EXPECT_EQ(LFIL_FoldersBeneath::RootOf(Unc(L"\\t\\s\\a.txt"), root), root);
    EXPECT_EQ(LFIL_FoldersBeneath::RootOf(Unc(L"\\u\\a.txt"), root), Unc(L""));
    EXPECT_EQ(LFIL_FoldersBeneath::RootOf(Unc(L"\\t\\a.txt"), L""), Unc(L""));
}

TEST_F(FoldersBeneath, NamesAreFoundAsPathsFindThemAndMissingFoldersAreMade)
{
    LFIL_FoldersBeneath walk(root);
    struct Found {
        std::wstring path;
        std::wstring name;
        DWORD kind;
    };
    const Found found[] = {
        {Unc(L"\\t\\S\\A.TXT"), L"a.txt", FILE_ATTRIBUTE_NORMAL},
        {Unc(L"\\t\\s\\keep.txt"), L"keep.txt", FILE_ATTRIBUTE_REPARSE_POINT},
        {Unc(L"\\t\\mixed"), L"Mixed", FILE_ATTRIBUTE_DIRECTORY},
        {Unc(L"\\t\\s\\new.txt"), L"new.txt", INVALID_FILE_ATTRIBUTES},
        {root, L"t", FILE_ATTRIBUTE_DIRECTORY},  // in the folder above the root
        {Unc(L"\\t\\made\\deeper\\f.txt"), L"f.txt", INVALID_FILE_ATTRIBUTES},
    };
    for (const Found& f : found) {
        SCOPED_TRACE(PlatformWideToUtf8(f.path));
        LFIL_NameAt name;
        DWORD kind = 0;
        ASSERT_TRUE(walk.OpenName(f.path, true, name, &kind));
        EXPECT_NE(name.folder, nullptr);
        EXPECT_EQ(name.name, f.name);
        EXPECT_EQ(name.path, f.path);
        EXPECT_EQ(kind, f.kind);
        // Given by its names below the root (slashes or backslashes), a
        // path there is found alike, the folders on the way made.
        if (f.path.rfind(root + L"\\", 0) == 0) {
            std::wstring relative = f.path.substr(root.size() + 1);
            std::replace(relative.begin(), relative.end(), L'\\', L'/');
            LFIL_NameAt below;
            DWORD belowKind = 0;
            ASSERT_TRUE(walk.OpenBelowRoot(relative, f.path, true, below, &belowKind));
            EXPECT_EQ(below.name, f.name);
            EXPECT_EQ(below.path, f.path);
            EXPECT_EQ(belowKind, f.kind);
        }
    }
    EXPECT_TRUE(fs::is_directory(Share("/t/made/deeper")));
    LFIL_NameAt below;
    ASSERT_TRUE(walk.OpenBelowRoot(L"made2/deeper/g.txt", Unc(L"\\t\\made2\\deeper\\g.txt"), true, below));
    EXPECT_TRUE(fs::is_directory(Share("/t/made2/deeper")));

    // A share root has no folder above it: it stays a path.
    LFIL_FoldersBeneath share(Unc(L""));
    LFIL_NameAt name;
    ASSERT_TRUE(share.OpenName(Unc(L""), false, name));
    EXPECT_EQ(name.folder, nullptr);
    EXPECT_EQ(name.name, Unc(L""));

    // A missing root is made by its path when folders are to be made.
    LFIL_FoldersBeneath fresh(Unc(L"\\new\\job"));
    EXPECT_FALSE(fresh.OpenName(Unc(L"\\new\\job\\a\\f.txt"), false, name));
    ASSERT_TRUE(fresh.OpenName(Unc(L"\\new\\job\\a\\f.txt"), true, name));
    EXPECT_TRUE(fs::is_directory(Share("/new/job/a")));
}

TEST_F(FoldersBeneath, AFolderTheWalkHoldsTakesItsNamesWhateverBecomesOfItsPath)
{
    LFIL_FoldersBeneath walk(root);
    LFIL_NameAt first;
    ASSERT_TRUE(walk.OpenName(Unc(L"\\t\\s\\one.txt"), true, first));
    fs::rename(Share("/t/s"), Share("/t/s.held"));
    ASSERT_EQ(::symlink(m_dir.file("outside").c_str(), Share("/t/s").c_str()), 0);

    // The next name of the same folder: the folder held, never the link.
    LFIL_NameAt second;
    ASSERT_TRUE(walk.OpenName(Unc(L"\\t\\s\\two.txt"), true, second));
    EXPECT_EQ(second.folder, first.folder);
    LCMN_AutoHandle file(LFIL_CreateFileAt(second, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, false));
    ASSERT_TRUE(file.IsValid());
    file.Close();
    EXPECT_TRUE(fs::exists(Share("/t/s.held/two.txt")));

    // Once the walk went elsewhere, the path is walked again: refused.
    ASSERT_TRUE(walk.OpenName(Unc(L"\\t\\Mixed\\x.txt"), true, second));
    EXPECT_FALSE(walk.OpenName(Unc(L"\\t\\s\\three.txt"), true, second));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANT_RESOLVE_FILENAME));
    EXPECT_EQ(OutsideCount(), 1u);
}

TEST_F(FoldersBeneath, ANameOpenedAsNowIsWhereANewWalkLeadsWhateverBecameOfTheHeldFolders)
{
    LFIL_FoldersBeneath walk(root);
    LFIL_NameAt name;
    DWORD kind = 0;
    ASSERT_TRUE(walk.OpenNameAsNow(Unc(L"\\t\\s\\a.txt"), name, &kind));
    EXPECT_EQ(kind, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    const HANDLE held = name.folder;

    // Only names below the root: not the root, nothing beside it, no climb.
    for (const std::wstring& outside : {root, Unc(L"\\t2\\a.txt"), Unc(L"\\t\\s\\..\\..\\u\\keep.txt")}) {
        EXPECT_FALSE(walk.OpenNameAsNow(outside, name, &kind)) << PlatformWideToUtf8(outside);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANT_RESOLVE_FILENAME));
    }

    // Unchanged: the same folder, found as before, in any letter case.
    ASSERT_TRUE(walk.OpenNameAsNow(Unc(L"\\t\\s\\A.TXT"), name, &kind));
    EXPECT_EQ(name.folder, held);
    EXPECT_EQ(name.name, L"a.txt");

    // Another folder put in the held one's place: the name is looked for
    // there, as a new walk would.
    fs::rename(Share("/t/s"), Share("/t/s.held"));
    fs::create_directories(Share("/t/s"));
    ASSERT_TRUE(walk.OpenNameAsNow(Unc(L"\\t\\s\\a.txt"), name, &kind));
    EXPECT_EQ(kind, INVALID_FILE_ATTRIBUTES);

    // A link to the held folder in its place: refused as in a new walk.
    fs::remove(Share("/t/s"));
    ASSERT_EQ(::symlink(Share("/t/s.held").c_str(), Share("/t/s").c_str()), 0);
    EXPECT_FALSE(walk.OpenNameAsNow(Unc(L"\\t\\s\\a.txt"), name, &kind));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANT_RESOLVE_FILENAME));

    // So is a link in the root's place, once the root was held.
    fs::remove(Share("/t/s"));
    fs::rename(Share("/t/s.held"), Share("/t/s"));
    ASSERT_TRUE(walk.OpenNameAsNow(Unc(L"\\t\\s\\a.txt"), name, &kind));
    fs::rename(Share("/t"), Share("/t.held"));
    ASSERT_EQ(::symlink(Share("/t.held").c_str(), Share("/t").c_str()), 0);
    EXPECT_FALSE(walk.OpenNameAsNow(Unc(L"\\t\\s\\a.txt"), name, &kind));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANT_RESOLVE_FILENAME));
    fs::remove(Share("/t"));
    fs::rename(Share("/t.held"), Share("/t"));
}

namespace {

// A walk that keeps folders leaves the folder s of a new job k<n> (going to
// its folder Mixed, or restarting), the changes are made in the job folder
// (or, with "root", beside it) and the walk is asked for a new name in s
// again.
struct KeptCase {
    const char* title;
    bool restart;
    std::vector<std::string> changes;
    // Where the new file then lies below the job folder ("": refused with
    // ERROR_CANT_RESOLVE_FILENAME).
    const char* lands;
};

}  // namespace

TEST_F(FoldersBeneath, AFolderKeptAfterTheWalkLeftItIsUsedAgainOnlyWhileItsNameLeadsToIt)
{
    const KeptCase cases[] = {
        {"unchanged", false, {}, "s/new.txt"},
        {"unchanged, restarted", true, {}, "s/new.txt"},
        {"another folder in its place", false, {"rename s s.kept", "mkdir s"}, "s/new.txt"},
        {"another folder in its place, restarted", true, {"rename s s.kept", "mkdir s"}, "s/new.txt"},
        {"renamed away: made anew", false, {"rename s s.kept"}, "s/new.txt"},
        {"renamed away, restarted: made anew", true, {"rename s s.kept"}, "s/new.txt"},
        {"a link in its place", false, {"rename s s.kept", "link s"}, ""},
        {"a link in its place, restarted", true, {"rename s s.kept", "link s"}, ""},
        {"a link in the root's place, restarted", true, {"root rename k8 k8.kept", "root link k8"}, ""},
    };
    int n = 0;
    for (const KeptCase& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string job = "/k" + std::to_string(n);
        const std::wstring jobRoot = Unc(L"\\k" + std::to_wstring(n++));
        fs::create_directories(Share(job + "/s"));
        fs::create_directories(Share(job + "/Mixed"));
        LFIL_FoldersBeneath walk(jobRoot, 8);
        LFIL_NameAt name;
        ASSERT_TRUE(walk.OpenName(jobRoot + L"\\s\\first.txt", true, name));
        if (c.restart) {
            walk.Restart();
        } else {
            ASSERT_TRUE(walk.OpenName(jobRoot + L"\\Mixed\\x.txt", true, name));
            EXPECT_EQ(walk.HeldFolders(), 3u);  // the root, Mixed, and s kept
        }
        for (std::string change : c.changes) {
            const bool beside = change.rfind("root ", 0) == 0;
            change = beside ? change.substr(5) : change;
            const std::string folder = beside ? Share() : Share(job);
            if (change.rfind("link ", 0) == 0) {
                ASSERT_EQ(::symlink(m_dir.file("outside").c_str(), (folder + "/" + change.substr(5)).c_str()), 0);
            } else {
                ASSERT_TRUE(ChangeIn(folder, change));
            }
        }
        const bool reached = walk.OpenName(jobRoot + L"\\s\\new.txt", true, name);
        if (*c.lands == 0) {
            EXPECT_FALSE(reached);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANT_RESOLVE_FILENAME));
            EXPECT_EQ(OutsideCount(), 1u);
            continue;
        }
        ASSERT_TRUE(reached);
        LCMN_AutoHandle file(LFIL_CreateFileAt(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, false));
        ASSERT_TRUE(file.IsValid());
        file.Close();
        EXPECT_TRUE(fs::exists(Share(job + "/" + c.lands)));
        EXPECT_FALSE(fs::exists(Share(job + "/s.kept/new.txt")));
    }
}

TEST_F(FoldersBeneath, AWalkKeepsNoMoreFoldersThanItWasMadeToAndNoneByDefault)
{
    for (const size_t keep : {size_t{0}, size_t{2}}) {
        SCOPED_TRACE(keep);
        LFIL_FoldersBeneath walk(root, keep);
        LFIL_NameAt name;
        for (int round = 0; round < 2; ++round) {
            for (int folder = 0; folder < 5; ++folder) {
                const std::wstring sub = L"\\t\\f" + std::to_wstring(folder);
                ASSERT_TRUE(walk.OpenName(Unc(sub + L"\\x.txt"), true, name));
                // The root and the folder the walk stands in, and those kept.
                EXPECT_LE(walk.HeldFolders(), 2 + keep);
            }
        }
        EXPECT_EQ(walk.HeldFolders(), 2 + keep);
    }
}

TEST_F(FoldersBeneath, TimesAreSetInsideTheRootOnly)
{
    const int64_t outside = SecondsOf(m_dir.file("outside"));
    const int64_t keep = SecondsOf(m_dir.file("outside/keep.txt"));
    const FILETIME time = Year2001();

    // A folder time through the walk: the folder that is a link is left alone.
    LFIL_FoldersBeneath walk(root);
    {
        LFIL_FolderTimes folders(&walk);
        folders.Record(Unc(L"\\t\\link"), time);
        folders.Record(Unc(L"\\t\\s"), time);
        const std::vector<LFIL_FolderTimes::Failure> failures = folders.Apply();
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].path, Unc(L"\\t\\link"));
        EXPECT_EQ(failures[0].error, static_cast<DWORD>(ERROR_CANT_RESOLVE_FILENAME));
    }
    EXPECT_EQ(SecondsOf(Share("/t/s")), 978307200);

    // A file time with a root: a link at the name or on the way is refused.
    for (const wchar_t* path : {L"\\t\\s\\keep.txt", L"\\t\\link\\keep.txt"}) {
        LFIL_FileInfo info(Unc(path).c_str());
        EXPECT_EQ(info.SetFileTimes(nullptr, nullptr, &time, root.c_str()),
                  static_cast<DWORD>(ERROR_CANT_RESOLVE_FILENAME))
            << PlatformWideToUtf8(path);
    }
    LFIL_FileInfo inside(Unc(L"\\t\\s\\a.txt").c_str());
    EXPECT_EQ(inside.SetFileTimes(nullptr, nullptr, &time, root.c_str()), 0u);
    EXPECT_EQ(SecondsOf(Share("/t/s/a.txt")), 978307200);
    EXPECT_EQ(SecondsOf(m_dir.file("outside")), outside);
    EXPECT_EQ(SecondsOf(m_dir.file("outside/keep.txt")), keep);
    EXPECT_EQ(ReadFile(m_dir.file("outside/keep.txt")), "keep");
}

namespace {

// Puts the new name path in place the way a retrieve does: looks the name
// up, writes a temporary file and renames it into place.
void RestoreName(LFIL_FoldersBeneath& walk, const std::wstring& path)
{
    LFIL_NameAt name;
    DWORD kind = 0;
    EXPECT_TRUE(walk.OpenName(path, true, name, &kind));
    EXPECT_EQ(kind, static_cast<DWORD>(INVALID_FILE_ATTRIBUTES));
    LCMN_AutoHandle file(PlatformCreateFileAt(name.folder, L".~temporary", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0));
    EXPECT_TRUE(file.IsValid());
    file.Close();
    EXPECT_TRUE(PlatformMoveFileAt(name.folder, L".~temporary", name.name.c_str(), 0));
}

// Fills the folder made below the root with count new names; answers the
// names the letter-case listings read meanwhile.
unsigned long long FillFolder(const std::wstring& folder, int count)
{
    LFIL_FoldersBeneath walk(folder);
    const unsigned long long before = PlatformCaseListedNames();
    for (int i = 0; i < count; ++i) {
        RestoreName(walk, folder + L"\\sub\\File " + std::to_wstring(i) + L".txt");
    }
    return PlatformCaseListedNames() - before;
}

}  // namespace

TEST_F(FoldersBeneath, FillingAFolderListsItInWorkLinearInItsNames)
{
    const unsigned long long small = FillFolder(Unc(L"\\small"), 200);
    const unsigned long long large = FillFolder(Unc(L"\\large"), 2000);
    EXPECT_EQ(std::distance(fs::directory_iterator(Share("/large/sub")), fs::directory_iterator()), 2000);
    // Ten times the names: at most about ten times the work (a listing per
    // name would read a hundred times as many).
    EXPECT_LE(large, 11 * std::max(small, 1ull)) << small << " names read for 200 files, " << large << " for 2000";
}

namespace {

// Puts count new names into each of the folders sub0 .. sub<folders - 1>
// below root in each of rounds, with a new walk for every round (as a
// retrieve reads one save set after another, each holding files of every
// folder); answers the names the letter-case listings read meanwhile.
unsigned long long FillFoldersInRounds(const std::wstring& root, int folders, int rounds, int count)
{
    const unsigned long long before = PlatformCaseListedNames();
    for (int round = 0; round < rounds; ++round) {
        LFIL_FoldersBeneath walk(root);
        for (int folder = 0; folder < folders; ++folder) {
            for (int i = 0; i < count; ++i) {
                RestoreName(walk, root + L"\\sub" + std::to_wstring(folder) + L"\\File " + std::to_wstring(round) +
                                      L"-" + std::to_wstring(i) + L".txt");
            }
        }
    }
    return PlatformCaseListedNames() - before;
}

}  // namespace

TEST_F(FoldersBeneath, FillingFoldersInRoundsOfNewWalksListsEachFolderAboutOnce)
{
    const unsigned long long few = FillFoldersInRounds(Unc(L"\\few"), 10, 2, 30);
    const unsigned long long many = FillFoldersInRounds(Unc(L"\\many"), 10, 8, 30);
    EXPECT_EQ(std::distance(fs::directory_iterator(Share("/many/sub9")), fs::directory_iterator()), 8 * 30);
    // Four times the rounds: at most about four times the work (listing
    // every folder again in each round reads about sixteen times as much).
    EXPECT_LE(many, 4 * std::max(few, 1ull) + 100) << few << " names read in 2 rounds, " << many << " in 8";
}

// What others change in a folder while no walk holds it counts in the
// next walk's look-ups, and a new folder in the place of one known before
// has only its own names.
TEST_F(FoldersBeneath, ANewWalkSeesWhatChangedInItsFoldersSinceTheLastOne)
{
    FillFoldersInRounds(root, 2, 1, 3);
    struct Step {
        const char* change;  // a plain Linux step while no walk holds the folders
        const wchar_t* asked;
        const wchar_t* found;
        DWORD kind;
    };
    const Step steps[] = {
        {"write sub0/Other.TXT", L"sub0\\other.txt", L"Other.TXT", FILE_ATTRIBUTE_NORMAL},
        {"remove sub0/File 0-1.txt", L"sub0\\FILE 0-1.TXT", L"FILE 0-1.TXT", INVALID_FILE_ATTRIBUTES},
        {"rename sub0/Other.TXT sub1/Moved.txt", L"sub1\\MOVED.TXT", L"Moved.txt", FILE_ATTRIBUTE_NORMAL},
        {"", L"sub0\\OTHER.txt", L"OTHER.txt", INVALID_FILE_ATTRIBUTES},
        {"replace sub1 by a folder with Fresh.TXT", L"sub1\\fresh.txt", L"Fresh.TXT", FILE_ATTRIBUTE_NORMAL},
        {"", L"sub1\\file 0-0.txt", L"file 0-0.txt", INVALID_FILE_ATTRIBUTES},
        {"", L"sub1\\moved.txt", L"moved.txt", INVALID_FILE_ATTRIBUTES},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        const std::string change = step.change;
        if (!ChangeIn(Share("/t"), change) && change.rfind("replace ", 0) == 0) {
            fs::rename(Share("/t/sub1"), Share("/t/old1"));
            fs::create_directory(Share("/t/sub1"));
            WriteFile(Share("/t/sub1/Fresh.TXT"), "x");
        }
        // Two look-ups in a new walk: the first is answered without a
        // listing once the process knows the folder.
        LFIL_FoldersBeneath walk(root);
        LFIL_NameAt name;
        DWORD kind = 0;
        ASSERT_TRUE(walk.OpenName(Unc(L"\\t\\sub0\\nothing.txt"), false, name, &kind));
        ASSERT_TRUE(walk.OpenName(Unc(L"\\t\\") + step.asked, false, name, &kind));
        EXPECT_EQ(name.name, step.found);
        EXPECT_EQ(kind, step.kind);
    }
}

// Threads share the process's watches: each fills its own folders in
// rounds of new walks while the other does, with the answers of one.
TEST_F(FoldersBeneath, ThreadsFillingFoldersAtOnceShareTheWatchesWithTheSameAnswers)
{
    std::thread other([this] { FillFoldersInRounds(Unc(L"\\other"), 4, 3, 20); });
    FillFoldersInRounds(Unc(L"\\own"), 4, 3, 20);
    other.join();
    for (const char* folder : {"/other/sub3", "/own/sub3"}) {
        EXPECT_EQ(std::distance(fs::directory_iterator(Share(folder)), fs::directory_iterator()), 3 * 20) << folder;
    }
}

// More folders than the process keeps watched: those let go of are
// listed again, with the same answers.
TEST_F(FoldersBeneath, FoldersBeyondThoseKeptWatchedAreListedAgainWithTheSameAnswers)
{
    const int folders = 1100;
    FillFoldersInRounds(root, folders, 2, 2);
    LFIL_FoldersBeneath walk(root);
    for (int folder : {0, 1, folders - 1}) {
        SCOPED_TRACE(folder);
        const std::wstring sub = Unc(L"\\t\\sub") + std::to_wstring(folder);
        EXPECT_EQ(
            std::distance(fs::directory_iterator(Share("/t/sub" + std::to_string(folder))), fs::directory_iterator()),
            4);
        LFIL_NameAt name;
        DWORD kind = 0;
        ASSERT_TRUE(walk.OpenName(sub + L"\\nothing.txt", false, name, &kind));
        ASSERT_TRUE(walk.OpenName(sub + L"\\FILE 1-1.TXT", false, name, &kind));
        EXPECT_EQ(name.name, L"File 1-1.txt");
        EXPECT_EQ(kind, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    }
}

// A child after fork shares the parent's change notices: its look-ups
// must not take them from the parent.
TEST_F(FoldersBeneath, AChildAfterForkLeavesTheParentsNoticesToTheParent)
{
    FillFoldersInRounds(root, 1, 1, 3);
    LFIL_FoldersBeneath walk(root);
    LFIL_NameAt name;
    DWORD kind = 0;
    ASSERT_TRUE(walk.OpenName(Unc(L"\\t\\sub0\\nothing.txt"), false, name, &kind));
    WriteFile(Share("/t/sub0/Other.TXT"), "x");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        LFIL_FoldersBeneath own(root);
        LFIL_NameAt found;
        DWORD what = 0;
        const bool asked = own.OpenName(Unc(L"\\t\\sub0\\nothing.txt"), false, found, &what) &&
                           own.OpenName(Unc(L"\\t\\sub0\\other.txt"), false, found, &what);
        ::_exit(asked && found.name == L"Other.TXT" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(walk.OpenName(Unc(L"\\t\\sub0\\other.txt"), false, name, &kind));
    EXPECT_EQ(name.name, L"Other.TXT");
    EXPECT_EQ(kind, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
}

TEST_F(FoldersBeneath, NamesOthersAddOrRemoveInAHeldFolderCountAtOnce)
{
    LFIL_FoldersBeneath walk(root);
    LFIL_NameAt name;
    DWORD kind = 0;
    // Two misses: the folder's names are kept from here on.
    ASSERT_TRUE(walk.OpenName(Unc(L"\\t\\s\\one.txt"), true, name, &kind));
    ASSERT_TRUE(walk.OpenName(Unc(L"\\t\\s\\two.txt"), true, name, &kind));
    EXPECT_EQ(kind, static_cast<DWORD>(INVALID_FILE_ATTRIBUTES));

    struct Step {
        const char* change;  // a plain Linux step beside the walk
        const wchar_t* asked;
        const wchar_t* found;  // empty: the look-up fails with error
        DWORD kind;
        DWORD error;
    };
    const Step steps[] = {
        {"write Other.TXT", L"other.txt", L"Other.TXT", FILE_ATTRIBUTE_NORMAL, 0},
        {"write OTHER.txt", L"other.txt", L"", 0, ERROR_CANT_RESOLVE_FILENAME},
        {"remove Other.TXT", L"other.txt", L"OTHER.txt", FILE_ATTRIBUTE_NORMAL, 0},
        {"rename OTHER.txt Moved.txt", L"other.txt", L"other.txt", INVALID_FILE_ATTRIBUTES, 0},
        {"", L"MOVED.TXT", L"Moved.txt", FILE_ATTRIBUTE_NORMAL, 0},
        {"mkdir Folder", L"FOLDER", L"Folder", FILE_ATTRIBUTE_DIRECTORY, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        ChangeIn(Share("/t/s"), step.change);
        const std::wstring path = Unc(L"\\t\\s\\") + step.asked;
        const bool found = walk.OpenName(path, true, name, &kind);
        if (*step.found == L'\0') {
            EXPECT_FALSE(found);
            EXPECT_EQ(GetLastError(), step.error);
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(name.name, step.found);
        EXPECT_EQ(kind, step.kind);
    }
}

// A name is found as it lies in its folder in any letter case: as written,
// else the one name that differs from it only in case; several such with
// none as written are told apart from none. By path, in a held folder
// whose names are not watched yet (a name there as written is looked up
// alone), and once they are (from the first name missing as written),
// with the same answers; what others change meanwhile counts at once.
TEST_F(FoldersBeneath, ANameIsFoundInAnyLetterCaseWhetherItsFoldersNamesAreWatchedOrNot)
{
    fs::create_directories(Share("/c"));
    for (const char* name : {"one.txt", "Two.TXT", "THREE.txt", "three.TXT"}) {
        WriteFile(Share(std::string("/c/") + name), "x");
    }
    struct Step {
        const char* change;  // a plain Linux step first
        const wchar_t* asked;
        DWORD error;
        const wchar_t* found;
        std::vector<std::wstring> twins;
    };
    const Step steps[] = {
        {"", L"one.txt", 0, L"one.txt", {}},
        {"", L"ONE.TXT", 0, L"one.txt", {}},
        {"", L"two.txt", 0, L"Two.TXT", {}},
        {"", L"three.txt", ERROR_CANT_RESOLVE_FILENAME, L"", {L"THREE.txt", L"three.TXT"}},
        {"", L"THREE.txt", 0, L"THREE.txt", {}},
        {"", L"none.txt", ERROR_FILE_NOT_FOUND, L"", {}},
        {"write NONE.txt", L"none.txt", 0, L"NONE.txt", {}},
        {"remove NONE.txt", L"none.txt", ERROR_FILE_NOT_FOUND, L"", {}},
    };
    HANDLE folder = CreateFileW(Unc(L"\\c").c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(PlatformFolderNamesWatched(folder));
    for (const char* way : {"by path", "held", "held, its names watched"}) {
        SCOPED_TRACE(way);
        const bool byPath = std::string(way) == "by path";
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.change) + " " + PlatformWideToUtf8(step.asked));
            ChangeIn(Share("/c"), step.change);
            const LFIL_NameAt name = byPath ? LFIL_NameAt::OfPath(Unc(L"\\c\\") + step.asked)
                                            : LFIL_NameAt{folder, step.asked, Unc(L"\\c\\") + step.asked};
            std::wstring found;
            std::vector<std::wstring> twins;
            EXPECT_EQ(name.FindInAnyCase(found, &twins), step.error);
            std::sort(twins.begin(), twins.end());
            EXPECT_EQ(twins, step.twins);
            if (step.error == 0) {
                EXPECT_EQ(found, step.found);
            }
        }
    }
    EXPECT_TRUE(PlatformFolderNamesWatched(folder));
    CloseHandle(folder);
}
