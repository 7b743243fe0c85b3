// A job's folder tree from the jacket and job folder maps, by page type,
// with the site's user-defined folders; the maps' registry overrides.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "COMN/COMN_Messages.h"
#include "COMN/COMN_UnrecoverableException.h"
#include "COMN/COMN_Win32Exception.h"
#include "JCKD/JCKD_JacketFolderMap.h"
#include "JOBD/JOBD_JobFolderCreator.h"
#include "JOBD/JOBD_JobFolderMap.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"

namespace {

// Runs the folder creator on a scratch directory and compares the directories found on disk with
// the tree expected for a page type. Most tests write registry values or prepare the root first,
// then call Create, then read the tree and the log. The last two call the folder map functions
// directly and make no folder. The registry store, scratch directory and log belong to the
// fixture, so values and log text stay in place from one case to the next within a test.
const wchar_t kJobSection[] = L"Software\\Vesk\\Velmo\\Settings\\Default\\JOBD";

// What `find ROOT -type d | sort` lists, relative to the root ("." first).
std::vector<std::string> Folders(const std::string& root)
{
    // A missing root gives an empty list rather than ".", so a case can tell that nothing was made
    // from a root made empty.
    if (!std::filesystem::exists(root)) {
        return {};
    }
    std::vector<std::string> folders{"."};
    // The iterator does not descend into symbolic links by default, while is_directory() follows
    // them: a linked folder is listed itself, without its contents.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_directory()) {
            folders.push_back("./" + std::filesystem::relative(entry.path(), root).string());
        }
    }
    // The iteration order is unspecified, so both this list and the expected ones must be sorted
    // before they are compared.
    std::sort(folders.begin(), folders.end());
    return folders;
}

class FolderCreator : public ::testing::Test {
protected:
    // Only the path is set here. The directory is not made, so its existence after Create is the
    // creator's doing.
    void SetUp() override { root = scratch.file("job"); }

    void Create(int32_t pageType)
    {
        JOBD_JobFolderCreator creator;
        creator.Create(RWWString(PlatformUtf8ToWide(root)), pageType);
    }
    std::string Log() const { return testsupport::ReadFile(scratch.file("test.log")); }

    RegistryTestStore store;
    testsupport::TempDir scratch;
    // Must stay below scratch, whose path it uses when it is constructed. Members are destroyed in
    // reverse, so the variable goes back before the directory is removed.
    testsupport::ScopedEnv logTo{"VELMO_LOG_FILE", scratch.file("test.log")};
    std::string root;
};

}  // namespace

