/*
 * Writes one profile text in three encodings and reads its sections back through
 * GetPrivateProfileSectionW. Section makes the call and splits the answer into entries; kText is
 * the input and kEntries what its /etc/sfmhosts section must give, so the two change together. The
 * buffer sizes in the last test depend on the lengths of the first two entries.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Profile.h"

namespace {

// The entries of a section, read with a buffer of the given size.
std::vector<std::wstring> Section(const std::string& file, const wchar_t* section, DWORD size, DWORD* answer = nullptr)
{
    // The one element beyond size keeps its '#' unless the call writes too far.
    std::vector<WCHAR> buffer(size + 1, L'#');
    std::wstring name = PlatformUtf8ToWide(file);
    DWORD result = GetPrivateProfileSectionW(section, buffer.data(), size, name.c_str());
    if (answer != nullptr) {
        *answer = result;
    }
    EXPECT_EQ(buffer[size], L'#') << "written past the buffer";
    std::vector<std::wstring> entries;
    // Each entry ends in a NUL and one more NUL ends the list, so an empty list must still start
    // with a NUL, even in a buffer of one character.
    for (const WCHAR* entry = buffer.data(); *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        entries.emplace_back(entry);
    }
    return entries;
}

// Low byte first, after the byte order mark: U+00E9 becomes E9 00.
std::string Utf16File(const std::wstring& text)
{
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : PlatformWideToUtf16(text)) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// Section names match without regard to case or outer blanks. Blanks go around the line and its
// first '=', but stay inside quotes. The later section of the same name is not merged into the
// first.
const std::wstring kText =
    L"; comment before any section\r\n"
    L"[Other]\r\n"
    L"a=1\r\n"
    L"[ /etc/SFMHosts ]\r\n"
    L"  Zone A:Mac1 = NTSRV  \r\n"
    L"\r\n"
    L"; a comment\r\n"
    L"\t\"Quoted:Key\"=\"value = with equals\"\r\n"
    L"no equals sign\r\n"
    L"Caf\u00E9:M\u00E4c=\u00DCber\n"
    L"[/etc/sfmhosts]\r\n"
    L"second=section\r\n";

const std::vector<std::wstring> kEntries = {L"Zone A:Mac1=NTSRV", L"\"Quoted:Key\"=\"value = with equals\"",
                                            L"no equals sign", L"Caf\u00E9:M\u00E4c=\u00DCber"};

}  // namespace

TEST(Win32Profile, SectionsOfUtf8AndUtf16Files)
{
    testsupport::TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"utf8", PlatformWideToUtf8(kText)},
        {"utf8bom", "\xEF\xBB\xBF" + PlatformWideToUtf8(kText)},
        {"utf16", Utf16File(kText)},
    };
    for (const Case& c : cases) {
        testsupport::WriteFile(dir.file(c.name), c.bytes);
        DWORD answer = 0;
        EXPECT_EQ(Section(dir.file(c.name), L"/etc/sfmhosts", 1024, &answer), kEntries) << c.name;
        // The answer counts the NUL of each entry but not the one that ends the list.
        DWORD characters = 0;
        for (const std::wstring& entry : kEntries) {
            characters += static_cast<DWORD>(entry.size() + 1);
        }
        EXPECT_EQ(answer, characters) << c.name;
        EXPECT_EQ(Section(dir.file(c.name), L"OTHER", 1024), std::vector<std::wstring>{L"a=1"}) << c.name;
        EXPECT_EQ(Section(dir.file(c.name), L"missing", 1024, &answer), std::vector<std::wstring>{}) << c.name;
        EXPECT_EQ(answer, 0u);
    }
    DWORD answer = 7;
    EXPECT_EQ(Section(dir.file("nothing"), L"/etc/sfmhosts", 16, &answer), std::vector<std::wstring>{});
    EXPECT_EQ(answer, 0u);
}

TEST(Win32Profile, ATooSmallBufferAnswersItsSizeLessTwo)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.file("f"), PlatformWideToUtf8(kText));
    DWORD answer = 0;
    // The first entry takes 18 characters with its NUL; the list needs one more.
    EXPECT_EQ(Section(dir.file("f"), L"/etc/sfmhosts", 20, &answer), std::vector<std::wstring>{kEntries[0]});
    EXPECT_EQ(answer, 18u);
    // 18 characters and the closing NUL just fit, yet the answer is 19 - 2 = 17 because further
    // entries were left out.
    EXPECT_EQ(Section(dir.file("f"), L"/etc/sfmhosts", 19, &answer), std::vector<std::wstring>{kEntries[0]});
    EXPECT_EQ(answer, 17u);
    EXPECT_EQ(Section(dir.file("f"), L"/etc/sfmhosts", 18, &answer), std::vector<std::wstring>{});
    EXPECT_EQ(answer, 16u);
    // The second entry needs 35 characters, and 18 + 35 + 1 = 54 exceeds 40, so it is dropped
    // whole rather than cut.
    EXPECT_EQ(Section(dir.file("f"), L"/etc/sfmhosts", 40, &answer), std::vector<std::wstring>{kEntries[0]});
    EXPECT_EQ(answer, 38u);
    // Here size less two would be below zero or zero; the answer is 0 for both.
    for (DWORD size : {1u, 2u}) {
        EXPECT_EQ(Section(dir.file("f"), L"/etc/sfmhosts", size, &answer), std::vector<std::wstring>{});
        EXPECT_EQ(answer, 0u);
    }
}
