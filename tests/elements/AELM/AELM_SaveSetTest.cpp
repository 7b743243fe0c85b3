// Save sets: the order of their paths, their cursor, counts, common roots,
// bulk state changes and the listeners.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>

#include "AELM/AELM_SaveSet.h"
#include "ARCH/ARCH_Messages.h"
#include "LFIL/LFIL_PathName.h"
#include "locations/SEQM_IOStatistics.h"
#include "locations/SEQM_TapeLocation.h"
#include "locations/SEQM_TapeLocationWithSize.h"
#include "private/iAELM_LowerCase.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32PathMap.h"

namespace {

struct Entry {
    std::wstring path;
    bool isFile;
    bool operator==(const Entry& other) const { return path == other.path && isFile == other.isFile; }
};

AELM_ArchiveFileInstance File(const std::wstring& path, bool isFile = true)
{
    return AELM_ArchiveFileInstance(path, isFile, 0, COMN_Guid(), 0, path);
}

std::vector<Entry> Walk(AELM_SaveSet& saveSet)
{
    std::vector<Entry> entries;
    saveSet.ResetIterator();
    AELM_ArchiveFileInstance* file = nullptr;
    while (saveSet.NextFile(file)) {
        entries.push_back({file->GetPath(), file->IsFile()});
    }
    return entries;
}

// A random job tree below \\S\j: names that share prefixes, differ in case
// only, sort differently as code points and as UTF-16 units, and folders
// listed as entries of their own.
std::vector<Entry> RandomTree(std::mt19937& random, size_t count, bool withFolders)
{
    static const std::vector<std::wstring> names = {L"a", L"a.pdf", L"a.pdf.bak", L"ab",         L"B",
                                                    L"b", L"dir",   L"dirx",      L"\U0001D538", L"\uFF21"};
    std::set<std::wstring> seen;
    std::vector<Entry> tree;
    std::uniform_int_distribution<size_t> depth(1, 4);
    std::uniform_int_distribution<size_t> name(0, names.size() - 1);
    while (tree.size() < count) {
        std::wstring path = L"\\\\S\\j";
        for (size_t level = depth(random); level > 0; --level) {
            path += L"\\" + names[name(random)];
        }
        const bool isFile = !withFolders || random() % 4 != 0;
        if (seen.insert(path).second) {
            tree.push_back({path, isFile});
        }
    }
    return tree;
}

}  // namespace

TEST(SaveSetOrder, AFoldersOwnFilesComeFirstThenItsFoldersByName)
{
    AELM_SaveSet saveSet(COMN_Guid(), COMN_Guid(), COMN_Guid(), L"J");
    for (const Entry& e : std::vector<Entry>{{L"\\\\S\\j\\J\\sub\\c.pdf", true},
                                             {L"\\\\S\\j\\J\\z.pdf", true},
                                             {L"\\\\S\\j\\J\\b", false},
                                             {L"\\\\S\\j\\J\\a.pdf", true}}) {
        saveSet.AddFile(File(e.path, e.isFile));
    }
    saveSet.SortByPath();
    EXPECT_EQ(Walk(saveSet), (std::vector<Entry>{{L"\\\\S\\j\\J\\a.pdf", true},
                                                 {L"\\\\S\\j\\J\\z.pdf", true},
                                                 {L"\\\\S\\j\\J\\b", false},
                                                 {L"\\\\S\\j\\J\\sub\\c.pdf", true}}));
    // Where a name is a folder in one path and the last name of a file in
    // the other, the file comes first; there is no cycle.
    const std::wstring c = L"J\\sub\\c.pdf", deep = L"J\\sub\\deep", z = L"J\\z.pdf";
    EXPECT_TRUE(AELM_SaveSet::IsPathLess(c, true, deep, true));
    EXPECT_TRUE(AELM_SaveSet::IsPathLess(z, true, c, true));
    EXPECT_TRUE(AELM_SaveSet::IsPathLess(z, true, deep, true));
    EXPECT_FALSE(AELM_SaveSet::IsPathLess(deep, true, z, true));
    EXPECT_TRUE(AELM_SaveSet::IsPathLess(L"J\\x", false, L"J\\x\\y", true)) << "a folder before its contents";
    EXPECT_TRUE(AELM_SaveSet::IsPathLess(L"J\\\U0001D538", true, L"J\\\uFF21", true)) << "UTF-16 units";
}

