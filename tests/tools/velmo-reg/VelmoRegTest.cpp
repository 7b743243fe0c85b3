#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registry/Registry.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"

namespace {

constexpr const char* kKey = "HKLM\\Software\\Vesk\\Tool";
constexpr const char* kHeader = "Windows Registry Editor Version 5.00\n\n";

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
        {{"query", "HKLM\\Software\\Missing"}, 1,
         "velmo-reg: cannot open HKEY_LOCAL_MACHINE\\Software\\Missing: The system cannot find the file specified."},
        {{"delete", "HKLM"}, 1, "velmo-reg: cannot delete HKEY_LOCAL_MACHINE: a hive stays"},
        {{"delete", "HKLM\\Software\\Missing"}, 1, "velmo-reg: cannot delete HKEY_LOCAL_MACHINE\\Software\\Missing"},
        {{"import", "/nonexistent/file.reg"}, 1, "velmo-reg: cannot read /nonexistent/file.reg: No such file"},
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

}  // namespace
