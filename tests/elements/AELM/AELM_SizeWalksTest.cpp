// The backup-stream walks an archive parse runs ahead of its check, over
// files of a local share: every file handed over is walked once, whatever
// handful it came in and however many threads walk, its answers wait in
// the file's cache and a failure waits, once, for the check.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AELM/AELM_ArchiveFileInstance.h"
#include "COMN/COMN_Win32Exception.h"
#include "FLSY/FLSY_FileInfo.h"
#include "private/iAELM_SizeWalks.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32Error.h"
#include "win32/Win32PathMap.h"
#include "win32/Win32ShareDetails.h"

namespace {

struct WalkCase {
    unsigned threads;
    size_t files;
    bool finish;  // false: the walks are destroyed unfinished
};

void PrintTo(const WalkCase& c, std::ostream* out)
{
    *out << c.threads << " threads, " << c.files << " files" << (c.finish ? "" : ", unfinished");
}

class SizeWalks : public testing::TestWithParam<WalkCase> {
protected:
    void SetUp() override
    {
        PlatformShareTableData table;
        table.localShares.push_back(PlatformShare{L"J", m_dir.path(), L""});
        table.details[L""].forkKinds[L"J"] = 1;
        m_previous = PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(std::move(table)));
    }
    void TearDown() override { PlatformSetShareTable(m_previous); }

    static std::wstring PathOf(size_t i) { return L"\\\\localhost\\J\\f" + std::to_wstring(i); }
    // Every seventh file is missing.
    static bool IsMissing(size_t i) { return i % 7 == 3; }

    RegistryTestStore m_store;
    testsupport::TempDir m_dir;
    std::shared_ptr<PlatformShareTable> m_previous;
};

}  // namespace

TEST_P(SizeWalks, EveryFileIsWalkedOnceAndItsFailureWaitsForTheCheck)
{
    const WalkCase c = GetParam();
    std::vector<std::unique_ptr<AELM_ArchiveFileInstance>> files;
    std::vector<uint64_t> sizes;
    for (size_t i = 0; i < c.files; ++i) {
        if (!IsMissing(i)) testsupport::WriteFile(m_dir.file("f" + std::to_string(i)), std::string(i + 1, 'd'));
        files.push_back(std::make_unique<AELM_ArchiveFileInstance>(PathOf(i), true, 0, COMN_Guid(),
                                                                   AELM_ArchiveFileInstance::kUnknown, PathOf(i)));
        sizes.push_back(IsMissing(i) ? 0 : FLSY_FileInfo(PathOf(i).c_str()).GetArchiveSize(true));
    }
    {
        iAELM_SizeWalks walks(c.threads);
        for (const auto& file : files)
            walks.Add(file.get());
        if (!c.finish) return;  // the walks stop and the files go, in this order
        walks.Finish();
        EXPECT_EQ(walks.Walked(), c.files);

        // Nothing is opened again: the answers are the files' own.
        for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(m_dir.path()))
            std::filesystem::remove(entry.path());
        for (size_t i = 0; i < c.files; ++i) {
            SCOPED_TRACE(i);
            std::exception_ptr failure = walks.TakeFailure(files[i].get());
            EXPECT_EQ(walks.TakeFailure(files[i].get()), nullptr);
            if (!IsMissing(i)) {
                EXPECT_EQ(failure, nullptr);
                EXPECT_EQ(files[i]->GetArchiveSize(), sizes[i]);
                EXPECT_EQ(files[i]->GetOnlineSize(), i + 1);
                continue;
            }
            ASSERT_NE(failure, nullptr);
            try {
                std::rethrow_exception(failure);
            } catch (const COMN_Win32Exception& thrown) {
                EXPECT_EQ(thrown.GetCode(), ERROR_FILE_NOT_FOUND);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Handfuls, SizeWalks,
                         testing::Values(WalkCase{1, 0, true}, WalkCase{1, 1, true}, WalkCase{2, 16, true},
                                         WalkCase{3, 17, true}, WalkCase{3, 300, true}, WalkCase{3, 300, false}));