// Random trees: the order is irreflexive and transitive, any insertion
// order sorts alike, and the directories counted are those Python finds.
TEST(SaveSetOrder, RandomTreesSortAlikeAndCountTheirDirectories)
{
    std::mt19937 random(20261213);
    std::ostringstream forPython;
    std::vector<int32_t> counts;
    for (int tree = 0; tree < 1000; ++tree) {
        // Every triple of a small tree, in a quarter of the trees.
        const std::vector<Entry> small = tree % 4 == 0 ? RandomTree(random, 8, true) : std::vector<Entry>();
        for (const Entry& a : small) {
            ASSERT_FALSE(AELM_SaveSet::IsPathLess(a.path, a.isFile, a.path, a.isFile));
            for (const Entry& b : small) {
                for (const Entry& c : small) {
                    if (AELM_SaveSet::IsPathLess(a.path, a.isFile, b.path, b.isFile) &&
                        AELM_SaveSet::IsPathLess(b.path, b.isFile, c.path, c.isFile)) {
                        ASSERT_TRUE(AELM_SaveSet::IsPathLess(a.path, a.isFile, c.path, c.isFile));
                    }
                }
            }
        }
        std::vector<Entry> entries = RandomTree(random, 30, tree % 2 == 0);
        AELM_SaveSet first(COMN_Guid(), COMN_Guid(), COMN_Guid(), L"J");
        AELM_SaveSet second(COMN_Guid(), COMN_Guid(), COMN_Guid(), L"J");
        for (const Entry& e : entries) {
            first.AddFile(File(e.path, e.isFile));
        }
        std::shuffle(entries.begin(), entries.end(), random);
        for (const Entry& e : entries) {
            second.AddFile(File(e.path, e.isFile));
        }
        first.SortByPath();
        second.SortByPath();
        ASSERT_EQ(Walk(first), Walk(second));
        if (tree % 2 == 1) {
            counts.push_back(first.CountDirectories());
            for (const Entry& e : entries) {
                forPython << PlatformWideToUtf8(e.path) << "\n";
            }
            forPython << "\n";
        }
    }
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.file("trees.txt"), forPython.str());
    const char* script = "import sys\n"
                         "trees = open(sys.argv[1], encoding='utf-8').read().split('\\n\\n')\n"
                         "for t in trees[:-1]:\n"
                         "    print(len({p.rsplit('\\\\', 1)[0] for p in t.split('\\n') if p}))\n";
    testsupport::ChildResult python = testsupport::RunChild({PYTHON3, "-c", script, dir.file("trees.txt")});
    ASSERT_EQ(python.exitCode, 0) << python.error;
    std::ostringstream ours;
    for (int32_t count : counts) {
        ours << count << "\n";
    }
    EXPECT_EQ(python.output, ours.str());
}

// The order read name by name from the root, as a reference: a root, the
// names between separators and an empty name after a trailing separator;
// a file's last name before any folder's name, else the names' UTF-16
// order, and a path before the longer paths it begins.
bool ReferenceLess(const Entry& a, const Entry& b)
{
    const auto parts = [](const Entry& e) {
        const std::wstring root = LFIL_PathName(e.path).SplitRoot().first;
        std::vector<std::u16string> names{PlatformWideToUtf16(root)};
        std::wstring name;
        bool inName = false;
        for (size_t i = root.size(); i < e.path.size(); ++i) {
            if (LFIL_IsSeparator(e.path[i])) {
                if (inName) names.push_back(PlatformWideToUtf16(name));
                name.clear();
                inName = false;
            } else {
                name += e.path[i];
                inName = true;
            }
        }
        if (inName) {
            names.push_back(PlatformWideToUtf16(name));
        } else if (e.path.size() > root.size()) {
            names.emplace_back();  // after a trailing separator
        }
        return names;
    };
    const std::vector<std::u16string> x = parts(a), y = parts(b);
    for (size_t i = 0;; ++i) {
        const bool xFile = a.isFile && i + 1 == x.size(), yFile = b.isFile && i + 1 == y.size();
        if (xFile != yFile) return xFile;
        if (x[i] != y[i]) return x[i] < y[i];
        if (i + 1 == x.size() || i + 1 == y.size()) return i + 1 == x.size() && i + 1 < y.size();
    }
}

