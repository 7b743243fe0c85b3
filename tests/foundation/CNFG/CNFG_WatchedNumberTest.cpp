#include <gtest/gtest.h>

#include <string>

#include "CNFG/CNFG_WatchedNumber.h"
#include "registry/Registry.h"
#include "testsupport/RegistryTestStore.h"

namespace {

constexpr const wchar_t* kSection = L"Software\\Vesk\\Velmo\\Settings\\Default\\Tuning";

std::string StoreMark()
{
    std::string mark;
    EXPECT_EQ(PlatformRegQueryStoreChangeMark(mark), ERROR_SUCCESS);
    return mark;
}

TEST(CNFGWatchedNumber, FollowsTheStoreAndLeavesAnUnchangedStoreAlone)
{
    RegistryTestStore store;
    CNFG_WatchedNumber number(L"Tuning", L"Connections", 7, L"How many connections.");
    EXPECT_EQ(number.Get(), 7u);
    // The first read wrote the comment; once that is there, reads change
    // nothing, so the kept value serves every later call.
    EXPECT_EQ(number.Get(), 7u);
    const std::string settled = StoreMark();
    EXPECT_EQ(number.Get(), 7u);
    EXPECT_EQ(StoreMark(), settled);

    RegistryTestStore::SetNumber(kSection, L"Connections", 3);
    EXPECT_EQ(number.Get(), 3u);
    RegistryTestStore::SetNumber(kSection, L"Connections", 12);
    EXPECT_EQ(number.Get(), 12u);
}

}  // namespace
