#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "registry/Registry.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"

namespace {

using namespace std::string_literals;

constexpr const char* kKey = "HKLM\\Software\\Vesk\\Tool";
constexpr const char* kHeader = "Windows Registry Editor Version 5.00\n\n";

// UTF-16LE bytes with a byte order mark, for files made on Windows.
std::string Utf16File(const std::u16string& text)
{
    std::u16string marked = u"\xFEFF" + text;
    return std::string(reinterpret_cast<const char*>(marked.data()), marked.size() * 2);
}

class VelmoReg : public ::testing::Test {
protected:
    testsupport::ChildResult Run(std::vector<std::string> arguments, const std::string& store = "")
    {
        arguments.insert(arguments.begin(), VELMO_REG);
        return testsupport::RunChild(arguments, {{"VELMO_REGISTRY", store.empty() ? m_store.Path() : store}});
    }

    // Sets a value through the interface, for data the command line cannot give.
    static void SetRaw(const wchar_t* path, const wchar_t* name, DWORD type, const void* data, DWORD size)
    {
        RegistryTestStore::Set(path, name, type, data, size);
    }

    std::string Export()
    {
        auto result = Run({"export"});
        EXPECT_EQ(result.exitCode, 0) << result.error;
        return result.output;
    }

    // Runs a statement on the store file past the interface.
    void Sql(const std::string& statement)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(m_store.Path().c_str(), &db), SQLITE_OK);
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &message), SQLITE_OK) << message;
        sqlite3_free(message);
        sqlite3_close(db);
    }

    RegistryTestStore m_store;
    testsupport::TempDir m_dir;  // the test's .reg files
};

