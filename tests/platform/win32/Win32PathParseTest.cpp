#include <gtest/gtest.h>

#include <string>

#include "win32/Windows.h"

namespace {

// Apart from a long prefix, root followed by rest spells the whole path again, with backslashes
// for slashes under File syntax.
struct ParseCase {
    std::wstring text;
    PlatformPathKind kind;
    std::wstring root;
    std::wstring server;
    std::wstring share;
    std::wstring rest;
};

void Check(const ParseCase& c, PlatformPathSyntax syntax)
{
    PlatformWindowsPath parsed = PlatformParseWindowsPath(c.text, syntax);
    std::string text = PlatformWideToUtf8(c.text);
    EXPECT_EQ(parsed.kind, c.kind) << text;
    EXPECT_EQ(parsed.root, c.root) << text;
    EXPECT_EQ(parsed.server, c.server) << text;
    EXPECT_EQ(parsed.share, c.share) << text;
    EXPECT_EQ(parsed.rest, c.rest) << text;
    if (!parsed.longPrefix && parsed.kind != PlatformPathKind::Device) {
        // The root's length read in place agrees with the parser.
        EXPECT_EQ(PlatformPlainRootLength(c.text, syntax), parsed.root.size()) << text;
    }
    // PlatformIsDevicePath takes no syntax, and Text reads \\.\Tape0 as a UNC path, so the two are
    // comparable under File only.
    if (syntax == PlatformPathSyntax::File) {
        // The quick test agrees with the parser on every path.
        EXPECT_EQ(PlatformIsDevicePath(c.text.c_str()), c.kind == PlatformPathKind::Device) << text;
    }
}

const PlatformPathKind kRelative = PlatformPathKind::Relative;
const PlatformPathKind kRooted = PlatformPathKind::Rooted;
const PlatformPathKind kDrive = PlatformPathKind::Drive;
const PlatformPathKind kUnc = PlatformPathKind::Unc;
const PlatformPathKind kDevice = PlatformPathKind::Device;

}  // namespace

TEST(Win32PathParse, UncPathsNameServerShareAndRest)
{
    // In \\srv\\x the first backslash after srv closes the server and belongs to the root, the
    // share is empty, and the rest starts at the second one.
    const ParseCase cases[] = {
        {L"\\\\srv\\share\\a\\b", kUnc, L"\\\\srv\\share", L"srv", L"share", L"\\a\\b"},
        {L"\\\\srv\\share", kUnc, L"\\\\srv\\share", L"srv", L"share", L""},
        {L"\\\\srv\\share\\", kUnc, L"\\\\srv\\share", L"srv", L"share", L"\\"},
        {L"\\\\srv\\", kUnc, L"\\\\srv\\", L"srv", L"", L""},
        {L"\\\\srv", kUnc, L"\\\\srv", L"srv", L"", L""},
        {L"\\\\srv\\\\x", kUnc, L"\\\\srv\\", L"srv", L"", L"\\x"},
        {L"//srv/share/a", kUnc, L"\\\\srv\\share", L"srv", L"share", L"\\a"},
        {L"\\\\?\\UNC\\srv\\share\\a", kUnc, L"\\\\srv\\share", L"srv", L"share", L"\\a"},
    };
    for (const ParseCase& c : cases) {
        Check(c, PlatformPathSyntax::File);
    }
    // Server and share are the same for \\srv and \\srv\; serverEnded tells them apart.
    EXPECT_FALSE(PlatformParseWindowsPath(L"\\\\srv").serverEnded);
    EXPECT_TRUE(PlatformParseWindowsPath(L"\\\\srv\\").serverEnded);
    EXPECT_TRUE(PlatformParseWindowsPath(L"\\\\?\\UNC\\srv\\share").longPrefix);
}

TEST(Win32PathParse, DrivePathsNameTheirLetter)
{
    // A digit before the colon makes no drive, so 1:\a stays whole in rest.
    const ParseCase cases[] = {
        {L"C:\\a\\b", kDrive, L"C:", L"", L"", L"\\a\\b"},
        {L"x:rel", kDrive, L"x:", L"", L"", L"rel"},
        {L"C:", kDrive, L"C:", L"", L"", L""},
        {L"c:/a", kDrive, L"c:", L"", L"", L"\\a"},
        {L"\\\\?\\C:\\a", kDrive, L"C:", L"", L"", L"\\a"},
        {L"1:\\a", kRelative, L"", L"", L"", L"1:\\a"},
    };
    for (const ParseCase& c : cases) {
        Check(c, PlatformPathSyntax::File);
    }
    EXPECT_EQ(PlatformParseWindowsPath(L"x:rel").drive, L'x');
}

TEST(Win32PathParse, DevicesRootedAndRelativePaths)
{
    const ParseCase cases[] = {
        {L"\\\\.\\Tape0", kDevice, L"\\\\.", L"", L"", L"\\Tape0"},
        {L"\\\\.\\C:\\x", kDevice, L"\\\\.", L"", L"", L"\\C:\\x"},
        {L"//./Tape0", kDevice, L"\\\\.", L"", L"", L"\\Tape0"},
        {L"\\\\.\\", kDevice, L"\\\\.", L"", L"", L"\\"},
        {L"\\\\.", kUnc, L"\\\\.", L".", L"", L""},
        {L"\\\\.x\\y", kUnc, L"\\\\.x\\y", L".x", L"y", L""},
        {L"\\srv\\data", kRooted, L"\\", L"", L"", L"srv\\data"},
        {L"/srv/data", kRooted, L"\\", L"", L"", L"srv\\data"},
        {L"\\", kRooted, L"\\", L"", L"", L""},
        {L"a\\b", kRelative, L"", L"", L"", L"a\\b"},
        {L"", kRelative, L"", L"", L"", L""},
    };
    for (const ParseCase& c : cases) {
        Check(c, PlatformPathSyntax::File);
    }
    PlatformWindowsPath tape = PlatformParseWindowsPath(L"\\\\.\\Tape0\\");
    EXPECT_EQ(tape.device, L"Tape0");
    EXPECT_EQ(tape.drive, 0);
    EXPECT_EQ(PlatformParseWindowsPath(L"\\\\.\\C:\\x").drive, L'C');
}

TEST(Win32PathParse, TextSyntaxReadsBackslashesOnlyAndNoPrefixes)
{
    // A slash is an ordinary character here, so \\srv/share\a has the server srv/share and the
    // share a. The prefixes turn into servers named "?" and ".".
    const ParseCase cases[] = {
        {L"\\\\srv\\share\\a", kUnc, L"\\\\srv\\share", L"srv", L"share", L"\\a"},
        {L"\\\\srv/share\\a", kUnc, L"\\\\srv/share\\a", L"srv/share", L"a", L""},
        {L"//srv/share", kRelative, L"", L"", L"", L"//srv/share"},
        {L"\\\\?\\C:\\a", kUnc, L"\\\\?\\C:", L"?", L"C:", L"\\a"},
        {L"\\\\.\\Tape0", kUnc, L"\\\\.\\Tape0", L".", L"Tape0", L""},
        {L"C:/a", kDrive, L"C:", L"", L"", L"/a"},
        {L"/a", kRelative, L"", L"", L"", L"/a"},
    };
    for (const ParseCase& c : cases) {
        Check(c, PlatformPathSyntax::Text);
    }
}
