#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "testsupport/TestSupport.h"
#include "version/WinVer.h"
#include "win32/Windows.h"

namespace {

std::wstring Wide(const char* path) { return PlatformUtf8ToWide(path); }

std::wstring OwnPath()
{
    wchar_t path[4096];
    GetModuleFileNameW(nullptr, path, 4096);
    return path;
}

std::vector<DWORD> BlockOf(const std::wstring& path)
{
    DWORD handle = 1;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    std::vector<DWORD> block((size + 3) / 4);
    EXPECT_TRUE(size != 0 && GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    return block;
}

std::wstring Value(const std::vector<DWORD>& block, const wchar_t* query)
{
    LPVOID text = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), query, &text, &length)) {
        return L"<missing>";
    }
    EXPECT_EQ(length, std::wcslen(static_cast<const wchar_t*>(text)) + 1);
    return static_cast<const wchar_t*>(text);
}

}  // namespace

TEST(Version, TheRecordTheBuildEmbedsIsRead)
{
    std::vector<DWORD> block = BlockOf(Wide(VERSION_PROBE));
    LPVOID translation = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &translation, &length));
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(static_cast<const WORD*>(translation)[0], 0x0409);
    EXPECT_EQ(static_cast<const WORD*>(translation)[1], 0x04b0);
    struct Expected {
        const wchar_t* name;
        const wchar_t* value;
    };
    const Expected values[] = {
        {L"ProductName", L"Velmo"},
        {L"ProductVersion", L"4.2.0.7"},
        {L"CompanyName", L"Vesk"},
        {L"LegalCopyright", L"Copyright Vesk"},
        {L"InternalName", L"version_probe"},
        {L"OriginalFilename", L"version_probe"},
        {L"FileDescription", L"Version record probe"},
        {L"Comments", L"Carries a version record"},
        {L"FileVersion", L"1.0.0.0"},
    };
    for (const Expected& v : values) {
        EXPECT_EQ(Value(block, (std::wstring(L"\\StringFileInfo\\040904b0\\") + v.name).c_str()), v.value) << v.name;
    }
    EXPECT_EQ(Value(block, L"\\stringfileinfo\\040904B0\\productname"), L"Velmo");
    EXPECT_EQ(Value(block, L"\\StringFileInfo\\040704b0\\ProductName"), L"<missing>");
    EXPECT_EQ(Value(block, L"\\StringFileInfo\\040904b0\\PrivateBuild"), L"<missing>");
    EXPECT_EQ(Value(block, L"\\StringFileInfo\\040904b0\\LinkTimeStamp"), L"<missing>");
}

TEST(Version, TheLinkTimeStampIsWhenTheProbeWasLinked)
{
    DWORD stamp = 0;
    ASSERT_TRUE(PlatformGetLinkTimeStamp(VERSION_PROBE, &stamp));
    EXPECT_GT(stamp, 1600000000u);
    EXPECT_LE(static_cast<time_t>(stamp), std::time(nullptr));
}

TEST(Version, FilesWithoutARecord)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.file("text"), "not an executable\n");
    struct Case {
        std::wstring path;
        DWORD error;
    };
    const Case cases[] = {
        {OwnPath(), ERROR_RESOURCE_TYPE_NOT_FOUND},
        {Wide(dir.file("text").c_str()), ERROR_BAD_FORMAT},
        {Wide(dir.file("missing").c_str()), ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        DWORD handle = 0;
        EXPECT_EQ(GetFileVersionInfoSizeW(c.path.c_str(), &handle), 0u);
        EXPECT_EQ(GetLastError(), c.error) << PlatformWideToUtf8(c.path);
        DWORD stamp = 0;
        EXPECT_FALSE(PlatformGetLinkTimeStamp(PlatformWideToUtf8(c.path).c_str(), &stamp));
        EXPECT_EQ(GetLastError(), c.error);
    }
}
