#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "COMN/COMN_Win32Exception.h"
#include "LCMN/LCMN_AutoHandles.h"
#include "LFIL/LFIL_CheckedFile.h"
#include "LFIL/LFIL_CreateFile.h"
#include "LFIL/LFIL_DirectoryTree.h"
#include "LFIL/LFIL_FileUtils.h"
#include "LFIL/LFIL_FindFileRecursive.h"
#include "LFIL/LFIL_NameAt.h"
#include "LFIL/LFIL_NetShares.h"
#include "LFIL_ShareFixture.h"
#include "shares/ShareRegistry.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

struct Found {
    std::wstring name;
    std::wstring path;
};

std::vector<Found> Walk(const std::wstring& pattern, const LFIL_FindFilePredicate& predicate, int* lastError)
{
    std::vector<Found> found;
    LFIL_FindFileRecursive search;
    WIN32_FIND_DATAW data;
    RWWString path;
    int error = 0;
    for (bool more = search.FindFirst(pattern.c_str(), &data, predicate, &path, &error); more;
         more = search.FindNext(&data, &path, &error)) {
        found.push_back({data.cFileName, path.std()});
    }
    *lastError = error;
    return found;
}

std::vector<std::wstring> Paths(const std::vector<Found>& found)
{
    std::vector<std::wstring> paths;
    for (const Found& f : found) {
        paths.push_back(f.path);
    }
    return paths;
}

bool Exists(const std::string& path) { return std::filesystem::exists(std::filesystem::symlink_status(path)); }

// The scratch tree of the checks: files, a read-only hidden file with its
// "._" companion, an empty folder and a link to a folder outside the tree.
class LFIL_TreeFixture : public LFIL_ShareFixture {
protected:
    void SetUp() override
    {
        LFIL_ShareFixture::SetUp();
        // Busy files are met at once here; the retries have their own test.
        SetAccessSettings(0, 0);
        std::filesystem::create_directories(Share("/t/s/deep"));
        std::filesystem::create_directories(Share("/t/e"));
        std::filesystem::create_directories(m_dir.file("outside/inner"));
        WriteFile(Share("/t/a.txt"), "a");
        WriteFile(Share("/t/s/b.txt"), "b");
        WriteFile(Share("/t/s/deep/c.txt"), "c");
        WriteFile(Share("/t/x.doc"), "document");
        WriteFile(Share("/t/._x.doc"), "resource fork");
        WriteFile(m_dir.file("outside/keep.txt"), "keep");
        WriteFile(m_dir.file("outside/inner/keep2.txt"), "keep");
        EXPECT_TRUE(SetFileAttributesW(Unc(L"\\t\\x.doc").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
        EXPECT_EQ(::symlink(m_dir.file("outside").c_str(), Share("/t/link").c_str()), 0);
    }
};

}  // namespace

TEST_F(LFIL_TreeFixture, RecursiveSearchListsFilesDepthFirstInListingOrderAndNeverFollowsLinks)
{
    int error = -1;
    std::vector<Found> files = Walk(Unc(L"\\T\\*"), LFIL_FindFileRecursive::IsFile(), &error);
    std::wstring t = Unc(L"\\T\\");
    EXPECT_EQ(Paths(files), (std::vector<std::wstring>{t + L"._x.doc", t + L"a.txt", t + L"s\\b.txt",
                                                        t + L"s\\deep\\c.txt", t + L"x.doc"}));
    EXPECT_EQ(error, 0);

    std::vector<Found> folders = Walk(Unc(L"\\t\\*"), LFIL_FindFileRecursive::IsDir(), &error);
    std::wstring lower = Unc(L"\\t\\");
    // The link is reported as the entry it is, never entered; contents come before their folder.
    EXPECT_EQ(Paths(folders), (std::vector<std::wstring>{lower + L"e", lower + L"link", lower + L"s\\deep",
                                                          lower + L"s"}));
    EXPECT_EQ(error, 0);

    // Patterns filter the top folder only.
    std::vector<Found> texts = Walk(Unc(L"\\t\\*.txt"), LFIL_FindFileRecursive::IsFile(), &error);
    EXPECT_EQ(Paths(texts), (std::vector<std::wstring>{lower + L"a.txt"}));
    std::vector<Found> sub = Walk(Unc(L"\\t\\s*"), LFIL_FindFileRecursive::IsFile(), &error);
    EXPECT_EQ(Paths(sub), (std::vector<std::wstring>{lower + L"s\\b.txt", lower + L"s\\deep\\c.txt"}));
}

// A pass-over sees only regular files after the first entry of their
// folder, at every level; what it takes is never handed out, what it
// leaves is, as without it.
TEST_F(LFIL_TreeFixture, RecursiveSearchPassesOverTheFilesItIsToldOf)
{
    WriteFile(Share("/t/s/z.txt"), "z");
    const std::wstring t = Unc(L"\\T\\");
    struct Run {
        bool take;
        std::vector<std::wstring> offered;
    };
    const auto walk = [&](Run& run) {
        LFIL_FindFileRecursive search;
        search.SetPassOver(
            [](const RWWString& path, void* context) {
                auto* r = static_cast<Run*>(context);
                r->offered.push_back(path.std());
                return r->take;
            },
            &run);
        std::vector<std::wstring> found;
        WIN32_FIND_DATAW data;
        RWWString path;
        int error = 0;
        for (bool more =
                 search.FindFirst(Unc(L"\\T\\*").c_str(), &data, LFIL_FindFileRecursive::IsFile(), &path, &error);
             more; more = search.FindNext(&data, &path, &error)) {
            found.push_back(path.std());
        }
        EXPECT_EQ(error, 0);
        return found;
    };
    const std::vector<std::wstring> offered{t + L"a.txt", t + L"s\\z.txt", t + L"x.doc"};
    Run taking{true, {}};
    EXPECT_EQ(walk(taking), (std::vector<std::wstring>{t + L"._x.doc", t + L"s\\b.txt", t + L"s\\deep\\c.txt"}));
    EXPECT_EQ(taking.offered, offered);
    Run leaving{false, {}};
    EXPECT_EQ(walk(leaving), (std::vector<std::wstring>{t + L"._x.doc", t + L"a.txt", t + L"s\\b.txt",
                                                        t + L"s\\deep\\c.txt", t + L"s\\z.txt", t + L"x.doc"}));
    EXPECT_EQ(leaving.offered, offered);
}

// A folder pass-over is asked about every folder below the pattern's
// folder that the walk meets (never a link, never what lies below a folder
// it took); what it takes is neither entered nor handed out, with either
// predicate.
TEST_F(LFIL_TreeFixture, RecursiveSearchPassesOverTheFoldersItIsToldOfWhole)
{
    std::filesystem::create_directories(Share("/t/s/deep/s"));
    WriteFile(Share("/t/s/deep/s/d.txt"), "d");
    const std::wstring t = Unc(L"\\T\\");
    struct Run {
        std::wstring take;  // the folder's last name
        std::vector<std::wstring> offered;
    };
    const auto walk = [&](Run& run, const LFIL_FindFilePredicate& predicate) {
        LFIL_FindFileRecursive search;
        search.SetPassOverFolders(
            [](const RWWString& path, void* context) {
                auto* r = static_cast<Run*>(context);
                r->offered.push_back(path.std());
                return path.std().size() > r->take.size() &&
                       path.std().compare(path.std().size() - r->take.size(), r->take.size(), r->take) == 0;
            },
            &run);
        std::vector<std::wstring> found;
        WIN32_FIND_DATAW data;
        RWWString path;
        int error = 0;
        for (bool more = search.FindFirst(Unc(L"\\T\\*").c_str(), &data, predicate, &path, &error); more;
             more = search.FindNext(&data, &path, &error)) {
            found.push_back(path.std());
        }
        EXPECT_EQ(error, 0);
        return found;
    };
    Run deep{L"\\deep", {}};
    EXPECT_EQ(walk(deep, LFIL_FindFileRecursive::IsFile()),
              (std::vector<std::wstring>{t + L"._x.doc", t + L"a.txt", t + L"s\\b.txt", t + L"x.doc"}));
    EXPECT_EQ(deep.offered, (std::vector<std::wstring>{t + L"e", t + L"s", t + L"s\\deep"}));
    Run top{L"\\s", {}};
    EXPECT_EQ(walk(top, LFIL_FindFileRecursive::IsDir()), (std::vector<std::wstring>{t + L"e", t + L"link"}));
    EXPECT_EQ(top.offered, (std::vector<std::wstring>{t + L"e", t + L"s"}));
    Run none{L"\\none", {}};
    EXPECT_EQ(walk(none, LFIL_FindFileRecursive::IsFile()).size(), 6u);
    EXPECT_EQ(none.offered, (std::vector<std::wstring>{t + L"e", t + L"s", t + L"s\\deep", t + L"s\\deep\\s"}));
}

// Each file handed out is found in the folder the walk holds for it, and
// each folder on its way in the one above: the very folders listed, also
// once their paths name other folders.
TEST_F(LFIL_TreeFixture, RecursiveSearchHandsOutTheFoldersItHoldsOpen)
{
    LFIL_FindFileRecursive search;
    EXPECT_EQ(search.HeldFolder(), nullptr);
    WIN32_FIND_DATAW data;
    RWWString path;
    int error = 0;
    std::vector<std::wstring> seen;
    for (bool more = search.FindFirst(Unc(L"\\t\\*").c_str(), &data, LFIL_FindFileRecursive::IsFile(), &path, &error);
         more; more = search.FindNext(&data, &path, &error)) {
        const std::wstring below = path.std().substr(Unc(L"\\t\\").size());
        std::vector<std::wstring> names;
        for (size_t at = 0, end; at <= below.size(); at = end + 1) {
            end = std::min(below.find(L'\\', at), below.size());
            names.push_back(below.substr(at, end - at));
        }
        if (below == L"s\\b.txt") {
            // The walk's folder, renamed away and replaced, is still the one held.
            std::filesystem::rename(Share("/t/s"), Share("/t/s-moved"));
            std::filesystem::create_directories(Share("/t/s"));
        }
        for (size_t up = 0; up < names.size(); ++up) {
            const std::wstring& name = names[names.size() - 1 - up];
            const DWORD attributes = PlatformGetFileAttributesAt(search.HeldFolder(up), name.c_str());
            EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << PlatformWideToUtf8(below) << " " << up;
            EXPECT_EQ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0, up > 0) << PlatformWideToUtf8(below) << " " << up;
        }
        EXPECT_EQ(search.HeldFolder(names.size()), nullptr);
        seen.push_back(below);
    }
    EXPECT_EQ(error, 0);
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"._x.doc", L"a.txt", L"s\\b.txt", L"s\\deep\\c.txt", L"x.doc"}));
}

