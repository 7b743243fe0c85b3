// The module's settings: read once, at their first use.
#include <gtest/gtest.h>

#include "SEQM/SEQM_Diagnostics.h"
#include "testsupport/RegistryTestStore.h"

namespace {

const wchar_t* const kArchiver = L"Software\\Vesk\\Velmo\\Settings\\Default\\Archiver";

}  // namespace

// Each test runs in a process of its own, so this is the first read.
TEST(SEQM_Settings, TheLabelDebugLevelIsReadOnce)
{
    RegistryTestStore store;
    RegistryTestStore::SetNumber(kArchiver, L"MLLDebug", 2);
    EXPECT_EQ(SEQM_MLLDebugLevel(), 2u);

    RegistryTestStore::SetNumber(kArchiver, L"MLLDebug", 1);
    EXPECT_EQ(SEQM_MLLDebugLevel(), 2u);
}