// Paths that share long beginnings (as one job's files do), with doubled,
// mixed and trailing separators, files and folders of one name, and names
// that begin alike: every pair is ordered as the reference orders it.
TEST(SaveSetOrder, PathsSharingTheirBeginningCompareAsNameByName)
{
    const std::vector<std::wstring> paths = {L"\\\\S\\j\\J\\a",
                                             L"\\\\S\\j\\J\\a\\",
                                             L"\\\\S\\j\\J\\a\\\\",
                                             L"\\\\S\\j\\J\\a\\b",
                                             L"\\\\S\\j\\J\\a\\\\b",
                                             L"\\\\S\\j\\J/a/b",
                                             L"\\\\S\\j\\J\\a\\b\\c",
                                             L"\\\\S\\j\\J\\ab",
                                             L"\\\\S\\j\\J\\ab\\c",
                                             L"\\\\S\\j\\J\\a.pdf",
                                             L"\\\\S\\j\\J\\",
                                             L"\\\\S\\j\\J",
                                             L"\\\\S\\j\\K\\a",
                                             L"\\\\S\\jj\\J\\a",
                                             L"\\\\S\\j",
                                             L"\\\\S\\j\\",
                                             L"\\\\S\\j\\\\J\\a",
                                             L"C:\\J\\a",
                                             L"C:\\J\\a\\b",
                                             L"C:J\\a",
                                             L"rel\\a",
                                             L"rel\\a\\b",
                                             L"rel",
                                             L"\\\\S\\j\\J\\\U0001D538\\x",
                                             L"\\\\S\\j\\J\\\uFF21\\x",
                                             L"\\\\S\\j\\J\\\U0001D539\\x"};
    std::vector<Entry> entries;
    for (const std::wstring& path : paths) {
        entries.push_back({path, true});
        entries.push_back({path, false});
    }
    for (const Entry& a : entries) {
        for (const Entry& b : entries) {
            ASSERT_EQ(AELM_SaveSet::IsPathLess(a.path, a.isFile, b.path, b.isFile), ReferenceLess(a, b))
                << PlatformWideToUtf8(a.path) << (a.isFile ? " (file) " : " (folder) ")
                << PlatformWideToUtf8(b.path) << (b.isFile ? " (file)" : " (folder)");
        }
    }
}

// A set filled file by file, its directories counted after every file (as
// the logical copy fills a new archive), ends in the order and with the
// count of the same files sorted at once, also with files taken out on the
// way.
TEST(SaveSetOrder, FillingFileByFileEndsAsSortingAtOnce)
{
    std::mt19937 random(20261214);
    for (int tree = 0; tree < 300; ++tree) {
        std::vector<Entry> entries = RandomTree(random, 40, tree % 2 == 0);
        if (tree % 3 == 0) {
            entries.push_back({L"\\\\S\\j/a\\\\b", true});  // mixed and doubled separators
            entries.push_back({L"\\\\S\\j\\a\\", false});   // a folder named with a trailing separator
            entries.push_back({L"rel\\a", true});           // no root
        }
        AELM_SaveSet filled(COMN_Guid(), COMN_Guid(), COMN_Guid(), L"J");
        AELM_SaveSet sorted(COMN_Guid(), COMN_Guid(), COMN_Guid(), L"J");
        std::set<std::wstring> removed;
        for (size_t i = 0; i < entries.size(); ++i) {
            filled.AddFile(File(entries[i].path, entries[i].isFile));
            filled.CountDirectories();
            if (i % 7 == 6) {
                // Take out the file the cursor meets third.
                AELM_ArchiveFileInstance* file = nullptr;
                filled.ResetIterator();
                for (int step = 0; step < 3 && filled.NextFile(file); ++step) {
                }
                removed.insert(file->GetPath());
                ASSERT_TRUE(filled.RemoveCurrentFile());
            }
        }
        for (const Entry& e : entries) {
            if (removed.count(e.path) == 0) {
                sorted.AddFile(File(e.path, e.isFile));
            }
        }
        sorted.SortByPath();
        ASSERT_EQ(filled.CountDirectories(), sorted.CountDirectories()) << "tree " << tree;
        ASSERT_EQ(Walk(filled), Walk(sorted)) << "tree " << tree;
    }
}

