// One pass of the folder purge over real folders on a scratch share, with a
// SQLite catalogue of the test's own: only excluded files the catalogue does
// not know are deleted, every other file stays with the folders above it,
// and nothing a symbolic link leads to is touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../catalogue/DBAR/ArchiveCatalogueTest.h"
#include "AELM/AELM_FileExclusionFilter.h"
#include "AELM/AELM_Messages.h"
#include "ARCH/ARCH_Messages.h"
#include "DBIF/DBIF_DBConnection.h"
#include "PQMW/PQMW_PurgeQMW.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32PathMap.h"

namespace {

namespace fs = std::filesystem;
using dbartest::Id;

const std::wstring kJob = L"\\\\FILER\\jobs\\J";
const std::wstring kSub = kJob + L"\\sub";

// Code and parameters of each message, as text.
std::vector<std::vector<std::wstring>> Texts(const std::vector<XGEN_TaskMessageData>& messages)
{
    std::vector<std::vector<std::wstring>> texts;
    for (const XGEN_TaskMessageData& message : messages) {
        std::vector<std::wstring> text{std::to_wstring(message.GetCode())};
        for (unsigned i = 0; i < message.NumberOfParameters(); ++i) {
            RWWString parameter;
            message.GetParameter(parameter, i);
            text.push_back(parameter.std());
        }
        texts.push_back(text);
    }
    return texts;
}

class FolderPurge : public dbartest::ArchiveCatalogueTest {
protected:
    void SetUp() override
    {
        dbartest::ArchiveCatalogueTest::SetUp();
        fs::create_directories(scratch.file("jobs/J/sub"));
        fs::create_directories(scratch.file("outside"));
        PlatformShareTableData table;
        table.remoteShares[L"FILER"] = {{L"jobs", scratch.file("jobs"), L""}};
        table.details[L"FILER"].forkKinds = {{L"JOBS", 1}};
        m_previous = PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(std::move(table)));
    }
    void TearDown() override { PlatformSetShareTable(m_previous); }

    void Write(const std::string& relative, const std::string& text = "x")
    {
        fs::create_directories(fs::path(scratch.file(relative)).parent_path());
        testsupport::WriteFile(scratch.file(relative), text);
    }

    uint32_t Pass(const std::wstring& folder = kSub)
    {
        const AELM_FileExclusionFilter filter(kJob);
        messages.clear();
        return PQMW_PurgeQMW::DeleteFolderContents(kJob, folder, filter, purged, messages);
    }

    std::deque<std::wstring> purged;
    std::vector<XGEN_TaskMessageData> messages;
    std::shared_ptr<PlatformShareTable> m_previous;
};

INSTANTIATE_TEST_SUITE_P(Backends, FolderPurge, testing::Values(DBIF_Backend::SQLite), dbartest::BackendName);

