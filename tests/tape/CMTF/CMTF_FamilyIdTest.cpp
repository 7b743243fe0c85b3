// Media family ids: their moment, their order, and that no two labels of
// an installation share one: labels of one moment, a program restarted
// right after a burst of labels, two programs labelling at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CMTF/CMTF_FamilyId.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"

namespace {

const wchar_t kProductKey[] = L"Software\\Vesk\\Velmo";

// Ids in the order of their moments (the inverted top bit turned back).
uint32_t Order(uint32_t id) { return id ^ 0x80000000u; }

// The installation's last id as the registry store holds it.
uint32_t StoredLastId()
{
    DWORD type = REG_NONE;
    std::string data;
    if (!RegistryTestStore::Value(kProductKey, L"LastMediaFamilyId", type, data) || type != REG_DWORD ||
        data.size() != 4) {
        return 0;
    }
    return uint32_t(uint8_t(data[0])) | uint32_t(uint8_t(data[1])) << 8 | uint32_t(uint8_t(data[2])) << 16 |
           uint32_t(uint8_t(data[3])) << 24;
}

// The family ids of `count` .bkf media a program labels at once, in the
// order it labelled them.
std::vector<uint32_t> LabelsOfAProgram(const testsupport::TempDir& dir, const std::string& name, int count,
                                       const RegistryTestStore& registry)
{
    std::vector<std::string> argv{CMTF_LABEL_PROBE};
    for (int i = 0; i < count; ++i) {
        argv.push_back("label|" + dir.file(name + std::to_string(i) + ".bkf"));
    }
    std::vector<uint32_t> ids;
    for (const std::string& line : testsupport::RunProbe(argv, registry.Environment())) {
        EXPECT_EQ(line.rfind("0 ", 0), 0u) << line;
        ids.push_back(uint32_t(std::stoul(line.substr(line.find(' ') + 1))));
    }
    EXPECT_EQ(ids.size(), size_t(count));
    return ids;
}

TEST(CMTFFamilyId, IsTheMsDosDateWithItsTopBitInvertedAndTheMsDosTime)
{
    struct Case {
        SYSTEMTIME utc;
        uint32_t id;
    } cases[] = {
        // 2024-07-15: (44 << 9 | 7 << 5 | 15) = 0x58ef, + 0x8000 = 0xd8ef; 13:45:31 = 13 << 11 | 45 << 5 | 15.
        {{2024, 7, 1, 15, 13, 45, 31, 0}, 0xd8ef0000u | (13u << 11 | 45u << 5 | 15u)},
        // A date with the top bit set already (2044 and later) wraps to 0.
        {{2044, 1, 5, 1, 0, 0, 0, 0}, ((((64u << 9) | (1u << 5) | 1u) + 0x8000u) & 0xffffu) << 16},
        {{1980, 1, 2, 1, 23, 59, 59, 0}, ((0x21u + 0x8000u) << 16) | (23u << 11 | 59u << 5 | 29u)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CMTF_FamilyIdOf(c.utc), c.id) << c.utc.wYear;
    }
}

// The id after the last one: the moment's own when it is later, else one
// past the last, in the order of their moments across the year 2044 too.
TEST(CMTFFamilyId, FollowsTheLastIdInTheOrderOfTheirMoments)
{
    const uint32_t y2031 = CMTF_FamilyIdOf({2031, 3, 0, 9, 10, 20, 30, 0});
    const uint32_t y2043 = CMTF_FamilyIdOf({2043, 12, 4, 31, 23, 59, 58, 0});
    const uint32_t y2044 = CMTF_FamilyIdOf({2044, 1, 5, 1, 0, 0, 0, 0});
    struct Case {
        uint32_t moment;
        uint32_t last;
        uint32_t next;
    } cases[] = {
        {y2031, 0, y2031},                // none given out yet
        {y2031 + 5, y2031, y2031 + 5},    // the clock is past the last id
        {y2031, y2031, y2031 + 1},        // the same moment
        {y2031, y2031 + 40, y2031 + 41},  // the ids ran ahead of the clock, or it went back
        {y2044, y2043, y2044},            // 2044 follows 2043, though its top bit is clear
        {y2043, y2044, y2044 + 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CMTF_FamilyIdAfter(c.moment, c.last), c.next) << std::hex << c.moment << " after " << c.last;
    }
}

// Labels of one moment, or of a clock that went back, get ids of their
// own without waiting, and the installation keeps the last one.
TEST(CMTFFamilyId, LabelsOfOneProcessGetUniqueIncreasingIdsWithoutWaitingForTheClock)
{
    RegistryTestStore registry;
    const SYSTEMTIME moment{2031, 3, 0, 9, 10, 20, 30, 0};
    const uint32_t first = CMTF_NextFamilyId(moment);
    EXPECT_GE(first, CMTF_FamilyIdOf(moment));
    EXPECT_EQ(CMTF_NextFamilyId(moment), first + 1);
    const SYSTEMTIME earlier{2031, 3, 0, 9, 10, 19, 0, 0};
    EXPECT_EQ(CMTF_NextFamilyId(earlier), first + 2);
    EXPECT_EQ(StoredLastId(), first + 2);
}

// A registry store that cannot be opened keeps no id: that is logged, and
// the labels of the process still get ids of their own.
TEST(CMTFFamilyId, WithoutAStoreTheLabelsOfTheProcessStillDiffer)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.file("plain"), "a file, no folder");
    testsupport::ScopedEnv store("VELMO_REGISTRY", dir.file("plain/registry.db"));
    testsupport::ScopedEnv log("VELMO_LOG_FILE", dir.file("log.txt"));
    const SYSTEMTIME moment{2031, 3, 0, 9, 10, 20, 30, 0};
    const uint32_t first = CMTF_NextFamilyId(moment);
    EXPECT_EQ(CMTF_NextFamilyId(moment), first + 1);
    const std::string logged = testsupport::ReadFile(dir.file("log.txt"));
    EXPECT_NE(logged.find(" W ["), std::string::npos) << logged;
    EXPECT_NE(logged.find("The installation's last media family id could not be read or kept"), std::string::npos)
        << logged;
}