TEST_F(VelmoReg, SetValuesAreQueriedAndExportedInTheirForms)
{
    struct Case {
        std::vector<std::string> set;  // value name, type, data...
        std::string query;             // the query line after the key line
        std::string exported;          // the export line
    } cases[] = {
        {{"Text", "sz", "say \"hi\" \\ there"}, "    Text    REG_SZ    say \"hi\" \\ there\n",
         "\"Text\"=\"say \\\"hi\\\" \\\\ there\""},
        {{"Path", "expand_sz", "%ROOT%"}, "    Path    REG_EXPAND_SZ    %ROOT%\n",
         "\"Path\"=hex(2):25,00,52,00,4f,00,4f,00,54,00,25,00,00,00"},
        {{"Decimal", "dword", "3"}, "    Decimal    REG_DWORD    0x3\n", "\"Decimal\"=dword:00000003"},
        {{"Hex", "dword", "0xFFFFFFFF"}, "    Hex    REG_DWORD    0xffffffff\n", "\"Hex\"=dword:ffffffff"},
        {{"List", "multi_sz", "A", "BC"}, "    List    REG_MULTI_SZ    A\\0BC\n",
         "\"List\"=hex(7):41,00,00,00,42,00,43,00,00,00,00,00"},
        {{"Bytes", "binary", "00,7f ff"}, "    Bytes    REG_BINARY    007FFF\n", "\"Bytes\"=hex:00,7f,ff"},
        {{"", "sz", "unnamed"}, "    (Default)    REG_SZ    unnamed\n", "@=\"unnamed\""},
    };
    std::string section;
    for (const Case& c : cases) {
        std::vector<std::string> set{"set", kKey};
        set.insert(set.end(), c.set.begin(), c.set.end());
        auto result = Run(set);
        ASSERT_EQ(result.exitCode, 0) << result.error;
        result = Run({"query", kKey, c.set[0]});
        EXPECT_EQ(result.output, "HKEY_LOCAL_MACHINE\\Software\\Vesk\\Tool\n" + c.query);
        section += c.exported + "\n";
    }
    auto exported = Run({"export", kKey});
    EXPECT_EQ(exported.output, std::string(kHeader) + "[HKEY_LOCAL_MACHINE\\Software\\Vesk\\Tool]\n" + section + "\n");

    ASSERT_EQ(Run({"delete", kKey, "Text"}).exitCode, 0);
    auto missing = Run({"query", kKey, "Text"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.error,
              "velmo-reg: cannot read HKEY_LOCAL_MACHINE\\Software\\Vesk\\Tool value 'Text': "
              "The system cannot find the file specified.\n");
    ASSERT_EQ(Run({"delete", kKey}).exitCode, 0);
    EXPECT_EQ(Run({"query", kKey}).exitCode, 1);
}

TEST_F(VelmoReg, AQueryListsValuesThenSubkeys)
{
    ASSERT_EQ(Run({"set", "HKCU\\Software\\Tool\\Sub", "N", "dword", "1"}).exitCode, 0);
    ASSERT_EQ(Run({"set", "hkey_current_user\\Software\\Tool", "N", "dword", "2"}).exitCode, 0);
    EXPECT_EQ(Run({"query", "HKCU\\Software\\Tool"}).output,
              "HKEY_CURRENT_USER\\Software\\Tool\n    N    REG_DWORD    0x2\n\nHKEY_CURRENT_USER\\Software\\Tool\\Sub\n");
}

TEST_F(VelmoReg, WrongCommandsAndDataAreRefusedWithOneLine)
{
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string error;  // the first line of standard error
    } cases[] = {
        {{}, 2, "velmo-reg: no command"},
        {{"frobnicate"}, 2, "velmo-reg: unknown command 'frobnicate'"},
        {{"set", kKey, "V", "qword", "1"}, 2, "velmo-reg: unknown type 'qword'"},
        {{"set", kKey, "V", "dword", "-1"}, 2, "velmo-reg: dword takes one number"},
        {{"set", kKey, "V", "dword", "4294967296"}, 2, "velmo-reg: dword takes one number"},
        {{"set", kKey, "V", "dword", "3x"}, 2, "velmo-reg: dword takes one number"},
        {{"set", kKey, "V", "binary", "abc"}, 2, "velmo-reg: binary data must be whole bytes"},
        {{"set", kKey, "V", "sz"}, 2, "velmo-reg: sz takes one text"},
        {{"set", "Software\\Vesk", "V", "sz", "x"}, 2, "velmo-reg: 'Software\\Vesk' does not begin with a hive"},
        {{"set", "HKLM\\a\\\\b", "V", "sz", "x"}, 2, "velmo-reg: 'HKLM\\a\\\\b' has an empty key name in it"},
        {{"query", "HKLM\\Software\\Missing"},
         1,
         "velmo-reg: cannot open HKEY_LOCAL_MACHINE\\Software\\Missing: The system cannot find the file specified."},
        {{"delete", "HKLM"}, 1, "velmo-reg: cannot delete HKEY_LOCAL_MACHINE: a hive stays"},
        {{"delete", "HKLM\\Software\\Missing"}, 1, "velmo-reg: cannot delete HKEY_LOCAL_MACHINE\\Software\\Missing"},
        {{"import", "/nonexistent/file.reg"}, 1, "velmo-reg: cannot read /nonexistent/file.reg: No such file"},
        // Names every export can write again.
        {{"set", "HKLM\\Software\\a\rb", "V", "sz", "x"}, 2, "velmo-reg: a name cannot contain a line break"},
        {{"set", kKey, "a\nb", "sz", "x"}, 2, "velmo-reg: a name cannot contain a line break"},
    };
    for (const Case& c : cases) {
        auto result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.error;
        EXPECT_EQ(result.error.substr(0, c.error.size()), c.error);
        EXPECT_TRUE(result.output.empty());
    }
}