TEST_F(FolderCreator, PageTypesGiveTheirFolderTrees)
{
    const std::vector<std::string> common = {"./HotFolders",         "./HotFolders/Processed",   "./System",
                                             "./System/ForDeletion", "./System/ImpositionPlans", "./System/SubPages",
                                             "./UserDefinedFolders", "./WebDownloads",           "./WebUploads"};
    std::vector<std::string> pdf = {".",
                                    "./Control",
                                    "./DigitalPrint",
                                    "./Fonts",
                                    "./System/BypassParts",
                                    "./System/LocalImages",
                                    "./System/PreflightLocalizedReports",
                                    "./System/PreflightReports",
                                    "./System/SidelinedFonts",
                                    "./System/SidelinedImages",
                                    "./System/SubPageThumbnails",
                                    "./System/SubPageThumbnailsWorking",
                                    "./System/SubPagesWorking"};
    std::vector<std::string> ctlw = {".", "./Control", "./System/OutputImpositions"};
    // Page types 0 and 1 share the common folders. Each list is sorted again after the merge,
    // giving 13 + 9 = 22 entries for type 0 and 3 + 9 = 12 for type 1, the root included.
    for (auto* list : {&pdf, &ctlw}) {
        list->insert(list->end(), common.begin(), common.end());
        std::sort(list->begin(), list->end());
    }
    // The cases copy pdf and ctlw, so they have to follow the merge above. The list for page type
    // 2 already holds the user-defined folder, which the loop adds to the other two.
    struct Case {
        int32_t pageType;
        std::vector<std::string> folders;
    } cases[] = {{0, pdf}, {1, ctlw}, {2, {".", "./UserDefinedFolders", "./UserDefinedFolders/Proofs"}}};
    RegistryTestStore::SetText(kJobSection, L"UserDefinedJobFolders", L"Proofs");
    for (const Case& c : cases) {
        // Without this, folders left by the previous page type would show up in the next one's
        // list.
        std::filesystem::remove_all(root);
        Create(c.pageType);
        std::vector<std::string> expected = c.folders;
        if (c.pageType != 2) {
            expected.push_back("./UserDefinedFolders/Proofs");
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(Folders(root), expected) << "page type " << c.pageType;
    }

    // A second run over the existing tree succeeds and changes nothing.
    std::filesystem::remove_all(root);
    Create(0);
    // A directory's write time moves when an entry is added to it or removed from it, so an equal
    // time shows that the second run did not remake the folders directly under System.
    auto before = std::filesystem::last_write_time(root + "/System");
    Create(0);
    EXPECT_EQ(std::filesystem::last_write_time(root + "/System"), before);
    std::vector<std::string> again = pdf;
    again.push_back("./UserDefinedFolders/Proofs");
    std::sort(again.begin(), again.end());
    EXPECT_EQ(Folders(root), again);
}

TEST_F(FolderCreator, UserDefinedFoldersAreReadAtEachCreate)
{
    // In the first value the entries are " A ", " B ", " " and "C". The first two are trimmed to A
    // and B, the third is blank and ends the list, so C is not made. The second value has no blank
    // entry between its separators, and C is reached.
    struct Case {
        const wchar_t* value;
        std::vector<std::string> folders;
        bool warns;
    } cases[] = {
        // Separators in a row give no entry; the first blank entry ends the list.
        {L" A ;; B ; ;C", {"A", "B"}, false},
        {L"A;;B;C", {"A", "B", "C"}, false},
        {L"", {}, false},  // and page type 2 makes no folder at all
        // Entries that would leave the job's folder are skipped.
        {L"..\\up;X:\\drive;\\\\SRV\\share;\\rooted;a\\..\\b;Good\\Sub", {"Good", "Good/Sub"}, true},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(root);
        RegistryTestStore::SetText(kJobSection, L"UserDefinedJobFolders", c.value);
        Create(2);
        // Stays empty when no user-defined folder is expected, which matches what Folders gives
        // for a root that was never made.
        std::vector<std::string> expected;
        if (!c.folders.empty()) {
            expected = {".", "./UserDefinedFolders"};
        }
        for (const std::string& folder : c.folders) {
            expected.push_back("./UserDefinedFolders/" + folder);
        }
        EXPECT_EQ(Folders(root), expected) << PlatformWideToUtf8(c.value);
        EXPECT_FALSE(std::filesystem::exists(scratch.file("up")));
        // The whole log is searched and nothing clears it between cases, so the case that warns
        // has to be the last one.
        EXPECT_EQ(Log().find("does not lie below the job's root folder; it is skipped.") != std::string::npos, c.warns);
    }
}

TEST_F(FolderCreator, AFolderThatCannotBeMadeEndsTheRunWithItsError)
{
    // A plain file under the root's name keeps the directory from being created, whatever rights
    // the test runs with.
    testsupport::WriteFile(scratch.file("job"), "a file where the root should be");
    try {
        Create(1);
        FAIL();
    } catch (const COMN_Win32Exception& e) {
        EXPECT_NE(e.GetCode(), 0);
    }
    EXPECT_NE(Log().find("Error creating folder " + root), std::string::npos) << Log();
}

TEST_F(FolderCreator, NothingIsMadeOrChangedThroughALinkInTheJobFolder)
{
    const std::string outside = scratch.file("outside");
    // The link's target holds one folder beforehand, so the later comparison shows both that
    // nothing was added and that what was there is kept.
    std::filesystem::create_directories(outside + "/SubPages");
    std::filesystem::create_directories(root);
    std::filesystem::create_symlink(outside, root + "/System");
    RegistryTestStore::SetText(kJobSection, L"UserDefinedJobFolders", L"Proofs");
    Create(0);
    const std::vector<std::string> made = Folders(root);
    // Meeting the link does not end the run: folders outside System are still made, the
    // user-defined one included.
    for (const char* folder : {"./Control", "./Fonts", "./HotFolders/Processed", "./UserDefinedFolders/Proofs"}) {
        EXPECT_NE(std::find(made.begin(), made.end(), folder), made.end()) << folder;
    }
    // Had the creator followed the link, page type 0 would have put ForDeletion, ImpositionPlans
    // and others here.
    EXPECT_EQ(Folders(outside), (std::vector<std::string>{".", "./SubPages"}));
    // The message joins root and folder with a backslash, although the root itself is a path with
    // slashes.
    EXPECT_NE(Log().find("Not creating folder " + PlatformWideToUtf8(PlatformUtf8ToWide(root)) + "\\System"),
              std::string::npos)
        << Log();
}

TEST_F(FolderCreator, KindsOutsideTheMapsAreFatal)
{
    // The lookups are kept as functions so that each one throws inside the loop's try block. The
    // page type passed with a wrong kind is 0, a mapped one, so the kind alone is at fault.
    struct Case {
        std::function<void()> lookUp;
        std::wstring text;
    } cases[] = {
        {[] {
             bool hidden, secured;
             JCKD_GetJacketFolderPath(17, hidden, secured);
         },
         L"FATAL: invalid jacket folder kind code (17)"},
        {[] { JCKD_IsJacketFolderForPageType(-1, 0); }, L"FATAL: invalid jacket folder kind code (-1)"},
        {[] { JOBD_IsJobFolderForPageType(4, 0); }, L"FATAL: invalid job specific folder kind code (4)"},
    };
    for (const Case& c : cases) {
        try {
            c.lookUp();
            // Records the failure without leaving the test, so the remaining kinds are still
            // tried.
            ADD_FAILURE() << PlatformWideToUtf8(c.text);
        } catch (const COMN_UnrecoverableException& e) {
            EXPECT_EQ(e.GetCode(), COMN_MSG_SIZE_OUT_OF_RANGE);
            EXPECT_EQ(std::wstring(e.GetText()), c.text);
            EXPECT_NE(Log().find(PlatformWideToUtf8(c.text)), std::string::npos);
        }
    }
    // Both flags start as true, so finding them false shows that the lookup wrote them. Kind 16 is
    // accepted where 17 was refused above, which fixes the upper end of the jacket map.
    bool hidden = true, secured = true;
    EXPECT_EQ(JCKD_GetJacketFolderPath(16, hidden, secured).std(), L"System\\SubPageThumbnailsWorking");
    EXPECT_FALSE(hidden || secured);
    EXPECT_FALSE(JCKD_IsJacketFolderForPageType(0, 3)) << "page types other than 0 and 1 have no mapped folders";
}

TEST_F(FolderCreator, RegistryOverridesStayBelowTheRoot)
{
    // The map builder takes the section relative to the settings' Default key, while the test
    // store needs the whole path, so the two are built from the same text.
    const wchar_t section[] = L"JOBD\\TestFolders";
    const std::wstring path = std::wstring(L"Software\\Vesk\\Velmo\\Settings\\Default\\") + section;
    // A row gives the registry value's name, the default path and a flag for each of the page
    // types 0 and 1. Its position becomes the entry's kind, so reordering rows renumbers the
    // kinds.
    const JCKD_FolderMapRow rows[] = {
        {L"Moved", L"Default\\A", true, false, L"moved"}, {L"Up", L"Default\\B", true, false, L"up"},
        {L"Drive", L"Default\\C", true, false, L"drive"}, {L"Server", L"Default\\D", true, false, L"server"},
        {L"Unset", L"Default\\E", false, true, L"unset"},
    };
    // Of the four values set, only this one stays below the root and replaces its default. The
    // parent step, the drive and the server path are each refused in favour of the row's default,
    // and Unset has no value at all.
    RegistryTestStore::SetText(path.c_str(), L"Moved", L"Elsewhere\\A");
    RegistryTestStore::SetText(path.c_str(), L"Up", L"..\\x");
    RegistryTestStore::SetText(path.c_str(), L"Drive", L"C:\\x");
    RegistryTestStore::SetText(path.c_str(), L"Server", L"\\\\SRV\\share\\x");
    std::vector<JCKD_JacketFolderMapEntry> map = JCKD_BuildFolderMap(section, rows, std::size(rows), L"TestMap");
    std::vector<std::wstring> paths;
    for (const JCKD_JacketFolderMapEntry& entry : map) {
        paths.push_back(entry.relativePath.std());
    }
    EXPECT_EQ(paths,
              (std::vector<std::wstring>{L"Elsewhere\\A", L"Default\\B", L"Default\\C", L"Default\\D", L"Default\\E"}));
    // The fifth row shows that the kind is the row's index and that the second flag is the one for
    // page type 1.
    EXPECT_EQ(map[4].kind, 4);
    EXPECT_TRUE(map[4].forPageType1);
    std::string log = Log();
    // One refusal is checked with its full text: the value, its section and name, and the default
    // used. For the other two the quoted path is enough to show that each was reported.
    EXPECT_NE(log.find("The folder path '..\\x' of the registry value JOBD\\TestFolders\\Up does not lie below the "
                       "job's root folder; 'Default\\B' is used instead."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("'C:\\x'"), std::string::npos);
    EXPECT_NE(log.find("'\\\\SRV\\share\\x'"), std::string::npos);
}