// Filling a set file by file and counting its directories after each file
// compares each new path with a few others, not with the whole set again.
TEST(SaveSetOrder, FillingFileByFileComparesInNearLinearWork)
{
    const auto fill = [](int files) {
        AELM_SaveSet saveSet(COMN_Guid(), COMN_Guid(), COMN_Guid(), L"J");
        for (int i = 0; i < files; ++i) {
            const std::wstring path =
                L"\\\\S\\j\\J\\d" + std::to_wstring(i % 37) + L"\\f" + std::to_wstring(i * 7919 % files);
            saveSet.AddFile(File(path, i % 20 != 0));
            saveSet.CountDirectories();
        }
        EXPECT_EQ(saveSet.CountDirectories(), 37);
        return static_cast<double>(saveSet.GetPathComparisons());
    };
    const double small = fill(200);
    const double large = fill(3200);
    EXPECT_GT(small, 200.0);
    // 16 times the files: about 23 times the comparisons when each file
    // takes a place by halving; a sort per file takes about 300 times.
    EXPECT_LT(large / small, 40.0) << small << " comparisons, then " << large;
}

// Files by their place on the medium (block, then item), those without a
// place last, equal places in the order the files came; a set already in
// that order stays as it is.
TEST(SaveSetOrder, ByLocationOrdersByBlockThenItemWithUnplacedFilesLast)
{
    // Each file's block and item (a negative block: no location), in the
    // order added; the expected order as indices into that list.
    struct Case {
        std::vector<std::pair<int64_t, uint64_t>> places;
        std::vector<size_t> order;
    } cases[] = {
        {{{1, 10}, {1, 20}, {2, 5}, {3, 0}}, {0, 1, 2, 3}},
        {{{3, 0}, {2, 5}, {1, 20}, {1, 10}}, {3, 2, 1, 0}},
        {{{1, 10}, {2, 5}, {3, 0}, {1, 20}}, {0, 3, 1, 2}},
        {{{2, 5}, {1, 10}, {3, 0}, {4, 0}}, {1, 0, 2, 3}},
        {{{-1, 0}, {2, 5}, {1, 10}, {-1, 0}}, {2, 1, 0, 3}},
        {{{1, 10}, {1, 10}, {0, 7}}, {2, 0, 1}},
    };
    for (const Case& c : cases) {
        AELM_SaveSet saveSet(COMN_Guid(), COMN_Guid(), COMN_Guid(), L"J");
        for (size_t i = 0; i < c.places.size(); ++i) {
            AELM_ArchiveFileInstance file = File(L"\\\\S\\j\\J\\f" + std::to_wstring(i));
            const auto [block, item] = c.places[i];
            if (block >= 0) {
                file.SetLocation(AMDM_MediumLocation::Ptr(new SEQM_TapeLocationWithSize(block, item, 0, 1024)));
            }
            saveSet.AddFile(std::move(file));
        }
        saveSet.SortByLocation();
        std::vector<size_t> order;
        for (const Entry& e : Walk(saveSet)) {
            order.push_back(std::stoul(e.path.substr(e.path.rfind(L'f') + 1)));
        }
        EXPECT_EQ(order, c.order) << "case " << &c - cases;
    }
}

