#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Guid.h"
#include "NTMS/NTMS_ApiDll.h"
#include "NTMS/NTMS_Query.h"
#include "NtmsTestLibrary.h"
#include "ntmsapi/NtmsStore.h"
#include "testsupport/Await.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Module.h"
#include "win32/Win32Security.h"
#include "win32/Win32Tape.h"

namespace {

using testsupport::RunChild;

// The binding's tests, with the shared binding and tapes of "\Archive\DLT".
class NtmsLibrary : public NtmsTestLibrary {
protected:
    NTMS_ApiDll& Api()
    {
        NTMS_Query::MediaTypeCodes* codes = nullptr;
        EXPECT_EQ(NTMS_Query::initialize(L"", &codes), 0u);
        return *NTMS_Query::binding();
    }

    // Allocates a tape of "\Archive\DLT" and answers its logical medium.
    GUID Allocate(NTMS_ApiDll& api)
    {
        GUID logical{};
        EXPECT_EQ(api.allocateMedia(Id(NTMS_MEDIA_POOL, L"\\Archive\\DLT"), nullptr, &logical,
                                    NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE, 0, nullptr),
                  0u);
        return logical;
    }

    std::string TapeOf(const GUID& logical)
    {
        NTMS_OBJECTINFORMATIONW info = Info(logical, NTMS_LOGICAL_MEDIA);
        return PlatformWideToUtf8(info.szName);
    }
};

TEST_F(NtmsLibrary, ToolSetsUpALibraryThatSurvivesARestart)
{
    auto drives = Lines(Rsm({"list", "drives"}).output);
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_NE(drives[0].find("device=\\\\.\\Tape0 tape=-"), std::string::npos) << drives[0];
    EXPECT_NE(drives[1].find("device=\\\\.\\Tape1"), std::string::npos) << drives[1];
    auto pools = Rsm({"list", "pools"}).output;
    EXPECT_NE(pools.find(" \\Free\\DLT type=1 media=4"), std::string::npos) << pools;
    EXPECT_NE(pools.find(" \\Archive\\DLT type=1000 media=0"), std::string::npos) << pools;
    auto libraries = Lines(Rsm({"list", "libraries"}).output);
    ASSERT_EQ(libraries.size(), 2u);
    EXPECT_NE(libraries[0].find("type=1"), std::string::npos);
    EXPECT_NE(libraries[1].find("type=2 drives=2"), std::string::npos);
    std::string media = Rsm({"list", "media"}).output;
    EXPECT_EQ(Lines(media).size(), 4u);
    EXPECT_EQ(Rsm({"list", "media"}).output, media);  // a new process reads the same library

    // Failures are one line and exit code 1; a wrong command line is the
    // reason and the usage, exit code 2.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string error;
    } cases[] = {
        {{"eject", "VT0099"}, 1, "velmo-rsm: no such object: VT0099\n"},
        {{"deallocate", "VT0001"}, 1, "velmo-rsm: VT0001 is not allocated\n"},
        {{"import", "/no/such.tap", "\\Archive\\DLT"}, 1, "velmo-rsm: cannot read /no/such.tap\n"},
        {{"import", "/no/such.tap", "\\Archive\\LTO"}, 1, "velmo-rsm: no such pool: \\Archive\\LTO\n"},
        {{"list", "spoons"}, 2, "velmo-rsm: unknown kind: spoons\nusage: velmo-rsm init"},
        {{"wp", "maybe", "VT0001"}, 2, "velmo-rsm: wp takes on or off\nusage: velmo-rsm init"},
        {{"fault", "rsm-down", "x"}, 2, "velmo-rsm: not a number: x\nusage: velmo-rsm init"},
        {{"eject"}, 2, "velmo-rsm: wrong number of arguments for eject\nusage: velmo-rsm init"},
    };
    for (const Case& c : cases) {
        auto result = Rsm(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.args[0];
        if (c.exitCode == 1) {
            EXPECT_EQ(result.error, c.error);
        } else {
            EXPECT_EQ(result.error.rfind(c.error, 0), 0u) << result.error;
        }
    }
}

// An image whose first record is not whole is refused, with the offsets
// of the fault, and adds no tape; so are sizes past the documented limits.
TEST_F(NtmsLibrary, ToolRefusesBrokenImagesAndLimitlessSizes)
{
    auto word = [](uint32_t value) {
        return std::string{char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    };
    const std::string image = m_dir.file("broken.tap");
    const std::string prefix = "velmo-rsm: " + image + ": the record at offset 0 ";
    struct Case {
        std::string bytes;
        std::string error;
    } cases[] = {
        {word(0x01000000) + std::string(100, 'x'),
         "has a length word of no known class, 0x01000000 (the image ends at offset 104)"},
        {word(0x80000000) + std::string(2, 'x'), "claims 0 bytes and is cut (the image ends at offset 6)"},
        {word(0x00FFFFFE) + std::string(100, 'x'), "claims 16777214 bytes and is cut (the image ends at offset 104)"},
        // An odd length without its pad byte.
        {word(11) + std::string(11, 'x') + word(11), "claims 11 bytes and is cut (the image ends at offset 19)"},
        {word(10) + std::string(10, 'x') + word(12),
         "has the length words 0x0000000a and 0x0000000c (at offset 14), which differ (the image ends at offset 18)"},
        {std::string(3, '\0'), "has its length word cut (the image ends at offset 3)"},
    };
    for (const Case& c : cases) {
        testsupport::WriteFile(image, c.bytes);
        auto result = Rsm({"import", image, "\\Archive\\DLT"});
        EXPECT_EQ(result.exitCode, 1) << c.error;
        EXPECT_EQ(result.error, prefix + c.error + "\n");
    }
    EXPECT_EQ(Lines(Rsm({"list", "media"}).output).size(), 4u);

    // A flagged record is whole when both its words agree.
    testsupport::WriteFile(image, word(0x80000003) + "abc" + std::string(1, '\0') + word(0x80000003));
    EXPECT_EQ(Rsm({"import", image, "\\Archive\\DLT"}).exitCode, 0);

    for (const auto& [option, value, limit] :
         {std::tuple{"--drives", "999999", "64"}, {"--drives", "65", "64"}, {"--tapes", "1001", "1000"}}) {
        auto result = Rsm({"init", option, value});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.error.rfind(
                      std::string("velmo-rsm: ") + option + " takes at most " + limit + ": " + value + "\n", 0),
                  0u)
            << result.error;
    }
    EXPECT_EQ(Lines(Rsm({"list", "drives"}).output).size(), 2u);
}

TEST(NtmsFreshRoot, SessionProbeFindsTheOfflineLibrary)
{
    testsupport::TempDir dir;
    testsupport::ScopedEnv root("VELMO_ROOT", dir.path());
    NTMS_ApiDll api(L"fresh");
    bool reopened = true;
    EXPECT_EQ(api.validateSession(&reopened), 0u);
    EXPECT_FALSE(reopened);
    DWORD size = 0;
    EXPECT_EQ(api.enumerateObject(nullptr, nullptr, &size, NTMS_LIBRARY, 0),
              static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, 1u);
}

TEST(NtmsLoading, MissingLibraryOrEntryPointMakesEveryCallFail)
{
    testsupport::TempDir dir;
    struct Case {
        std::string folder;
        DWORD status;
        std::vector<std::string> lines;
    } cases[] = {
        {dir.path(), static_cast<DWORD>(ARCH_MSG_DLL_NOT_LOADED), {"Unable to load NtmsApi.dll"}},
        {WITHOUT_END_DIR,
         static_cast<DWORD>(ARCH_MSG_DLL_METHOD_MISSING),
         {"Unable to resolve EndNtmsDeviceChangeDetection",
          "Unable to resolve one or more function entry points of DLL."}},
    };
    for (const Case& c : cases) {
        std::string debug = dir.file("debug.txt");
        std::remove(debug.c_str());
        auto result =
            RunChild({LOAD_PROBE},
                     {{"VELMO_LIBRARY_PATH", c.folder}, {"VELMO_DEBUG_OUTPUT", debug}, {"VELMO_ROOT", dir.path()}});
        ASSERT_EQ(result.exitCode, 0) << result.error;
        std::string status = std::to_string(c.status);
        EXPECT_EQ(result.output, status + "\n" + status + "\n");
        std::string text = testsupport::ReadFile(debug);
        for (const std::string& line : c.lines) {
            EXPECT_NE(text.find(line), std::string::npos) << text;
        }
        EXPECT_EQ(text.find("Unable to resolve Open"), std::string::npos) << text;
    }
}

TEST_F(NtmsLibrary, EnumerationAnswersTheSizeItNeeds)
{
    NTMS_ApiDll& api = Api();
    DWORD size = 0;
    EXPECT_EQ(api.enumerateObject(nullptr, nullptr, &size, NTMS_DRIVE, 0),
              static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, 2u);
    GUID ids[2];
    EXPECT_EQ(api.enumerateObject(nullptr, ids, &size, NTMS_DRIVE, 0), 0u);
    NTMS_OBJECTINFORMATIONW info{};
    info.dwSize = sizeof(info);
    info.dwType = NTMS_PARTITION;  // the wrong kind: the caller's size and kind stay
    EXPECT_EQ(api.getObjectInformation(ids[1], &info), static_cast<DWORD>(ERROR_OBJECT_NOT_FOUND));
    EXPECT_EQ(info.dwSize, sizeof(info));
    EXPECT_EQ(info.dwType, static_cast<DWORD>(NTMS_PARTITION));
    info.dwType = NTMS_DRIVE;
    ASSERT_EQ(api.getObjectInformation(ids[1], &info), 0u);
    EXPECT_EQ(info.Info.Drive.ScsiTarget, 1u);
    EXPECT_EQ(std::wstring(info.Info.Drive.szDeviceName), L"\\\\.\\Tape1");
}

TEST_F(NtmsLibrary, LostSessionIsReopenedOnceAndSubscriptionsSetAgain)
{
    NTMS_ApiDll& api = Api();
    auto drives = Ids(NTMS_DRIVE);
    ASSERT_EQ(api.registerDeviceChangeDetection(drives[1], NTMS_DRIVE), 0u);
    ASSERT_EQ(api.registerDeviceChangeDetection(drives[0], NTMS_DRIVE), 0u);
    ASSERT_EQ(Rsm({"fault", "session-lost"}).exitCode, 0);
    DWORD size = 0;
    EXPECT_EQ(api.enumerateObject(nullptr, nullptr, &size, NTMS_LIBRARY, 0),
              static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, 2u);
    std::vector<PlatformNtmsStore::Subscription> set;
    m_store->Subscriptions(set);
    ASSERT_EQ(set.size(), 4u);  // once at registration, once after the one re-open
    EXPECT_NE(set[0].detection, set[2].detection);
    EXPECT_EQ(set[2].detection, set[3].detection);
    EXPECT_EQ(std::memcmp(&set[2].object, &drives[1], sizeof(GUID)), 0);
    EXPECT_EQ(std::memcmp(&set[3].object, &drives[0], sizeof(GUID)), 0);
}

// Three failing opens cost three pauses of a second: the test runs about
// three seconds.
TEST_F(NtmsLibrary, LibraryDownIsWaitedForBetweenOpens)
{
    NTMS_ApiDll& api = Api();
    auto drives = Ids(NTMS_DRIVE);
    ASSERT_EQ(api.registerDeviceChangeDetection(drives[0], NTMS_DRIVE), 0u);
    ASSERT_EQ(Rsm({"fault", "rsm-down", "3"}).exitCode, 0);
    ASSERT_EQ(Rsm({"fault", "session-lost"}).exitCode, 0);
    auto start = std::chrono::steady_clock::now();
    GUID logical = Allocate(api);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(COMN_Guid(logical).IsNull());
    EXPECT_GE(elapsed, std::chrono::milliseconds(2900));
    std::vector<PlatformNtmsStore::Subscription> set;
    m_store->Subscriptions(set);
    ASSERT_EQ(set.size(), 2u);
    EXPECT_NE(set[0].detection, set[1].detection);
}

TEST_F(NtmsLibrary, PoolNamesAreRebuiltWhenAnotherProcessChangesAPool)
{
    NTMS_ApiDll& api = Api();
    GUID dlt = Id(NTMS_MEDIA_TYPE, L"DLT");
    GUID pool{};
    for (const wchar_t* name : {L"\\Backup\\DLT", L"\\Shop\\Backup\\DLT"}) {
        ASSERT_EQ(m_store->CreatePool(name, &dlt, false, pool), 0u);
    }
    ASSERT_EQ(m_store->CreatePool(L"\\Untyped", nullptr, false, pool), 0u);
    GUID logical = Allocate(api);

    std::vector<std::wstring> names{L"old"};
    DWORD wait = 50;
    EXPECT_TRUE(NTMS_Query::getMediaPoolNames(wait, names, false, true));
    EXPECT_EQ(names, (std::vector<std::wstring>{L"\\Archive\\DLT", L"\\Shop\\Backup\\DLT"}));
    EXPECT_FALSE(NTMS_Query::getMediaPoolNames(wait, names, false, true));
    EXPECT_EQ(names.size(), 2u);
    EXPECT_TRUE(NTMS_Query::getMediaPoolNames(wait, names, true, false));
    EXPECT_EQ(names, (std::vector<std::wstring>{L"\\Free\\DLT", L"\\Archive\\DLT", L"\\Shop\\Backup\\DLT"}));

    ASSERT_EQ(Rsm({"deallocate", TapeOf(logical)}).exitCode, 0);
    wait = 2000;
    EXPECT_TRUE(NTMS_Query::getMediaPoolNames(wait, names, false, true));
}

bool RecogniseTestLabel(const BYTE* label, DWORD length, WCHAR type[64], BYTE id[255], DWORD* idLength)
{
    if (length < 20 || std::memcmp(label, "TEST", 4) != 0) {
        return false;
    }
    std::wcscpy(type, L"Test label");
    std::memcpy(id, label + 4, 16);
    *idLength = 16;
    return true;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST_F(NtmsLibrary, MediumIdsAreFoundByAttributeOrLabel)
{
    testsupport::ScopedEnv verbose("NTMS_diagDebug", "2");
    testsupport::ScopedEnv log("VELMO_LOG_FILE", m_dir.file("ntms.log"));
    NTMS_ApiDll& api = Api();
    EXPECT_TRUE(NTMS_Query::getLogicalMediaId(COMN_Guid(COMN_Guid::kCreate)).IsNull());

    // Allocated through another session, named by the attribute.
    COMN_Guid byAttribute(COMN_Guid::kCreate);
    GUID first{};
    {
        NTMS_ApiDll other(L"other");
        first = Allocate(other);
        std::string text = byAttribute.ToAscii85String();
        ASSERT_EQ(other.setObjectAttribute(first, NTMS_LOGICAL_MEDIA, L"VelmoMediumId", text.data(), 20), 0u);
    }
    EXPECT_EQ(NTMS_Query::getLogicalMediaId(byAttribute), COMN_Guid(first));
    // Unchanged, the next look-up only asks whether a partition changed: once
    // the tick has moved on from the rebuild's, as one in the same tick
    // rebuilds (the tick counter's wrap is told from a later tick that way).
    const DWORD rebuiltAt = GetTickCount();
    ASSERT_TRUE(testsupport::AwaitCondition([rebuiltAt] { return GetTickCount() != rebuiltAt; }));
    const std::string rebuilt = "Partition has logical medium ID.";
    size_t rebuilds = Count(testsupport::ReadFile(m_dir.file("ntms.log")), rebuilt);
    EXPECT_EQ(rebuilds, 1u);
    EXPECT_EQ(NTMS_Query::getPartitionOfLmid(first), NTMS_Query::getPartitionId(byAttribute));
    EXPECT_EQ(Count(testsupport::ReadFile(m_dir.file("ntms.log")), rebuilt), rebuilds);

    // Named by the 16-byte id a label recogniser finds.
    HMODULE library = LoadLibraryW(L"NtmsApi.dll");
    auto add =
        reinterpret_cast<PFN_VelmoNtmsAddLabelRecognizer>(GetProcAddress(library, "VelmoNtmsAddLabelRecognizer"));
    ASSERT_NE(add, nullptr);
    add(&RecogniseTestLabel);
    COMN_Guid byLabel(COMN_Guid::kCreate);
    GUID second = Allocate(api);
    std::string label = "TEST" + std::string(reinterpret_cast<const char*>(byLabel.Bytes()), 16);
    ASSERT_EQ(api.updateOmidInfo(second, NTMS_OMID_TYPE_RAW_LABEL, static_cast<DWORD>(label.size()), label.data()), 0u);
    COMN_Guid partition = NTMS_Query::getPartitionId(byLabel);
    EXPECT_EQ(partition, NTMS_Query::getPartitionOfLmid(second));
    NTMS_OBJECTINFORMATIONW info = Info(partition, NTMS_PARTITION);
    EXPECT_EQ(std::wstring(info.Info.Partition.szOmidLabelType), L"Test label");
    EXPECT_EQ(NTMS_Query::getPhysicalMediaId(byLabel), COMN_Guid(info.Info.Partition.PhysicalMedia));
    FreeLibrary(library);
}

TEST_F(NtmsLibrary, SupportedMediaTypesComeFromTheSettingsUpToTheFirstGap)
{
    const wchar_t* section = L"Software\\Vesk\\Velmo\\Settings\\Default\\NTMS";
    auto set = [&](const wchar_t* name, DWORD value) {
        RegistryTestStore::Set(section, name, REG_DWORD, &value, sizeof(value));
    };
    set(L"NTMS_Device0", 85);
    set(L"NTMS_DeviceBlocksize0", 65536);
    set(L"NTMS_Device2", 99);
    set(L"NTMS_DeviceBlocksize2", 1);
    NTMS_Query::MediaTypeCodes* codes = nullptr;
    ASSERT_EQ(NTMS_Query::initialize(L"", &codes), 0u);
    EXPECT_EQ(*codes, (NTMS_Query::MediaTypeCodes{{38, 0}, {39, 0}, {85, 65536}, {86, 0}}));

    // A second initialisation keeps the binding other threads use.
    NTMS_ApiDll* binding = NTMS_Query::binding();
    ASSERT_EQ(NTMS_Query::initialize(L"again", &codes), 0u);
    EXPECT_EQ(NTMS_Query::binding(), binding);

    EXPECT_EQ(NTMS_Query::getMediaTypeName(NTMS_MEDIA_DLT), L"DLT");
    EXPECT_EQ(NTMS_Query::getMediaTypeName(12345), L"unrecognized media type");
    EXPECT_EQ(NTMS_Query::getOfflineLibraryId(), COMN_Guid(Id(NTMS_LIBRARY, L"Offline Media")));
}

TEST_F(NtmsLibrary, LogicalMediumWithTwoPartitionsHasNone)
{
    testsupport::ScopedEnv log("VELMO_LOG_FILE", m_dir.file("ntms.log"));
    NTMS_ApiDll& api = Api();
    GUID logical = Allocate(api);
    EXPECT_FALSE(NTMS_Query::getPartitionOfLmid(logical).IsNull());
    // A second side made behind the library's back.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((m_dir.path() + "/rsm/library.db").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "INSERT INTO partitions(id, physical, logical, state, capacity) "
                                 "SELECT randomblob(16), physical, logical, state, capacity FROM partitions "
                                 "WHERE logical = ?1",
                                 -1, &insert, nullptr),
              SQLITE_OK);
    sqlite3_bind_blob(insert, 1, &logical, sizeof(logical), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_finalize(insert);
    sqlite3_close(db);
    EXPECT_TRUE(NTMS_Query::getPartitionOfLmid(logical).IsNull());
    EXPECT_NE(testsupport::ReadFile(m_dir.file("ntms.log")).find("There is no corresponding partition."),
              std::string::npos);
}

class NtmsMounts : public NtmsLibrary {
protected:
    DWORD Mount(const GUID& logical, int priority, DWORD timeout, GUID* drive = nullptr)
    {
        GUID local{};
        return Api().mountMedia(logical, drive ? drive : &local, NTMS_MOUNT_READ | NTMS_MOUNT_ERROR_OFFLINE, priority,
                                timeout);
    }
    // Waits until the library holds count mount requests that wait.
    void AwaitQueued(size_t count)
    {
        ASSERT_TRUE(testsupport::AwaitCondition([&] {
            size_t queued = 0;
            for (const GUID& id : Ids(NTMS_LIBREQUEST)) {
                queued += Info(id, NTMS_LIBREQUEST).Info.LibRequest.State == NTMS_LM_QUEUED;
            }
            return queued >= count;
        })) << "mounts did not queue";
    }
};

TEST_F(NtmsMounts, BusyDriveTimesOutAndHigherPriorityIsServedFirst)
{
    ASSERT_EQ(Rsm({"disable", "drive", "Drive 1"}).exitCode, 0);
    NTMS_ApiDll& api = Api();
    GUID a = Allocate(api), b = Allocate(api), c = Allocate(api);
    ASSERT_EQ(Mount(a, 0, 1000), 0u);
    EXPECT_EQ(Mount(b, 0, 200), static_cast<DWORD>(ERROR_TIMEOUT));

    std::vector<GUID> order;
    std::mutex mutex;
    auto mount = [&](GUID logical, int priority) {
        EXPECT_EQ(Mount(logical, priority, 10000), 0u);
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(logical);
        EXPECT_EQ(api.dismountMedia(logical, 0), 0u);
    };
    std::thread low(mount, b, 0);
    AwaitQueued(1);
    std::thread high(mount, c, 15);
    AwaitQueued(2);
    ASSERT_EQ(api.dismountMedia(a, 0), 0u);
    low.join();
    high.join();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(COMN_Guid(order[0]), COMN_Guid(c));
    EXPECT_EQ(COMN_Guid(order[1]), COMN_Guid(b));
}

TEST_F(NtmsMounts, WaitingMountIsCancelledByTheOperator)
{
    ASSERT_EQ(Rsm({"disable", "drive", "Drive 1"}).exitCode, 0);
    NTMS_ApiDll& api = Api();
    GUID a = Allocate(api), b = Allocate(api);
    ASSERT_EQ(Mount(a, 0, 1000), 0u);
    std::atomic<DWORD> status{0};
    std::thread waiting([&] { status = Mount(b, 0, 20000); });
    AwaitQueued(1);
    std::string request;
    for (const GUID& id : Ids(NTMS_LIBREQUEST)) {
        if (Info(id, NTMS_LIBREQUEST).Info.LibRequest.State == NTMS_LM_QUEUED) {
            request = PlatformNtmsStore::IdText(id);
        }
    }
    EXPECT_EQ(Rsm({"cancel", request}).exitCode, 0);
    waiting.join();
    EXPECT_EQ(status.load(), static_cast<DWORD>(ERROR_CANCELLED));

    // A thread of the program cancels as well.
    std::thread again([&] { status = Mount(b, 0, 20000); });
    AwaitQueued(1);
    for (const GUID& id : Ids(NTMS_LIBREQUEST)) {
        if (Info(id, NTMS_LIBREQUEST).Info.LibRequest.State == NTMS_LM_QUEUED) {
            EXPECT_EQ(api.cancelLibraryRequest(id), 0u);
        }
    }
    again.join();
    EXPECT_EQ(status.load(), static_cast<DWORD>(ERROR_CANCELLED));
}

TEST_F(NtmsMounts, OfflineOrDisabledTapesAreRefused)
{
    NTMS_ApiDll& api = Api();
    GUID a = Allocate(api), b = Allocate(api);
    ASSERT_EQ(Rsm({"eject", TapeOf(a)}).exitCode, 0);
    EXPECT_EQ(Mount(a, 0, 1000), static_cast<DWORD>(ERROR_MEDIA_OFFLINE));
    ASSERT_EQ(Rsm({"disable", "medium", TapeOf(b)}).exitCode, 0);
    EXPECT_EQ(Mount(b, 0, 1000), static_cast<DWORD>(ERROR_RESOURCE_DISABLED));
    ASSERT_EQ(Rsm({"insert", TapeOf(a)}).exitCode, 0);
    EXPECT_EQ(Mount(a, 0, 1000), 0u);
}

TEST_F(NtmsLibrary, ProcessesChangingTheLibraryAtOnceLoseNothing)
{
    std::vector<std::unique_ptr<testsupport::StartedChild>> children;
    for (int i = 0; i < 4; ++i) {
        children.push_back(std::make_unique<testsupport::StartedChild>(
            std::vector<std::string>{VELMO_RSM, "init", "--drives", "2", "--tapes", "5"},
            std::map<std::string, std::string>{{"VELMO_ROOT", m_dir.path()}}));
    }
    for (auto& child : children) {
        EXPECT_EQ(child->Wait().exitCode, 0);
    }
    auto media = Lines(Rsm({"list", "media"}).output);
    EXPECT_EQ(media.size(), 24u);
    std::set<std::string> names;
    for (const std::string& line : media) {
        names.insert(line.substr(37, 6));
    }
    EXPECT_EQ(names.size(), 24u);
    EXPECT_EQ(Lines(Rsm({"list", "drives"}).output).size(), 2u);
}

TEST_F(NtmsMounts, DriveOpensTheTapeLoadedInIt)
{
    NTMS_ApiDll& api = Api();
    GUID a = Allocate(api), b = Allocate(api);
    HANDLE empty = CreateFileW(L"\\\\.\\Tape1", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(empty, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MEDIA_IN_DRIVE));
    GUID drive0{}, drive1{};
    ASSERT_EQ(Mount(a, 0, 1000, &drive0), 0u);
    ASSERT_EQ(Mount(b, 0, 1000, &drive1), 0u);
    EXPECT_EQ(Info(drive1, NTMS_DRIVE).Info.Drive.Number, 1u);

    std::string data(PlatformTapeDefaultBlockSize, 'v');
    {
        HANDLE tape = CreateFileW(L"\\\\.\\Tape1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(tape, INVALID_HANDLE_VALUE) << GetLastError();
        DWORD done = 0;
        EXPECT_TRUE(WriteFile(tape, data.data(), static_cast<DWORD>(data.size()), &done, nullptr)) << GetLastError();
        EXPECT_EQ(SetTapePosition(tape, TAPE_REWIND, 0, 0, 0, FALSE), 0u);
        std::string back(data.size(), '\0');
        EXPECT_TRUE(ReadFile(tape, back.data(), static_cast<DWORD>(back.size()), &done, nullptr));
        EXPECT_TRUE(back == data);
        CloseHandle(tape);
    }
    EXPECT_TRUE(testsupport::ReadFile(m_dir.path() + "/rsm/tapes/" + TapeOf(b) + ".tap").find(data) !=
                std::string::npos);
    EXPECT_TRUE(testsupport::ReadFile(m_dir.path() + "/rsm/tapes/" + TapeOf(a) + ".tap").empty());

    ASSERT_EQ(Rsm({"wp", "on", TapeOf(b)}).exitCode, 0);
    {
        HANDLE tape = CreateFileW(L"\\\\.\\Tape1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(tape, INVALID_HANDLE_VALUE) << GetLastError();
        DWORD done = 0;
        EXPECT_FALSE(WriteFile(tape, data.data(), static_cast<DWORD>(data.size()), &done, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_PROTECT));
        CloseHandle(tape);
    }
    ASSERT_EQ(Rsm({"eject", TapeOf(b)}).exitCode, 0);
    EXPECT_EQ(CreateFileW(L"\\\\.\\Tape1", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MEDIA_IN_DRIVE));
}

}  // namespace