TEST_F(VelmoReg, ExportImportExportIsStableByteForByte)
{
    // Values the command line cannot make: strings without their NUL, with
    // line breaks, with an unpaired surrogate, other types, long data.
    const WCHAR noNul[] = {L'a', L'b'};
    SetRaw(L"Software\\Stable", L"NoNul", REG_SZ, noNul, sizeof(noNul));
    std::wstring lines = L"one\ntwo";
    SetRaw(L"Software\\Stable", L"Lines", REG_SZ, lines.c_str(), static_cast<DWORD>((lines.size() + 1) * sizeof(WCHAR)));
    const WCHAR lone[] = {L'x', static_cast<WCHAR>(0xD800), L'\0'};
    SetRaw(L"Software\\Stable", L"Lone", REG_SZ, lone, sizeof(lone));
    std::wstring wide = L"\u00e9\U0001D11E \"q\" \\";
    SetRaw(L"Software\\Stable\\K\u00f6ln", L"Wide \u00e9", REG_SZ, wide.c_str(),
           static_cast<DWORD>((wide.size() + 1) * sizeof(WCHAR)));
    const unsigned long long quad = 0x1122334455667788ull;
    SetRaw(L"Software\\Stable", L"Quad", REG_QWORD, &quad, sizeof(quad));
    SetRaw(L"Software\\Stable", L"Nothing", REG_BINARY, "", 0);
    std::string big(300, '\x5a');
    SetRaw(L"Software\\Stable", L"Big", REG_BINARY, big.data(), static_cast<DWORD>(big.size()));
    const BYTE shortNumber[] = {1, 2};
    SetRaw(L"Software\\Stable", L"Short", REG_DWORD, shortNumber, sizeof(shortNumber));
    HKEY empty = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_USERS, L"Empty\\Key", 0, nullptr, 0, KEY_READ, nullptr, &empty, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(empty);

    auto first = Run({"export"});
    ASSERT_EQ(first.exitCode, 0) << first.error;
    EXPECT_NE(first.output.find("\"Lines\"=hex(1):"), std::string::npos);
    EXPECT_NE(first.output.find("\"Quad\"=hex(b):88,77,66,55,44,33,22,11\n"), std::string::npos);
    EXPECT_NE(first.output.find("\"Nothing\"=hex:\n"), std::string::npos);
    EXPECT_NE(first.output.find("\"Short\"=hex(4):01,02\n"), std::string::npos);
    EXPECT_NE(first.output.find("[HKEY_USERS\\Empty\\Key]\n\n"), std::string::npos);
    testsupport::WriteFile(m_dir.file("first.reg"), first.output);

    // Into a fresh store, and back into the same one.
    std::string fresh = m_dir.file("fresh.db");
    ASSERT_EQ(Run({"import", m_dir.file("first.reg")}, fresh).exitCode, 0);
    EXPECT_EQ(Run({"export"}, fresh).output, first.output);
    auto again = Run({"import", m_dir.file("first.reg")});
    ASSERT_EQ(again.exitCode, 0) << again.error;
    EXPECT_EQ(Run({"export"}).output, first.output);
}

TEST_F(VelmoReg, AFileFromWindowsIsImported)
{
    std::u16string text =
        u"\xFEFFWindows Registry Editor Version 5.00\r\n\r\n"
        u"; made elsewhere\r\n"
        u"[HKEY_LOCAL_MACHINE\\Software\\Vesk\\Velmo]\r\n"
        u"\"CurrentRelease\"=\"7.1\"\r\n"
        u"\"Gone\"=-\r\n"
        u"\"List\"=hex(7):41,00,00,00,42,00,\\\r\n"
        u"  43,00,00,00,00,00\r\n"
        u"[-HKEY_LOCAL_MACHINE\\Software\\Vesk\\Old]\r\n";
    std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    testsupport::WriteFile(m_dir.file("windows.reg"), bytes);
    ASSERT_EQ(Run({"set", "HKLM\\Software\\Vesk\\Velmo", "Gone", "sz", "x"}).exitCode, 0);
    ASSERT_EQ(Run({"set", "HKLM\\Software\\Vesk\\Old\\Deep", "V", "sz", "x"}).exitCode, 0);

    auto result = Run({"import", m_dir.file("windows.reg")});
    ASSERT_EQ(result.exitCode, 0) << result.error;
    EXPECT_EQ(Run({"query", "HKLM\\Software\\Vesk\\Velmo"}).output,
              "HKEY_LOCAL_MACHINE\\Software\\Vesk\\Velmo\n"
              "    CurrentRelease    REG_SZ    7.1\n"
              "    List    REG_MULTI_SZ    A\\0BC\n");
    EXPECT_EQ(Run({"query", "HKLM\\Software\\Vesk\\Old"}).exitCode, 1);
}

