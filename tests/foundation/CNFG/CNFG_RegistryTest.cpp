/*
 * Drives the registry classes against a test store: CNFG_Registry with its root and current key,
 * CNFG_Hkey as a shared handle and CNFG_SoftwareRegKey, whose root depends on the installed
 * release. Connect chooses a root, Open or CreateKey sets the current key, and the value calls
 * then work on that key. Most failures come out as COMN_Win32Exception, which Thrown turns into a
 * pair of code and text. Stored bytes are checked directly where the layout matters.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "CNFG/CNFG_Hkey.h"
#include "CNFG/CNFG_Registry.h"
#include "CNFG/CNFG_SoftwareRegKey.h"
#include "COMN/COMN_Win32Exception.h"
#include "testsupport/Await.h"
#include "testsupport/RegistryTestStore.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Process.h"

namespace {

class CNFGRegistry : public ::testing::Test {
protected:
    // A registry object whose current key is HKLM\<path>, created.
    static void CreateAt(CNFG_Registry& registry, const wchar_t* path)
    {
        // Connect must come first, as the path is taken from the root it sets.
        registry.Connect(HKEY_LOCAL_MACHINE);
        registry.CreateKey(path);
    }

    RegistryTestStore m_store;
};

// Runs the call and answers the code and text of the COMN_Win32Exception it throws (0 when none).
template <typename Call>
std::pair<int32_t, std::string> Thrown(Call call)
{
    // Catches only COMN_Win32Exception; anything else passes through and fails the test.
    try {
        call();
    } catch (const COMN_Win32Exception& e) {
        return {e.GetCode(), PlatformWideToUtf8(e.GetText())};
    }
    return {0, ""};
}

TEST_F(CNFGRegistry, ConnectNamesTheMachineAndTheRoot)
{
    CNFG_Registry registry;
    auto [code, text] = Thrown([&] { registry.Connect(HKEY_CURRENT_USER, L"NODE7"); });
    EXPECT_EQ(code, ERROR_INVALID_HANDLE);
    EXPECT_NE(text.find("Unable to connect to the NT Registry on host NODE7"), std::string::npos) << text;
    // The code stays readable from the object after the exception has been caught.
    EXPECT_EQ(registry.GetLastError(), ERROR_INVALID_HANDLE);

    std::tie(code, text) = Thrown([&] { registry.Connect(HKEY_LOCAL_MACHINE, L"\\\\ELSEWHERE"); });
    EXPECT_EQ(code, ERROR_BAD_NETPATH);
    EXPECT_NE(text.find("on host \\\\ELSEWHERE"), std::string::npos) << text;

    // Without a machine name the local computer is meant, even after two failed connects on the
    // same object.
    registry.Connect(HKEY_LOCAL_MACHINE);
    WCHAR computer[MAX_COMPUTERNAME_LENGTH + 1];
    // Goes in as the buffer's capacity, with room for the closing NUL.
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(computer, &size));
    RWWString name;
    registry.GetComputerName(name);
    EXPECT_EQ(name, RWWString(computer));
    registry.GetRootKeyName(name);
    EXPECT_EQ(name, RWWString(L"HKEY_LOCAL_MACHINE"));

    // A second Connect changes the root, so the key below is made under the current user and not
    // the local machine.
    registry.Connect(HKEY_CURRENT_USER);
    registry.CreateKey(L"Software\\Mine");
    EXPECT_TRUE(RegistryTestStore::KeyExists(HKEY_CURRENT_USER, L"Software\\Mine"));
}

TEST_F(CNFGRegistry, TextsAndListsKeepTheirLayouts)
{
    CNFG_Registry registry;
    CreateAt(registry, L"Software\\Texts");
    COMN_WStringVector list;
    list.push_back(L"A");
    list.push_back(L"BC");
    registry.SetValue(L"List", list);
    registry.SetStringValue(L"Empty", RWWString(L""));
    registry.SetValue(L"Text", RWWString(L"caf\u00e9"));
    // Six 2-byte characters: A, NUL, B, C, NUL and the NUL that ends the list, 12 bytes in all. An
    // empty text still stores its own NUL, 2 bytes.
    EXPECT_EQ(RegistryTestStore::StoredBytes(L"Software\\Texts", L"List"), std::string("A\0\0\0B\0C\0\0\0\0\0", 12));
    EXPECT_EQ(RegistryTestStore::StoredBytes(L"Software\\Texts", L"Empty"), std::string("\0\0", 2));

    COMN_WStringVector read;
    registry.GetValue(L"List", read);
    EXPECT_EQ(read, list);
    RWWString text;
    registry.GetValue(L"Text", text);
    EXPECT_EQ(text, RWWString(L"caf\u00e9"));
    // GetStringValue answers false for a missing value where other calls throw, and it empties the
    // string so that old content cannot be taken for the value.
    std::wstring missing = L"left over";
    EXPECT_FALSE(registry.GetStringValue(L"Missing", missing));
    EXPECT_TRUE(missing.empty());
    EXPECT_EQ(registry.GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(CNFGRegistry, ListsOfEmptyOrUnterminatedDataEndInsideTheirBuffer)
{
    CNFG_Registry registry;
    CreateAt(registry, L"Software\\Lists");
    registry.SetRawValue(L"Nothing", REG_MULTI_SZ, reinterpret_cast<const BYTE*>(L""), 0);
    COMN_WStringVector read;
    registry.GetMultiStringValue(L"Nothing", read);  // the longest data of the key is 0 bytes
    EXPECT_TRUE(read.empty());
    // Neither a string end nor a list end is stored, so the reader must stop at the data's length
    // and still deliver "xy".
    const WCHAR unterminated[] = {L'x', L'y'};
    registry.SetRawValue(L"Open", REG_MULTI_SZ, reinterpret_cast<const BYTE*>(unterminated), sizeof(unterminated));
    registry.GetMultiStringValue(L"Open", read);
    EXPECT_EQ(static_cast<const std::vector<std::wstring>&>(read), std::vector<std::wstring>{L"xy"});
}

TEST_F(CNFGRegistry, AStringFillsAtMost2047Characters)
{
    CNFG_Registry registry;
    CreateAt(registry, L"Software\\Long");
    // With its NUL this makes 2048 characters, just the limit; the 2048 characters of the next one
    // need 2049 and give ERROR_MORE_DATA.
    registry.SetValue(L"Fits", RWWString(std::wstring(2047, L'f')));
    registry.SetValue(L"TooLong", RWWString(std::wstring(2048, L't')));
    // Used only for its size in bytes. The data comes from the string full, 2048 characters stored
    // without a NUL, which fill the limit exactly and are all returned.
    const WCHAR unterminated[2048] = {L'u'};
    std::wstring full(2048, L'u');
    registry.SetRawValue(L"Full", REG_SZ, reinterpret_cast<const BYTE*>(full.data()), sizeof(unterminated));
    RWWString text;
    registry.GetValue(L"Fits", text);
    EXPECT_EQ(text.length(), 2047u);
    registry.GetValue(L"Full", text);  // no NUL of its own
    EXPECT_EQ(text.std(), full);
    EXPECT_EQ(Thrown([&] { registry.GetValue(L"TooLong", text); }).first, ERROR_MORE_DATA);
}

TEST_F(CNFGRegistry, ANumberMustBeStoredAsOne)
{
    CNFG_Registry registry;
    CreateAt(registry, L"Software\\Numbers");
    registry.SetValue(L"Number", DWORD{42});
    registry.SetValue(L"Text", RWWString(L"42"));
    // The same four bytes that a DWORD of 42 has, so only the stored type can be the reason for
    // refusing them.
    const BYTE bytes[] = {42, 0, 0, 0};
    registry.SetRawValue(L"Binary", REG_BINARY, bytes, sizeof(bytes));
    DWORD number = 0;
    registry.GetValue(L"Number", number);
    EXPECT_EQ(number, 42u);
    for (const wchar_t* name : {L"Text", L"Binary"}) {
        auto [code, text] = Thrown([&] { registry.GetDWordValue(name, number); });
        EXPECT_EQ(code, TYPE_E_TYPEMISMATCH);
        EXPECT_NE(text.find("Unable to query registry value " + PlatformWideToUtf8(name)), std::string::npos);
    }
    EXPECT_EQ(Thrown([&] { registry.GetDWordValue(L"Missing", number); }).first, ERROR_FILE_NOT_FOUND);
}

TEST_F(CNFGRegistry, KeysAreOpenedEnumeratedAndDeletedWithEverythingBelow)
{
    CNFG_Registry registry;
    registry.Connect(HKEY_LOCAL_MACHINE);
    registry.CreateKey(L"Software\\Tree\\X\\Y\\Deep\\Deeper");
    registry.CreateKey(L"Software\\Tree\\X\\Y\\Side");
    // Goes into Side, the key created last, so the deletion below has to remove a key that holds a
    // value as well as nested ones.
    registry.SetValue(L"Value", DWORD{1});
    registry.CreateKey(L"Software\\Tree\\X\\Z");

    auto [code, text] = Thrown([&] { registry.Open(L"Software\\Tree\\Missing", KEY_READ); });
    EXPECT_EQ(code, ERROR_FILE_NOT_FOUND);
    EXPECT_NE(text.find("Unable to open registry key Software\\Tree\\Missing"), std::string::npos);

    registry.DeleteKey(L"Software\\Tree\\X\\Y");
    RWWString keyName;
    registry.GetKeyName(keyName);
    // After a deletion the parent of the deleted key is the current one, and the calls below name
    // Z and Y relative to it.
    EXPECT_EQ(keyName, RWWString(L"Software\\Tree\\X"));
    EXPECT_EQ(registry.GetNumberOfSubkeys(), 1u);
    RWWString name;
    registry.EnumerateKeys(0, name);
    EXPECT_EQ(name, RWWString(L"Z"));
    // Z is the only subkey left, so index 1 is already past the end.
    std::tie(code, text) = Thrown([&] { registry.EnumerateKeys(1, name); });
    EXPECT_EQ(code, ERROR_NO_MORE_ITEMS);
    EXPECT_NE(text.find("Unable to enumerate registry keys for Software\\Tree\\X"), std::string::npos);
    EXPECT_FALSE(RegistryTestStore::KeyExists(L"Software\\Tree\\X\\Y"));

    EXPECT_TRUE(registry.KeyExists(L"Z", KEY_READ));
    EXPECT_FALSE(registry.KeyExists(L"Y", KEY_READ));
    registry.DeleteKey(L"Z");
    EXPECT_FALSE(registry.KeyExists(L"Z", KEY_READ));
}

TEST_F(CNFGRegistry, ADeletionThatCannotRemoveASubkeyStops)
{
    // Keeps the wait for the locked store short, so the deletion soon reports that it is busy.
    testsupport::ScopedEnv busy("VELMO_REGISTRY_BUSY_TIMEOUT", "100");
    CNFG_Registry registry;
    registry.Connect(HKEY_LOCAL_MACHINE);
    registry.CreateKey(L"Software\\Stuck\\A\\B");
    // Makes Software the current key, which "Stuck" is relative to, before the store is locked.
    registry.Open(L"Software", KEY_ALL_ACCESS);

    // Another writer holds the store: the subkeys can be found and opened,
    // but none can be deleted.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(m_store.Path().c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock at once without changing anything; a plain BEGIN
    // would take it only at the first write.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto [code, text] = Thrown([&] { registry.DeleteKey(L"Stuck"); });
    // The lock is given up before the checks, so a failing one cannot leave the store locked.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(code, ERROR_BUSY);
    EXPECT_NE(text.find("Unable to delete the registry key Stuck"), std::string::npos) << text;
    // The deepest key is still there: the deletion stopped at the first subkey it could not
    // remove.
    EXPECT_TRUE(RegistryTestStore::KeyExists(L"Software\\Stuck\\A\\B"));
}

TEST_F(CNFGRegistry, ValueCallsWithoutACurrentKeyFail)
{
    CNFG_Registry registry;
    EXPECT_EQ(Thrown([&] { registry.SetValue(L"Value", DWORD{1}); }).first, ERROR_INVALID_HANDLE);
    registry.Connect(HKEY_LOCAL_MACHINE);
    // A root alone is not a current key, so the value calls fail after Connect just as before it.
    EXPECT_EQ(Thrown([&] { registry.DeleteValue(L"Value"); }).first, ERROR_INVALID_HANDLE);
    EXPECT_EQ(Thrown([&] { registry.Save(L"/tmp/hive", nullptr); }).first, ERROR_INVALID_HANDLE);
    registry.CreateKey(L"Software\\Hive");
    // With a current key the call gets past the handle check and is refused as not supported.
    auto [code, text] = Thrown([&] { registry.Save(L"/tmp/hive", nullptr); });
    EXPECT_EQ(code, ERROR_NOT_SUPPORTED);
    EXPECT_NE(text.find("Unable to save registry key."), std::string::npos);
}

TEST_F(CNFGRegistry, AWaitForAChangeLeavesTheRegistryToOtherThreads)
{
    // Both set up before the wait begins: a wait that kept the registry to
    // itself would keep them out too.
    CNFG_Registry watcher;
    CreateAt(watcher, L"Software\\Watched");
    CNFG_Registry writer;
    CreateAt(writer, L"Software\\Watched");
    std::atomic<bool> changed{false};
    std::atomic<bool> stop{false};
    // Has a registry object of its own; changed is set only once NotifyChange has returned.
    std::thread waiting([&] {
        watcher.NotifyChange(nullptr, REG_NOTIFY_CHANGE_LAST_SET, false, false);
        changed = true;
    });
    // Another thread changes the value until the watcher has seen a change
    // (the wait may begin late), a change every 20 ms.
    std::thread writing([&] {
        for (DWORD i = 0; !stop; ++i) {
            writer.SetValue(L"Value", i);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const bool seen = testsupport::AwaitCondition([&] { return changed.load(); });
    // An EXPECT, not an ASSERT: leaving the test here would destroy two threads that were not
    // joined, which ends the whole process.
    EXPECT_TRUE(seen) << "no change got through while the watcher waited";
    if (!seen) {
        // Past the registry object's lock: the wait ends, and so the writer's.
        RegistryTestStore::SetNumber(L"Software\\Watched", L"Value", 0xFFFFFFFF);
    }
    // Must be set before the join, as the writer loops until it sees it.
    stop = true;
    writing.join();
    waiting.join();
}

TEST_F(CNFGRegistry, CopiesOfAKeyShareItAndTheLastOneClosesIt)
{
    HKEY raw = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &raw,
                              nullptr),
              ERROR_SUCCESS);
    {
        CNFG_Hkey first(raw);
        {
            // A copy refers to the same handle. When it goes out of scope the key must stay open
            // for first, which the query below proves.
            CNFG_Hkey second = first;
            EXPECT_EQ(second.Get(), raw);
        }
        DWORD values = 0;
        EXPECT_EQ(RegQueryInfoKeyW(raw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                                   nullptr, nullptr, nullptr),
                  ERROR_SUCCESS);
        // A failed Open still lets go of the key held before. As first was its last holder, this
        // closes raw and leaves kNoKey.
        EXPECT_EQ(first.Open(HKEY_LOCAL_MACHINE, L"Software\\Missing", 0, KEY_READ), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(first.Get(), CNFG_Hkey::kNoKey);
    }
    // The error is the proof wanted: the handle had already been closed.
    EXPECT_EQ(RegCloseKey(raw), ERROR_INVALID_HANDLE);
}

TEST_F(CNFGRegistry, TheSoftwareKeyIsTheReleasesConfiguration)
{
    CNFG_SoftwareRegKey key;
    // Fails for want of CurrentRelease, and the next Connect because the release named there has
    // no Default key yet.
    EXPECT_EQ(Thrown([&] { key.Connect(HKEY_LOCAL_MACHINE); }).first, ERROR_FILE_NOT_FOUND);
    RegistryTestStore::SetText(L"Software\\Vesk\\Velmo", L"CurrentRelease", L"7.1");
    EXPECT_EQ(Thrown([&] { key.Connect(HKEY_LOCAL_MACHINE); }).first, ERROR_FILE_NOT_FOUND);
    // Creating SEQM makes the keys above it too, so the Default key that Connect looks for now
    // exists.
    RegistryTestStore::SetNumber(L"Software\\Vesk\\Velmo\\7.1\\Default\\SEQM", L"Override", 1);

    key.Connect(HKEY_LOCAL_MACHINE);
    RWWString root;
    key.GetRootKeyName(root);
    // The root is the release's own key, and the names given to Open and CreateKey below are
    // relative to it.
    EXPECT_EQ(root, RWWString(L"Software\\Vesk\\Velmo\\7.1\\Default"));
    key.Open(L"SEQM", KEY_ALL_ACCESS);
    DWORD number = 0;
    key.GetValue(L"Override", number);
    EXPECT_EQ(number, 1u);
    key.DeleteValue(L"Override");
    key.CreateKey(L"Archiver\\CopyWorkspaces");
    key.SetValue(L"/work/space", DWORD{0});
    EXPECT_TRUE(RegistryTestStore::KeyExists(L"Software\\Vesk\\Velmo\\7.1\\Default\\Archiver\\CopyWorkspaces"));
}

TEST_F(CNFGRegistry, ANullNameIsAFailedAssertion)
{
    // On a terminal the report goes to standard error.
    testsupport::ChildResult result = testsupport::RunChild({CNFG_PROBE, "null-name"}, m_store.Environment(), true);
    // The failed assertion ends the process, which is why the call is made in a child and judged
    // by its exit code and output.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("Expression: name_of_value_to_delete != 0"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("File: CNFG_Registry\r\nLine: 297"), std::string::npos) << result.output;
}

}  // namespace
