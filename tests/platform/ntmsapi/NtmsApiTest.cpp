/*
 * Loads the removable-storage library by name and checks what its entry points answer about names,
 * attributes, allocation, notifications and mounts. The fixture points VELMO_ROOT at a temporary
 * folder, fills a store there through PlatformNtmsStore, and only then opens an API session. Both
 * routes reach the same data: ids looked up in the store object are handed to the loaded
 * functions. Tests about ended processes let a forked child work on the store directly and exit
 * without tidying up, then check in the parent what the next mount gets.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "ntmsapi/NtmsApi.h"
#include "ntmsapi/NtmsStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32Error.h"
#include "win32/Win32Module.h"

namespace {

// The library's entry points, loaded by name as the programs load them.
struct Api {
    // Must stay the first member: initializers run in declaration order, and each pointer below is
    // looked up in this module.
    HMODULE module = LoadLibraryW(L"NtmsApi.dll");
// Makes one member per entry point, named like the function and found by that same name. A name
// the library does not export gives a null pointer, which shows only when it is checked or called.
#define VELMO_NTMS_POINTER(result, name, params)                                                                       \
    PFN_##name name = reinterpret_cast<PFN_##name>(GetProcAddress(module, #name));
    VELMO_NTMS_ENTRY_POINTS(VELMO_NTMS_POINTER)
#undef VELMO_NTMS_POINTER
};

class NtmsApi : public ::testing::Test {
protected:
    // The members are built in declaration order, so VELMO_ROOT is already set when the api member
    // loads the library.
    NtmsApi() : m_root("VELMO_ROOT", m_dir.path()), m_store(m_dir.path() + "/rsm") {}

    void SetUp() override
    {
        // These checks are fatal because the calls below go through the loaded pointers; after a
        // fatal failure here the test body is not run.
        ASSERT_NE(api.module, nullptr);
        ASSERT_NE(api.EndNtmsDeviceChangeDetection, nullptr);
        ASSERT_EQ(m_store.Open(), 0u);
        // The tests depend on the 2 and the 3: with one drive disabled a single drive serves, and
        // after three successful allocations no scratch tape is left.
        ASSERT_EQ(m_store.Initialize(2, 3, 1u << 30), 0u);
        session = api.OpenNtmsSessionW(nullptr, L"test", 0);
        // A failed open is told by INVALID_HANDLE_VALUE, so comparing with null would miss it.
        ASSERT_NE(session, INVALID_HANDLE_VALUE);
    }
    void TearDown() override { api.CloseNtmsSession(session); }

    // Looks the id up in the store, not through the API. A failed lookup is recorded without
    // stopping the test, as ASSERT macros cannot be used in a function that returns a value.
    GUID Find(DWORD type, const wchar_t* name)
    {
        GUID id{};
        EXPECT_EQ(m_store.FindByName(type, name, id), 0u);
        return id;
    }

    // Asks the API which tape a drive holds. The number is a position in the order Enumerate
    // gives, counted from 0, and at() throws if there are fewer drives.
    GUID DriveTape(DWORD number)
    {
        std::vector<GUID> drives;
        m_store.Enumerate(nullptr, NTMS_DRIVE, drives);
        NTMS_OBJECTINFORMATIONW info{};
        // The size and type go in before the call; the type also decides which member of Info may
        // be read afterwards, here Drive.
        info.dwSize = sizeof(info);
        info.dwType = NTMS_DRIVE;
        EXPECT_EQ(api.GetNtmsObjectInformationW(session, &drives.at(number), &info), 0u);
        return info.Info.Drive.SavedPartitionId;
    }

    // The work in a child process that ends after it, over a store of its
    // own (the parent's connection stays the parent's); whether it
    // answered true.
    bool InChild(const std::function<bool(PlatformNtmsStore&)>& work)
    {
        const pid_t child = fork();
        if (child == 0) {
            PlatformNtmsStore store(m_dir.path() + "/rsm");
            // The child leaves through _exit, so no destructor or exit handler runs in it: its
            // copy of the fixture does not remove the temporary folder that the parent still uses,
            // and its store object is not destroyed.
            _exit(store.Open() == 0 && work(store) ? 0 : 1);
        }
        int status = 0;
        // A failed fork gives -1 and stops at the first test, before waitpid could take -1 to mean
        // whichever child ends. A child killed by a signal fails WIFEXITED and counts as false.
        return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Drive 1 disabled, so one drive serves; two tapes of the archive pool.
    void OneDriveTwoTapes(GUID& a, GUID& b)
    {
        // The ids come back through references because ASSERT macros need a void function. A fatal
        // failure leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
        // as well.
        GUID drive1 = Find(NTMS_DRIVE, L"Drive 1");
        ASSERT_EQ(api.DisableNtmsObject(session, NTMS_DRIVE, &drive1), 0u);
        GUID pool = Find(NTMS_MEDIA_POOL, L"\\Archive\\DLT");
        ASSERT_EQ(api.AllocateNtmsMedia(session, &pool, nullptr, &a, 0, 0, nullptr), 0u);
        ASSERT_EQ(api.AllocateNtmsMedia(session, &pool, nullptr, &b, 0, 0, nullptr), 0u);
    }

    // Declared before the members built from its path, and so destroyed after them: the folder
    // outlasts the store and the environment setting.
    testsupport::TempDir m_dir;
    testsupport::ScopedEnv m_root;
    PlatformNtmsStore m_store;
    Api api;
    HANDLE session = INVALID_HANDLE_VALUE;
};

// The path setting lasts only for the inner block. There the load looks in an empty temporary
// folder and fails; after the block the same name loads.
TEST(NtmsModules, NamesMapToSharedObjectsOfTheLibraryFolder)
{
    testsupport::TempDir dir;
    {
        testsupport::ScopedEnv path("VELMO_LIBRARY_PATH", dir.path());
        // NtmsApi.dll loses its ending and becomes libNtmsApi.so in the chosen folder, while a
        // full path is passed through unchanged.
        EXPECT_EQ(PlatformLibraryPath(L"NtmsApi.dll"), dir.path() + "/libNtmsApi.so");
        EXPECT_EQ(PlatformLibraryPath(L"/opt/x/libY.so"), "/opt/x/libY.so");
        EXPECT_EQ(LoadLibraryW(L"NtmsApi.dll"), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    }
    HMODULE module = LoadLibraryW(L"NtmsApi.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetProcAddress(module, "NoSuchEntryPoint"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(NtmsApi, AttributesAndNamesAnswerTheSizeTheyNeed)
{
    GUID pool = Find(NTMS_MEDIA_POOL, L"\\Archive\\DLT");
    WCHAR name[4];
    DWORD size = 4;
    // The name has 12 characters, so 13 with its null. The short call writes that need into size,
    // which then serves as the capacity for the second call.
    EXPECT_EQ(api.GetNtmsMediaPoolNameW(session, &pool, name, &size), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, 13u);
    WCHAR full[13];
    EXPECT_EQ(api.GetNtmsMediaPoolNameW(session, &pool, full, &size), 0u);
    EXPECT_EQ(std::wstring(full), L"\\Archive\\DLT");

    GUID logical{};
    ASSERT_EQ(api.AllocateNtmsMedia(session, &pool, nullptr, &logical, NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE, 0, nullptr),
              0u);
    BYTE value[8];
    size = sizeof(value);
    EXPECT_EQ(api.GetNtmsObjectAttributeW(session, &logical, NTMS_LOGICAL_MEDIA, L"VelmoMediumId", value, &size),
              static_cast<DWORD>(ERROR_OBJECT_NOT_FOUND));
    char text[] = "0123456789abcdefghij";
    // Stores the 20 characters without the null of the literal; the 8-byte buffer below is then
    // too short, and the answer is the full length of 20.
    ASSERT_EQ(api.SetNtmsObjectAttributeW(session, &logical, NTMS_LOGICAL_MEDIA, L"VelmoMediumId", text, 20), 0u);
    EXPECT_EQ(api.GetNtmsObjectAttributeW(session, &logical, NTMS_LOGICAL_MEDIA, L"VelmoMediumId", value, &size),
              static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, 20u);
    // The wrong kind of object has no attributes to set.
    EXPECT_EQ(api.SetNtmsObjectAttributeW(session, &pool, NTMS_LOGICAL_MEDIA, L"X", text, 1),
              static_cast<DWORD>(ERROR_OBJECT_NOT_FOUND));
}

TEST_F(NtmsApi, AllocationTakesScratchTapesUntilNoneIsLeft)
{
    GUID pool = Find(NTMS_MEDIA_POOL, L"\\Archive\\DLT");
    HANDLE poolChanges = api.OpenNtmsNotification(session, NTMS_MEDIA_POOL);
    HANDLE partitionChanges = api.OpenNtmsNotification(session, NTMS_PARTITION);
    NTMS_NOTIFICATIONINFORMATION information{};
    // A timeout of 0 only looks: nothing has changed since the notification was opened.
    EXPECT_EQ(api.WaitForNtmsNotification(poolChanges, &information, 0), static_cast<DWORD>(ERROR_TIMEOUT));

    GUID first{};
    ASSERT_EQ(api.AllocateNtmsMedia(session, &pool, nullptr, &first, NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE, 0, nullptr),
              0u);
    // One allocation gives the pool one change and the partition one. Each wait takes one away, so
    // the second look at the partitions times out.
    EXPECT_EQ(api.WaitForNtmsNotification(poolChanges, &information, 0), 0u);
    EXPECT_EQ(api.WaitForNtmsNotification(partitionChanges, &information, 0), 0u);
    EXPECT_EQ(api.WaitForNtmsNotification(partitionChanges, &information, 0), static_cast<DWORD>(ERROR_TIMEOUT));

    // The last scratch tape goes offline: asked not to wait, allocation says so.
    GUID second{};
    ASSERT_EQ(api.AllocateNtmsMedia(session, &pool, nullptr, &second, NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE, 0, nullptr),
              0u);
    GUID last = Find(NTMS_PHYSICAL_MEDIA, L"VT0003");
    ASSERT_EQ(api.EjectNtmsMedia(session, &last, nullptr, 0), 0u);
    GUID third{};
    EXPECT_EQ(api.AllocateNtmsMedia(session, &pool, nullptr, &third, NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE, 0, nullptr),
              static_cast<DWORD>(ERROR_MEDIA_OFFLINE));
    // Without the flag the offline tape is handed out. That was the last of the three, so the next
    // refusal is unavailable and no longer offline.
    EXPECT_EQ(api.AllocateNtmsMedia(session, &pool, nullptr, &third, 0, 0, nullptr), 0u);
    EXPECT_EQ(api.AllocateNtmsMedia(session, &pool, nullptr, &third, NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE, 0, nullptr),
              static_cast<DWORD>(ERROR_MEDIA_UNAVAILABLE));

    // Deallocated, a tape returns to the free pool and loses its attributes.
    char value[] = "x";
    ASSERT_EQ(api.SetNtmsObjectAttributeW(session, &first, NTMS_LOGICAL_MEDIA, L"A", value, 1), 0u);
    ASSERT_EQ(api.DeallocateNtmsMedia(session, &first, 0), 0u);
    GUID again{};
    // The tape just given back is the only scratch tape, so this allocation must reuse it, and a
    // leftover attribute would show.
    ASSERT_EQ(api.AllocateNtmsMedia(session, &pool, nullptr, &again, NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE, 0, nullptr),
              0u);
    DWORD size = 1;
    EXPECT_EQ(api.GetNtmsObjectAttributeW(session, &again, NTMS_LOGICAL_MEDIA, L"A", value, &size),
              static_cast<DWORD>(ERROR_OBJECT_NOT_FOUND));
    api.CloseNtmsNotification(poolChanges);
    api.CloseNtmsNotification(partitionChanges);
}

TEST_F(NtmsApi, DeferredDismountKeepsTheTapeUntilAnotherMountNeedsTheDrive)
{
    GUID a{}, b{};
    ASSERT_NO_FATAL_FAILURE(OneDriveTwoTapes(a, b));
    GUID drive{};
    ASSERT_EQ(api.MountNtmsMedia(session, &a, &drive, 1, NTMS_MOUNT_READ, 0, 1000, nullptr), 0u);
    GUID tapeA = DriveTape(0);
    // A bit set in one of the three leading fields is enough to show that the id is not zero, so
    // the drive holds a tape.
    EXPECT_NE(tapeA.Data1 | tapeA.Data2 | tapeA.Data3, 0u);
    ASSERT_EQ(api.DismountNtmsMedia(session, &a, 1, NTMS_DISMOUNT_DEFERRED), 0u);
    GUID still = DriveTape(0);
    EXPECT_EQ(std::memcmp(&still, &tapeA, sizeof(GUID)), 0);  // the tape stays in the drive
    // The only serving drive still holds the first tape, so this mount succeeds only if the
    // deferred dismount lets that tape go.
    ASSERT_EQ(api.MountNtmsMedia(session, &b, &drive, 1, NTMS_MOUNT_READ, 0, 1000, nullptr), 0u);
    GUID now = DriveTape(0);
    EXPECT_NE(std::memcmp(&now, &tapeA, sizeof(GUID)), 0);
    ASSERT_EQ(api.DismountNtmsMedia(session, &b, 1, 0), 0u);
    // A second dismount finds the tape no longer mounted.
    EXPECT_EQ(api.DismountNtmsMedia(session, &b, 1, 0), static_cast<DWORD>(ERROR_MEDIA_OFFLINE));
}

// A process killed while its tape is mounted never dismounts it: its
// drive serves the next mount, while a living process's mount still holds
// the drive.
TEST_F(NtmsApi, ADriveOfAProcessThatEndedWithoutDismountingServesTheNextMount)
{
    GUID a{}, b{};
    ASSERT_NO_FATAL_FAILURE(OneDriveTwoTapes(a, b));
    // QueueMount only files the request; StepMount answering 0 means it was served. The child then
    // exits with the tape still mounted.
    ASSERT_TRUE(InChild([&](PlatformNtmsStore& store) {
        GUID request{}, drive{};
        return store.QueueMount(a, NTMS_MOUNT_READ, 1, request) == 0 && store.StepMount(request, drive) == 0;
    })) << "the child mounted the tape";

    GUID drive{};
    EXPECT_EQ(api.MountNtmsMedia(session, &a, &drive, 1, NTMS_MOUNT_READ, 0, 1000, nullptr), 0u);
    // With a timeout of 0 the drive must be free at once. After the dismount below, the same mount
    // succeeds.
    EXPECT_EQ(api.MountNtmsMedia(session, &b, &drive, 1, NTMS_MOUNT_READ, 0, 0, nullptr),
              static_cast<DWORD>(ERROR_TIMEOUT))
        << "this process's mount of the first tape holds the only drive";
    EXPECT_EQ(api.DismountNtmsMedia(session, &a, 1, 0), 0u);
    EXPECT_EQ(api.MountNtmsMedia(session, &b, &drive, 1, NTMS_MOUNT_READ, 0, 1000, nullptr), 0u);
}

// A process killed after it queued a mount, before the mount was served,
// never steps or abandons it: the next mount does not wait behind it.
TEST_F(NtmsApi, AMountQueuedByAProcessThatEndedDoesNotHoldUpTheNext)
{
    GUID a{}, b{};
    ASSERT_NO_FATAL_FAILURE(OneDriveTwoTapes(a, b));
    ASSERT_TRUE(InChild([&](PlatformNtmsStore& store) {
        GUID request{};
        return store.QueueMount(a, NTMS_MOUNT_READ, 1, request) == 0;
    })) << "the child queued its mount";

    GUID drive{};
    // The timeout of 0 leaves no time to wait behind the dead request, so success shows that it
    // was passed over.
    EXPECT_EQ(api.MountNtmsMedia(session, &a, &drive, 1, NTMS_MOUNT_READ, 0, 0, nullptr), 0u);
    EXPECT_EQ(api.DismountNtmsMedia(session, &a, 1, 0), 0u);
}

}  // namespace
