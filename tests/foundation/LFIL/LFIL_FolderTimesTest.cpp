// Folder times set after the folders' contents came back, on a share of a
// scratch folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "LFIL/LFIL_FolderTimes.h"
#include "LFIL_ShareFixture.h"
#include "win32/Win32Error.h"

namespace {

constexpr uint64_t kUnixEpochTicks = 116444736000000000ull;

// A file time that is exact in 100 ns ticks: unix seconds plus ticks.
FILETIME At(uint64_t unixSeconds, uint64_t ticks)
{
    const uint64_t value = kUnixEpochTicks + unixSeconds * 10000000ull + ticks;
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(value);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return time;
}

// The last-write time of a Linux path as a file time's ticks since 1970.
uint64_t TicksOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return uint64_t(st.st_mtim.tv_sec) * 10000000ull + uint64_t(st.st_mtim.tv_nsec) / 100;
}

uint64_t TicksOf(const FILETIME& time)
{
    return ((uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime) - kUnixEpochTicks;
}

class LFIL_FolderTimesTest : public LFIL_ShareFixture {
protected:
    void SetUp() override
    {
        LFIL_ShareFixture::SetUp();
        std::filesystem::create_directories(Share("/t/a/b"));
    }
    // Names come and go in every folder: each last-write time becomes now.
    void Touch()
    {
        for (const char* folder : {"/t", "/t/a", "/t/a/b"}) {
            testsupport::WriteFile(Share(folder) + "/new", "x");
            std::filesystem::remove(Share(folder) + "/new");
        }
    }
};

}  // namespace

TEST_F(LFIL_FolderTimesTest, TheRecordedTimesHoldAfterTheContentsCameBackAlsoWhenOnlyTheDestructorApplies)
{
    const FILETIME top = At(1000000000, 1234567);
    const FILETIME middle = At(1100000000, 1);
    const FILETIME deepest = At(1200000000, 9999999);
    {
        LFIL_FolderTimes times;
        // Any order; a path recorded twice keeps its last time.
        times.Record(Unc(L"\\t\\a\\b"), deepest);
        times.Record(Unc(L"\\t\\a"), At(5, 5));
        times.Record(Unc(L"\\t"), top);
        times.Record(Unc(L"\\t\\a"), middle);
        EXPECT_EQ(times.Size(), 4u);
        Touch();
        EXPECT_TRUE(times.Apply().empty());
        EXPECT_EQ(times.Size(), 0u);
        EXPECT_EQ(TicksOf(Share("/t")), TicksOf(top));
        EXPECT_EQ(TicksOf(Share("/t/a")), TicksOf(middle));
        EXPECT_EQ(TicksOf(Share("/t/a/b")), TicksOf(deepest));

        // What is recorded after an Apply goes when the record goes.
        times.Record(Local(L"\\t\\a\\b"), top);
        Touch();
    }
    EXPECT_EQ(TicksOf(Share("/t/a/b")), TicksOf(top));
}

TEST_F(LFIL_FolderTimesTest, AFolderThatCannotBeSetIsAnsweredAndTheOthersAreSet)
{
    const FILETIME time = At(1300000000, 42);
    LFIL_FolderTimes times;
    times.Record(Unc(L"\\t\\gone"), time);
    times.Record(Unc(L"\\t\\a"), time);
    Touch();
    const std::vector<LFIL_FolderTimes::Failure> failures = times.Apply();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, Unc(L"\\t\\gone"));
    EXPECT_EQ(failures[0].error, DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(TicksOf(Share("/t/a")), TicksOf(time));
    EXPECT_TRUE(times.Apply().empty()) << "nothing is left to set";
}