TEST_F(VelmoReg, AFaultyFileChangesNothing)
{
    struct Case {
        std::string body;
        std::string error;
    } cases[] = {
        {"[HKEY_LOCAL_MACHINE\\Software\\A]\n", "line 1: the text must begin with"},
        {"Windows Registry Editor Version 5.00\n\"Early\"=\"x\"\n", "line 2: a value line must follow a key line"},
        {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\Software\\A]\n\"V\"=dword:123456789\n",
         "line 3: a dword needs 1 to 8 hex digits"},
        {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\Software\\A]\n\"V\"=hex:1,zz\n",
         "line 3: '1' is not a byte of two hex digits"},
        {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\Software\\A]\n\"V\"=\"a\\nb\"\n",
         "line 3: a backslash in quotes must be followed by a backslash or a quote"},
        {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\Software\\A]\n\"V\"=hex(1):41\n",
         "line 3: text data must have an even number of bytes"},
        {"Windows Registry Editor Version 5.00\n[NOWHERE\\Software]\n", "line 2: 'NOWHERE\\Software' does not begin"},
        {"Windows Registry Editor Version 5.00\n[-HKEY_LOCAL_MACHINE]\n", "line 2: a hive cannot be deleted"},
        {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\Software\\A]\nV=1\n",
         "line 3: a value line must begin with a quoted name or @"},
        {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\Software\\A\xc3\x28]\n", "the text is neither UTF-8 nor UTF-16"},
    };
    for (const Case& c : cases) {
        // The key line before the fault would create the key: it must not.
        testsupport::WriteFile(m_dir.file("bad.reg"), c.body);
        auto result = Run({"import", m_dir.file("bad.reg")});
        EXPECT_EQ(result.exitCode, 1);
        std::string expected = "velmo-reg: " + m_dir.file("bad.reg") + ": " + c.error;
        EXPECT_EQ(result.error.substr(0, expected.size()), expected) << result.error;
        EXPECT_EQ(Run({"query", "HKLM\\Software\\A"}).exitCode, 1) << c.body;
    }
}

TEST_F(VelmoReg, AHostileFileIsRefusedWithItsLineAndChangesNothing)
{
    ASSERT_EQ(Run({"set", "HKLM\\Software\\Vesk\\Velmo", "CurrentRelease", "sz", "1.0"}).exitCode, 0);
    ASSERT_EQ(Run({"set", "HKLM\\Software\\Vesk\\Velmo\\Settings", "V", "dword", "1"}).exitCode, 0);
    const std::string before = Export();
    const std::string header = "Windows Registry Editor Version 5.00\n\n";
    const std::string nul(1, '\0');
    const std::string velmo = "HKEY_LOCAL_MACHINE\\Software\\Vesk\\Velmo";
    std::u16string deepPath = u"HKEY_LOCAL_MACHINE";
    for (int i = 0; i < 513; ++i) {
        deepPath += u"\\d";
    }
    struct Case {
        std::string body;   // empty: import the folder itself
        std::string error;  // after "velmo-reg: <file>: "
    } cases[] = {
        // A NUL would cut the name the store is given: the hive, the value
        // beside the one named, the key that is a prefix of the one named.
        {header + "[-HKEY_LOCAL_MACHINE\\" + nul + "Junk]\n", "line 3: a name cannot contain a NUL character"},
        {header + "[" + velmo + "]\n\"CurrentRelease" + nul + "Backup\"=\"2.0\"\n",
         "line 4: a name cannot contain a NUL character"},
        {header + "[-" + velmo + nul + ".old]\n", "line 3: a name cannot contain a NUL character"},
        {Utf16File(u"Windows Registry Editor Version 5.00\r\n\r\n[-HKEY_LOCAL_MACHINE\\\0Junk]\r\n"s),
         "line 3: a name cannot contain a NUL character"},
        // A name the store refuses, after a line that deletes.
        {header + "[-" + velmo + "]\n[HKEY_LOCAL_MACHINE\\Software\\" + std::string(256, 'x') + "]\n",
         "line 4: the key name '" + std::string(60, 'x') + "...' is longer than 255 characters"},
        {header + "[-" + velmo + "]\n[" + velmo + "]\n\"" + std::string(16384, 'v') + "\"=\"x\"\n",
         "line 5: the value name '" + std::string(60, 'v') + "...' is longer than 16383 characters"},
        {Utf16File(u"Windows Registry Editor Version 5.00\r\n[-HKEY_LOCAL_MACHINE\\Software]\r\n[" + deepPath +
                   u"]\r\n"),
         "line 3: the key 'HKEY_LOCAL_MACHINE\\d\\d"},
        // Names no export could write again, or the store would change.
        {header + "[HKEY_LOCAL_MACHINE\\Software\\a\rb]\n", "line 3: a name cannot contain a line break"},
        {header + "[" + velmo + "]\n\"a\rb\"=\"x\"\n", "line 4: a name cannot contain a line break"},
        {Utf16File(u"Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\Software\\\xD800]\r\n"),
         "line 2: a name cannot contain an unpaired surrogate"},
        // A UTF-16 text cut in the middle of its last unit.
        {Utf16File(u"Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\Software\\Cut]\r\n") + "A",
         "the UTF-16 text ends in the middle of a character"},
        {"", "Is a directory"},
    };
    for (const Case& c : cases) {
        std::string file = m_dir.file("hostile.reg");
        if (c.body.empty()) {
            file = m_dir.path();
        } else {
            testsupport::WriteFile(file, c.body);
        }
        auto result = Run({"import", file});
        EXPECT_EQ(result.exitCode, 1) << c.error;
        std::string expected =
            c.body.empty() ? "velmo-reg: cannot read " + file + ": " + c.error : "velmo-reg: " + file + ": " + c.error;
        EXPECT_EQ(result.error.substr(0, expected.size()), expected) << result.error;
        EXPECT_EQ(Export(), before) << c.error;
    }
}