TEST_F(LFIL_TreeFixture, RecursiveSearchEndsQuietlyOrThrowsAsThePartSays)
{
    LFIL_FindFileRecursive search;
    WIN32_FIND_DATAW data;
    int error = -1;
    EXPECT_FALSE(search.FindFirstFile(Unc(L"\\t\\*.none").c_str(), &data, nullptr, &error));
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    LFIL_FindFileRecursive missing;
    EXPECT_FALSE(missing.FindFirstFile(Unc(L"\\nodir\\*").c_str(), &data, nullptr, &error));
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
    LFIL_FindFileRecursive empty;
    EXPECT_FALSE(empty.FindFirstFile(Unc(L"\\t\\e\\*").c_str(), &data, nullptr, &error));
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(empty.FindNext(&data, nullptr, &error));
    EXPECT_FALSE(empty.FindNext(&data, nullptr, &error));
    LFIL_FindFileRecursive refused;
    EXPECT_THROW(refused.FindFirstFile(Unc(L"\\..\\..\\*").c_str(), &data, nullptr, &error), COMN_Win32Exception);
}

TEST_F(LFIL_TreeFixture, RemovingTheTreeRemovesEverythingInsideAndLeavesTheLinkTargetAlone)
{
    RWWString failed;
    EXPECT_TRUE(LFIL_RemoveDirectoryTree(Unc(L"\\t\\").c_str(), &failed)) << PlatformWideToUtf8(failed.std());
    EXPECT_FALSE(Exists(Share("/t")));
    EXPECT_EQ(ReadFile(m_dir.file("outside/keep.txt")), "keep");
    EXPECT_EQ(ReadFile(m_dir.file("outside/inner/keep2.txt")), "keep");
    // A tree that is not there is removed already.
    EXPECT_TRUE(LFIL_RemoveDirectoryTree(Unc(L"\\t").c_str(), &failed));
    EXPECT_EQ(GetLastError(), 0u);
}

