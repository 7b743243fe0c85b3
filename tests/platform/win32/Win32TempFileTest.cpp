/*
 * Checks the temp path and temp file name calls against real directories on a POSIX file system.
 * The path tests steer the result through TMPDIR, while the file name tests pass a folder directly
 * and use stat to see whether a file was made.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "testsupport/TestSupport.h"
#include "win32/Windows.h"

using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(Win32TempFile, TempPathIsTmpdirWithASlash)
{
    TempDir dir;
    ScopedEnv tmpdir("TMPDIR", dir.path());
    wchar_t path[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, path);
    std::wstring expected = PlatformUtf8ToWide(dir.path()) + L"/";
    EXPECT_EQ(n, expected.size());
    EXPECT_EQ(std::wstring(path), expected);
    wchar_t tiny[4];
    // With too small a buffer the result counts the terminating null, unlike on success: a
    // 9-character directory gives 10 when it fits and 11 here.
    EXPECT_EQ(GetTempPathW(4, tiny), expected.size() + 1);
}

TEST(Win32TempFile, AMissingTempFolderFails)
{
    ScopedEnv tmpdir("TMPDIR", std::string("/nonexistent/velmo-temp"));
    wchar_t path[MAX_PATH];
    EXPECT_EQ(GetTempPathW(MAX_PATH, path), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(Win32TempFile, TempFileNamesAreNewFiles)
{
    TempDir dir;
    std::wstring folder = PlatformUtf8ToWide(dir.path());
    wchar_t first[MAX_PATH];
    wchar_t second[MAX_PATH];
    UINT a = GetTempFileNameW(folder.c_str(), L"qztlong", 0, first);
    UINT b = GetTempFileNameW(folder.c_str(), L"qzt", 0, second);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(std::wstring(first), std::wstring(second));
    wchar_t expected[MAX_PATH];
    // The returned number is the one in the name, in upper-case hex padded to four digits, and
    // only the first three characters of the prefix are used.
    std::swprintf(expected, MAX_PATH, L"%ls/qzt%04X.TMP", folder.c_str(), a);
    EXPECT_EQ(std::wstring(first), std::wstring(expected));
    struct stat st;
    ASSERT_EQ(::stat(PlatformWideToUtf8(first).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    wchar_t named[MAX_PATH];
    // A number other than 0 goes into the name as it stands and is returned unchanged.
    EXPECT_EQ(GetTempFileNameW(folder.c_str(), L"abc", 0x1A2B, named), 0x1A2Bu);
    EXPECT_EQ(std::wstring(named), folder + L"/abc1A2B.TMP");
    EXPECT_NE(::stat(PlatformWideToUtf8(named).c_str(), &st), 0);  // only the name
}

TEST(Win32TempFile, AMissingFolderGivesNoName)
{
    wchar_t name[MAX_PATH];
    EXPECT_EQ(GetTempFileNameW(L"/nonexistent/velmo", L"qzt", 0, name), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}