TEST_F(VelmoReg, UnpairedSurrogatesInQuotedDataAreKept)
{
    testsupport::WriteFile(m_dir.file("lone.reg"),
                           Utf16File(u"Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\Software\\Lone]\r\n"
                                     u"\"V\"=\"a\xD800\x62\xDC00\"\r\n"));
    auto result = Run({"import", m_dir.file("lone.reg")});
    ASSERT_EQ(result.exitCode, 0) << result.error;
    EXPECT_EQ(RegistryTestStore::StoredBytes(L"Software\\Lone", L"V"), std::string("a\0\0\xD8"
                                                                                   "b\0\0\xDC\0\0",
                                                                                   10));
}

TEST_F(VelmoReg, AFileLargerThanTheDecoderTakesIsRefusedBeforeItIsRead)
{
    // A sparse file of 4 GiB and a few bytes: its size cut to an int would
    // be the few bytes of a valid file at its start.
    std::string text = "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\Software\\Big]\n";
    std::string file = m_dir.file("big.reg");
    testsupport::WriteFile(file, text);
    ASSERT_EQ(::truncate(file.c_str(), (1ll << 32) + static_cast<long long>(text.size())), 0);
    auto result = Run({"import", file});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.error, "velmo-reg: " + file + ": the file is larger than 2147483647 bytes\n");
    EXPECT_FALSE(RegistryTestStore::KeyExists(L"Software\\Big"));
}

// A value holds at most 1 MiB in the stored layout (the Windows registry's
// limit for a value in its standard format): an import refuses a larger
// one with its key and line and changes nothing; one at the limit goes in.
TEST_F(VelmoReg, AValuePastTheRegistrysLimitIsRefusedWithItsKeyAndLine)
{
    const size_t limit = 1024 * 1024;
    const std::string head = std::string(kHeader) + "[HKEY_LOCAL_MACHINE\\Software\\Big]\n\"V\"=";
    // n bytes as a list; wrapped as an export wraps them, or on one line.
    const auto list = [](size_t n, bool wrapped) {
        std::string text;
        for (size_t i = 0; i < n; ++i) {
            text += i == 0 ? "" : (wrapped && i % 25 == 0 ? ",\\\n  " : ",");
            text += "5a";
        }
        return text;
    };
    const std::string refused = "line 4: the value 'V' of HKEY_LOCAL_MACHINE\\Software\\Big holds more than 1048576 "
                                "bytes, a registry value's limit\n";
    struct Case {
        const char* name;
        std::string body;
        std::string error;  // empty: imported
    } cases[] = {
        {"text at the limit", head + "\"" + std::string(limit / 2 - 1, 't') + "\"\n", ""},
        {"text past it", head + "\"" + std::string(limit / 2, 't') + "\"\n", refused},
        {"list at the limit", head + "hex:" + list(limit, true) + "\n", ""},
        {"wrapped list past it", head + "hex(3):" + list(limit + 1, true) + "\n", refused},
        {"list past it on one line", head + "hex:" + list(limit + 1, false) + "\n", refused},
        {"text of 64 MiB", head + "\"" + std::string(64 * limit, 't') + "\"\n",
         "line 4: a line of HKEY_LOCAL_MACHINE\\Software\\Big longer than 4194304 characters: no value within a "
         "registry value's limit of 1048576 bytes needs one\n"},
        {"text past it in UTF-16",
         Utf16File(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Big]\r\n\"V\"=\"" +
                   std::u16string(limit / 2, u'\u00e9') + u"\"\r\n"),
         refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::WriteFile(m_dir.file("big.reg"), c.body);
        auto result = Run({"import", m_dir.file("big.reg")});
        if (c.error.empty()) {
            EXPECT_EQ(result.exitCode, 0) << result.error;
            EXPECT_EQ(Run({"delete", "HKLM\\Software\\Big"}).exitCode, 0);
            continue;
        }
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.error, "velmo-reg: " + m_dir.file("big.reg") + ": " + c.error);
        EXPECT_EQ(Run({"query", "HKLM\\Software\\Big"}).exitCode, 1) << "the file's key line is not applied";
    }
}

