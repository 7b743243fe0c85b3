/*
 * Exercises closing of handles, ownership of mutexes and process handles. The mutex tests hand the
 * competing wait or release to a thread, because ownership belongs to a thread, and join it at
 * once so that its outcome is settled before the next step. The process tests act on a forked
 * child or a separate probe program, since a test that terminated its own process could not go on
 * to check anything.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "testsupport/TestSupport.h"
#include "win32/Windows.h"

TEST(Win32Handle, ClosingTwiceOrAStrangerFails)
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    ASSERT_NE(mutex, nullptr);
    EXPECT_TRUE(CloseHandle(mutex));
    EXPECT_FALSE(CloseHandle(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    int stranger = 0;
    // The address of a local variable was never handed out as a handle, so it has to be refused.
    EXPECT_FALSE(CloseHandle(&stranger));
    EXPECT_EQ(WaitForSingleObject(&stranger, 0), WAIT_FAILED);
    EXPECT_TRUE(CloseHandle(GetCurrentProcess()));
}

TEST(Win32Mutex, RecursiveForItsOwnerAndExclusive)
{
    HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
    ASSERT_NE(mutex, nullptr);
    // Created owned and then waited for, the mutex has a count of 2. The first release leaves 1,
    // so another thread still times out; the second frees it and the third fails.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    std::thread([&] {
        EXPECT_EQ(WaitForSingleObject(mutex, 20), static_cast<DWORD>(WAIT_TIMEOUT));
        EXPECT_FALSE(ReleaseMutex(mutex));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    }).join();
    EXPECT_TRUE(ReleaseMutex(mutex));
    std::thread([&] { EXPECT_EQ(WaitForSingleObject(mutex, 20), static_cast<DWORD>(WAIT_TIMEOUT)); }).join();
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));
    std::thread([&] {
        EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
        EXPECT_TRUE(ReleaseMutex(mutex));
    }).join();
    CloseHandle(mutex);
}

TEST(Win32Mutex, AnOwnerThreadThatEndsAbandonsIt)
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    std::thread([&] { EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_OBJECT_0)); }).join();
    EXPECT_EQ(WaitForSingleObject(mutex, 5000), static_cast<DWORD>(WAIT_ABANDONED));
    EXPECT_TRUE(ReleaseMutex(mutex));
    // Abandonment is reported once: after a normal release the next wait gives the plain result.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(mutex);
}

TEST(Win32Mutex, NamesOutsideTheGlobalNamespaceAreNotOffered)
{
    for (const wchar_t* name : {L"Name", L"Local\\Name"}) {
        EXPECT_EQ(CreateMutexW(nullptr, FALSE, name), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    }
    // The prefix is accepted but nothing follows it, which makes the name invalid rather than
    // unsupported.
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, L"Global\\"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
}

TEST(Win32Process, OpenAndTerminateAnotherProcess)
{
    pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    HANDLE watching = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(child));
    ASSERT_NE(watching, nullptr);
    EXPECT_EQ(PlatformProcessIdOfHandle(watching), static_cast<DWORD>(child));
    // This handle was opened for waiting only, so it lacks the right to terminate.
    EXPECT_FALSE(TerminateProcess(watching, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(child));
    ASSERT_NE(process, nullptr);
    EXPECT_TRUE(TerminateProcess(process, 1));
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    // The exit code 1 passed above does not reach waitpid; the parent sees a death by SIGKILL.
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    CloseHandle(process);
    CloseHandle(watching);
    // This check must follow waitpid: until it is reaped, a dead child still occupies its process
    // id.
    EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(child)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Win32Process, TerminatingItselfSkipsExitHandlers)
{
    // The exit code shows that the probe ended as asked, and the empty output that no exit handler
    // printed anything.
    auto result = testsupport::RunChild({WIN32_PROBE, "terminate-self"});
    EXPECT_EQ(result.exitCode, 7);
    EXPECT_EQ(result.output, "");
}
