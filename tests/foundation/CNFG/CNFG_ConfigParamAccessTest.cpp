/*
 * Reads configuration values through CNFG_ConfigParamAccess and through CNFG_RegNamedValue, which
 * reads in its constructor, and checks the results against a registry store made for the test. A
 * missing value yields the default given by the caller and leaves a "<name>Comment" value behind
 * that describes it. Wrong types, missing system values and empty data end in exceptions whose
 * code and text are checked too.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "CNFG/CNFG_ConfigParamAccess.h"
#include "CNFG/CNFG_RegNamedValue.h"
#include "COMN/COMN_Messages.h"
#include "COMN/COMN_UnrecoverableException.h"
#include "COMN/COMN_Win32Exception.h"
#include "testsupport/RegistryTestStore.h"
#include "win32/Win32CodePage.h"

namespace {

// The key that the section name "Tuning" leads to when no other configuration is chosen.
constexpr const wchar_t* kSection = L"Software\\Vesk\\Velmo\\Settings\\Default\\Tuning";

// Takes the stored bytes as characters with all their NULs, which the comparisons of multi-string
// values need.
std::wstring Text(const std::string& interfaceBytes)
{
    return std::wstring(reinterpret_cast<const wchar_t*>(interfaceBytes.data()), interfaceBytes.size() / sizeof(wchar_t));
}

class CNFGConfigParamAccess : public ::testing::Test {
protected:
    // A new store for each test, so no value or comment carries over.
    RegistryTestStore m_store;
};

TEST_F(CNFGConfigParamAccess, AMissingValueTakesItsDefaultAndGetsAComment)
{
    CNFG_RegNamedValue<DWORD> retries(L"Tuning", L"Retries", 5, L"How often to try.", true);
    EXPECT_EQ(retries.Value(), 5u);
    EXPECT_FALSE(retries.Write());
    DWORD type = 0;
    std::string data;
    // The default is handed out but not stored; only the comment goes into the registry.
    EXPECT_FALSE(RegistryTestStore::Value(kSection, L"Retries", type, data));
    ASSERT_TRUE(RegistryTestStore::Value(kSection, L"RetriesComment", type, data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
    // The length is given because a literal would otherwise end at its first NUL. It counts 17
    // characters of description, 14 of "; Value Type: ", 9 of the type name and the 2 closing
    // NULs: 42.
    EXPECT_EQ(Text(data), std::wstring(L"How often to try.; Value Type: REG_DWORD\0\0", 42));

    CNFG_RegNamedValue<RWWString> name(L"Tuning", L"Name", RWWString(L"none"), L"First line\nsecond line", true);
    EXPECT_EQ(name.Value(), RWWString(L"none"));
    ASSERT_TRUE(RegistryTestStore::Value(kSection, L"NameComment", type, data));
    // A newline in the description separates two strings of the REG_MULTI_SZ, so a NUL stands in
    // its place.
    EXPECT_EQ(Text(data), std::wstring(L"First line\0second line; Value Type: REG_SZ\0\0", 44));
}

TEST_F(CNFGConfigParamAccess, TheCommentIsWrittenOnlyWhenItDiffers)
{
    CNFG_RegNamedValue<DWORD> first(L"Tuning", L"Pause", 10, L"Pause\nin milliseconds", true);
    ULONGLONG written = RegistryTestStore::LastWrite(kSection);
    CNFG_RegNamedValue<DWORD> again(L"Tuning", L"Pause", 10, L"Pause\nin milliseconds", true);
    // The key's last write time gives away any write, even of identical data. The newline in the
    // description must therefore be converted before the comparison with the stored comment, or
    // the two would always differ.
    EXPECT_EQ(RegistryTestStore::LastWrite(kSection), written);
    CNFG_RegNamedValue<DWORD> changed(L"Tuning", L"Pause", 10, L"Pause in seconds", true);
    DWORD type = 0;
    std::string data;
    ASSERT_TRUE(RegistryTestStore::Value(kSection, L"PauseComment", type, data));
    EXPECT_EQ(Text(data), std::wstring(L"Pause in seconds; Value Type: REG_DWORD\0\0", 41));
}

TEST_F(CNFGConfigParamAccess, StoredValuesAreReadByTheirType)
{
    // Only two of a DWORD's four bytes are stored. Read in little-endian order they give 0x1234
    // with the upper half zero, not the default 7 and not an error.
    const BYTE shortNumber[] = {0x34, 0x12};
    RegistryTestStore::Set(kSection, L"Short", REG_DWORD, shortNumber, sizeof(shortNumber));
    RegistryTestStore::SetNumber(kSection, L"Number", 0x01020304);
    RegistryTestStore::SetText(kSection, L"Text", L"stored");
    // Any number but 0 is true. 256 has a zero low byte and 0x80000000 only its top bit, so both
    // would go wrong if the number were cut down or taken as signed and compared with 0.
    struct FlagCase {
        const wchar_t* name;
        DWORD stored;
        bool expected;
    } flags[] = {{L"Zero", 0, false}, {L"One", 1, true}, {L"HighByte", 256, true}, {L"Top", 0x80000000, true}};
    for (const FlagCase& c : flags) {
        RegistryTestStore::SetNumber(kSection, c.name, c.stored);
    }

    CNFG_ConfigParamAccess access;
    DWORD number = 0;
    access.GetValue(L"Tuning", L"Short", number, 7, L"");
    EXPECT_EQ(number, 0x1234u);
    access.GetValue(L"Tuning", L"Number", number, 7, L"");
    EXPECT_EQ(number, 0x01020304u);
    RWWString text;
    access.GetValue(L"Tuning", L"Text", text, RWWString(L"default"), L"");
    EXPECT_EQ(text, RWWString(L"stored"));
    access.GetExistingValue(L"Tuning", L"Text", text);
    EXPECT_EQ(text, RWWString(L"stored"));
    for (const FlagCase& c : flags) {
        // Both the variable and the default start as the opposite of what is expected, so only the
        // stored value can make the check pass.
        bool flag = !c.expected;
        access.GetValue(L"Tuning", c.name, flag, !c.expected, L"");
        EXPECT_EQ(flag, c.expected) << PlatformWideToUtf8(c.name);
        CNFG_RegNamedValue<bool> named(L"Tuning", c.name, !c.expected, L"A flag.", true);
        EXPECT_EQ(named.Value(), c.expected) << PlatformWideToUtf8(c.name);
    }
    CNFG_RegNamedValue<bool> missing(L"Tuning", L"Missing", true, L"A flag.", true);
    EXPECT_TRUE(missing.Value());
}

// The text "3" is not converted to a number, and the default does not cover for it: the default is
// for missing values only.
TEST_F(CNFGConfigParamAccess, AValueOfAnotherTypeIsAMismatch)
{
    RegistryTestStore::SetText(kSection, L"Retries", L"3");
    CNFG_ConfigParamAccess access;
    DWORD number = 0;
    try {
        access.GetValue(L"Tuning", L"Retries", number, 5, L"");
        FAIL() << "no exception";
    } catch (const COMN_Win32Exception& e) {
        EXPECT_EQ(e.GetCode(), TYPE_E_TYPEMISMATCH);
        EXPECT_EQ(e.GetLine(), 545);
        EXPECT_EQ(std::wstring(e.GetText()),
                  L"Type mismatch.\r\nHKEY_LOCAL_MACHINE\\Software\\Vesk\\Velmo\\Settings\\Default\\Tuning:Retries");
    }
    // A value declared not to rethrow keeps its default.
    CNFG_RegNamedValue<DWORD> quiet(L"Tuning", L"Retries", 5, L"", false);
    EXPECT_EQ(quiet.Value(), 5u);
    // The same declaration with the last argument true lets the exception out of the constructor.
    EXPECT_THROW((CNFG_RegNamedValue<DWORD>(L"Tuning", L"Retries", 5, L"", true)), COMN_Win32Exception);
}

// A missing value in the SYSTEM section is an error even where a default is given, and reading
// creates neither the key nor a comment.
TEST_F(CNFGConfigParamAccess, TheSystemSectionIsOnlyRead)
{
    CNFG_ConfigParamAccess access;
    RWWString text;
    try {
        access.GetExistingValue(L"SYSTEM", L"HomeDirectory", text);
        FAIL() << "no exception";
    } catch (const COMN_Win32Exception& e) {
        EXPECT_EQ(e.GetCode(), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(e.GetLine(), 635);
    }
    EXPECT_FALSE(RegistryTestStore::KeyExists(L"Software\\Vesk\\Velmo\\Settings\\Default\\SYSTEM"));
    // No default and no rethrow: the error is swallowed and the value stays null.
    CNFG_RegNamedValue<RWWString> missing(L"SYSTEM", L"HomeDirectory", false);
    EXPECT_TRUE(missing.Value().isNull());

    // An existing key without the value gives the same error and no comment.
    RegistryTestStore::SetText(L"Software\\Vesk\\Velmo\\Settings\\Default\\SYSTEM", L"Other", L"x");
    DWORD number = 0;
    EXPECT_THROW(access.GetValue(L"SYSTEM", L"Flags", number, 1, L"Would be a comment."), COMN_Win32Exception);
    DWORD type = 0;
    std::string data;
    EXPECT_FALSE(RegistryTestStore::Value(L"Software\\Vesk\\Velmo\\Settings\\Default\\SYSTEM", L"FlagsComment", type,
                                       data));
}

TEST_F(CNFGConfigParamAccess, AnExistingValueWithoutDataIsUnrecoverable)
{
    // The value exists with 0 bytes, not even a closing NUL, which is neither missing nor an empty
    // text.
    RegistryTestStore::Set(kSection, L"Empty", REG_SZ, "", 0);
    CNFG_ConfigParamAccess access;
    RWWString text;
    try {
        access.GetExistingValue(L"Tuning", L"Empty", text);
        FAIL() << "no exception";
    } catch (const COMN_UnrecoverableException& e) {
        EXPECT_EQ(e.GetCode(), COMN_MSG_GENERAL_ERROR);
        EXPECT_EQ(e.GetLine(), 628);
        EXPECT_STREQ(e.GetText(), L"Successful return from CNFG getValue, but no value obtained.");
    }
}

TEST_F(CNFGConfigParamAccess, TypeNamesAndKeyPaths)
{
    EXPECT_STREQ(CNFG_ConfigParamAccess::TypeName(REG_MULTI_SZ), L"REG_MULTI_SZ");
    EXPECT_STREQ(CNFG_ConfigParamAccess::TypeName(REG_RESOURCE_LIST), L"REG_RESOURCE_LIST");
    // A type without an entry gives an empty text, not a null pointer.
    EXPECT_STREQ(CNFG_ConfigParamAccess::TypeName(REG_QWORD), L"");
    EXPECT_EQ(CNFG_ConfigParamAccess::KeyPath(L"LFIL", L"AccessRetrySleep"),
              RWWString(L"HKEY_LOCAL_MACHINE\\Software\\Vesk\\Velmo\\Settings\\Default\\LFIL:AccessRetrySleep"));
}

}  // namespace