// A burst of labels leaves the ids ahead of the clock; a program started
// right after it (a restart) continues behind the last id its predecessor
// gave out instead of at the clock, and repeats none.
TEST(CMTFFamilyId, ARestartedProgramRepeatsNoIdItsPredecessorGaveOut)
{
    RegistryTestStore registry;
    testsupport::TempDir dir;
    const std::vector<uint32_t> before = LabelsOfAProgram(dir, "before", 20, registry);
    const std::vector<uint32_t> after = LabelsOfAProgram(dir, "after", 20, registry);
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(after.empty());
    for (size_t i = 1; i < before.size(); ++i) {
        EXPECT_GT(Order(before[i]), Order(before[i - 1]));
    }
    EXPECT_GT(Order(after.front()), Order(before.back()));
    for (size_t i = 1; i < after.size(); ++i) {
        EXPECT_GT(Order(after[i]), Order(after[i - 1]));
    }
    EXPECT_EQ(StoredLastId(), after.back());
}

// Two programs of one installation labelling at the same time share no id.
TEST(CMTFFamilyId, TwoProgramsLabellingAtOnceShareNoId)
{
    RegistryTestStore registry;
    testsupport::TempDir dir;
    std::vector<uint32_t> first;
    std::thread other([&] { first = LabelsOfAProgram(dir, "first", 20, registry); });
    const std::vector<uint32_t> second = LabelsOfAProgram(dir, "second", 20, registry);
    other.join();
    std::set<uint32_t> ids(first.begin(), first.end());
    ids.insert(second.begin(), second.end());
    EXPECT_EQ(ids.size(), first.size() + second.size());
    EXPECT_EQ(ids.size(), 40u);
}

}  // namespace
