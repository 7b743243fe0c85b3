// The logical copy's workspace: names and counts of its files, the
// registry record of live workspaces, the clean-up after a crash and the
// space test at the start of a copy. Real files in a scratch folder, a
// registry store of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "AELM/AELM_ArchiveFileInstance.h"
#include "AQMW/AQMW_Messages.h"
#include "private/iAQMW_CopyWorkspace.h"
#include "testsupport/Await.h"
#include "testsupport/MessageTableCheck.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"

namespace {

namespace fs = std::filesystem;

const wchar_t kWorkspacesKey[] = L"Software\\Vesk\\Velmo\\1.0\\Default\\Archiver\\CopyWorkspaces";

std::wstring Wide(const std::string& text) { return PlatformUtf8ToWide(text); }

// The Linux path of a Windows form of a Linux path.
std::string Native(std::wstring path)
{
    std::replace(path.begin(), path.end(), L'\\', L'/');
    return PlatformWideToUtf8(path);
}

class CopyWorkspace : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo", L"CurrentRelease", L"1.0");
        RegistryTestStore::SetNumber(L"Software\\Vesk\\Velmo\\1.0\\Default", L"Installed", 1);
    }

    // A workspace file of the given size, as a retrieve leaves it.
    AELM_ArchiveFileInstance MakeFile(const std::wstring& path, uint64_t size)
    {
        fs::create_directories(fs::path(Native(path)).parent_path());
        std::ofstream(Native(path)) << std::string(size, 'x');
        AELM_ArchiveFileInstance file(true, AELM_ArchiveFileInstance::kRegistered);
        file.SetPath(path);
        file.setFileSize(size);
        return file;
    }

    static std::set<std::wstring> RecordedWorkspaces() { return RegistryTestStore::ValueNames(kWorkspacesKey); }

    RegistryTestStore m_store;
    testsupport::TempDir m_dir;
    testsupport::ScopedEnv m_log{"VELMO_LOG_FILE", m_dir.file("log")};
};

TEST(CopyMessages, TableAndCatalogueTexts)
{
    testsupport::ExpectPinnedRows(AQMW_Messages(),
                                  {{AQMW_MSG_COPY_ARCHIVE_QUEUED, 1054558, "AQMW_MSG_COPY_ARCHIVE_QUEUED"},
                                   {AQMW_MSG_COPY_NOT_ENOUGH_WORKSPACE, 1054614, "AQMW_MSG_COPY_NOT_ENOUGH_WORKSPACE"},
                                   {AQMW_MSG_COPY_HOURS_ESTIMATE, 1054652, "AQMW_MSG_COPY_HOURS_ESTIMATE"}});
    // Every code the processor sends has a text, a severity and its
    // mnemonic (the constant without "_MSG") in the shipped catalogue.
    const std::string catalogue = testsupport::ReadFile(VELMO_SHIPPED_CATALOG);
    for (const PlatformMessageRow& row : AQMW_Messages()) {
        const std::string detail = "HistoryLog.Detail." + std::to_string(row.code) + ".";
        std::string mnemonic = std::regex_replace(std::string(row.name), std::regex("^AQMW_MSG_"), "AQMW_");
        EXPECT_NE(catalogue.find(detail + "String="), std::string::npos) << row.name;
        EXPECT_NE(catalogue.find(detail + "Severity="), std::string::npos) << row.name;
        EXPECT_NE(catalogue.find(detail + "Mnemonic=" + mnemonic + "\n"), std::string::npos) << row.name;
    }
}