TEST_P(FolderPurge, OnlyExcludedUnregisteredFilesGoAndWhatStaysIsReported)
{
    const std::wstring code1054533 = std::to_wstring(AELM_MSG_FOLDER_NOT_EMPTY);
    struct Case {
        const char* name;
        const char* file;  // below jobs/J/sub, or none
        bool registered;
        bool purgedByTask;
        uint32_t result;
        std::vector<std::vector<std::wstring>> messages;
        bool fileStays;
    };
    const std::wstring ds = kSub + L"\\.DS_Store";
    const std::wstring pdf = kSub + L"\\a.pdf";
    const Case cases[] = {
        {"empty folder", nullptr, false, false, 0, {}, false},
        {"litter", ".DS_Store", false, false, 0, {}, false},
        {"registered litter",
         ".DS_Store",
         true,
         false,
         0,
         {{std::to_wstring(AELM_MSG_EXCLUDED_FILE_REGISTERED), ds}, {code1054533, kSub}},
         true},
        {"unregistered file", "a.pdf", false, false, ERROR_DIR_NOT_EMPTY, {{code1054533, kSub}}, true},
        {"registered file not purged",
         "a.pdf",
         true,
         false,
         0,
         {{std::to_wstring(AELM_MSG_REGISTERED_FILE_STAYS), pdf}, {code1054533, kSub}},
         true},
        {"registered file purged moments ago", "b.pdf", true, true, ARCH_MSG_FILE_NOT_IN_DATABASE, {}, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(scratch.file("jobs/J/sub"));
        purged.clear();
        std::wstring path;
        if (c.file != nullptr) {
            Write(std::string("jobs/J/sub/") + c.file);
            path = kSub + L"\\" + PlatformUtf8ToWide(c.file);
            if (c.registered) SeedRegisteredFile(Id(static_cast<unsigned char>(++n)), path.substr(13));
            if (c.purgedByTask) purged.push_back(path);
        }
        EXPECT_EQ(Pass(), c.result);
        EXPECT_EQ(Texts(messages), c.messages);
        if (c.file != nullptr) {
            EXPECT_EQ(fs::exists(scratch.file(std::string("jobs/J/sub/") + c.file)), c.fileStays);
        }
        EXPECT_EQ(fs::exists(scratch.file("jobs/J/sub")), c.fileStays);
        EXPECT_TRUE(fs::exists(scratch.file("jobs/J")));
        fs::remove_all(scratch.file("jobs/J/sub"));
    }
}

TEST_P(FolderPurge, FoldersGoInnermostFirstWhateverTheirAttributes)
{
    Write("jobs/J/sub/a/b/.DS_Store");
    fs::create_directories(scratch.file("jobs/J/sub/ro/inner"));
    fs::create_directories(scratch.file("jobs/J/sub/hidden"));
    ASSERT_TRUE(SetFileAttributesW((kSub + L"\\ro").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesW((kSub + L"\\hidden").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    EXPECT_EQ(Pass(), 0u);
    EXPECT_TRUE(messages.empty()) << Texts(messages).size();
    EXPECT_FALSE(fs::exists(scratch.file("jobs/J/sub")));
}

TEST_P(FolderPurge, NothingALinkLeadsToIsTouched)
{
    // Litter and a file outside the job, reached through links inside it.
    Write("outside/.DS_Store");
    Write("outside/keep.pdf");
    fs::create_directory_symlink(scratch.file("outside"), scratch.file("jobs/J/sub/out"));
    fs::create_symlink(scratch.file("outside/.DS_Store"), scratch.file("jobs/J/sub/.DS_Store"));
    Pass();
    EXPECT_TRUE(fs::exists(scratch.file("outside/.DS_Store")));
    EXPECT_TRUE(fs::exists(scratch.file("outside/keep.pdf")));

    // The folder itself swapped for a link: nothing of its target goes.
    fs::remove_all(scratch.file("jobs/J/sub"));
    fs::create_directory_symlink(scratch.file("outside"), scratch.file("jobs/J/sub"));
    EXPECT_EQ(Pass(), static_cast<uint32_t>(ERROR_CANT_RESOLVE_FILENAME));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].GetCode(), AELM_MSG_FOLDER_NOT_REMOVED);
    EXPECT_TRUE(fs::exists(scratch.file("outside/.DS_Store")));
    EXPECT_TRUE(fs::exists(scratch.file("outside/keep.pdf")));
    EXPECT_TRUE(fs::is_symlink(scratch.file("jobs/J/sub")));

    // A folder behind a link: nothing of it goes either.
    Write("outside/deeper/.DS_Store");
    EXPECT_EQ(Pass(kSub + L"\\deeper"), static_cast<uint32_t>(ERROR_CANT_RESOLVE_FILENAME));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].GetCode(), AELM_MSG_FOLDER_NOT_REMOVED);
    EXPECT_TRUE(fs::exists(scratch.file("outside/deeper/.DS_Store")));
}

// The swap a claim of a catalogue connection makes, once: the folder moves
// away and a link to the other folder takes its place.
struct Swap {
    std::string folder;
    std::string movedTo;
    std::string linkTarget;
    bool done = false;
};
Swap s_swap;

void SwapOnce()
{
    if (s_swap.done) return;
    s_swap.done = true;
    fs::rename(s_swap.folder, s_swap.movedTo);
    fs::create_directory_symlink(s_swap.linkTarget, s_swap.folder);
}

TEST_P(FolderPurge, AFolderSwappedForALinkAfterTheChecksLeadsNoDeletionOut)
{
    // The walk lists the litter, then asks the catalogue whether it knows
    // it: the folder on its way becomes a link to a folder outside the job
    // in between, just before the deletion.
    Write("jobs/J/sub/inner/.DS_Store", "inside");
    Write("outside/.DS_Store", "outside");
    const AELM_FileExclusionFilter filter(kJob);
    s_swap = {scratch.file("jobs/J/sub/inner"), scratch.file("jobs/J/moved"), scratch.file("outside")};
    DBIF_DBConnection::SetClaimHook(SwapOnce);
    PQMW_PurgeQMW::DeleteFolderContents(kJob, kSub, filter, purged, messages);
    DBIF_DBConnection::SetClaimHook(nullptr);

    ASSERT_TRUE(s_swap.done);
    EXPECT_EQ(testsupport::ReadFile(scratch.file("outside/.DS_Store")), "outside");
    EXPECT_EQ(testsupport::ReadFile(scratch.file("jobs/J/moved/.DS_Store")), "inside");
    const std::vector<std::vector<std::wstring>> texts = Texts(messages);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0][0], std::to_wstring(AELM_MSG_FILE_CHECK_SYSTEM_ERROR));
    EXPECT_EQ(texts[0][1], kSub + L"\\inner\\.DS_Store");
    EXPECT_NE(texts[0][2].find(std::to_wstring(ERROR_CANT_RESOLVE_FILENAME)), std::wstring::npos) << texts[0][2];
}

TEST_P(FolderPurge, AFolderThatIsNotThereEndsThePassWithTheListingsError)
{
    const uint32_t result = Pass(kJob + L"\\missing");
    EXPECT_TRUE(result == ERROR_FILE_NOT_FOUND || result == ERROR_PATH_NOT_FOUND) << result;
    EXPECT_NE(Log().find("FindFirstFile failed, rc = "), std::string::npos) << Log();
}

}  // namespace
