/*
 * Holds the Win32 process calls against what POSIX says of the same process and host, such as
 * getpid, gethostname and getpwuid. Where a name call fills a caller's buffer, a too small one is
 * tried as well, since the error code and the reported length differ from call to call. The other
 * tests cover standard handles, the product folder, message boxes and starting programs.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "testsupport/TestSupport.h"
#include "win32/ProductRoot.h"
#include "win32/Win32Process.h"
#include "win32/Windows.h"

TEST(Win32Process, ModuleFileNameIsTheExecutable)
{
    char path[4096];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
    ASSERT_GT(n, 0u);
    EXPECT_NE(std::string(path).find("win32_tests"), std::string::npos);
    char tiny[4];
    // A result equal to the buffer size means the path was cut: three characters and the NUL fill
    // the four.
    EXPECT_EQ(GetModuleFileNameA(nullptr, tiny, 4), 4u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(tiny[3], '\0');
}

TEST(Win32Process, IdsAndStandardHandles)
{
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(::getpid()));
    EXPECT_NE(GetCurrentThreadId(), 0u);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    EXPECT_NE(err, INVALID_HANDLE_VALUE);
    EXPECT_EQ(PlatformStdHandleDescriptor(err), 2);
}

TEST(Win32Process, SystemTimeIsUtcNow)
{
    SYSTEMTIME st;
    GetSystemTime(&st);
    // Of the date only year and month are compared, so seconds passing between the two readings do
    // not matter.
    time_t now = ::time(nullptr);
    struct tm tm;
    ::gmtime_r(&now, &tm);
    EXPECT_EQ(st.wYear, tm.tm_year + 1900);
    EXPECT_EQ(st.wMonth, tm.tm_mon + 1);
    EXPECT_LT(st.wMilliseconds, 1000);
}

TEST(Win32Process, ProductRootFollowsTheEnvironmentAndIsCreated)
{
    testsupport::TempDir dir;
    testsupport::ScopedEnv root("VELMO_ROOT", dir.file("root/"));
    EXPECT_EQ(PlatformProductRoot(), dir.file("root"));
    // Asking for the path is enough to create the folder logs, which the stat below finds.
    std::string log = PlatformProductPath("logs/x.log");
    EXPECT_EQ(log, dir.file("root/logs/x.log"));
    struct stat st;
    EXPECT_EQ(::stat(dir.file("root/logs").c_str(), &st), 0);
}

TEST(Win32Process, MessageBoxesAnswerTheStoppingChoice)
{
    EXPECT_EQ(MessageBoxW(nullptr, L"t", L"c", MB_ABORTRETRYIGNORE), IDABORT);
    EXPECT_EQ(MessageBoxW(nullptr, L"t", L"c", MB_OK), IDOK);
    EXPECT_EQ(MessageBoxW(nullptr, L"t", L"c", MB_YESNO), IDNO);
}

TEST(Win32Process, ComputerNameIsTheFirstLabelInCapitals)
{
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof(host) - 1), 0);
    std::string expected(host);
    // A host called node7.lan gives NODE7; without a dot, find returns npos and substr keeps the
    // whole name.
    expected = expected.substr(0, expected.find('.')).substr(0, MAX_COMPUTERNAME_LENGTH);
    for (char& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(name, &size));
    EXPECT_EQ(PlatformWideToUtf8(name), expected);
    // On success size leaves out the NUL, on failure it counts it: NODE7 gives 5, then 6.
    EXPECT_EQ(size, expected.size());
    DWORD tiny = 1;
    EXPECT_FALSE(GetComputerNameW(name, &tiny));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(tiny, expected.size() + 1);
}

TEST(Win32Process, UserNameIsTheLoginNameOfTheProcess)
{
    const struct passwd* entry = ::getpwuid(::getuid());
    // A user id without a passwd entry is expected as its decimal number.
    const std::string expected = entry != nullptr ? entry->pw_name : std::to_string(::getuid());
    wchar_t name[256];
    DWORD size = 256;
    ASSERT_TRUE(GetUserNameW(name, &size));
    EXPECT_EQ(PlatformWideToUtf8(name), expected);
    // Unlike GetComputerNameW, success counts the NUL too: root gives 5.
    EXPECT_EQ(size, expected.size() + 1);
    DWORD tiny = 1;
    EXPECT_FALSE(GetUserNameW(name, &tiny));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(tiny, expected.size() + 1);
}

TEST(Win32Process, AProgramRunsWithItsArgumentsAsTheyStandWithoutAShell)
{
    // Arguments reach the program as they are: a local shell would split
    // the second one and run the command after ';'.
    testsupport::TempDir dir;
    const std::string marker = dir.file("pwned");
    const std::string out = dir.file("out");
    // Here /bin/sh is the program under test. The word after the script becomes $0, so "$@" holds
    // the last two arguments, each printed with a bar behind it.
    const int status = PlatformRunProgram(
        {"/bin/sh", "-c", "printf '%s|' \"$@\" > " + out, "sh", "a b; touch " + marker, "$(touch " + marker + ")"});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(testsupport::ReadFile(out), "a b; touch " + marker + "|$(touch " + marker + ")|");
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(PlatformRunProgram({"/bin/sh", "-c", "exit 7"}), 7);
    EXPECT_EQ(PlatformRunProgram({dir.file("no-such-program")}), -1);
}
