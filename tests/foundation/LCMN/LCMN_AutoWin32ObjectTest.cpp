/*
 * Checks with real mutex handles that an owner closes its handle on Reset and at scope end but
 * gives it up on Release, and that an empty find handle equals both null and INVALID_HANDLE_VALUE.
 */
#include <gtest/gtest.h>

#include "LCMN/LCMN_AutoHandles.h"
#include "win32/Windows.h"

TEST(LCMN_AutoWin32Object, OwnsClosesResetsAndReleasesItsHandle)
{
    HANDLE first = CreateMutexW(nullptr, FALSE, nullptr);
    HANDLE second = CreateMutexW(nullptr, FALSE, nullptr);
    {
        LCMN_AutoHandle owner(first);
        EXPECT_TRUE(owner.IsValid());
        EXPECT_TRUE(owner == first);
        owner.Reset(second);
        // Reset closed the first handle.
        EXPECT_FALSE(CloseHandle(first));
        EXPECT_EQ(owner.Get(), second);
        HANDLE released = owner.Release();
        EXPECT_EQ(released, second);
        EXPECT_FALSE(owner.IsValid());
        // Hands the mutex back so that the destructor closes it; the failing CloseHandle after the
        // scope proves that it did.
        owner.Reset(released);
    }
    EXPECT_FALSE(CloseHandle(second));

    LCMN_AutoFindHandle find;
    EXPECT_FALSE(find.IsValid());
    // Both invalid forms compare equal.
    EXPECT_TRUE(find == nullptr);
    EXPECT_TRUE(INVALID_HANDLE_VALUE == find);
    EXPECT_FALSE(find != nullptr);
    find.Close();
    EXPECT_EQ(find.Get(), INVALID_HANDLE_VALUE);
}
