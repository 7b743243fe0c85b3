/*
 * Tests the registry functions over a SQLite store file: paths, handles, value bytes, enumeration,
 * notifications, concurrent use and the choice of the store. The fixture points VELMO_REGISTRY at
 * a file in a new temporary folder, so keys of one test do not reach another, and its helpers wrap
 * the create, set, query and enumerate calls. Some tests look beneath the interface, reading the
 * file with SQLite or editing the count file beside it. Others run REGISTRY_PROBE to have further
 * processes work on a store at the same time.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "registry/Registry.h"
#include "testsupport/Await.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32Process.h"
#include "win32/Win32Wait.h"

namespace {

using namespace std::string_literals;

// Every test works on a store file of its own.
class Registry : public ::testing::Test {
protected:
    // The folder is declared before the environment setting, so its path is ready when the setting
    // is built from it.
    Registry() : m_env("VELMO_REGISTRY", m_dir.file("registry.db")) {}

    std::string StorePath() const { return m_dir.file("registry.db"); }

    // Creates the key or opens an existing one; disposition tells which. A failure is recorded but
    // does not stop the test, and the caller closes the handle.
    HKEY Create(const wchar_t* path, REGSAM access = KEY_ALL_ACCESS, DWORD* disposition = nullptr)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                  &key, disposition),
                  ERROR_SUCCESS);
        return key;
    }

    // The size passed is in bytes and includes the null, so an empty text still stores one WCHAR.
    static LONG SetText(HKEY key, const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ)
    {
        return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    }

    static LONG SetNumber(HKEY key, const wchar_t* name, DWORD number)
    {
        return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
    }

    // A missing value, or one longer than 4 bytes, records a failure and the test goes on with
    // whatever number holds, so the result means something only when the query succeeded.
    static DWORD Number(HKEY key, const wchar_t* name)
    {
        DWORD number = 0;
        DWORD size = sizeof(number);
        EXPECT_EQ(RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size),
                  ERROR_SUCCESS);
        return number;
    }

    // The bytes the store file holds for a value, read past the interface.
    std::string StoredBytes(const std::string& valueName) const
    {
        sqlite3* db = nullptr;
        // Opened read only, so a wrong path fails here and does not make an empty file.
        EXPECT_EQ(sqlite3_open_v2(StorePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        // The query does not look at the key and only its first row is used, so a test must give
        // the value name to one key only.
        sqlite3_prepare_v2(db, "SELECT data FROM key_values WHERE name = ?1", -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, valueName.c_str(), -1, SQLITE_TRANSIENT);
        std::string bytes;
        if (sqlite3_step(statement) == SQLITE_ROW) {
            // The blob belongs to the statement and is gone once that is finalized, so the bytes
            // are copied out first.
            bytes.assign(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                         static_cast<size_t>(sqlite3_column_bytes(statement, 0)));
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return bytes;
    }

    // Counts up from 0 until a call fails. An error ends the list just as its natural end does, so
    // an empty result alone does not prove that the key is empty.
    static std::vector<std::wstring> SubKeys(HKEY key)
    {
        std::vector<std::wstring> names;
        WCHAR name[256];
        for (DWORD index = 0; RegEnumKeyW(key, index, name, 256) == ERROR_SUCCESS; ++index) {
            names.push_back(name);
        }
        return names;
    }

    static std::vector<std::wstring> ValueNames(HKEY key)
    {
        std::vector<std::wstring> names;
        WCHAR name[256];
        DWORD length = 256;
        // The length goes in as the buffer's capacity and comes back as the length of the name.
        // Without the reset to 256 at each step, a short name would leave too little room for a
        // longer one after it.
        for (DWORD index = 0; RegEnumValueW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) ==
                              ERROR_SUCCESS;
             ++index, length = 256) {
            names.push_back(name);
        }
        return names;
    }

    testsupport::TempDir m_dir;
    testsupport::ScopedEnv m_env;
};

// Takes the bytes as numbers, so zeros inside the data are kept; building the string from a plain
// literal would stop at the first of them.
std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int v : values) bytes.push_back(static_cast<char>(v));
    return bytes;
}

TEST_F(Registry, KeysAreCreatedOpenedAndFoundWithoutRegardToCase)
{
    DWORD disposition = 0;
    HKEY key = Create(L"Software\\Vesk\\MixedCase", KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    // The path differs in case and ends in a backslash, yet it opens the key made above.
    RegCloseKey(Create(L"SOFTWARE\\vesk\\mixedcase\\", KEY_ALL_ACCESS, &disposition));
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));

    HKEY opened = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"software\\VESK", 0, KEY_READ, &opened), ERROR_SUCCESS);
    // Enumeration gives the spelling used when the key was created, whatever spelling later calls
    // used.
    EXPECT_EQ(SubKeys(opened), std::vector<std::wstring>{L"MixedCase"});
    RegCloseKey(opened);

    // Starts as a value that is not null, so the check below proves that the failed open itself
    // cleared the handle.
    HKEY missing = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Vesk\\Other", 0, KEY_READ, &missing),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

// The store is the first SQLite database of this test's process: SQLite
// keeps no memory statistics in it (their count takes a process-wide mutex
// at every allocation), and the store works as ever.
TEST_F(Registry, TheStoreOpensSqliteWithoutMemoryStatistics)
{
    HKEY key = Create(L"Software\\Stats");
    ASSERT_EQ(SetNumber(key, L"kept", 7), ERROR_SUCCESS);
    EXPECT_EQ(Number(key, L"kept"), 7u);
    RegCloseKey(key);
    // SQLite answers 0 here when its memory statistics are switched off. They can be switched only
    // before SQLite is initialized, so code that uses SQLite ahead of the store in the same
    // process would make this fail.
    EXPECT_EQ(sqlite3_memory_used(), 0) << "memory statistics are counted";
}

TEST_F(Registry, BadPathsAndHandlesAreRefused)
{
    HKEY key = nullptr;
    // A leading or a doubled backslash makes a bad path. The other rows have a good path but a
    // parent that cannot be used: a predefined handle with no keys here, null, or an address that
    // is no key handle.
    struct Case {
        HKEY parent;
        const wchar_t* path;
        LONG expected;
    } cases[] = {
        {HKEY_LOCAL_MACHINE, L"\\Software", ERROR_BAD_PATHNAME},
        {HKEY_LOCAL_MACHINE, L"Software\\\\Vesk", ERROR_BAD_PATHNAME},
        {HKEY_DYN_DATA, L"Software", ERROR_INVALID_HANDLE},
        {HKEY_PERFORMANCE_DATA, L"Software", ERROR_INVALID_HANDLE},
        {nullptr, L"Software", ERROR_INVALID_HANDLE},
        {reinterpret_cast<HKEY>(&key), L"Software", ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RegCreateKeyExW(c.parent, c.path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  c.expected);
    }
    // One name of 256 characters is refused as a bad parameter, not as a bad path.
    std::wstring tooLong(256, L'k');
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, tooLong.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_INVALID_PARAMETER);
    // A volatile key is refused outright and not kept as a lasting one.
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_NOT_SUPPORTED);
}

TEST_F(Registry, ValuesKeepTheWindowsByteLayoutsInTheStore)
{
    HKEY key = Create(L"Software\\Layouts");
    // The last character lies beyond 16 bits. It is one WCHAR in memory but the pair D834 DD1E in
    // the store, so 3 characters there take 4 units and a null, 10 bytes in all.
    ASSERT_EQ(SetText(key, L"Text", L"A\u00e9\U0001D11E"), ERROR_SUCCESS);
    ASSERT_EQ(SetText(key, L"Empty", L""), ERROR_SUCCESS);
    // The literal adds its own null after the one written, so the array holds 6 WCHARs: A, null,
    // B, C, null, null. That double null ends the list.
    const WCHAR multi[] = L"A\0BC\0";
    ASSERT_EQ(RegSetValueExW(key, L"Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), sizeof(multi)),
              ERROR_SUCCESS);
    ASSERT_EQ(SetNumber(key, L"Number", 0x01020304), ERROR_SUCCESS);
    const BYTE binary[] = {0, 0xFF, 7};
    ASSERT_EQ(RegSetValueExW(key, L"Binary", 0, REG_BINARY, binary, sizeof(binary)), ERROR_SUCCESS);

    // Units are stored low byte first: E9 00 for the second character and 34 D8 1E DD for the
    // pair. The number 0x01020304 below likewise becomes 4, 3, 2, 1.
    EXPECT_EQ(StoredBytes("Text"), Bytes({'A', 0, 0xE9, 0, 0x34, 0xD8, 0x1E, 0xDD, 0, 0}));
    EXPECT_EQ(StoredBytes("Empty"), Bytes({0, 0}));
    EXPECT_EQ(StoredBytes("Multi"), Bytes({'A', 0, 0, 0, 'B', 0, 'C', 0, 0, 0, 0, 0}));
    EXPECT_EQ(StoredBytes("Number"), Bytes({4, 3, 2, 1}));
    EXPECT_EQ(StoredBytes("Binary"), Bytes({0, 0xFF, 7}));

    // At the interface string data are WCHARs again.
    WCHAR text[8] = {};
    DWORD size = sizeof(text);
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueExW(key, L"text", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // Back at the interface the pair is one WCHAR again: 3 characters and the null.
    EXPECT_EQ(size, 4 * sizeof(WCHAR));
    EXPECT_EQ(std::wstring(text), L"A\u00e9\U0001D11E");
    WCHAR multiRead[8] = {};
    size = sizeof(multiRead);
    ASSERT_EQ(RegQueryValueExW(key, L"Multi", nullptr, &type, reinterpret_cast<BYTE*>(multiRead), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(size, sizeof(multi));
    // Compared by an explicit length of 6, since a comparison of null-terminated text would end
    // after the A.
    EXPECT_EQ(std::wstring(multiRead, 6), std::wstring(multi, 6));
    EXPECT_EQ(Number(key, L"NUMBER"), 0x01020304u);

    // String data must be whole WCHARs.
    EXPECT_EQ(RegSetValueExW(key, L"Odd", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"ab"), 3),
              ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
}

TEST_F(Registry, QueriesAnswerSizesShortBuffersAndMissingValues)
{
    HKEY key = Create(L"Software\\Sizes");
    ASSERT_EQ(SetText(key, L"Name", L"twelve chars"), ERROR_SUCCESS);
    DWORD size = 0;
    DWORD type = 0;
    // A null buffer with a size pointer only asks how much is needed, and that counts as success:
    // 12 characters and the null.
    EXPECT_EQ(RegQueryValueExW(key, L"Name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 13 * sizeof(WCHAR));
    WCHAR small[4];
    size = sizeof(small);
    // A buffer that is too short fails, but size still comes back as the full need, so a caller
    // can allocate and ask again.
    EXPECT_EQ(RegQueryValueExW(key, L"Name", nullptr, &type, reinterpret_cast<BYTE*>(small), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 13 * sizeof(WCHAR));
    EXPECT_EQ(RegQueryValueExW(key, L"Other", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(key, L"Other"), ERROR_FILE_NOT_FOUND);
    // Values are deleted without regard to case; the query that follows shows that the original
    // spelling is gone too.
    EXPECT_EQ(RegDeleteValueW(key, L"NAME"), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key, L"Name", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);

    // A null and an empty name both are the unnamed value.
    ASSERT_EQ(SetNumber(key, nullptr, 9), ERROR_SUCCESS);
    EXPECT_EQ(Number(key, L""), 9u);
    RegCloseKey(key);
}

TEST_F(Registry, EnumerationIsInNameOrderForKeysAndCreationOrderForValues)
{
    HKEY key = Create(L"Software\\Order");
    for (const wchar_t* name : {L"beta", L"Alpha", L"gamma", L"BETA2"}) {
        std::wstring path = std::wstring(L"Software\\Order\\") + name;
        RegCloseKey(Create(path.c_str()));
    }
    // The order ignores case: beta comes before BETA2 because it is shorter. An order by character
    // code would put BETA2 ahead of beta.
    EXPECT_EQ(SubKeys(key), (std::vector<std::wstring>{L"Alpha", L"beta", L"BETA2", L"gamma"}));
    for (const wchar_t* name : {L"z", L"a", L"m"}) {
        ASSERT_EQ(SetNumber(key, name, 1), ERROR_SUCCESS);
    }
    ASSERT_EQ(SetNumber(key, L"A", 2), ERROR_SUCCESS);  // keeps its place and spelling
    EXPECT_EQ(ValueNames(key), (std::vector<std::wstring>{L"z", L"a", L"m"}));
    EXPECT_EQ(Number(key, L"a"), 2u);

    WCHAR name[8];
    DWORD length = 1;
    // The capacity counts the null, so 1 is too little even for the one-letter name z. In the next
    // call 3 is too little for Alpha.
    EXPECT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    EXPECT_EQ(RegEnumKeyW(key, 0, name, 3), ERROR_MORE_DATA);
    // Four keys have the indexes 0 to 3, so 4 is the first past the end; for the three values it
    // is 3.
    EXPECT_EQ(RegEnumKeyW(key, 4, name, 8), ERROR_NO_MORE_ITEMS);
    length = 8;
    EXPECT_EQ(RegEnumValueW(key, 3, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
}

TEST_F(Registry, KeyInformationCountsCharactersAndInterfaceBytes)
{
    HKEY key = Create(L"Software\\Info");
    RegCloseKey(Create(L"Software\\Info\\Sub\u00e9Key"));
    FILETIME before{};
    DWORD subKeys = 0, maxSubKey = 0, values = 0, maxValueName = 0, maxValue = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values,
                               &maxValueName, &maxValue, nullptr, &before),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 1u);
    // Counts the characters of the name without its null: 7, although the accented letter would
    // make it 8 bytes in UTF-8.
    EXPECT_EQ(maxSubKey, 7u);
    EXPECT_EQ(values, 0u);
    EXPECT_EQ(maxValue, 0u);

    ASSERT_EQ(SetText(key, L"LongerName", L"\U0001D11E\U0001D11E"), ERROR_SUCCESS);  // 3 WCHARs, 10 bytes stored
    ASSERT_EQ(SetNumber(key, L"N", 1), ERROR_SUCCESS);
    FILETIME after{};
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values,
                               &maxValueName, &maxValue, nullptr, &after),
              ERROR_SUCCESS);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(maxValueName, 10u);
    // The largest size is the one a reader needs at the interface, 3 WCHARs, and not the 10 bytes
    // in the store. It also exceeds the 4 bytes of the number beside it.
    EXPECT_EQ(maxValue, 3 * sizeof(WCHAR));
    // Equal times are accepted, as both changes may fall within one step of the clock.
    EXPECT_GE(PlatformFileTimeValue(after), PlatformFileTimeValue(before));
    RegCloseKey(key);
}

TEST_F(Registry, DeletingKeepsParentsOfSubkeysAndRetiresHandles)
{
    HKEY parent = Create(L"Software\\Parent");
    HKEY child = Create(L"Software\\Parent\\Child");
    ASSERT_EQ(SetNumber(child, L"Value", 1), ERROR_SUCCESS);
    // A key that has subkeys cannot be deleted this way; RegDeleteTreeW below takes the whole
    // branch.
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Parent"), ERROR_ACCESS_DENIED);
    // An open handle to the child does not prevent its deletion; that handle only answers
    // differently from then on.
    EXPECT_EQ(RegDeleteKeyW(parent, L"CHILD"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(parent, L"Child"), ERROR_FILE_NOT_FOUND);

    // The old handle stays deleted even when a key of the same name comes back.
    EXPECT_EQ(SetNumber(child, L"Value", 2), ERROR_KEY_DELETED);
    HKEY again = Create(L"Software\\Parent\\Child");
    // The key made again under the old name starts empty: the value of the deleted key does not
    // come back with it.
    EXPECT_EQ(RegQueryValueExW(again, L"Value", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExW(child, L"Value", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    RegCloseKey(again);
    RegCloseKey(child);

    RegCloseKey(Create(L"Software\\Parent\\A\\B\\C"));
    ASSERT_EQ(SetNumber(parent, L"Kept", 1), ERROR_SUCCESS);
    // With a name, the named key goes together with B and C below it, and its sibling Child stays.
    EXPECT_EQ(RegDeleteTreeW(parent, L"A"), ERROR_SUCCESS);
    EXPECT_EQ(SubKeys(parent), std::vector<std::wstring>{L"Child"});
    // With a null name the contents of the key itself go, here the subkey Child and the value
    // Kept.
    EXPECT_EQ(RegDeleteTreeW(parent, nullptr), ERROR_SUCCESS);
    EXPECT_TRUE(SubKeys(parent).empty());
    EXPECT_TRUE(ValueNames(parent).empty());
    RegCloseKey(parent);
}

TEST_F(Registry, HandlesHaveTheRightsTheyWereOpenedWith)
{
    RegCloseKey(Create(L"Software\\Rights"));
    HKEY reader = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Rights", 0, KEY_READ, &reader), ERROR_SUCCESS);
    EXPECT_EQ(SetNumber(reader, L"Value", 1), ERROR_ACCESS_DENIED);
    // The right is checked before the value is looked up: no such value exists yet, and the answer
    // is still access denied, not file not found.
    EXPECT_EQ(RegDeleteValueW(reader, L"Value"), ERROR_ACCESS_DENIED);
    HKEY writer = nullptr;
    // The right to set values brings no right to read or enumerate them, as the refusals below
    // show.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Rights", 0, KEY_SET_VALUE, &writer), ERROR_SUCCESS);
    EXPECT_EQ(SetNumber(writer, L"Value", 1), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(writer, L"Value", nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
    WCHAR name[8];
    EXPECT_EQ(RegEnumKeyW(writer, 0, name, 8), ERROR_ACCESS_DENIED);
    // The reader was opened before the value was written and still sees it, so a handle does not
    // freeze the state of its key.
    EXPECT_EQ(Number(reader, L"Value"), 1u);
    // Creating below a read-only handle is a right of the key, not of the handle.
    HKEY below = nullptr;
    EXPECT_EQ(RegCreateKeyExW(reader, L"Below", 0, nullptr, 0, KEY_READ, nullptr, &below, nullptr), ERROR_SUCCESS);
    RegCloseKey(below);
    RegCloseKey(reader);
    RegCloseKey(writer);
}

TEST_F(Registry, OnlyThisMachineCanBeConnected)
{
    WCHAR computer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(computer, &size));
    std::wstring own = std::wstring(L"\\\\") + computer;
    // A null name, the own name with backslashes and the own name without them all mean this
    // machine. Only the local machine and users roots are accepted here. The last row has both a
    // wrong machine and a wrong root and answers for the root, so the root is checked first.
    struct Case {
        const wchar_t* machine;
        HKEY root;
        LONG expected;
    } cases[] = {
        {nullptr, HKEY_LOCAL_MACHINE, ERROR_SUCCESS},
        {own.c_str(), HKEY_LOCAL_MACHINE, ERROR_SUCCESS},
        {computer, HKEY_USERS, ERROR_SUCCESS},
        {L"\\\\SOMEWHERE-ELSE", HKEY_LOCAL_MACHINE, ERROR_BAD_NETPATH},
        {nullptr, HKEY_CURRENT_USER, ERROR_INVALID_HANDLE},
        {L"SOMEWHERE-ELSE", HKEY_CLASSES_ROOT, ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        HKEY key = nullptr;
        EXPECT_EQ(RegConnectRegistryW(c.machine, c.root, &key), c.expected);
        // A handle is given exactly when the call succeeds, so the block below runs only for the
        // good rows.
        EXPECT_EQ(key != nullptr, c.expected == ERROR_SUCCESS);
        if (key != nullptr) {
            HKEY software = nullptr;
            // The connected handle serves as the root of an ordinary create call.
            EXPECT_EQ(RegCreateKeyExW(key, L"Software", 0, nullptr, 0, KEY_READ, nullptr, &software, nullptr),
                      ERROR_SUCCESS);
            RegCloseKey(software);
            EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
        }
    }
}

TEST_F(Registry, HiveFilesAndSecurityAreNotOffered)
{
    HKEY key = Create(L"Software\\Hives");
    EXPECT_EQ(RegSaveKeyW(key, L"/tmp/x", nullptr), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(RegRestoreKeyW(key, L"/tmp/x", 0), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(RegLoadKeyW(HKEY_LOCAL_MACHINE, L"Hive", L"/tmp/x"), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(RegUnLoadKeyW(HKEY_LOCAL_MACHINE, L"Hive"), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(RegReplaceKeyW(key, L"Sub", L"/tmp/x", L"/tmp/y"), ERROR_NOT_SUPPORTED);
    DWORD size = 0;
    EXPECT_EQ(RegGetKeySecurity(key, 4, nullptr, &size), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(RegSetKeySecurity(key, 4, nullptr), ERROR_NOT_SUPPORTED);
    // Unlike the calls above, flushing is accepted and reports success.
    EXPECT_EQ(RegFlushKey(key), ERROR_SUCCESS);
    RegCloseKey(key);
    // The same call as at the top of the test, now with a closed key: the handle is checked before
    // the answer that saving is not supported.
    EXPECT_EQ(RegSaveKeyW(key, L"/tmp/x", nullptr), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, AnAsynchronousNotificationSignalsItsEventOnceTheKeyChanges)
{
    HKEY key = Create(L"Software\\Signalled");
    // A manual-reset event: it stays signalled after a wait, which is why it has to be reset
    // before its second use below.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    // An asynchronous watch without an event has no way to report, so it is refused.
    EXPECT_EQ(RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, nullptr, TRUE), ERROR_INVALID_HANDLE);
    ASSERT_EQ(RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE), ERROR_SUCCESS);
    // The call returns at once and nothing has changed yet.
    EXPECT_EQ(WaitForSingleObject(event, 200), static_cast<DWORD>(WAIT_TIMEOUT));
    // The change is made only after the quiet wait above, so the signal that follows belongs to
    // it. The 10 seconds are an upper limit, not a delay.
    ASSERT_EQ(SetNumber(key, L"Value", 1), ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(event, 10000), static_cast<DWORD>(WAIT_OBJECT_0));

    // Closing the watched key ends the watch with a signal too, and the
    // caller may close the event first.
    ResetEvent(event);
    // A watch signals once, so the event is registered again. This one asks for changes of names,
    // and none is made before the key closes.
    ASSERT_EQ(RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_NAME, event, TRUE), ERROR_SUCCESS);
    HANDLE second = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_EQ(RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_NAME, second, TRUE), ERROR_SUCCESS);
    // Closed while its watch is still pending, so ending the watch has to cope with an event the
    // caller has already given up.
    CloseHandle(second);
    RegCloseKey(key);
    EXPECT_EQ(WaitForSingleObject(event, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(event);
}

TEST_F(Registry, AWaitingNotificationSeesAChangeOfAnotherThread)
{
    // The first case watches the parent with its subtree while a value changes one level below.
    // The second watches the lower key alone while subkeys are created directly in it.
    struct Case {
        DWORD filter;
        bool subtree;
        bool createKeys;  // else set values
    } cases[] = {
        {REG_NOTIFY_CHANGE_LAST_SET, TRUE, false},
        {REG_NOTIFY_CHANGE_NAME, FALSE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        HKEY key = Create(L"Software\\Watched");
        HKEY below = Create(L"Software\\Watched\\Below");
        // Shared with the waiter, which a failing test leaves behind.
        auto returned = std::make_shared<std::atomic<bool>>(false);
        // The case and the handles are captured by value, so a waiter that outlives this round
        // does not refer to variables that are gone.
        std::thread waiter([c, key, below, returned] {
            // With no event and the last argument FALSE the call blocks until a change arrives,
            // which is why it needs a thread of its own.
            EXPECT_EQ(RegNotifyChangeKeyValue(c.subtree ? key : below, c.subtree, c.filter, nullptr, FALSE),
                      ERROR_SUCCESS);
            *returned = true;
        });
        // Keep changing until the waiter has seen one, as it may start late.
        DWORD change = 0;
        // Each try makes a key of a new name or sets a new number, because creating a key that
        // already exists would change nothing a watcher could see.
        auto changeAndLook = [&] {
            if (*returned) {
                return true;
            }
            if (c.createKeys) {
                std::wstring name = L"Key" + std::to_wstring(change++);
                HKEY created = nullptr;
                EXPECT_EQ(RegCreateKeyExW(below, name.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &created, nullptr),
                          ERROR_SUCCESS);
                RegCloseKey(created);
            } else {
                EXPECT_EQ(SetNumber(below, L"Value", change++), ERROR_SUCCESS);
            }
            return false;
        };
        EXPECT_TRUE(testsupport::JoinOnceDone(waiter, changeAndLook)) << "the wait saw none of the changes";
        RegCloseKey(below);
        RegCloseKey(key);
    }
}

TEST_F(Registry, ThreadsShareTheStore)
{
    HKEY key = Create(L"Software\\Threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread has its own key and handle but uses the same value names. Adding t keeps the
        // data apart: thread 2 must read 7 from V5, so a value taken from another thread's key
        // would show.
        threads.emplace_back([this, t] {
            std::wstring path = L"Software\\Threads\\T" + std::to_wstring(t);
            HKEY own = Create(path.c_str());
            for (DWORD i = 0; i < 100; ++i) {
                std::wstring name = L"V" + std::to_wstring(i);
                // In a thread ASSERT leaves only this lambda; the failure is still recorded for
                // the test.
                ASSERT_EQ(SetNumber(own, name.c_str(), i + static_cast<DWORD>(t)), ERROR_SUCCESS);
                ASSERT_EQ(Number(own, name.c_str()), i + static_cast<DWORD>(t));
            }
            RegCloseKey(own);
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(SubKeys(key).size(), 4u);
    RegCloseKey(key);
}

TEST_F(Registry, TwoProcessesSetAndReadAThousandValuesEachAtOnce)
{
    testsupport::ChildResult results[2];
    // Each child is run from a thread of its own so that both are at work at the same time. They
    // fill separate elements of results, and these are read only after both joins.
    std::thread first([&] { results[0] = testsupport::RunChild({REGISTRY_PROBE, "hammer", "first", "1000"}); });
    std::thread second([&] { results[1] = testsupport::RunChild({REGISTRY_PROBE, "hammer", "second", "1000"}); });
    first.join();
    second.join();
    for (const auto& result : results) {
        EXPECT_EQ(result.exitCode, 0) << result.error;
    }
    HKEY shared = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Probe\\Shared", 0, KEY_READ, &shared), ERROR_SUCCESS);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(shared, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // The two children use different name prefixes, so none of the 2 times 1000 values replaces
    // another, and a lost write lowers the count.
    EXPECT_EQ(values, 2000u);
    for (const wchar_t* name : {L"first", L"second"}) {
        for (DWORD i = 0; i < 1000; ++i) {
            std::wstring valueName = std::wstring(name) + L"-" + std::to_wstring(i);
            // The expected number follows from the index: the value first-3 must hold 3 * 7 + 1 =
            // 22. So the contents are checked as well as the count.
            ASSERT_EQ(Number(shared, valueName.c_str()), i * 7 + 1) << PlatformWideToUtf8(valueName);
        }
    }
    RegCloseKey(shared);
}

// Programs started together (a coordinator starting its servers) open a
// store none of them has made yet: each must get it, none a "busy" answer.
TEST_F(Registry, ProcessesOpeningANewStoreAtOnceAllGetIt)
{
    // A store is new only once, so every round names another file; the rounds repeat the moment in
    // which three processes find none there.
    for (int round = 0; round < 25; ++round) {
        // The path goes to the children in their own environment and this process keeps its
        // setting. The threads only read the map, so they can share it.
        std::map<std::string, std::string> environment{
            {"VELMO_REGISTRY", m_dir.file("new-" + std::to_string(round) + ".db")}};
        testsupport::ChildResult results[3];
        std::vector<std::thread> children;
        for (auto& result : results) {
            children.emplace_back([&result, &environment] {
                result = testsupport::RunChild({REGISTRY_PROBE, "hammer", "opener", "1"}, environment);
            });
        }
        // All children are joined before the assertions, since a fatal one leaves the test, and
        // destroying a thread that is not joined ends the program.
        for (auto& child : children) child.join();
        for (const auto& result : results) {
            ASSERT_EQ(result.exitCode, 0) << "round " << round << ": " << result.error;
        }
    }
}

TEST_F(Registry, AnotherStorePathTakesEffectWhileOpenHandlesKeepTheirs)
{
    HKEY key = Create(L"Software\\First");
    ASSERT_EQ(SetNumber(key, L"Value", 1), ERROR_SUCCESS);
    // From here new calls on the predefined roots go to other.db, where the key First was not
    // created. The handle opened before goes on reading registry.db.
    testsupport::ScopedEnv other("VELMO_REGISTRY", m_dir.file("other.db"));
    EXPECT_EQ(PlatformRegistryPath(), m_dir.file("other.db"));
    HKEY there = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\First", 0, KEY_READ, &there), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Number(key, L"Value"), 1u);
    RegCloseKey(key);
}

TEST_F(Registry, EachSelectorOfTheStorePathTakesEffectWhenNoneBeforeItIsSet)
{
    // The store each setting of VELMO_REGISTRY, VELMO_ROOT and HOME selects,
    // in turn in one process: a value written there is found only there.
    struct Case {
        // No value means the variable is unset. Both an unset and an empty variable pass the
        // choice on: first the registry file itself, then registry.db in the root, then
        // .velmo/registry.db in the home folder.
        std::optional<std::string> registry, root, home;
        std::string store;
    };
    const std::string rootA = m_dir.file("rootA"), rootB = m_dir.file("rootB");
    const std::string homeA = m_dir.file("homeA"), homeB = m_dir.file("homeB");
    // The rows also return to earlier stores: the fourth selects r1.db again and the last one
    // rootA, each after others were in use. An answer remembered from the row before would
    // therefore be wrong.
    const Case cases[] = {
        {m_dir.file("r1.db"), rootA, homeA, m_dir.file("r1.db")},
        {std::nullopt, rootA, homeA, rootA + "/registry.db"},
        {std::string(), rootB, homeA, rootB + "/registry.db"},
        {m_dir.file("r1.db"), rootB, homeB, m_dir.file("r1.db")},
        {std::nullopt, std::nullopt, homeA, homeA + "/.velmo/registry.db"},
        {std::nullopt, std::string(), homeB, homeB + "/.velmo/registry.db"},
        {std::nullopt, rootA, homeB, rootA + "/registry.db"},
    };
    int round = 0;
    for (const Case& c : cases) {
        // These settings last for one turn of the loop, so each case starts from the environment
        // the test began with.
        testsupport::ScopedEnv registry("VELMO_REGISTRY", c.registry);
        testsupport::ScopedEnv root("VELMO_ROOT", c.root);
        testsupport::ScopedEnv home("HOME", c.home);
        EXPECT_EQ(PlatformRegistryPath(), c.store) << "case " << round;
        HKEY key = Create(L"Software\\Selected");
        // Each case writes its own name, so two cases that share a store, such as 0 and 3 in
        // r1.db, can still be told apart.
        const std::wstring name = L"case" + std::to_wstring(round);
        ASSERT_EQ(SetNumber(key, name.c_str(), 1), ERROR_SUCCESS);
        RegCloseKey(key);
        ++round;
    }
    // Each case's value lies in the store its case selected.
    round = 0;
    // The second pass opens each expected file with SQLite itself and so does not depend on the
    // path selection being tested.
    for (const Case& c : cases) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(c.store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << c.store;
        sqlite3_stmt* query = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM key_values WHERE name = ?1", -1, &query, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(db);
        const std::string name = "case" + std::to_string(round);
        sqlite3_bind_text(query, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
        // A value that went to another store would be counted as 0 here.
        EXPECT_EQ(sqlite3_column_int(query, 0), 1) << "case " << round << " in " << c.store;
        sqlite3_finalize(query);
        sqlite3_close(db);
        ++round;
    }
}

// Every way the environment changes a selector of the store counts from the
// next call: setenv of a new value or one of the same length, unsetenv, an
// empty value, the next selector changed, a value put with putenv and its
// text changed in place, and other variables set and taken out around them.
TEST_F(Registry, TheStoreFollowsEveryChangeOfItsSelectorsAtTheNextCall)
{
    // As putenv keeps the text and not a copy, this string must stay alive and in place while the
    // environment uses it. It is declared before the ScopedEnv objects, so it is destroyed only
    // after they have put the variables back.
    std::string put = "VELMO_REGISTRY=" + m_dir.file("p1.db");  // given to putenv: the environment holds this text
    testsupport::ScopedEnv registry("VELMO_REGISTRY", std::nullopt);
    testsupport::ScopedEnv root("VELMO_ROOT", m_dir.file("rootA"));
    testsupport::ScopedEnv other("VELMO_REGISTRY_TEST_OTHER", std::nullopt);
    const std::string a1 = m_dir.file("a1.db"), a2 = m_dir.file("a2.db"), a3 = m_dir.file("a3.db");
    struct Step {
        const char* what;
        std::function<void()> change;
        std::string store;
    };
    // Each step starts from the environment the one before left, so their order matters: unsetenv
    // falls back to rootA because that root is still set. The step in place overwrites the fourth
    // character from the end, turning p1.db into p2.db without a call that could announce the
    // change.
    const Step steps[] = {
        {"the root alone", [] {}, m_dir.file("rootA") + "/registry.db"},
        {"setenv", [&] { ::setenv("VELMO_REGISTRY", a1.c_str(), 1); }, a1},
        {"setenv of the same length", [&] { ::setenv("VELMO_REGISTRY", a2.c_str(), 1); }, a2},
        {"another variable set", [] { ::setenv("VELMO_REGISTRY_TEST_OTHER", "1", 1); }, a2},
        {"unsetenv",
         [] {
             ::unsetenv("VELMO_REGISTRY_TEST_OTHER");
             ::unsetenv("VELMO_REGISTRY");
         },
         m_dir.file("rootA") + "/registry.db"},
        {"the root changed", [&] { ::setenv("VELMO_ROOT", m_dir.file("rootB").c_str(), 1); },
         m_dir.file("rootB") + "/registry.db"},
        {"set empty", [] { ::setenv("VELMO_REGISTRY", "", 1); }, m_dir.file("rootB") + "/registry.db"},
        {"putenv", [&] { ::putenv(put.data()); }, m_dir.file("p1.db")},
        {"put text changed in place", [&] { put[put.size() - 4] = '2'; }, m_dir.file("p2.db")},
        {"setenv over a put text", [&] { ::setenv("VELMO_REGISTRY", a3.c_str(), 1); }, a3},
    };
    for (const Step& step : steps) {
        step.change();
        // The second question comes with nothing changed in between and must name the same store.
        for (const char* ask : {"", ", asked again"}) {
            std::string mark;
            ASSERT_EQ(PlatformRegQueryStoreChangeMark(mark), ERROR_SUCCESS) << step.what << ask;
            // The mark is the store's path, a bar and a further part. It is cut at the last bar,
            // so a bar inside the path would do no harm.
            EXPECT_EQ(mark.substr(0, mark.rfind('|')), step.store) << step.what << ask;
        }
    }
}

TEST_F(Registry, TheStoreChangeMarkMovesWithEveryChangeOfAnyProcess)
{
    HKEY key = Create(L"Software\\Marked");
    std::string first;
    std::string second;
    ASSERT_EQ(PlatformRegQueryStoreChangeMark(first), ERROR_SUCCESS);
    ASSERT_EQ(PlatformRegQueryStoreChangeMark(second), ERROR_SUCCESS);
    // With no write in between, two marks are equal; asking does not move the mark itself.
    EXPECT_EQ(first, second);
    // The change is made by another process, so this one can learn of it only through what both
    // share.
    testsupport::ChildResult other = testsupport::RunChild({REGISTRY_PROBE, "hammer", "other", "1"});
    ASSERT_EQ(other.exitCode, 0) << other.error;
    std::string changed;
    ASSERT_EQ(PlatformRegQueryStoreChangeMark(changed), ERROR_SUCCESS);
    EXPECT_NE(changed, second);

    // A writer that died between its two counts (begun one more than ended):
    // the marks still follow the store, and the next writer settles the
    // counts again.
    std::string counts = testsupport::ReadFile(StorePath() + "-changes");
    // Two counts of 8 bytes each: writes begun, then writes ended. They are equal when no write is
    // under way.
    ASSERT_EQ(counts.size(), 16u);
    uint64_t begun = 0;
    std::memcpy(&begun, counts.data(), sizeof(begun));
    // Adding one to the first count alone imitates the writer that died: for example 5 begun and 5
    // ended become 6 and 5.
    ++begun;
    std::memcpy(counts.data(), &begun, sizeof(begun));
    testsupport::WriteFile(StorePath() + "-changes", counts);
    std::string unsettled;
    std::string unsettledAgain;
    ASSERT_EQ(PlatformRegQueryStoreChangeMark(unsettled), ERROR_SUCCESS);
    ASSERT_EQ(PlatformRegQueryStoreChangeMark(unsettledAgain), ERROR_SUCCESS);
    // The counts now disagree, yet with the store unchanged the two marks must still be the same.
    EXPECT_EQ(unsettled, unsettledAgain);
    ASSERT_EQ(SetNumber(key, L"Value", 1), ERROR_SUCCESS);
    std::string settled;
    std::string settledAgain;
    ASSERT_EQ(PlatformRegQueryStoreChangeMark(settled), ERROR_SUCCESS);
    ASSERT_EQ(PlatformRegQueryStoreChangeMark(settledAgain), ERROR_SUCCESS);
    // The write moves the mark although it started from unsettled counts.
    EXPECT_NE(settled, unsettled);
    EXPECT_EQ(settled, settledAgain);
    counts = testsupport::ReadFile(StorePath() + "-changes");
    // Both halves are equal again, so the extra count did not remain after the next complete
    // write.
    EXPECT_EQ(counts.substr(0, 8), counts.substr(8, 8));
    RegCloseKey(key);
}

// Reported at every call, also after a good store was in use: the good one
// is never taken for the store the path now names.
TEST_F(Registry, AStoreThatIsNoDatabaseIsReported)
{
    RegCloseKey(Create(L"Software\\Good"));
    // A file of plain text characters lacks the header that a SQLite database begins with.
    testsupport::WriteFile(m_dir.file("garbage.db"), std::string(4096, 'x'));
    testsupport::ScopedEnv other("VELMO_REGISTRY", m_dir.file("garbage.db"));
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_READ, &key), ERROR_BADDB);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_READ, &key), ERROR_BADDB) << "asked again";
}

}  // namespace

TEST_F(Registry, KeysNestAtMost512LevelsBelowTheirHive)
{
    std::wstring path = L"Software";
    // Software is level 1 and the loop adds levels 2 to 510. Three more names would reach 513 and
    // are refused; two reach 512, the deepest level allowed.
    for (int level = 2; level <= 510; ++level) {
        path += L"\\k";
    }
    HKEY deep = Create(path.c_str());  // level 510
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(deep, L"a\\b\\c", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_INVALID_PARAMETER);
    // The key a alone would be level 511 and allowed, but the refused call must not leave part of
    // its path behind.
    EXPECT_FALSE(RegistryTestStore::KeyExists(deep, L"a"));
    ASSERT_EQ(RegCreateKeyExW(deep, L"a\\b", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    RegCloseKey(key);
    // The same limit with the whole path given from the hive: depth is counted from the hive, not
    // from the handle passed in.
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (path + L"\\a\\b\\c").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_INVALID_PARAMETER);
    RegCloseKey(deep);
}

TEST_F(Registry, NamesTheStoreCannotKeepAreRefusedAndFindNothing)
{
    // An unpaired surrogate would be stored as U+FFFD: the name given would
    // become, and would find, another name.
    HKEY key = Create(L"Software\\x\uFFFD");
    ASSERT_EQ(SetNumber(key, L"v\uFFFD", 1), ERROR_SUCCESS);
    // Made from a number because a literal cannot name half of a surrogate pair with an escape.
    const std::wstring lone = L"x" + std::wstring(1, static_cast<wchar_t>(0xD800));
    const std::wstring loneValue = L"v" + std::wstring(1, static_cast<wchar_t>(0xDC00));
    HKEY other = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (L"Software\\" + lone).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &other, nullptr),
              ERROR_INVALID_PARAMETER);
    // Storing under such a name is refused as a bad parameter, while the lookups and deletions
    // below simply find nothing.
    EXPECT_EQ(SetNumber(key, loneValue.c_str(), 2), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (L"Software\\" + lone).c_str(), 0, KEY_READ, &other),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExW(key, loneValue.c_str(), nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(key, loneValue.c_str()), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"Software\\" + lone).c_str()), ERROR_FILE_NOT_FOUND);
    // The value whose name has the replacement character is untouched: still 1 and not 2, and
    // still the only value.
    EXPECT_EQ(Number(key, L"v\uFFFD"), 1u);
    EXPECT_EQ(ValueNames(key).size(), 1u);
    RegCloseKey(key);
}

TEST_F(Registry, AListOfChangesIsMadeWholeOrNotAtAll)
{
    HKEY keep = Create(L"Software\\Keep");
    ASSERT_EQ(SetNumber(keep, L"V", 7), ERROR_SUCCESS);
    RegCloseKey(keep);
    std::wstring path = L"Software\\Deep";
    // Two names are already in the path, so the loop starts at level 3 and ends at 510, which
    // leaves room for two more levels.
    for (int level = 3; level <= 510; ++level) {
        path += L"\\k";
    }
    HKEY deep = Create(path.c_str());
    DWORD two = 2;
    // Fills one entry of a change list. The type is set for every kind, although only the entries
    // that set a value here carry data.
    auto change = [](PlatformRegistryChange::Kind kind, HKEY root, const std::wstring& subKey,
                     const std::wstring& name = L"", std::string stored = "") {
        PlatformRegistryChange c;
        c.kind = kind;
        c.root = root;
        c.subKey = subKey;
        c.valueName = name;
        c.type = REG_DWORD;
        c.stored = std::move(stored);
        return c;
    };
    // The data of a change are given as the bytes to be stored, here the 4 bytes of the number 2.
    const std::string twoBytes(reinterpret_cast<const char*>(&two), sizeof(two));
    const auto deleteKeep = change(PlatformRegistryChange::kDeleteKey, HKEY_LOCAL_MACHINE, L"Software\\Keep");
    const auto setNew = change(PlatformRegistryChange::kSetValue, HKEY_LOCAL_MACHINE, L"Software\\New", L"V", twoBytes);
    // failedAt is the position of the refused change, counted from 0: in the first row the two
    // changes before it were good, so it is 2.
    struct Case {
        const char* what;
        std::vector<PlatformRegistryChange> changes;
        LONG status;
        size_t failedAt;
    } cases[] = {
        // Refused by the store after the first two steps were made: both are undone.
        {"too deep",
         {deleteKeep, setNew, change(PlatformRegistryChange::kCreateKey, deep, L"a\\b\\c")},
         ERROR_INVALID_PARAMETER,
         2},
        // Refused before anything is made.
        {"NUL",
         {deleteKeep, change(PlatformRegistryChange::kCreateKey, HKEY_LOCAL_MACHINE, L"Software\\x"s + L'\0' + L"y")},
         ERROR_INVALID_PARAMETER,
         1},
        {"NUL in a value name",
         {deleteKeep, change(PlatformRegistryChange::kSetValue, HKEY_LOCAL_MACHINE, L"Software", L"a"s + L'\0' + L"b")},
         ERROR_INVALID_PARAMETER,
         1},
        {"a whole hive",
         {change(PlatformRegistryChange::kDeleteKey, HKEY_LOCAL_MACHINE, L"")},
         ERROR_INVALID_PARAMETER,
         0},
        {"a bad root",
         {setNew, change(PlatformRegistryChange::kCreateKey, HKEY_DYN_DATA, L"x")},
         ERROR_INVALID_HANDLE,
         1},
    };
    for (const Case& c : cases) {
        // Starts at 99, a position no list here has, so a call that leaves it unset is noticed.
        size_t failedAt = 99;
        EXPECT_EQ(PlatformRegApplyChanges(c.changes, &failedAt), c.status) << c.what;
        EXPECT_EQ(failedAt, c.failedAt) << c.what;
        // Every list that deletes Keep or sets New fails later on, so finding Keep present and New
        // absent shows that nothing of it remained.
        EXPECT_TRUE(RegistryTestStore::KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Keep")) << c.what;
        EXPECT_FALSE(RegistryTestStore::KeyExists(HKEY_LOCAL_MACHINE, L"Software\\New")) << c.what;
    }

    // Deleting a missing key or value does not fail the list, unlike the single calls, which
    // answer file not found. The last entry reaches level 512, just within the limit.
    std::vector<PlatformRegistryChange> whole = {
        deleteKeep, change(PlatformRegistryChange::kDeleteKey, HKEY_LOCAL_MACHINE, L"Software\\Missing"), setNew,
        change(PlatformRegistryChange::kDeleteValue, HKEY_LOCAL_MACHINE, L"Software\\New", L"Missing"),
        change(PlatformRegistryChange::kCreateKey, deep, L"a\\b")};
    size_t failedAt = 0;
    ASSERT_EQ(PlatformRegApplyChanges(whole, &failedAt), ERROR_SUCCESS);
    // On success the position is the length of the list, 5, which means that no change failed.
    EXPECT_EQ(failedAt, whole.size());
    EXPECT_FALSE(RegistryTestStore::KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Keep"));
    EXPECT_TRUE(RegistryTestStore::KeyExists(deep, L"a\\b"));
    HKEY created = Create(L"Software\\New");
    EXPECT_EQ(Number(created, L"V"), 2u);
    RegCloseKey(created);
    RegCloseKey(deep);
}

TEST_F(Registry, AnEnumerationCountsAfreshWhenTheKeyChangedBetweenSteps)
{
    HKEY key = Create(L"Software\\Walk");
    for (const wchar_t* name : {L"b", L"d", L"f"}) {
        RegCloseKey(Create((std::wstring(L"Software\\Walk\\") + name).c_str()));
        ASSERT_EQ(SetNumber(key, name, 1), ERROR_SUCCESS);
    }
    WCHAR name[8];
    DWORD length = 8;
    // Gives a dash for a failed call, so the end of the list can be compared like a name.
    auto keyAt = [&](DWORD index) {
        return RegEnumKeyW(key, index, name, 8) == ERROR_SUCCESS ? std::wstring(name) : std::wstring(L"-");
    };
    auto valueAt = [&](DWORD index) {
        length = 8;
        return RegEnumValueW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS
                   ? std::wstring(name)
                   : std::wstring(L"-");
    };
    EXPECT_EQ(keyAt(0), L"b");
    EXPECT_EQ(keyAt(1), L"d");
    EXPECT_EQ(keyAt(1), L"d");  // the same index again, as after a short buffer
    RegCloseKey(Create(L"Software\\Walk\\a"));
    // The keys are now a, b, d, f. Going on from the last place without a new count would give f
    // here.
    EXPECT_EQ(keyAt(2), L"d");  // index 2 of the keys as they are now
    EXPECT_EQ(keyAt(3), L"f");
    EXPECT_EQ(keyAt(4), L"-");

    EXPECT_EQ(valueAt(0), L"b");
    ASSERT_EQ(RegDeleteValueW(key, L"b"), ERROR_SUCCESS);
    // With b deleted the values are d and f, so index 1 is f. Continuing after b would wrongly
    // give d.
    EXPECT_EQ(valueAt(1), L"f");
    EXPECT_EQ(valueAt(0), L"d");
    ASSERT_EQ(SetNumber(key, L"h", 1), ERROR_SUCCESS);
    // The new value comes last in creation order, so f keeps index 1 and h gets index 2.
    EXPECT_EQ(valueAt(1), L"f");
    EXPECT_EQ(valueAt(2), L"h");
    EXPECT_EQ(valueAt(3), L"-");
    RegCloseKey(key);
}
