#include <gtest/gtest.h>

#include <stdexcept>

#include "COMN/COMN_ScopeGuard.h"

namespace {
// Leaves the guarded scope by the end, by an exception or after dismissing
// the guard, and counts the clean-ups.
enum Way { kEnd, kThrow, kDismiss };

int CleanUpsLeavingBy(Way way)
{
    int cleanUps = 0;
    try {
        COMN_ScopeGuard guard([&] { ++cleanUps; });
        if (way == kThrow) {
            throw std::runtime_error("leaving");
        }
        if (way == kDismiss) {
            guard.Dismiss();
        }
    } catch (const std::runtime_error&) {
    }
    return cleanUps;
}
}  // namespace

TEST(COMN_ScopeGuard, CleansUpOnceOnEveryWayOutButADismissedOne)
{
    EXPECT_EQ(CleanUpsLeavingBy(kEnd), 1);
    EXPECT_EQ(CleanUpsLeavingBy(kThrow), 1);
    EXPECT_EQ(CleanUpsLeavingBy(kDismiss), 0);
}