TEST_F(CopyWorkspace, FileNamesAreUniquePerQueuedFile)
{
    const std::wstring root = Wide(m_dir.path()) + L"\\tmp";
    EXPECT_EQ(iAQMW_CopyWorkspace::MakePath(root, 4711), root + L"\\4711");
    iAQMW_CopyWorkspace workspace(iAQMW_CopyWorkspace::MakePath(root, 4711));
    COMN_Guid archive;
    archive.FromUuidString("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    const std::wstring base = workspace.FilePath(archive, 9007199254740993ull);
    EXPECT_EQ(base, root + L"\\4711\\0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0\\9007199254740993");

    // The same name queued again and again: letters, then a serial.
    std::vector<std::wstring> expected{base, base + L"a", base + L"ab", base + L"abc"};
    std::wstring letters;
    for (wchar_t letter = L'a'; letter <= L'z'; ++letter) {
        letters += letter;
    }
    for (size_t i = 0; i < 30; ++i) {
        std::wstring path = base;
        const std::wstring key = workspace.MakeUniqueFileKey(path);
        EXPECT_EQ(key, path);
        if (i < expected.size()) {
            EXPECT_EQ(path, expected[i]) << i;
        } else if (i == 26) {
            EXPECT_EQ(path, base + letters);
        } else if (i == 27) {
            EXPECT_EQ(path, base + letters + L"~1");
        }
        EXPECT_FALSE(workspace.HasFile(path)) << i;
        workspace.AddQueuedFile(path, 10);
    }
    EXPECT_EQ(workspace.GetFileCount(), 30u);
    EXPECT_EQ(workspace.GetBytesInUse(), 300u);
}

// Files released from the workspace give their names back: the next file
// queued under the same name takes the first free one, as if the names
// were looked at from the start.
TEST_F(CopyWorkspace, ReleasedNamesAreTakenAgainFirstFreeFirst)
{
    iAQMW_CopyWorkspace workspace(iAQMW_CopyWorkspace::MakePath(Wide(m_dir.path()), 5));
    const std::wstring base = workspace.GetPath() + L"\\a\\0";
    std::vector<AELM_ArchiveFileInstance> files;
    for (int i = 0; i < 30; ++i) {
        std::wstring path = base;
        workspace.MakeUniqueFileKey(path);
        workspace.AddQueuedFile(path, 10);
        files.push_back(MakeFile(path, 10));
    }
    const std::wstring letters = L"abcdefghijklmnopqrstuvwxyz";
    ASSERT_EQ(files[2].GetPath(), base + L"ab");
    ASSERT_EQ(files[28].GetPath(), base + letters + L"~2");
    EXPECT_TRUE(workspace.ReleaseArchivedFile(files[28]));
    EXPECT_TRUE(workspace.ReleaseArchivedFile(files[2]));
    EXPECT_EQ(workspace.DropFailedFile(files[0]), 0u);
    for (const std::wstring& expected : {base, base + L"ab", base + letters + L"~2", base + letters + L"~4"}) {
        std::wstring path = base;
        EXPECT_EQ(workspace.MakeUniqueFileKey(path), expected);
        workspace.AddQueuedFile(path, 10);
    }
}

// Queuing many files under one name (every new file of an archive has path
// id 0) looks at a few names per file, not at every name queued before.
TEST_F(CopyWorkspace, QueuingUnderOneNameLooksAtAFewNamesPerFile)
{
    const auto queue = [this](int files) {
        iAQMW_CopyWorkspace workspace(iAQMW_CopyWorkspace::MakePath(Wide(m_dir.path()), 6));
        std::set<std::wstring> names;
        for (int i = 0; i < files; ++i) {
            std::wstring path = workspace.GetPath() + L"\\a\\0";
            workspace.MakeUniqueFileKey(path);
            workspace.AddQueuedFile(path, 1);
            names.insert(path);
        }
        EXPECT_EQ(names.size(), static_cast<size_t>(files));
        return static_cast<double>(workspace.GetNameProbes());
    };
    const double small = queue(250);
    const double large = queue(4000);
    EXPECT_LT(large / small, 24.0) << small << " names looked at, then " << large;
}

TEST_F(CopyWorkspace, AFileStaysUntilEveryPoolHasArchivedIt)
{
    iAQMW_CopyWorkspace workspace(iAQMW_CopyWorkspace::MakePath(Wide(m_dir.path()), 7));
    const std::wstring path = workspace.GetPath() + L"\\a\\1";
    const std::wstring other = workspace.GetPath() + L"\\a\\2";
    AELM_ArchiveFileInstance file = MakeFile(path, 1000);
    AELM_ArchiveFileInstance second = MakeFile(other, 24);
    workspace.AddQueuedFile(path, 1000);
    workspace.AddQueuedFile(other, 24);
    workspace.AddPoolReference(path);
    workspace.AddPoolReference(path);
    workspace.AddPoolReference(other);
    EXPECT_EQ(workspace.GetPoolReferences(path), 2u);

    EXPECT_FALSE(workspace.ReleaseArchivedFile(file));
    EXPECT_TRUE(fs::exists(Native(path)));
    EXPECT_EQ(workspace.GetBytesInUse(), 1024u);

    EXPECT_TRUE(workspace.ReleaseArchivedFile(file));
    EXPECT_FALSE(fs::exists(Native(path)));
    EXPECT_TRUE(fs::exists(Native(other)));
    EXPECT_EQ(workspace.GetBytesInUse(), 24u);
    EXPECT_FALSE(workspace.HasFile(path));

    EXPECT_TRUE(workspace.ReleaseArchivedFile(second));
    EXPECT_TRUE(workspace.IsEmpty());
    EXPECT_EQ(workspace.GetBytesInUse(), 0u);
}

TEST_F(CopyWorkspace, AFailedRetrieveGivesItsBytesBackAndLeavesNoFile)
{
    iAQMW_CopyWorkspace workspace(iAQMW_CopyWorkspace::MakePath(Wide(m_dir.path()), 8));
    const std::wstring restored = workspace.GetPath() + L"\\a\\1";
    const std::wstring missing = workspace.GetPath() + L"\\a\\2";
    AELM_ArchiveFileInstance half = MakeFile(restored, 300);
    AELM_ArchiveFileInstance none(true, AELM_ArchiveFileInstance::kRegistered);
    none.SetPath(missing);
    none.setFileSize(200);
    workspace.AddQueuedFile(restored, 300);
    workspace.AddQueuedFile(missing, 200);

    // A partly written file is deleted; a file never written is no error.
    EXPECT_EQ(workspace.DropFailedFile(half), 0u);
    EXPECT_EQ(workspace.DropFailedFile(none), 0u);
    EXPECT_FALSE(fs::exists(Native(restored)));
    EXPECT_TRUE(workspace.IsEmpty());
    EXPECT_EQ(workspace.GetBytesInUse(), 0u);
}

// Deletions reach the workspace's files from the workspace, never through a
// link: not one put in place of a folder before the first deletion there,
// nor one swapped in for a folder the deletions already hold open (they go
// on in the folder they hold, wherever it now lies).
TEST_F(CopyWorkspace, DeletionsNeverFollowALinkInPlaceOfAFolder)
{
    iAQMW_CopyWorkspace workspace(iAQMW_CopyWorkspace::MakePath(Wide(m_dir.path()), 9));
    const std::string outside = m_dir.file("outside");
    fs::create_directories(outside);
    for (const char* name : {"1", "2", "3"}) {
        std::ofstream(outside + "/" + name) << "keep";
    }
    const std::string native = Native(workspace.GetPath());
    fs::create_directories(native);
    fs::create_directory_symlink(outside, native + "/linked");
    std::vector<AELM_ArchiveFileInstance> files;
    for (const wchar_t* path : {L"\\linked\\1", L"\\held\\1", L"\\held\\2", L"\\held\\3"}) {
        files.push_back(MakeFile(workspace.GetPath() + path, 4));
        workspace.AddQueuedFile(files.back().GetPath(), 4);
    }

    EXPECT_TRUE(workspace.ReleaseArchivedFile(files[0]));
    EXPECT_TRUE(fs::exists(outside + "/1"));
    EXPECT_TRUE(workspace.ReleaseArchivedFile(files[1]));
    EXPECT_FALSE(fs::exists(native + "/held/1"));

    // The held folder moves aside and a link to the outside takes its name.
    fs::rename(native + "/held", native + "/aside");
    fs::create_directory_symlink(outside, native + "/held");
    EXPECT_TRUE(workspace.ReleaseArchivedFile(files[2]));
    EXPECT_FALSE(fs::exists(native + "/aside/2"));
    EXPECT_TRUE(fs::exists(outside + "/2"));

    // Once the folders are closed, the next deletion meets the link.
    workspace.CloseFolders();
    EXPECT_EQ(workspace.DropFailedFile(files[3]), static_cast<uint32_t>(ERROR_CANT_RESOLVE_FILENAME));
    EXPECT_TRUE(fs::exists(outside + "/3"));
    EXPECT_TRUE(fs::exists(native + "/aside/3"));
    EXPECT_TRUE(workspace.IsEmpty());
    EXPECT_NE(testsupport::ReadFile(m_dir.file("log")).find("Could not delete the workspace file"), std::string::npos);
}

TEST_F(CopyWorkspace, RecordedWorkspacesAreRemovedAtTheNextStart)
{
    // A start without the key does nothing.
    EXPECT_EQ(iAQMW_CopyWorkspace::CleanupFailedCopies(), 0u);
    EXPECT_FALSE(RegistryTestStore::KeyExists(kWorkspacesKey));

    // Two copies that crashed, with files in their workspaces, and one that
    // is still running: its workspace is recorded after the clean-up.
    std::vector<std::wstring> crashed;
    for (int task : {11, 12}) {
        crashed.push_back(iAQMW_CopyWorkspace::MakePath(Wide(m_dir.path()), task));
        MakeFile(crashed.back() + L"\\archive\\123", 10);
        EXPECT_EQ(iAQMW_CopyWorkspace::Record(crashed.back()), 0u);
    }
    EXPECT_EQ(RecordedWorkspaces(), std::set<std::wstring>(crashed.begin(), crashed.end()));
    DWORD type = 0;
    std::string data;
    ASSERT_TRUE(RegistryTestStore::Value(kWorkspacesKey, crashed[0].c_str(), type, data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(data, std::string(4, '\0'));

    EXPECT_EQ(iAQMW_CopyWorkspace::CleanupFailedCopies(), 0u);
    for (const std::wstring& path : crashed) {
        EXPECT_FALSE(fs::exists(Native(path)));
    }
    EXPECT_TRUE(RegistryTestStore::KeyExists(kWorkspacesKey));
    EXPECT_TRUE(RecordedWorkspaces().empty());
    const std::string log = testsupport::ReadFile(m_dir.file("log"));
    EXPECT_NE(log.find("Cleaning up for 2 failed copy-tape tasks."), std::string::npos) << log;
    EXPECT_NE(log.find("Temp-work-space = " + PlatformWideToUtf8(crashed[1])), std::string::npos) << log;
}

TEST_F(CopyWorkspace, ARemovedWorkspaceLeavesNoRecordAndOthersStay)
{
    const std::wstring mine = iAQMW_CopyWorkspace::MakePath(Wide(m_dir.path()), 21);
    const std::wstring other = iAQMW_CopyWorkspace::MakePath(Wide(m_dir.path()), 22);
    MakeFile(mine + L"\\a\\1", 5);
    MakeFile(other + L"\\a\\1", 5);
    ASSERT_EQ(iAQMW_CopyWorkspace::Record(mine), 0u);
    ASSERT_EQ(iAQMW_CopyWorkspace::Record(other), 0u);

    EXPECT_EQ(iAQMW_CopyWorkspace::Remove(mine, true), 0u);
    EXPECT_FALSE(fs::exists(Native(mine)));
    EXPECT_TRUE(fs::exists(Native(other)));
    EXPECT_EQ(RecordedWorkspaces(), std::set<std::wstring>{other});
    // Removing again (no folder, no value) is quiet with or without the log.
    EXPECT_EQ(iAQMW_CopyWorkspace::Remove(mine, false), 0u);
    EXPECT_NE(iAQMW_CopyWorkspace::Remove(mine, true), 0u);
}

TEST_F(CopyWorkspace, ARecordThatNamesNoWorkspaceRemovesNoFolder)
{
    // A value of another shape than <folder>\<task id> is dropped, and the
    // folder it names stays with its files.
    const std::wstring folder = Wide(m_dir.path()) + L"\\keep";
    MakeFile(folder + L"\\precious", 5);
    RegistryTestStore::SetNumber(kWorkspacesKey, folder.c_str(), 0);
    RegistryTestStore::SetNumber(kWorkspacesKey, L"\\", 0);

    EXPECT_EQ(iAQMW_CopyWorkspace::CleanupFailedCopies(), 0u);
    EXPECT_TRUE(fs::exists(Native(folder + L"\\precious")));
    EXPECT_TRUE(RecordedWorkspaces().empty());
    EXPECT_NE(testsupport::ReadFile(m_dir.file("log")).find("Not a copy workspace"), std::string::npos);
}

TEST(CopySpace, UsableSpaceAndTheStartTest)
{
    EXPECT_EQ(iAQMW_UsableSpace(5000, 1000), 4000u);
    EXPECT_EQ(iAQMW_UsableSpace(1000, 1000), 0u);
    EXPECT_EQ(iAQMW_UsableSpace(999, 1000), 0u);

    struct Case {
        uint64_t usable, largest, total, maxSpace;
        bool enough;
    } cases[] = {
        // Exactly 11/10 of the largest archive and exactly the limit pass.
        {1100, 1000, 5000, 1100, true},
        {1099, 1000, 5000, 1099, false},
        {1100, 1000, 5000, 1101, false},
        // All archives fit: the limit does not matter.
        {5000, 1000, 5000, 9999, true},
        {4999, 1000, 5000, 9999, false},
        // 11/10 is taken exactly, also for sizes not divisible by 10.
        {1107, 1007, 1007, 0, true},
        {1106, 1007, 1007, 0, false},
        {0, 0, 0, 0, true},
        {UINT64_MAX, UINT64_MAX / 11 * 10, UINT64_MAX, 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(iAQMW_IsWorkspaceLargeEnough(c.usable, c.largest, c.total, c.maxSpace), c.enough)
            << c.usable << " " << c.largest << " " << c.total << " " << c.maxSpace;
    }
}

TEST(CopySpace, FreeSpaceOfTheWorkspaceDisk)
{
    testsupport::TempDir dir;
    uint64_t freeBytes = 0;
    uint32_t error = 1;
    // Other processes write to the same disk, so the reading counts only
    // when the disk's free space stood still around it: the same before,
    // in and after the call (a space taken and given back in between
    // leaves before and after equal).
    bool failed = false;
    uintmax_t steadyFree = 0;
    ASSERT_TRUE(testsupport::AwaitCondition([&] {
        const uintmax_t before = fs::space(dir.path()).available;
        failed = !iAQMW_GetFreeDiskSpace(Wide(dir.path()), freeBytes, error);
        if (failed) {
            return true;
        }
        steadyFree = fs::space(dir.path()).available;
        return steadyFree == before && freeBytes == before;
    }));
    ASSERT_FALSE(failed);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(freeBytes, steadyFree);
    EXPECT_FALSE(iAQMW_GetFreeDiskSpace(Wide(dir.file("missing/deeper")), freeBytes, error));
    EXPECT_NE(error, 0u);
}

}  // namespace