TEST_F(LFIL_TreeFixture, ANameWithBackslashesNeverLeadsTheRemovalOutOfTheTree)
{
    // In Windows form "..\..\..\victim" inside t\s would name a file beside the share.
    WriteFile(m_dir.file("victim"), "precious");
    WriteFile(Share("/t/s/..\\..\\..\\victim"), "odd name");
    RWWString failed;
    EXPECT_FALSE(LFIL_RemoveDirectoryTree(Unc(L"\\t").c_str(), &failed));
    EXPECT_EQ(failed.std(), Unc(L"\\t\\s"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    EXPECT_EQ(ReadFile(m_dir.file("victim")), "precious");
    EXPECT_EQ(ReadFile(Share("/t/s/..\\..\\..\\victim")), "odd name");
    EXPECT_FALSE(Exists(Share("/t/a.txt")));
}

TEST_F(LFIL_TreeFixture, ALinkNamedForRemovalGoesAsALink)
{
    RWWString failed;
    EXPECT_TRUE(LFIL_RemoveDirectoryTree(Unc(L"\\t\\link").c_str(), &failed));
    EXPECT_FALSE(Exists(Share("/t/link")));
    EXPECT_TRUE(Exists(m_dir.file("outside/inner/keep2.txt")));

    ASSERT_EQ(::symlink(m_dir.file("outside").c_str(), Share("/t/link2").c_str()), 0);
    EXPECT_TRUE(LFIL_Delete(Unc(L"\\t\\link2").c_str(), &failed));
    EXPECT_FALSE(Exists(Share("/t/link2")));
    EXPECT_TRUE(Exists(m_dir.file("outside/keep.txt")));

    ASSERT_EQ(::symlink(m_dir.file("outside/keep.txt").c_str(), Share("/t/filelink").c_str()), 0);
    EXPECT_TRUE(LFIL_Delete(Unc(L"\\t\\filelink").c_str(), &failed));
    EXPECT_FALSE(Exists(Share("/t/filelink")));
    EXPECT_EQ(ReadFile(m_dir.file("outside/keep.txt")), "keep");
}

TEST_F(LFIL_TreeFixture, ForceDeleteTakesReadOnlyHiddenFilesAndTheirCompanions)
{
    EXPECT_TRUE(ForceDeleteFile(Unc(L"\\t\\x.doc").c_str(), 5, 10));
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_FALSE(Exists(Share("/t/x.doc")));
    EXPECT_FALSE(Exists(Share("/t/._x.doc")));
    // A missing file counts as deleted; LFIL_Delete says it was not there.
    EXPECT_TRUE(LFIL_DeleteFileWithRetry(Unc(L"\\t\\x.doc").c_str(), 5, 10));
    RWWString failed;
    EXPECT_FALSE(LFIL_Delete(Unc(L"\\t\\x.doc").c_str(), &failed));
    EXPECT_EQ(failed.std(), Unc(L"\\t\\x.doc"));
}

TEST_F(LFIL_TreeFixture, ANameFoundBeneathARootIsDeletedThereAndNeverThroughALink)
{
    const std::wstring root = Unc(L"\\t");
    struct Refused {
        std::wstring path;
        DWORD error;
    };
    // Outside the root, through the link in it, or under a missing folder.
    for (const Refused& r : {Refused{Unc(L"\\tt\\a.txt"), ERROR_CANT_RESOLVE_FILENAME},
                             Refused{Unc(L"\\t\\..\\a.txt"), ERROR_CANT_RESOLVE_FILENAME},
                             Refused{Unc(L"\\t\\link\\keep.txt"), ERROR_CANT_RESOLVE_FILENAME},
                             Refused{Unc(L"\\t\\link\\inner\\keep2.txt"), ERROR_CANT_RESOLVE_FILENAME},
                             Refused{Unc(L"\\t\\none\\a.txt"), ERROR_PATH_NOT_FOUND}}) {
        LFIL_NameBeneath name(r.path.c_str());
        EXPECT_FALSE(name.Open(root.c_str())) << PlatformWideToUtf8(r.path);
        EXPECT_EQ(GetLastError(), r.error) << PlatformWideToUtf8(r.path);
    }

    // The read-only hidden file and its companion go through the folder
    // found, also once a link has taken the folder's place.
    std::filesystem::rename(Share("/t/x.doc"), Share("/t/s/deep/x.doc"));
    std::filesystem::rename(Share("/t/._x.doc"), Share("/t/s/deep/._x.doc"));
    LFIL_NameBeneath name(Unc(L"\\t\\S\\deep\\x.doc").c_str());
    ASSERT_TRUE(name.Open(root.c_str()));
    EXPECT_EQ(name.Name().std(), L"x.doc");
    WriteFile(m_dir.file("outside/x.doc"), "keep");
    std::filesystem::rename(Share("/t/s"), Share("/t/moved"));
    ASSERT_EQ(::symlink(m_dir.file("outside").c_str(), Share("/t/s").c_str()), 0);
    EXPECT_TRUE(ForceDeleteFile(name, 5, 10));
    EXPECT_FALSE(Exists(Share("/t/moved/deep/x.doc")));
    EXPECT_FALSE(Exists(Share("/t/moved/deep/._x.doc")));
    EXPECT_EQ(ReadFile(m_dir.file("outside/x.doc")), "keep");

    // Root itself is reached from the folder above it; a share stays a path.
    LFIL_NameBeneath own(root.c_str());
    ASSERT_TRUE(own.Open(root.c_str()));
    EXPECT_NE(own.Folder(), nullptr);
    EXPECT_EQ(own.Name().std(), L"t");
    EXPECT_NE(PlatformGetFileAttributesAt(own.Folder(), own.Name()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    LFIL_NameBeneath share(Unc(L"").c_str());
    ASSERT_TRUE(share.Open(Unc(L"").c_str()));
    EXPECT_EQ(share.Folder(), nullptr);
    EXPECT_EQ(share.Name().std(), Unc(L""));
}

TEST_F(LFIL_TreeFixture, ACheckedFileGoesOnlyAsItWasExamined)
{
    // The read-only hidden file with its companion, examined where it lies:
    // its protecting bits are cleared for the deletion, and both go.
    const std::wstring root = Unc(L"\\t");
    LFIL_NameBeneath name(Unc(L"\\t\\x.doc").c_str());
    ASSERT_TRUE(name.Open(root.c_str()));
    BY_HANDLE_FILE_INFORMATION examined;
    ASSERT_TRUE(name.Examine(examined));
    EXPECT_TRUE(ForceDeleteCheckedFile(name, examined, 5, 10));
    EXPECT_FALSE(Exists(Share("/t/x.doc")));
    EXPECT_FALSE(Exists(Share("/t/._x.doc")));

    // A new version saved in its place since, or one that keeps a handle
    // open that refuses deletion: it stays, and so does its companion.
    WriteFile(Share("/t/._a.txt"), "resource fork");
    ASSERT_TRUE(SetFileAttributesW(Unc(L"\\t\\._a.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
    LFIL_NameBeneath a(Unc(L"\\t\\a.txt").c_str());
    ASSERT_TRUE(a.Open(root.c_str()));
    ASSERT_TRUE(a.Examine(examined));
    WriteFile(Share("/t/a.new"), "new version");
    std::filesystem::rename(Share("/t/a.new"), Share("/t/a.txt"));
    EXPECT_FALSE(ForceDeleteCheckedFile(a, examined, 5, 10));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_INVALID));
    EXPECT_EQ(ReadFile(Share("/t/a.txt")), "new version");
    EXPECT_TRUE(Exists(Share("/t/._a.txt")));

    ASSERT_TRUE(a.Examine(examined));
    HANDLE holder =
        CreateFileW(Unc(L"\\t\\a.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(ForceDeleteCheckedFile(a, examined, 2, 10));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(holder);
    EXPECT_EQ(ReadFile(Share("/t/a.txt")), "new version");
    EXPECT_TRUE(ForceDeleteCheckedFile(a, examined, 2, 10));
    EXPECT_FALSE(Exists(Share("/t/a.txt")));
    EXPECT_FALSE(Exists(Share("/t/._a.txt")));
}

TEST_F(LFIL_TreeFixture, ACheckedFileGoesWithItsCompanionOnlyAsTheCheckFoundIt)
{
    // The read-only hidden x.doc and its companion, examined with their
    // change times as a check reads them; then something happens before the
    // deletion. The file's protecting bits, cleared for the deletion, move
    // its change time: that change is the deletion's own.
    const std::string file = Share("/t/x.doc");
    const std::string companion = Share("/t/._x.doc");
    struct Case {
        const char* name;
        LFIL_CheckedFile::Companion found;
        std::function<void()> act;
        bool deleted;
        bool left;  // both stay (else both went)
    };
    const Case cases[] = {
        {"the companion read, unchanged", LFIL_CheckedFile::kCompanionRead, [] {}, true, false},
        {"no companion read: a hidden one goes unexamined", LFIL_CheckedFile::kCompanionNotRead,
         [&] { WriteFile(companion, "litter"); }, true, false},
        {"none found, one there now", LFIL_CheckedFile::kNoCompanion, [] {}, false, true},
        {"a new companion saved since", LFIL_CheckedFile::kCompanionRead,
         [&] {
             WriteFile(companion + ".new", "new fork");
             std::filesystem::rename(companion + ".new", companion);
         },
         false, true},
        {"a stream of the file written since", LFIL_CheckedFile::kCompanionRead,
         [&] { ASSERT_EQ(::setxattr(file.c_str(), "user.DosStream.AFP_AfpInfo:$DATA", "i", 2, 0), 0); }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::chmod(file.c_str(), 0644);
        WriteFile(file, "document");
        WriteFile(companion, "resource fork");
        ASSERT_TRUE(SetFileAttributesW(Unc(L"\\t\\x.doc").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
        LFIL_CheckedFile checked;
        checked.companion = c.found;
        for (const auto& [path, examined] :
             {std::pair{Unc(L"\\t\\x.doc"), &checked.file}, std::pair{Unc(L"\\t\\._x.doc"), &checked.companionFile}}) {
            LCMN_AutoHandle handle(
                CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(LFIL_ExamineHandle(handle.Get(), *examined));
        }
        c.act();
        LFIL_NameBeneath name(Unc(L"\\t\\x.doc").c_str());
        ASSERT_TRUE(name.Open(Unc(L"\\t").c_str()));
        const LFIL_NameAt at{name.Folder(), name.Name().std(), name.Path().std()};
        EXPECT_EQ(ForceDeleteCheckedFile(at, checked, 2, 10), c.deleted);
        if (!c.deleted) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_INVALID));
        }
        EXPECT_EQ(Exists(file), c.left);
        EXPECT_EQ(Exists(companion), c.left);
    }
}

TEST_F(LFIL_TreeFixture, ACheckedFileGoesWithItsHeliosResourceFileOnlyAsTheCheckFoundIt)
{
    // f.pdf of a Helios volume, with its resource file .rsrc/f.pdf when the
    // case has one at the check; both examined with their change times as
    // a check reads them, then something happens before the deletion, of
    // the name in its held folder or by its path. File and resource file go
    // together or both stay; nothing is ever deleted through a link, nor left
    // under an aside name.
    const std::string file = Share("/h/f.pdf");
    const std::string resources = Share("/h/.rsrc");
    const std::string resource = resources + "/f.pdf";
    const auto save = [&](const std::string& content) {
        std::filesystem::create_directories(resources);
        WriteFile(resources + "/.f.pdf.saving", content);
        std::filesystem::rename(resources + "/.f.pdf.saving", resource);
    };
    struct Case {
        const char* name;
        bool resourceAtCheck;
        std::function<void()> act;
        DWORD error;  // the deletion's failure; 0: both went
    };
    const Case cases[] = {
        {"the resource file read, unchanged", true, [] {}, 0},
        {"a new resource file saved since", true, [&] { save("new fork"); }, ERROR_FILE_INVALID},
        {"the resource file written in place since", true,
         [&] {
             std::ofstream out(resource, std::ios::app);
             out << "more";
         },
         ERROR_FILE_INVALID},
        {"the resource file removed since", true, [&] { std::filesystem::remove(resource); }, ERROR_FILE_INVALID},
        {"the .rsrc folder removed since", true, [&] { std::filesystem::remove_all(resources); }, ERROR_FILE_INVALID},
        {".rsrc replaced by a link to a folder with that resource file", true,
         [&] {
             std::filesystem::rename(resources, m_dir.file("outside/rsrc"));
             std::filesystem::create_directory_symlink(m_dir.file("outside/rsrc"), resources);
         },
         ERROR_CANT_RESOLVE_FILENAME},
        {"none found, none now", false, [] {}, 0},
        {"none found, one saved since", false, [&] { save("new fork"); }, ERROR_FILE_INVALID},
        {"none found, no .rsrc folder at all", false, [&] { std::filesystem::remove_all(resources); }, 0},
    };
    for (const bool byPath : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(byPath ? "by path" : "in the held folder");
            std::filesystem::remove_all(Share("/h"));
            std::filesystem::remove_all(m_dir.file("outside/rsrc"));
            std::filesystem::create_directories(resources);
            WriteFile(file, "document");
            LFIL_CheckedFile checked;
            checked.place = LFIL_CheckedFile::kResourceFolder;
            checked.companion = c.resourceAtCheck ? LFIL_CheckedFile::kCompanionRead : LFIL_CheckedFile::kNoCompanion;
            std::vector<std::pair<std::wstring, PlatformExaminedFile*>> examined = {
                {Unc(L"\\h\\f.pdf"), &checked.file}};
            if (c.resourceAtCheck) {
                WriteFile(resource, "resource fork");
                examined.emplace_back(Unc(L"\\h\\.rsrc\\f.pdf"), &checked.companionFile);
            }
            for (const auto& [path, into] : examined) {
                LCMN_AutoHandle handle(
                    CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
                ASSERT_TRUE(LFIL_ExamineHandle(handle.Get(), *into));
            }
            c.act();
            const bool hadResource = Exists(resource);
            const std::string resourceThen = hadResource ? ReadFile(resource) : std::string();
            LFIL_NameBeneath name(Unc(L"\\h\\f.pdf").c_str());
            ASSERT_TRUE(name.Open(Unc(L"\\h").c_str()));
            const LFIL_NameAt at = byPath ? LFIL_NameAt::OfPath(name.Path().std())
                                          : LFIL_NameAt{name.Folder(), name.Name().std(), name.Path().std()};
            EXPECT_EQ(ForceDeleteCheckedFile(at, checked, 2, 10), c.error == 0);
            EXPECT_EQ(GetLastError(), c.error);
            EXPECT_EQ(Exists(file), c.error != 0);
            EXPECT_EQ(Exists(resource), c.error != 0 && hadResource);
            if (c.error != 0 && hadResource) {
                EXPECT_EQ(ReadFile(resource), resourceThen);
            }
            for (const std::string& folder : {Share("/h"), resources, m_dir.file("outside/rsrc")}) {
                if (!std::filesystem::is_directory(folder)) continue;
                for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                    EXPECT_EQ(entry.path().filename().string().rfind(".~velmo", 0), std::string::npos) << entry.path();
                }
            }
        }
    }
}

namespace {

// Sets or clears the immutable flag of a file or folder (chattr +i / -i):
// renames of it, and in it, fail then. False where the file system or the
// process's rights do not allow it.
bool SetImmutable(const std::string& path, bool immutable)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int flags = 0;
    const bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                      (flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL,
                       ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0) ::close(fd);
    return done;
}

// The deletions' hook: calls its action at the first step of that kind.
struct StepHook {
    PlatformDeleteStep step;
    std::function<void()> action;

    StepHook(PlatformDeleteStep at, std::function<void()> act) : step(at), action(std::move(act))
    {
        PlatformSetDeleteHook(&StepHook::Run, this);
    }
    ~StepHook() { PlatformSetDeleteHook(nullptr, nullptr); }
    static void Run(PlatformDeleteStep step, LPCWSTR, void* context)
    {
        auto& hook = *static_cast<StepHook*>(context);
        if (step == hook.step && hook.action) {
            std::function<void()> once = std::move(hook.action);
            hook.action = nullptr;
            once();
        }
    }
};

}  // namespace

// A try of a checked file's deletion that met the file under its name and
// failed is never followed by a try that takes a name found empty for the
// file gone: here the companion cannot be moved aside (immutable), so the
// file, moved aside, is put back, but its folder became immutable
// meanwhile and it stays under its aside name. The deletion fails, never
// counting as done while the file lies there. (The next try found the
// name empty and answered "deleted".)
TEST_F(LFIL_TreeFixture, ATryThatMetTheCheckedFileIsNeverFollowedByOneThatCountsItGone)
{
    namespace fs = std::filesystem;
    fs::create_directories(Share("/held"));
    const std::string file = Share("/held/y.doc");
    const std::string companion = Share("/held/._y.doc");
    WriteFile(file, "document");
    WriteFile(companion, "resource fork");
    if (!SetImmutable(companion, true)) {
        GTEST_SKIP() << "the file system or this process cannot make a file immutable";
    }
    // Examined as the flag left them (setting it moved the change time).
    LFIL_CheckedFile checked;
    checked.companion = LFIL_CheckedFile::kCompanionRead;
    for (const auto& [path, examined] :
         {std::pair{Unc(L"\\held\\y.doc"), &checked.file}, std::pair{Unc(L"\\held\\._y.doc"), &checked.companionFile}}) {
        LCMN_AutoHandle handle(
            CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(LFIL_ExamineHandle(handle.Get(), *examined));
    }
    bool deleted = false;
    {
        StepHook hook(PlatformDeleteStep::PuttingBack, [&] { SetImmutable(Share("/held"), true); });
        LFIL_NameBeneath name(Unc(L"\\held\\y.doc").c_str());
        ASSERT_TRUE(name.Open(Unc(L"\\held").c_str()));
        const LFIL_NameAt at{name.Folder(), name.Name().std(), name.Path().std()};
        deleted = ForceDeleteCheckedFile(at, checked, 3, 0);
    }
    const DWORD error = GetLastError();
    SetImmutable(Share("/held"), false);
    SetImmutable(companion, false);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    std::vector<std::string> aside;
    for (const auto& entry : fs::directory_iterator(Share("/held"))) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".~velmo-delete-", 0) == 0) aside.push_back(name);
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(ReadFile(Share("/held/") + aside[0]), "document");
    EXPECT_EQ(ReadFile(companion), "resource fork");
}

TEST_F(LFIL_TreeFixture, AFailedDeletionPutsTheAttributesBack)
{
    WriteFile(Share("/t/busy.doc"), "busy");
    ASSERT_TRUE(SetFileAttributesW(Unc(L"\\t\\busy.doc").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    HANDLE holder = CreateFileW(Unc(L"\\t\\busy.doc").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(LFIL_DeleteFileWithRetry(Unc(L"\\t\\busy.doc").c_str(), 2, 10));
    EXPECT_NE(GetLastError(), 0u);
    CloseHandle(holder);
    EXPECT_TRUE(Exists(Share("/t/busy.doc")));
    EXPECT_EQ(GetFileAttributesW(Unc(L"\\t\\busy.doc").c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
}

TEST_F(LFIL_TreeFixture, ACompanionThatStaysMakesTheDeletionFail)
{
    HANDLE holder = CreateFileW(Unc(L"\\t\\._x.doc").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(ForceDeleteFile(Unc(L"\\t\\x.doc").c_str(), 1, 10));
    CloseHandle(holder);
    EXPECT_FALSE(Exists(Share("/t/x.doc")));
    EXPECT_TRUE(Exists(Share("/t/._x.doc")));
}

// A folder, or a link to one, that takes a file's "._" companion name keeps
// no forks: the file's deletion (by its path, or by its name examined in a
// folder held open) takes the file alone and succeeds; the folder, what is
// in it, and the link stay as they were.
TEST_F(LFIL_TreeFixture, AFolderNamedAsACompanionNeverGoesWithItsFile)
{
    using Odd = testsupport::OddEntry;
    const std::wstring root = Unc(L"\\t");
    struct Case {
        Odd::Kind kind;
        bool examined;  // else by path
    };
    int n = 0;
    for (const Case& c : {Case{Odd::kFolder, false}, Case{Odd::kLinkToFolder, false}, Case{Odd::kFolder, true},
                          Case{Odd::kLinkToFolder, true}}) {
        const std::string name = "f" + std::to_string(++n) + ".doc";
        SCOPED_TRACE(name);
        WriteFile(Share("/t/" + name), "document");
        const Odd companion(c.kind, Share("/t/._" + name), m_dir.file("outside/folder" + std::to_string(n)));
        ASSERT_TRUE(companion.Made());
        const std::string before = companion.Snapshot();
        const std::wstring path = Unc(L"\\t\\") + PlatformUtf8ToWide(name);
        if (c.examined) {
            LFIL_NameBeneath beneath(path.c_str());
            BY_HANDLE_FILE_INFORMATION examined;
            ASSERT_TRUE(beneath.Open(root.c_str()) && beneath.Examine(examined));
            EXPECT_TRUE(ForceDeleteCheckedFile(beneath, examined, 2, 10)) << GetLastError();
        } else {
            EXPECT_TRUE(ForceDeleteFile(path.c_str(), 2, 10)) << GetLastError();
        }
        EXPECT_FALSE(Exists(Share("/t/" + name)));
        EXPECT_EQ(companion.Snapshot(), before);
    }
}

TEST_F(LFIL_TreeFixture, ABusyFileStopsTheRemovalOfItsFolderOnly)
{
    HANDLE busy = CreateFileW(Unc(L"\\t\\s\\b.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(busy, INVALID_HANDLE_VALUE);
    RWWString failed;
    EXPECT_FALSE(LFIL_RemoveDirectoryTree(Unc(L"\\t").c_str(), &failed));
    EXPECT_EQ(failed.std(), Unc(L"\\t\\s\\b.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(Exists(Share("/t/s/b.txt")));
    EXPECT_FALSE(Exists(Share("/t/a.txt")));
    EXPECT_FALSE(Exists(Share("/t/s/deep")));
    EXPECT_FALSE(Exists(Share("/t/e")));
    EXPECT_FALSE(Exists(Share("/t/link")));
    EXPECT_TRUE(Exists(m_dir.file("outside/keep.txt")));
    CloseHandle(busy);
}

TEST_F(LFIL_TreeFixture, CreatingTreesMakesEachMissingFolderOnce)
{
    RWWString failed;
    EXPECT_TRUE(LFIL_CreateDirectoryTree(Unc(L"\\new\\a\\b").c_str(), &failed));
    EXPECT_TRUE(std::filesystem::is_directory(Share("/new/a/b")));
    EXPECT_TRUE(LFIL_CreateDirectoryTree(Unc(L"\\NEW\\A\\b\\").c_str(), &failed));
    EXPECT_TRUE(LFIL_CreateDirectoryTree(L"C:\\x\\y", &failed));
    EXPECT_TRUE(std::filesystem::is_directory(m_dir.file("c/x/y")));
    std::wstring linuxForm = PlatformWindowsFormOfLinuxPath(m_dir.file("plain/one"));
    EXPECT_TRUE(LFIL_CreateDirectoryTree(linuxForm.c_str(), &failed));
    EXPECT_TRUE(std::filesystem::is_directory(m_dir.file("plain/one")));

    WriteFile(Share("/new/a/file"), "in the way");
    EXPECT_FALSE(LFIL_CreateDirectoryTree(Unc(L"\\new\\a\\file").c_str(), &failed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(failed.std(), Unc(L"\\new\\a\\file"));
    EXPECT_FALSE(LFIL_CreateDirectoryTree(Unc(L"\\new\\a\\file\\deeper").c_str(), &failed));
    EXPECT_EQ(failed.std(), Unc(L"\\new\\a\\file\\deeper"));
    EXPECT_EQ(ReadFile(Share("/new/a/file")), "in the way");
    EXPECT_FALSE(LFIL_CreateDirectoryTree(L"", &failed));
}

TEST_F(LFIL_TreeFixture, CopyCarriesTheCompanionAndFailsWithoutIt)
{
    RWWString failed;
    ASSERT_TRUE(LFIL_CreateDirectoryTree(L"C:\\out", &failed));
    EXPECT_TRUE(LFIL_CopyFile(Unc(L"\\t\\x.doc").c_str(), L"C:\\out\\x.doc", true, 0, 0));
    EXPECT_EQ(ReadFile(m_dir.file("c/out/x.doc")), "document");
    EXPECT_EQ(ReadFile(m_dir.file("c/out/._x.doc")), "resource fork");
    EXPECT_EQ(GetFileAttributesW(L"C:\\out\\x.doc"), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));

    // Fail-if-exists fails after every attempt; the target stays.
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(LFIL_CopyFile(Unc(L"\\t\\a.txt").c_str(), L"C:\\out\\x.doc", true, 2, 20));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
    EXPECT_EQ(ReadFile(m_dir.file("c/out/x.doc")), "document");

    // The companion's target is a folder: the copy reports failure.
    std::filesystem::create_directories(m_dir.file("c/other/._x.doc"));
    EXPECT_FALSE(LFIL_CopyFile(Unc(L"\\t\\x.doc").c_str(), L"C:\\other\\x.doc", false, 0, 0));
}

TEST_F(LFIL_ShareFixture, SharePathsOfThisComputerBecomeLocalPathsButNeverClimbOut)
{
    struct Case {
        std::wstring path;
        bool rewritten;
        std::wstring result;
    };
    std::wstring host = ThisComputer();
    std::wstring lowerHost = host;
    for (wchar_t& c : lowerHost) {
        c = static_cast<wchar_t>(std::towlower(c));
    }
    const Case cases[] = {
        {L"\\\\" + host + L"\\data\\x\\y.txt", true, Local(L"\\x\\y.txt")},
        {L"\\\\" + lowerHost + L"\\DATA\\x", true, Local(L"\\x")},
        {L"\\\\" + host + L"\\DATA", true, Local()},
        {L"\\\\" + host + L"\\data\\x\\..\\y", true, Local(L"\\x\\..\\y")},
        {L"\\\\" + host + L"\\data\\..\\..\\etc\\passwd", false, L""},
        {L"\\\\" + host + L"\\data\\x\\..\\..\\y", false, L""},
        {L"\\\\" + host + L"\\data\\", true, Local(L"\\")},
        {L"\\\\" + host + L"\\", false, L""},
        {L"\\\\" + host, false, L""},
        {L"\\\\" + host + L"\\\\data\\x", false, L""},
        {L"\\\\\\data\\x", false, L""},
        // Only a backslash separates the server and share of this text.
        {L"\\\\" + host + L"/data\\x", false, L""},
        {L"\\\\" + host + L"\\nosuch\\x", false, L""},
        {L"\\\\otherserver\\data\\x", false, L""},
        {L"C:\\data\\x", false, L""},
        {L"x", false, L""},
    };
    for (const Case& c : cases) {
        RWWString path = c.path;
        EXPECT_EQ(LFIL_ShareToLocalPath(path), c.rewritten) << PlatformWideToUtf8(c.path);
        EXPECT_EQ(path.std(), c.rewritten ? c.result : c.path) << PlatformWideToUtf8(c.path);
    }
    // A share created after the cache was filled is found at its first miss,
    // also when nothing says that the table changed.
    class ChangingTable : public PlatformShareTable {
    public:
        DWORD Read(PlatformShareTableData& out) override
        {
            out = data;
            return 0;
        }
        PlatformShareTableData data;
    };
    auto changing = std::make_shared<ChangingTable>();
    changing->data = m_data;
    PlatformSetShareTable(changing);
    RWWString first = L"\\\\" + host + L"\\data\\f";
    EXPECT_TRUE(LFIL_ShareToLocalPath(first));
    std::filesystem::create_directories(m_dir.file("later"));
    changing->data.localShares.push_back({L"Later", m_dir.file("later"), L""});
    RWWString later = L"\\\\" + host + L"\\later\\f";
    EXPECT_TRUE(LFIL_ShareToLocalPath(later));
    EXPECT_EQ(later.std(), PlatformWindowsFormOfLinuxPath(m_dir.file("later")) + L"\\f");
}

// The registry's table, as a running program has it: a share of this
// computer that the operator points at another folder with velmo-reg is
// found there from the next path on, as the file calls find it.
TEST_F(LFIL_ShareFixture, AShareMovedInTheRegistryIsFollowedFromTheNextPath)
{
    PlatformSetShareTable(std::make_shared<PlatformRegistryShareTable>());
    const auto point = [](const std::string& folder) {
        const testsupport::ChildResult set =
            testsupport::RunChild({VELMO_REG, "set", "HKLM\\Software\\Vesk\\Velmo\\Platform\\Shares", "DATA", "sz", folder});
        ASSERT_EQ(set.exitCode, 0) << set.error;
    };
    point(Share());
    RWWString path = Unc(L"\\f.txt");
    ASSERT_TRUE(LFIL_ShareToLocalPath(path));
    EXPECT_EQ(path.std(), Local(L"\\f.txt"));

    std::filesystem::create_directories(m_dir.file("moved"));
    WriteFile(m_dir.file("moved/f.txt"), "where the share is now");
    point(m_dir.file("moved"));
    path = Unc(L"\\f.txt");
    ASSERT_TRUE(LFIL_ShareToLocalPath(path));
    EXPECT_EQ(path.std(), PlatformWindowsFormOfLinuxPath(m_dir.file("moved")) + L"\\f.txt");
    LCMN_AutoHandle file(LFIL_CreateFile(Unc(L"\\f.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, 0, nullptr, false));
    EXPECT_TRUE(file.IsValid()) << GetLastError();
}

TEST_F(LFIL_ShareFixture, AttributesOfRootsAndTheOnDiskFormOfPaths)
{
    // A root is a folder with a separator after it or without: its last
    // name is none, whatever the root's last letters.
    for (const std::wstring& root : {Unc(), Unc(L"\\"), std::wstring(L"C:"), std::wstring(L"C:\\")}) {
        EXPECT_EQ(LFIL_GetAttributes(root.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY))
            << PlatformWideToUtf8(root);
    }
    EXPECT_TRUE(LFIL_IsDirectory(Unc(L"\\").c_str()));
    int error = -1;
    EXPECT_FALSE(LFIL_Exists(Unc(L"\\nothing").c_str(), &error));
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
    WriteFile(Share("/File.TXT"), "x");
    EXPECT_TRUE(LFIL_IsFile(Unc(L"\\file.txt").c_str(), &error));
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(LFIL_DirectoryExists(Unc().c_str()));
    EXPECT_FALSE(LFIL_DirectoryExists(Unc(L"\\file.txt").c_str()));
    // A folder named with a separator at the end, a missing name in another
    // letter case of an existing one's, and a missing name under a file.
    std::filesystem::create_directories(Share("/Plates"));
    EXPECT_EQ(LFIL_GetAttributes(Unc(L"\\plates\\").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_TRUE(LFIL_IsDirectory(Unc(L"\\PLATES").c_str()));
    EXPECT_FALSE(LFIL_Exists(Unc(L"\\plates\\nothing").c_str(), &error));
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(LFIL_Exists(Unc(L"\\file.txt\\x").c_str(), &error));
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);

    std::filesystem::create_directories(Share("/Jobs/Job 1"));
    WriteFile(Share("/Jobs/Job 1/Page.PDF"), "x");
    RWWString longPath;
    RWWString failed;
    ASSERT_TRUE(LFIL_GetLongFullPath(Unc(L"\\JOBS\\job 1\\page.pdf\\").c_str(), longPath, &failed));
    EXPECT_EQ(longPath.std(), Unc(L"\\Jobs\\Job 1\\Page.PDF"));
    EXPECT_FALSE(LFIL_GetLongFullPath(Unc(L"\\jobs\\none\\page.pdf").c_str(), longPath, &failed));
    EXPECT_EQ(failed.std(), Unc(L"\\jobs\\none"));

    RWWString safe;
    ASSERT_TRUE(LFIL_GetNarrowSafePath(Unc(L"\\Jobs\\Job 1\\").c_str(), safe));
    EXPECT_EQ(safe.std(), Unc(L"\\Jobs\\Job 1"));
    char narrow[MAX_PATH];
    ASSERT_TRUE(LFIL_GetNarrowPath(narrow, L"C:\\Gr\u00FC\u00DFe\\x", sizeof(narrow)));
    EXPECT_STREQ(narrow, "C:\\Gr\xC3\xBC\xC3\x9F" "e\\x");
    EXPECT_FALSE(LFIL_GetNarrowPath(narrow, L"C:\\Gr\u00FC\u00DFe\\x", 8));
    EXPECT_FALSE(LFIL_GetNarrowPath(narrow, L"\\\\server", sizeof(narrow)));
    ASSERT_TRUE(LFIL_GetNarrowPath(narrow, L"relative", sizeof(narrow)));
    EXPECT_STREQ(narrow, "");

    EXPECT_FALSE(LFIL_FindHiddenCompanion(Unc(L"\\File.TXT").c_str()));
    WriteFile(Share("/._File.TXT"), "x");
    RWWString companion;
    EXPECT_TRUE(LFIL_FindHiddenCompanion(Unc(L"\\File.TXT").c_str(), &companion));
    EXPECT_EQ(companion.std(), Unc(L"\\._File.TXT"));
}

// "*" and "?" are letters of a Linux name: a name holding them has its own
// attributes, never those of another name its pattern would match, and a
// missing one is missing even when such a name exists.
TEST_F(LFIL_ShareFixture, ANameWithWildcardLettersHasItsOwnAttributes)
{
    std::filesystem::create_directories(Share("/w"));
    for (int i = 0; i < 20; ++i) {
        WriteFile(Share("/w/a" + std::to_string(i)), "plain");
    }
    WriteFile(Share("/w/a*"), "marked");
    WriteFile(Share("/w/a?"), "marked");
    for (const wchar_t* name : {L"\\w\\a*", L"\\w\\a?"}) {
        ASSERT_TRUE(SetFileAttributesW(Unc(name).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
        EXPECT_EQ(LFIL_GetAttributes(Unc(name).c_str()), GetFileAttributesW(Unc(name).c_str()));
        EXPECT_NE(LFIL_GetAttributes(Unc(name).c_str()) & FILE_ATTRIBUTE_SYSTEM, 0u);
    }
    for (const wchar_t* missing : {L"\\w\\a1*", L"\\w\\a1?"}) {
        int error = -1;
        EXPECT_FALSE(LFIL_Exists(Unc(missing).c_str(), &error)) << PlatformWideToUtf8(missing);
        EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
    }
}

namespace {

// A predicate that puts a link to another folder in place of a folder the
// moment the walk meets that folder's entry, before it goes in.
class SwapWhenMet : public LFIL_FindFileRecursive::IsFile {
public:
    SwapWhenMet(std::string folder, std::string target) : m_folder(std::move(folder)), m_target(std::move(target)) {}
    bool Matches(WIN32_FIND_DATAW* entry) override
    {
        if (std::wstring(entry->cFileName) == L"sub" && !m_done) {
            m_done = true;
            std::filesystem::rename(m_folder, m_folder + ".moved");
            std::filesystem::create_directory_symlink(m_target, m_folder);
        }
        return IsFile::Matches(entry);
    }
    LFIL_FindFilePredicate* Clone() const override { return new SwapWhenMet(*this); }

private:
    std::string m_folder;
    std::string m_target;
    bool m_done = false;
};

// Fills a folder with count files named prefix0000 ...
void Fill(const std::string& folder, const std::string& prefix, int count)
{
    std::filesystem::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "%s%04d", prefix.c_str(), i);
        WriteFile(folder + "/" + name, "x");
    }
}

int CountFiles(const std::string& folder)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        count += entry.is_regular_file() ? 1 : 0;
    }
    return count;
}

}  // namespace

TEST_F(LFIL_TreeFixture, TreeRemovalNeverFollowsALinkSwappedInMidWalk)
{
    const int kRounds = 20;
    const int kFiles = 300;
    // The outside folder holds files of the same names: a removal by path
    // through the link would reach them.
    std::string outside = m_dir.file("precious");
    Fill(outside, "f", kFiles);
    int swapped = 0;
    std::atomic<bool> stuck{false};
    for (int round = 0; round < kRounds && !stuck; ++round) {
        std::string sub = Share("/job/sub");
        Fill(sub, "f", kFiles);
        // Once the first file is gone, sub becomes a link to the outside
        // folder (unless the removal has taken all of sub by then).
        std::thread swapper([&] {
            // Looked at without a pause, so as to swap in the midst of the walk.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (Exists(sub + "/f0000")) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ADD_FAILURE() << "the removal left the first file";
                    stuck = true;
                    return;
                }
                std::this_thread::yield();
            }
            std::error_code error;
            std::filesystem::rename(sub, sub + ".moved", error);
            if (!error) {
                std::filesystem::create_directory_symlink(outside, sub);
                ++swapped;
            }
        });
        RWWString failed;
        LFIL_RemoveDirectoryTree(Unc(L"\\job").c_str(), &failed);
        swapper.join();
        ASSERT_EQ(CountFiles(outside), kFiles) << "round " << round;
        std::filesystem::remove_all(Share("/job"));
    }
    EXPECT_GT(swapped, 0);
}

TEST_F(LFIL_TreeFixture, RecursiveSearchNeverEntersALinkSwappedInMidWalk)
{
    std::string outside = m_dir.file("precious");
    Fill(outside, "o", 3);
    Fill(Share("/job/sub"), "f", 3);
    WriteFile(Share("/job/a.txt"), "a");
    int error = -1;
    std::vector<Found> found = Walk(Unc(L"\\job\\*"), SwapWhenMet(Share("/job/sub"), outside), &error);
    EXPECT_EQ(error, 0);
    for (const Found& f : found) {
        EXPECT_EQ(f.path.find(L"\\o0"), std::wstring::npos) << PlatformWideToUtf8(f.path);
    }
    EXPECT_EQ(Paths(found), (std::vector<std::wstring>{Unc(L"\\job\\a.txt")}));
}

TEST_F(LFIL_TreeFixture, DeletionsReportWhatKeepsThemFromTheName)
{
    testsupport::MakeUnexaminableNames(Share());
    struct Case {
        const char* what;
        std::wstring path;
        DWORD error;  // 0: the name names nothing, which counts as deleted
    };
    const Case cases[] = {
        {"a folder on the way that may not be searched", Unc(L"\\locked\\victim"), ERROR_ACCESS_DENIED},
        {"a name on the way too long for Linux", Unc(L"\\" + std::wstring(300, L'x') + L"\\victim"),
         ERROR_FILENAME_EXCED_RANGE},
        {"a link loop on the way", Unc(L"\\loop\\victim"), ERROR_CANT_RESOLVE_FILENAME},
        {"a relative name once the current folder is gone", L"victim", 0},
    };
    testsupport::CurrentFolderGone gone;
    testsupport::RunBoundByFilePermissions([&] {
        for (const Case& c : cases) {
            EXPECT_EQ(LFIL_DeleteFileWithRetry(c.path.c_str(), 1, 0), c.error == 0) << c.what;
            EXPECT_EQ(GetLastError(), c.error) << c.what;
            EXPECT_EQ(ForceDeleteFile(c.path.c_str(), 1, 0), c.error == 0) << c.what;
            EXPECT_EQ(GetLastError(), c.error) << c.what;
            RWWString failed;
            EXPECT_FALSE(LFIL_Delete(c.path.c_str(), &failed)) << c.what;
        }
        RWWString failed;
        EXPECT_FALSE(LFIL_RemoveDirectoryTree(Unc(L"\\locked").c_str(), &failed));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    });
    ::chmod(Share("/locked").c_str(), 0755);
    EXPECT_EQ(ReadFile(Share("/locked/victim")), "keep");
}