TEST(SaveSetRoots, CommonRootsEndAtAFolderShorterThanEveryPath)
{
    struct Case {
        std::vector<std::wstring> paths;
        std::wstring root;
    } cases[] = {
        {{L"\\\\S\\j\\J\\dir\\a.pdf", L"\\\\S\\j\\J\\dirx\\b.pdf"}, L"\\\\S\\j\\J\\"},
        {{L"\\\\S\\j\\J\\dir", L"\\\\S\\j\\J\\dir\\a.pdf", L"\\\\S\\j\\J\\dir\\sub\\b.pdf"}, L"\\\\S\\j\\J\\"},
        {{L"\\\\S\\j\\J\\a.pdf", L"\\\\S\\j\\J\\a.pdf.bak"}, L"\\\\S\\j\\J\\"},
        {{L"\\\\S\\j\\J\\a\\x.pdf", L"\\\\S\\j\\J\\a\\y.pdf"}, L"\\\\S\\j\\J\\a\\"},
        {{L"\\\\S\\j\\J\\dir\\a.pdf"}, L"\\\\S\\j\\J\\dir\\"},
        {{L"\\\\S\\j\\a", L"\\\\T\\k\\b"}, L"\\\\"},
        {{}, L""},
    };
    for (const Case& c : cases) {
        AELM_SaveSet saveSet(COMN_Guid(), COMN_Guid(), COMN_Guid(), L"J");
        for (const std::wstring& path : c.paths) {
            saveSet.AddFile(File(path, path.find(L'.') != std::wstring::npos));
        }
        EXPECT_EQ(saveSet.GetCommonRootPath(false), c.root) << PlatformWideToUtf8(c.root);
        EXPECT_EQ(saveSet.GetCommonRootPath(true), c.root) << "again, from the cache";
    }
}

TEST(SaveSetCursor, AddingRemovingAndSteppingBack)
{
    testsupport::TempDir dir;
    testsupport::ScopedEnv logTo("VELMO_LOG_FILE", dir.file("test.log"));
    AELM_SaveSet saveSet(COMN_Guid(), COMN_Guid(), COMN_Guid(), L"J");
    saveSet.AddFile(File(L"\\\\S\\j\\J\\A.pdf"));
    saveSet.AddFile(File(L"\\\\S\\j\\J\\a.pdf"));
    saveSet.AddFile(File(L"\\\\S\\j\\J\\b.pdf"));
    AELM_ArchiveFileInstance* file = nullptr;
    EXPECT_FALSE(saveSet.NextFile(file)) << "the cursor is not valid after AddFile";
    EXPECT_TRUE(saveSet.ContainsFile(File(L"\\\\S\\j\\J\\a.PDF")));

    saveSet.ResetIterator();
    ASSERT_TRUE(saveSet.NextFile(file));
    AELM_ArchiveFileInstance* second = nullptr;
    ASSERT_TRUE(saveSet.NextFile(second));
    saveSet.SortByArchivedPath();
    EXPECT_EQ(second->GetPath(), L"\\\\S\\j\\J\\a.pdf") << "sorting moves no file";
    EXPECT_FALSE(saveSet.NextFile(file));

    saveSet.ResetIterator();
    ASSERT_TRUE(saveSet.NextFile(file));
    EXPECT_EQ(file->GetPath(), L"\\\\S\\j\\J\\A.pdf");
    EXPECT_TRUE(saveSet.RemoveCurrentFile());
    EXPECT_TRUE(saveSet.ContainsFile(File(L"\\\\S\\j\\J\\A.pdf"))) << "a.pdf is still there";
    ASSERT_TRUE(saveSet.NextFile(file));
    ASSERT_TRUE(saveSet.NextFile(file));
    EXPECT_EQ(file->GetPath(), L"\\\\S\\j\\J\\b.pdf");
    EXPECT_TRUE(saveSet.RemoveCurrentFile());
    EXPECT_FALSE(saveSet.NextFile(file)) << "the last file gone, the cursor stays at the end";
    EXPECT_EQ(saveSet.GetFileCount(), 1u);

    saveSet.ResetIterator();
    saveSet.StepBack();
    EXPECT_NE(testsupport::ReadFile(dir.file("test.log")).find("We are already at start of list so can not backup."),
              std::string::npos);
    ASSERT_TRUE(saveSet.NextFile(file));
    saveSet.StepBack();
    AELM_ArchiveFileInstance* again = nullptr;
    ASSERT_TRUE(saveSet.NextFile(again));
    EXPECT_EQ(again, file);
}