// The refusal comes while the value is read: an input that goes on and on
// is left unread from a little past the limit.
TEST_F(VelmoReg, AValuePastTheLimitIsRefusedBeforeTheRestIsRead)
{
    const size_t cap = 64 * 1024 * 1024;
    size_t sent = 0;
    const auto feed = [&](int fd) {
        const std::string head = std::string(kHeader) + "[HKEY_LOCAL_MACHINE\\Software\\Big]\n\"V\"=hex:5a";
        std::string piece;
        for (int i = 0; i < 20000; ++i)
            piece += ",5a";
        for (sent = 0; sent < cap && testsupport::SendAll(fd, sent == 0 ? head : piece);) {
            sent += sent == 0 ? head.size() : piece.size();
        }
    };
    const testsupport::ChildResult result =
        testsupport::RunChildFeeding({VELMO_REG, "import", "-"}, feed, {{"VELMO_REGISTRY", m_store.Path()}});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.error, "velmo-reg: -: line 4: a line of HKEY_LOCAL_MACHINE\\Software\\Big longer than 4194304 "
                            "characters: no value within a registry value's limit of 1048576 bytes needs one\n");
    EXPECT_LT(sent, cap / 4) << "the input was read on after the refusal";
}

TEST_F(VelmoReg, OutputThatCannotBeWrittenIsAFailure)
{
    ASSERT_EQ(Run({"set", kKey, "V", "sz", "x"}).exitCode, 0);
    struct Case {
        std::string command;
        std::string error;
    } cases[] = {
        {"export", "velmo-reg: cannot write the export: No space left on device\n"},
        {"export 'HKLM\\Software'", "velmo-reg: cannot write the export: No space left on device\n"},
        {std::string("query '") + kKey + "'", "velmo-reg: cannot write the query: No space left on device\n"},
    };
    for (const Case& c : cases) {
        auto result = testsupport::RunChild(
            {"/bin/sh", "-c", std::string("exec ") + VELMO_REG + " " + c.command + " > /dev/full"},
            {{"VELMO_REGISTRY", m_store.Path()}});
        EXPECT_EQ(result.exitCode, 1) << c.command;
        EXPECT_EQ(result.error, c.error);
    }
}

TEST_F(VelmoReg, AnExportStopsAtKeysDeeperThanTheStoreAllows)
{
    // Such a chain can only come from a store made before the limit.
    ASSERT_EQ(Run({"set", "HKLM\\Software\\Deep", "V", "sz", "x"}).exitCode, 0);
    Sql("WITH RECURSIVE chain(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM chain WHERE n < 600)"
        " INSERT INTO keys(id, parent, name, fold, last_write)"
        " SELECT 1000000 + n, CASE n WHEN 1 THEN (SELECT id FROM keys WHERE name = 'Deep') ELSE 999999 + n END,"
        " 'a', 'A', 0 FROM chain");
    auto result = Run({"export", "HKLM\\Software"});
    EXPECT_EQ(result.exitCode, 1);
    std::string start = "velmo-reg: cannot export HKEY_LOCAL_MACHINE\\Software\\Deep\\a\\a\\a\\a";
    EXPECT_EQ(result.error.substr(0, start.size()), start);
    EXPECT_NE(result.error.find("...: it is more than 512 levels below its hive\n"), std::string::npos) << result.error;
}

// Keys below HKLM\Software\Bulk, named with the letter and holding the
// number, after a line that deletes the key.
constexpr int kBulkKeys = 5000;

