/*
 * Checks that a named instance guard has one holder at a time, within a process and across
 * processes, and that its name becomes a single lock file under the product root. A probe program
 * run as a child tries for the guard and prints the resulting code: 183 is ERROR_ALREADY_EXISTS, 0
 * means it got it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "testsupport/TestSupport.h"
#include "win32/ProductRoot.h"
#include "win32/Windows.h"

namespace {

std::string GuardIn(const char* name) { return testsupport::RunChild({WIN32_THREAD_PROBE, "guard", name}).output; }

}  // namespace

TEST(Win32InstanceGuard, OneHolderAcrossProcessesUntilItsEnd)
{
    HANDLE guard = PlatformCreateInstanceGuard(L"Velmo test guard");
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(PlatformCreateInstanceGuard(L"Velmo test guard"), nullptr);  // this process too
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(GuardIn("Velmo test guard"), "guard 183\n");
    EXPECT_EQ(GuardIn("Velmo test other"), "guard 0\n");
    EXPECT_TRUE(CloseHandle(guard));
    // The child takes it and ends without closing: the end releases it.
    EXPECT_EQ(GuardIn("Velmo test guard"), "guard 0\n");
    guard = PlatformCreateInstanceGuard(L"Velmo test guard");
    EXPECT_NE(guard, nullptr);
    CloseHandle(guard);
}

TEST(Win32InstanceGuard, NamesStayInsideTheLockFolder)
{
    HANDLE guard = PlatformCreateInstanceGuard(L"../Global\\x/\u00e9");
    ASSERT_NE(guard, nullptr);
    struct stat st;
    // Slash, backslash and the two UTF-8 bytes of the accented letter are escaped. The leading
    // dots stay, but without a slash after them they cannot lead out of the folder.
    EXPECT_EQ(::stat(PlatformProductPath("run/..%2FGlobal%5Cx%2F%C3%A9.lock").c_str(), &st), 0);
    CloseHandle(guard);
    EXPECT_EQ(PlatformCreateInstanceGuard(L""), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
}