// The names a set answers for follow its files, whether they came and went
// before the first question or after it.
TEST(SaveSetCursor, ContainsFileFollowsFilesAddedAndRemovedBeforeAndAfterTheFirstQuestion)
{
    AELM_SaveSet saveSet(COMN_Guid(), COMN_Guid(), COMN_Guid(), L"J");
    saveSet.AddFile(File(L"\\\\S\\j\\J\\a.pdf"));
    saveSet.AddFile(File(L"\\\\S\\j\\J\\b.pdf"));
    AELM_ArchiveFileInstance* file = nullptr;
    saveSet.ResetIterator();
    ASSERT_TRUE(saveSet.NextFile(file));
    ASSERT_TRUE(saveSet.RemoveCurrentFile());  // a.pdf, before any question
    EXPECT_FALSE(saveSet.ContainsFile(File(L"\\\\S\\j\\J\\A.pdf")));
    EXPECT_TRUE(saveSet.ContainsFile(File(L"\\\\S\\j\\J\\B.PDF")));
    saveSet.AddFile(File(L"\\\\S\\j\\J\\c.pdf"));
    EXPECT_TRUE(saveSet.ContainsFile(File(L"\\\\S\\j\\J\\C.pdf")));
    saveSet.ResetIterator();
    ASSERT_TRUE(saveSet.NextFile(file));
    ASSERT_TRUE(saveSet.RemoveCurrentFile());  // b.pdf, after them
    EXPECT_FALSE(saveSet.ContainsFile(File(L"\\\\S\\j\\J\\b.pdf")));
    EXPECT_TRUE(saveSet.ContainsFile(File(L"\\\\S\\j\\J\\c.pdf")));

    // Released names are built again at the next question.
    saveSet.ReleaseNames();
    saveSet.AddFile(File(L"\\\\S\\j\\J\\d.pdf"));
    EXPECT_TRUE(saveSet.ContainsFile(File(L"\\\\S\\j\\J\\D.pdf")));
    EXPECT_TRUE(saveSet.ContainsFile(File(L"\\\\S\\j\\J\\c.pdf")));
    EXPECT_FALSE(saveSet.ContainsFile(File(L"\\\\S\\j\\J\\b.pdf")));
}

// A file placed unless its path is there: another letter case of a path is
// that path, and the key made for the question is the one the set keeps,
// so that the file's removal lets the path in again and a plain add after
// keeps its own.
TEST(SaveSetCursor, AddFileIfNewRefusesAPathThereInAnyLetterCase)
{
    AELM_SaveSet saveSet(COMN_Guid(), COMN_Guid(), COMN_Guid(), L"J");
    EXPECT_TRUE(saveSet.AddFileIfNew(File(L"\\\\S\\j\\J\\A.pdf")));
    EXPECT_FALSE(saveSet.AddFileIfNew(File(L"\\\\S\\j\\J\\a.PDF")));
    EXPECT_TRUE(saveSet.AddFileIfNew(File(L"\\\\S\\j\\J\\b.pdf")));
    EXPECT_EQ(saveSet.GetFileCount(), 2u);
    EXPECT_TRUE(saveSet.ContainsFile(File(L"\\\\S\\j\\J\\B.PDF")));

    AELM_ArchiveFileInstance* file = nullptr;
    saveSet.ResetIterator();
    ASSERT_TRUE(saveSet.NextFile(file));
    ASSERT_TRUE(saveSet.RemoveCurrentFile());  // A.pdf
    EXPECT_TRUE(saveSet.AddFileIfNew(File(L"\\\\S\\j\\J\\a.PDF")));
    saveSet.AddFile(File(L"\\\\S\\j\\J\\c.pdf"));
    EXPECT_FALSE(saveSet.AddFileIfNew(File(L"\\\\S\\j\\J\\C.PDF")));
    EXPECT_FALSE(saveSet.AddFileIfNew(File(L"\\\\S\\j\\J\\A.pdf")));
    EXPECT_EQ(saveSet.GetFileCount(), 3u);
}

