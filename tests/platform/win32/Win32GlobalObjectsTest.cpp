/*
 * Checks named mutexes, events and file mappings that processes share through files in the run
 * folder of a product root. The fixture points VELMO_ROOT at a temporary directory, and forked
 * children inherit that setting, so the same "Global\" name leads parent and child to one object.
 * A child acts, reports with one byte and stays alive, which lets the parent judge the effect
 * while the child still holds its handles, or kill it to see what its death does. Where ownership
 * or waiting must belong to somebody else in the same process, the tests use a thread instead.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "testsupport/TestSupport.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Memory.h"
#include "win32/Win32Process.h"
#include "win32/Win32Wait.h"

namespace {

// Every test has a product root, and so a "Global\" namespace, of its own.
class GlobalObjects : public ::testing::Test {
protected:
    testsupport::TempDir m_root;
    // Must stay declared after m_root: members are built in order and destroyed in reverse, so the
    // path exists before the variable is set and the variable's scope ends before the directory's.
    testsupport::ScopedEnv m_env{"VELMO_ROOT", m_root.path()};

    // The name is given as spelled on disk, already escaped; nothing is converted here.
    std::string RunFile(const std::string& name) const { return m_root.path() + "/run/" + name; }
};

// Runs body in a forked child that reports on a pipe: the child writes one
// byte once body has done its part and then waits until it is killed.
struct Child {
    pid_t pid = -1;
    int ready = -1;

    // Only the parent returns from this constructor. The body runs in the child's copy of memory,
    // so whatever it writes to captured variables stays unseen by the parent; results have to
    // travel through the shared object or the pipe.
    explicit Child(const std::function<void()>& body)
    {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            // The child must never get past this block: returning would run the rest of the test
            // and the copied fixture's destructors a second time. It therefore leaves by _exit or
            // by a signal.
            body();
            char one = 1;
            if (::write(fds[1], &one, 1) != 1) ::_exit(3);
            // pause returns after a handled signal, hence the loop. Staying alive keeps a mutex
            // taken in the body owned until the parent decides otherwise.
            for (;;)
                ::pause();
        }
        ::close(fds[1]);
        ready = fds[0];
    }
    // Blocks until the child's byte arrives. If the child ends first, read returns 0 and this is
    // false rather than a hang, because the parent has closed its own copy of the write end.
    bool AwaitReady() const
    {
        char byte = 0;
        return ::read(ready, &byte, 1) == 1;
    }
    // Waits for the child after signalling it, so on return the process is gone and reaped, and
    // the caller can test the consequences at once. Resetting pid keeps the destructor from doing
    // this again.
    void Kill(int signal)
    {
        ::kill(pid, signal);
        ::waitpid(pid, nullptr, 0);
        ::close(ready);
        pid = -1;
    }
    ~Child()
    {
        if (pid > 0) Kill(SIGKILL);
    }
};

TEST_F(GlobalObjects, AMutexHeldByAnotherProcessIsAbandonedWhenThatProcessDies)
{
    // The handle is dropped without a release or a close, so only the death of the child can give
    // the mutex up.
    Child holder([] { CreateMutexW(nullptr, TRUE, L"Global\\table"); });
    ASSERT_TRUE(holder.AwaitReady());

    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, L"Global\\table");
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex, 20), static_cast<DWORD>(WAIT_TIMEOUT));
    holder.Kill(SIGKILL);
    // An abandoned result still grants ownership. With the wait that follows the count is 2, so
    // two releases succeed and the third finds no owner.
    EXPECT_EQ(WaitForSingleObject(mutex, 5000), static_cast<DWORD>(WAIT_ABANDONED));
    // Re-entrant for its owner; released as often as taken, then free.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));

    // A released mutex is not reported abandoned to the next holder.
    Child next([] {
        // If the wait answers anything but WAIT_OBJECT_0, the child exits before writing its byte
        // and AwaitReady turns false in the parent.
        HANDLE again = OpenMutexW(SYNCHRONIZE, FALSE, L"Global\\table");
        if (WaitForSingleObject(again, INFINITE) != WAIT_OBJECT_0) ::_exit(4);
    });
    ASSERT_TRUE(next.AwaitReady());
    CloseHandle(mutex);
}

TEST_F(GlobalObjects, AnotherThreadOfTheProcessWaitsForTheOwner)
{
    HANDLE mutex = CreateMutexW(nullptr, TRUE, L"Global\\m");
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE second = CreateMutexW(nullptr, TRUE, L"Global\\m");  // exists: opened, not taken
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    DWORD other = 0;
    // A thread has to ask, since the owning thread's own wait would succeed re-entrantly.
    std::thread([&] { other = WaitForSingleObject(second, 0); }).join();
    EXPECT_EQ(other, static_cast<DWORD>(WAIT_TIMEOUT));
    // One release through the first handle is enough for the thread below to get the mutex through
    // the second. Had the second create also taken it, the count would be 2 and that wait would
    // time out.
    EXPECT_TRUE(ReleaseMutex(mutex));
    std::thread([&] {
        other = WaitForSingleObject(second, 1000);
        ReleaseMutex(second);
    }).join();
    EXPECT_EQ(other, static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(mutex);
    CloseHandle(second);
}

TEST_F(GlobalObjects, AnEventSetOrPulsedInOneProcessReleasesAWaiterInAnother)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, L"Global\\ev");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    Child setter([] { SetEvent(OpenEventW(EVENT_ALL_ACCESS, FALSE, L"Global\\ev")); });
    ASSERT_TRUE(setter.AwaitReady());
    EXPECT_EQ(WaitForSingleObject(event, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));  // manual reset: stays set
    EXPECT_TRUE(ResetEvent(event));

    // A pulse releases the thread waiting then and leaves the event reset.
    DWORD result = WAIT_FAILED;
    // A pulse is lost on threads that are not yet waiting, so it must come only once the waiter is
    // blocked. The list names the system call to look for: futex for this named event, poll or
    // ppoll for the unnamed one in the next test.
    ASSERT_TRUE(testsupport::ActWhileThreadWaits([&] { result = WaitForSingleObject(event, 10000); }, {SYS_futex},
                                                 [] {
                                                     Child pulser([] {
                                                         PulseEvent(OpenEventW(EVENT_ALL_ACCESS, FALSE, L"Global\\ev"));
                                                     });
                                                     // Waiting for the byte ensures the pulse has been
                                                     // sent before pulser leaves scope and is killed.
                                                     EXPECT_TRUE(pulser.AwaitReady());
                                                 }));
    EXPECT_EQ(result, static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(event);
}

TEST_F(GlobalObjects, ALocalPulseReleasesWaitersAndLeavesTheEventReset)
{
    // Without a name the event belongs to this process alone, so a thread does the waiting here
    // and no child is needed.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD result = WAIT_FAILED;
    ASSERT_TRUE(testsupport::ActWhileThreadWaits([&] { result = WaitForSingleObject(event, 10000); },
                                                 {SYS_poll, SYS_ppoll}, [&] { EXPECT_TRUE(PulseEvent(event)); }));
    EXPECT_EQ(result, static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(event);
}

TEST_F(GlobalObjects, MappingsOfOneNameShareTheirBytesAndKnowTheirSize)
{
    HANDLE made = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1120, L"Global\\mem");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    // A length of 0 maps everything from the offset to the end.
    auto* writer = static_cast<char*>(MapViewOfFile(made, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(writer, nullptr);
    // The size is the 1120 bytes asked for, not rounded up to a page, and it is known only for the
    // address the mapping call returned: one byte further on gives 0.
    EXPECT_EQ(PlatformMappedViewSize(writer), 1120u);
    EXPECT_EQ(PlatformMappedViewSize(writer + 1), 0u);
    std::strcpy(writer + 100, "shared");

    HANDLE opened = OpenFileMappingW(FILE_MAP_READ, FALSE, L"Global\\mem");
    ASSERT_NE(opened, nullptr);
    auto* reader = static_cast<const char*>(MapViewOfFile(opened, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(reader, nullptr);
    EXPECT_STREQ(reader + 100, "shared");

    // Offset 4096 and length 1121 both reach outside the 1120 bytes, yet they are told apart by
    // their error codes.
    EXPECT_EQ(MapViewOfFile(opened, FILE_MAP_READ, 0, 4096, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(MapViewOfFile(opened, FILE_MAP_READ, 0, 0, 1121), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    EXPECT_TRUE(UnmapViewOfFile(reader));
    // The pointer serves only as a key here; its view is already gone, so the second call must
    // fail and not touch the memory.
    EXPECT_FALSE(UnmapViewOfFile(reader));
    EXPECT_TRUE(UnmapViewOfFile(writer));
    CloseHandle(opened);
    CloseHandle(made);
    // Closing both handles leaves the name in place; it takes this call to make a later open
    // answer ERROR_FILE_NOT_FOUND.
    EXPECT_TRUE(PlatformRemoveGlobalObject(L"Global\\mem"));
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, L"Global\\mem"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(GlobalObjects, ObjectsAreOwnerOnlyAndOthersObjectsAreRefused)
{
    // Lets the three kinds of object go through the same steps, differing only in how they are
    // created and opened.
    struct Kind {
        const char* name;
        std::function<HANDLE(LPCWSTR)> create;
        std::function<HANDLE(LPCWSTR)> open;
        bool onlyGlobalNames;  // events of other names are the process's own
    };
    const Kind kinds[] = {
        {"mutex", [](LPCWSTR n) { return CreateMutexW(nullptr, FALSE, n); },
         [](LPCWSTR n) { return OpenMutexW(SYNCHRONIZE, FALSE, n); }, true},
        {"event", [](LPCWSTR n) { return CreateEventW(nullptr, TRUE, FALSE, n); },
         [](LPCWSTR n) { return OpenEventW(EVENT_ALL_ACCESS, FALSE, n); }, false},
        {"mapping",
         [](LPCWSTR n) { return CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, n); },
         [](LPCWSTR n) { return OpenFileMappingW(FILE_MAP_WRITE, FALSE, n); }, true},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        EXPECT_EQ(kind.open(L"Global\\absent"), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        if (kind.onlyGlobalNames) {
            EXPECT_EQ(kind.create(L"Local\\x"), nullptr);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
        }

        // The slash is stored as %2F, so the object is a single file directly in the run folder
        // and not a path into a subfolder.
        HANDLE made = kind.create(L"Global\\own/odd");
        ASSERT_NE(made, nullptr);
        struct stat status;
        ASSERT_EQ(::stat(RunFile("own%2Fodd").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        // The file outlives this handle, which is why its mode can be changed next.
        CloseHandle(made);

        // Another writer could change it: refused, by open and create alike.
        ASSERT_EQ(::chmod(RunFile("own%2Fodd").c_str(), 0666), 0);
        EXPECT_EQ(kind.open(L"Global\\own/odd"), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_EQ(kind.create(L"Global\\own/odd"), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        // A link planted in its place is refused too.
        ASSERT_EQ(::unlink(RunFile("own%2Fodd").c_str()), 0);
        ASSERT_EQ(::symlink("/etc/hostname", RunFile("own%2Fodd").c_str()), 0);
        EXPECT_EQ(kind.open(L"Global\\own/odd"), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        // The kinds share this file name, so the link has to go before the next kind expects to
        // create a fresh object.
        ASSERT_EQ(::unlink(RunFile("own%2Fodd").c_str()), 0);
    }
}

}  // namespace