std::string BulkFile(char letter, int number)
{
    std::string text = "Windows Registry Editor Version 5.00\n\n[-HKEY_LOCAL_MACHINE\\Software\\Bulk]\n\n";
    char line[96];
    for (int i = 0; i < kBulkKeys; ++i) {
        std::snprintf(line, sizeof line, "[HKEY_LOCAL_MACHINE\\Software\\Bulk\\%c%05d]\n\"V\"=dword:%08x\n\n", letter,
                      i, number);
        text += line;
    }
    return text;
}

class VelmoRegBulk : public VelmoReg {
protected:
    // The letter of the tree below Bulk when it is one file's whole tree,
    // else '?' (a mix, a part), or '-' when there is none.
    char BulkState()
    {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(m_store.Path().c_str(), &db), SQLITE_OK);
        sqlite3_stmt* query = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT count(*), count(DISTINCT substr(k.name, 1, 1)), min(k.name), count(v.key),"
                           " count(DISTINCT hex(v.data)), min(hex(v.data)) FROM keys k LEFT JOIN key_values v"
                           " ON v.key = k.id WHERE k.parent = (SELECT id FROM keys WHERE name = 'Bulk')",
                           -1, &query, nullptr);
        char state = '?';
        if (sqlite3_step(query) == SQLITE_ROW) {
            int keys = sqlite3_column_int(query, 0);
            const char* first = reinterpret_cast<const char*>(sqlite3_column_text(query, 2));
            const char* data = reinterpret_cast<const char*>(sqlite3_column_text(query, 5));
            std::string expectedData = first != nullptr && first[0] == 'K' ? "01000000" : "02000000";
            if (keys == 0) {
                state = '-';
            } else if (keys == kBulkKeys && sqlite3_column_int(query, 1) == 1 &&
                       sqlite3_column_int(query, 3) == kBulkKeys && sqlite3_column_int(query, 4) == 1 &&
                       data != nullptr && data == expectedData) {
                state = first[0];
            }
        }
        sqlite3_finalize(query);
        sqlite3_close(db);
        return state;
    }

    void SetUp() override
    {
        testsupport::WriteFile(m_dir.file("K.reg"), BulkFile('K', 1));
        testsupport::WriteFile(m_dir.file("N.reg"), BulkFile('N', 2));
    }
};

TEST_F(VelmoRegBulk, AKilledImportLeavesTheOldOrTheNewTreeWhole)
{
    // Each round kills an import at a random moment of the time a whole
    // import takes over an existing tree: ten such imports in all, so the
    // test takes some seconds.
    ASSERT_EQ(Run({"import", m_dir.file("N.reg")}).exitCode, 0);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Run({"import", m_dir.file("K.reg")}).exitCode, 0);
    auto whole = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(BulkState(), 'K');
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<long long> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(whole).count());
    char state = 'K';
    for (int round = 0; round < 10; ++round) {
        char other = state == 'K' ? 'N' : 'K';
        long long delay = moment(random);
        testsupport::StartedChild import({VELMO_REG, "import", m_dir.file(std::string(1, other) + ".reg")},
                                         {{"VELMO_REGISTRY", m_store.Path()}});
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        import.Kill();
        auto result = import.Wait();
        char now = BulkState();
        EXPECT_TRUE(now == state || now == other)
            << "round " << round << ": killed after " << delay << " us, state " << now << ", exit " << result.exitCode;
        state = now;
    }
}

TEST_F(VelmoRegBulk, TwoImportsAtOnceLeaveOneFilesTree)
{
    // The second waits for the whole of the first: the store's busy wait is
    // made longer than any import takes (a sanitized one takes over 10 s).
    const std::map<std::string, std::string> environment = {{"VELMO_REGISTRY", m_store.Path()},
                                                            {"VELMO_REGISTRY_BUSY_TIMEOUT", "600000"}};
    testsupport::StartedChild first({VELMO_REG, "import", m_dir.file("K.reg")}, environment);
    testsupport::StartedChild second({VELMO_REG, "import", m_dir.file("N.reg")}, environment);
    EXPECT_EQ(first.Wait().exitCode, 0);
    EXPECT_EQ(second.Wait().exitCode, 0);
    char state = BulkState();
    EXPECT_TRUE(state == 'K' || state == 'N') << state;
}

}  // namespace