TEST(SaveSetStates, BulkChangesAndCounts)
{
    AELM_SaveSet saveSet(COMN_Guid(), COMN_Guid(), COMN_Guid(), L"J");
    for (int i = 0; i < 5; ++i) {
        AELM_ArchiveFileInstance file = File(L"\\\\S\\j\\J\\" + std::to_wstring(i));
        file.setFileSize(100 * (i + 1));
        switch (i) {
        case 1:
            file.setDone();
            break;
        case 2:
            file.setSkipped();
            break;
        case 3:
            file.setFailed(ARCH_ErrorCode(23, ARCH_KindTape));
            break;
        case 4:
            file.setSaveSetFailed(ARCH_ErrorCode(5, ARCH_KindDisk));
            break;
        default:
            break;
        }
        saveSet.AddFile(file);
    }
    uint64_t bytes = 0;
    EXPECT_EQ(saveSet.CountFilesAndBytes(AELM_ArchiveFileInstance::kSkipped, bytes), 1u);
    EXPECT_EQ(bytes, 300u);

    saveSet.AbortUnfinishedFiles();
    std::vector<std::pair<int32_t, uint32_t>> states;
    saveSet.ResetIterator();
    AELM_ArchiveFileInstance* file = nullptr;
    while (saveSet.NextFile(file)) {
        states.emplace_back(file->GetState(), file->GetStatus().GetCode());
    }
    EXPECT_EQ(states, (std::vector<std::pair<int32_t, uint32_t>>{{5, ARCH_MSG_ABORTED_BEFORE_START},
                                                                 {4, ARCH_MSG_ABORTED_AFTER_COMPLETION},
                                                                 {4, ARCH_MSG_ABORTED_AFTER_COMPLETION},
                                                                 {4, 23},
                                                                 {5, 5}}));
    EXPECT_EQ(saveSet.CountFilesInState4(), 3u);
    EXPECT_EQ(saveSet.CountFilesInState5(), 2u);
    saveSet.FailAllFiles(ARCH_ErrorCode(ARCH_MSG_INVALID_LOCATION_RECORD, ARCH_KindLogic));
    EXPECT_EQ(saveSet.CountFilesInState4(), 5u);
}

namespace {

class StatisticsRecorder : public AELM_SaveSetCallback {
public:
    int32_t OnSaveSetProgress(int32_t, uint64_t, ARCH_ErrorCode, const std::wstring&,
                              AELM_ArchiveFileInstance*) override
    {
        return 3;
    }
    int32_t ReportStatistics(SEQM_IOStatistics& statistics) override
    {
        seen.push_back(&statistics);
        return 2;
    }
    std::vector<SEQM_IOStatistics*> seen;
};

class MediumOnFirstUse : public AELM_SaveSet {
public:
    using AELM_SaveSet::AELM_SaveSet;
    COMN_Guid GetMediumId() override { return medium; }
    COMN_Guid medium{COMN_Guid::kCreate};
};

}  // namespace

TEST(SaveSetListeners, StatisticsCarryTheArchiveAndProgressTheListenersAnswer)
{
    const COMN_Guid archive(COMN_Guid::kCreate);
    MediumOnFirstUse saveSet(archive, COMN_Guid(), COMN_Guid(), L"J");
    SEQM_IOStatistics statistics(1, 0, "VELMO ULTRIUM-TD3", 0, 0, 2, 1, 1 << 20, 1500);
    EXPECT_EQ(saveSet.NotifyProgress(0, 0, ARCH_ErrorCode(), L"", nullptr), 0) << "no listener";
    StatisticsRecorder listener;
    saveSet.SetCallback(&listener);
    saveSet.SetStatisticsListener(&listener);
    EXPECT_EQ(saveSet.NotifyProgress(0, 0, ARCH_ErrorCode(), L"", nullptr), 3);

    EXPECT_EQ(saveSet.ReportStatistics(statistics), 0) << "no location";
    EXPECT_TRUE(listener.seen.empty());
    auto* start = new SEQM_TapeLocation;
    start->SetBlock(40);
    saveSet.SetLocation(AMDM_MediumLocation::Ptr(start));
    EXPECT_EQ(saveSet.ReportStatistics(statistics), 2);
    ASSERT_EQ(listener.seen.size(), 1u);
    EXPECT_EQ(statistics.GetMediumId(), saveSet.medium) << "through the virtual GetMediumId";
    EXPECT_EQ(statistics.GetPhysicalArchiveId(), archive);
    EXPECT_EQ(statistics.GetLocation().Get(), start);
    EXPECT_EQ(statistics.GetThreshold(), 0xFFFFFFFFu);

    saveSet.ClearStatisticsListener();
    saveSet.ClearCallback();
    EXPECT_EQ(saveSet.ReportStatistics(statistics), 0);
    EXPECT_EQ(saveSet.NotifyProgress(0, 0, ARCH_ErrorCode(), L"", nullptr), 0);
}

namespace {

// Files on this computer's share J of named streams, whose stream sizes
// are read without a file daemon.
class SaveSetSizes : public testing::Test {
protected:
    void SetUp() override
    {
        PlatformShareTableData table;
        table.localShares.push_back(PlatformShare{L"J", m_dir.path(), L""});
        table.details[L""].forkKinds[L"J"] = 1;
        m_previous = PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(std::move(table)));
    }
    void TearDown() override { PlatformSetShareTable(m_previous); }

    AELM_ArchiveFileInstance Sized(const std::string& name, size_t bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(m_dir.file(name)).parent_path());
        testsupport::WriteFile(m_dir.file(name), std::string(bytes, 'x'));
        std::wstring path = L"\\\\localhost\\J\\" + PlatformUtf8ToWide(name);
        for (wchar_t& c : path) {
            c = c == L'/' ? L'\\' : c;
        }
        return File(path);
    }

    testsupport::TempDir m_dir;
    std::shared_ptr<PlatformShareTable> m_previous;
};

}  // namespace

TEST_F(SaveSetSizes, LargestFirstKeepsEqualSizesInOrderAndTakingAFileUpdatesTheCounts)
{
    AELM_SaveSet saveSet(COMN_Guid(), COMN_Guid(), COMN_Guid(), L"J");
    saveSet.AddFile(Sized("d1/first", 100));
    saveSet.AddFile(Sized("d2/big", 5000));
    saveSet.AddFile(Sized("d1/second", 100));
    saveSet.AddFile(Sized("d3/only", 300));
    EXPECT_EQ(saveSet.CountDirectories(), 3);
    const uint64_t largest = saveSet.GetLargestFileSize();
    EXPECT_GT(largest, 5000u) << "data and stream headers";
    std::vector<std::wstring> names;
    for (const Entry& e : Walk(saveSet)) {
        names.push_back(e.path.substr(e.path.rfind(L'\\') + 1));
    }
    EXPECT_EQ(names, (std::vector<std::wstring>{L"big", L"only", L"first", L"second"}));

    AELM_ArchiveFileInstance taken(true, AELM_ArchiveFileInstance::kRegistered);
    EXPECT_FALSE(saveSet.TakeLargestFileNotAbove(50, taken));
    ASSERT_TRUE(saveSet.TakeLargestFileNotAbove(largest - 1, taken));
    EXPECT_EQ(taken.GetPath(), L"\\\\localhost\\J\\d3\\only");
    EXPECT_EQ(saveSet.GetFileCount(), 3u);
    EXPECT_EQ(saveSet.CountDirectories(), 2) << "d3 had only that file";
}

// The store's and the save sets' keys: folded as RWWString::toLower folds,
// characters past 0x7F (some of which fold to ASCII) and odd values included.
TEST(PathKeys, LowerCaseFoldsAsTheStringsOwnFolding)
{
    std::wstring every;
    for (wchar_t c = 1; c < 0x600; ++c) {
        every.push_back(c);
    }
    const std::wstring texts[] = {
        L"\\\\FILER\\Jobs\\Job 1\\A-Z a-z 0-9 @[`{.PDF",
        every,
        L"\u0130\u212A\u212B\u1E9E\u03A3\u0391\u0410\uFF21",
        std::wstring(1, static_cast<wchar_t>(0x10400)) + L"\U0001F600" + std::wstring(1, static_cast<wchar_t>(0xD800)),
        std::wstring(1, static_cast<wchar_t>(-1)) + std::wstring(1, static_cast<wchar_t>(0x110000)),
        L"",
    };
    for (const std::wstring& text : texts) {
        RWWString folded(text);
        folded.toLower();
        EXPECT_EQ(iAELM_LowerCase(text), folded.std()) << PlatformWideToUtf8(text);
    }
}
