// File locations: defaults and copies, the bounded names, and the plain
// conversions to and from UNC paths.
#include <gtest/gtest.h>

#include <string>

#include "COMN/COMN_Exception.h"
#include "CORB/CORB_WStringFunctions.h"
#include "PFIL/PFIL_FileInfo.h"
#include "PFIL/PFIL_FileLocation.h"
#include "PFIL/PFIL_Diagnostics.h"
#include "PFIL/PFIL_Messages.h"
#include "testsupport/MessageTableCheck.h"
#include "testsupport/TestSupport.h"

using namespace std::string_literals;

namespace {

// Goes through the setters, so names over the bounds are cut. Zone, kind, error code and id keep
// their defaults.
PFIL_FileLocation Location(const RWWString& server, const RWWString& share, const RWWString& path)
{
    PFIL_FileLocation location;
    location.SetFileServerName(server);
    location.SetShareName(share);
    location.SetPathName(path);
    return location;
}

// A null id is one whose octets are all zero.
bool IsNullId(const CORB::idlObjectId& id)
{
    for (CORBA::Octet octet : id.objectId) {
        if (octet != 0) return false;
    }
    return true;
}

// Every member, as one comparable text.
std::wstring Describe(const PFIL::idlFileLocation& location)
{
    // Reads the raw units with their explicit lengths instead of the getters, which drop trailing
    // zeros, so that two locations differing just in a terminator give different texts. The id and
    // the error code are included, which makes the text fit for "nothing changed" checks as well.
    std::wstring text;
    for (const std::u16string& units :
         {CORB_GetUnits(location.fileservername, location.fileservername.length()),
          CORB_GetUnits(location.sharename, location.sharename.length()),
          CORB_GetUnits(location.pathname, location.pathname.length()),
          CORB_GetUnits(location.zone, location.zone.length())}) {
        text += CORB_FromUtf16Units(units).std() + L"|";
    }
    text += std::to_wstring(location.kind) + L"|" + std::to_wstring(location.translationErrorCode) + L"|";
    for (CORBA::Octet octet : location.id.objectId) text += std::to_wstring(octet) + L",";
    return text;
}

}  // namespace

// Checks a fresh location first, then three ways of copying one whose members were all moved off
// their defaults, so that a member left out of a copy shows as a difference.
TEST(PFIL_FileLocation, DefaultsAndCopies)
{
    PFIL_FileLocation location;
    EXPECT_EQ(location.kind, PFIL::PFIL_StandardizedLocationKind);
    EXPECT_EQ(location.translationErrorCode, 0u);
    EXPECT_TRUE(IsNullId(location.id));
    for (CORBA::ULong length : {location.fileservername.length(), location.sharename.length(),
                                location.pathname.length(), location.zone.length()}) {
        EXPECT_EQ(length, 0u);
    }

    PFIL_FileLocation full = Location(L"S", L"X", L"a\\b");
    full.SetZone(L"*");
    full.SetKind(PFIL::PFIL_MacUnicodeLocationKind);
    full.translationErrorCode = 9;
    // Setting the octet at index 15 instead of the first catches a copy of the id that stops
    // early.
    full.id.objectId[15] = 1;
    PFIL_FileLocation copied(full);
    // The cast selects the constructor from the IDL structure; without it the plain copy
    // constructor would run a second time.
    PFIL_FileLocation fromIdl(static_cast<const PFIL::idlFileLocation&>(full));
    PFIL_FileLocation assigned;
    assigned = full;
    const PFIL_FileLocation& itself = assigned;
    // Assigning a location to itself must leave its strings intact, which the comparison below
    // confirms for this object.
    assigned = itself;
    for (const PFIL_FileLocation* copy : {&copied, &fromIdl, &assigned}) {
        EXPECT_EQ(Describe(*copy), Describe(full));
    }
    // Changing the source must not reach the copy, which shows that the copy does not share its
    // path string.
    full.SetPathName(L"changed");
    EXPECT_NE(Describe(copied), Describe(full));
}

TEST(PFIL_FileLocation, UNCPathOfALocation)
{
    // The names as a sender's units: separators where names meet, a
    // sender's terminators, a zero inside a name, a surrogate pair.
    struct Case {
        std::u16string server;
        std::u16string share;
        std::u16string path;
        std::wstring expected;
    };
    // Names are joined with one separator, added only where neither side brings one: "S\" and "X"
    // give \\S\X. A leading separator of the server is kept, hence three in \\\S. An empty server
    // or share drops out with its separator. A name ends at its first zero, so a, zero, b gives
    // just a, and a lone surrogate becomes U+FFFD while the z after it stays.
    const Case cases[] = {
        {u"S", u"X", u"", L"\\\\S\\X"},
        {u"S", u"X", u"a\\b", L"\\\\S\\X\\a\\b"},
        {u"S", u"X", u"\\a", L"\\\\S\\X\\a"},
        {u"S", u"", u"", L"\\\\S"},
        {u"", u"X", u"a", L"\\\\X\\a"},
        {u"S\\", u"X", u"a", L"\\\\S\\X\\a"},
        {u"\\S", u"X", u"a", L"\\\\\\S\\X\\a"},
        {u"S", u"\\X\\", u"a", L"\\\\S\\X\\a"},
        {u"S", u"X\\", u"", L"\\\\S\\X\\"},
        {u"S", u"X", u"a\0"s, L"\\\\S\\X\\a"},
        {u"S\0"s, u"X\0\0"s, u"a\0b\0"s, L"\\\\S\\X\\a"},
        {u"S", u"X", u"a\0b"s, L"\\\\S\\X\\a"},
        {u"S", u"X", u"\xD83D\xDE00", L"\\\\S\\X\\\U0001F600"},
        {u"S", u"X", u"\xD83Dz", L"\\\\S\\X\\\xFFFDz"},
    };
    for (const Case& c : cases) {
        PFIL_FileLocation location;
        // The units go straight into the members, past the setters, because the setters take wide
        // text and the cases need exact units such as trailing zeros and half a surrogate pair.
        CORB_SetUnits(location.fileservername, c.server);
        CORB_SetUnits(location.sharename, c.share);
        CORB_SetUnits(location.pathname, c.path);
        location.SetZone(L"zone");  // not consulted
        // Filled beforehand to show that the result replaces the old text and is not appended to
        // it.
        RWWString path = L"before";
        PFIL_GetUNCPath(location, path);
        EXPECT_EQ(path.std(), c.expected) << CORB_FromUtf16Units(c.server).std() << L"|"
                                          << CORB_FromUtf16Units(c.share).std() << L"|"
                                          << CORB_FromUtf16Units(c.path).std();
    }
}

TEST(PFIL_FileLocation, LocationFromUNCPath)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* server;
        const wchar_t* share;
        const wchar_t* rest;
    };
    const Case cases[] = {
        {L"\\\\S\\X", L"S", L"X", L""},
        {L"\\\\S\\X\\a\\b", L"S", L"X", L"a\\b"},
    };
    for (const Case& c : cases) {
        // Starts with old values throughout, so that a member the call fails to set is caught.
        // Zone, error code and id have no counterpart in a UNC path and must be reset, not kept.
        PFIL_FileLocation location = Location(L"old", L"old", L"old");
        location.SetZone(L"old");
        location.translationErrorCode = 5;
        location.id.objectId[0] = 1;
        PFIL_SetFileLocationFromUNC(c.path, location);
        RWWString server, share, rest;
        location.GetFileServerName(server);
        location.GetShareName(share);
        location.GetPathName(rest);
        EXPECT_EQ(server.std(), c.server);
        EXPECT_EQ(share.std(), c.share);
        EXPECT_EQ(rest.std(), c.rest);
        EXPECT_EQ(location.zone.length(), 0u);
        EXPECT_EQ(location.kind, PFIL::PFIL_NTNativeLocationKind);
        EXPECT_EQ(location.translationErrorCode, 0u);
        EXPECT_TRUE(IsNullId(location.id));
    }
}

// A path that is refused must raise the exception before any member is touched; the location is
// described before and after to prove it. Paths exactly at the bounds are then accepted.
TEST(PFIL_FileLocation, RefusedPathsLeaveTheLocationAlone)
{
    // Each of these is one unit over its bound: 32 against 31 for the server, 81 against 80 for
    // the share, 261 against 260 for the path.
    const std::wstring longServer = L"\\\\" + std::wstring(32, L's') + L"\\X";
    const std::wstring longShare = L"\\\\S\\" + std::wstring(81, L'x');
    const std::wstring longPath = L"\\\\S\\X\\" + std::wstring(261, L'p');
    // 259 units, then a character that takes two.
    const std::wstring astralPath = L"\\\\S\\X\\" + std::wstring(259, L'p') + L"\U0001F600";
    struct Case {
        std::wstring path;
        const wchar_t* text;
    };
    // The first three lack a share or do not begin with two backslashes. The other four are well
    // formed but too long, and get a different text under the same code.
    const Case cases[] = {
        {L"\\\\S\\", L"Supplied path is not a UNC path: "},
        {L"\\\\S", L"Supplied path is not a UNC path: "},
        {L"C:\\a\\b", L"Supplied path is not a UNC path: "},
        {longServer, L"Supplied path is too long for a file location: "},
        {longShare, L"Supplied path is too long for a file location: "},
        {longPath, L"Supplied path is too long for a file location: "},
        {astralPath, L"Supplied path is too long for a file location: "},
    };
    testsupport::ExpectMessageTable(PFIL_Messages(), "PFIL_MSG_", 1007000, 1007999);
    // Pins the numbers of these messages, so that renumbering one makes the test fail.
    testsupport::ExpectPinnedRows(
        PFIL_Messages(),
        {
            {PFIL_MSG_CANNOT_TRANSLATE_TO_KIND, 1007000, "PFIL_MSG_CANNOT_TRANSLATE_TO_KIND"},
            {PFIL_MSG_NT_SERVER_NOT_AVAILABLE, 1007002, "PFIL_MSG_NT_SERVER_NOT_AVAILABLE"},
            {PFIL_MSG_BAD_UNC_PATH, 1007033, "PFIL_MSG_BAD_UNC_PATH"},
            {PFIL_MSG_NO_NAME_RESOLUTION, 1007900, "PFIL_MSG_NO_NAME_RESOLUTION",
             "At least one method of name resolution must be enabled."},
        });
    for (const Case& c : cases) {
        // The trace is cut to 40 characters, as some of these paths run to several hundred.
        SCOPED_TRACE(c.path.substr(0, 40));
        PFIL_FileLocation location = Location(L"keep", L"this", L"path");
        const std::wstring before = Describe(location);
        try {
            PFIL_SetFileLocationFromUNC(c.path, location);
            ADD_FAILURE() << "no exception";
        } catch (const COMN_Exception& error) {
            EXPECT_EQ(error.GetCode(), PFIL_MSG_BAD_UNC_PATH);
            // The exception's text holds at most kTextSize - 1 characters, so the expected one,
            // prefix and path together, is cut in the same way before comparing.
            EXPECT_EQ(std::wstring(error.GetText()), (c.text + c.path).substr(0, COMN_Exception::kTextSize - 1));
        }
        EXPECT_EQ(Describe(location), before);
    }
    // At the bounds the path is taken whole.
    PFIL_FileLocation location;
    // The longest names that fit: 31, 80 and 260 units. The lengths are checked to show that
    // nothing was cut.
    PFIL_SetFileLocationFromUNC(L"\\\\" + std::wstring(31, L's') + L"\\" + std::wstring(80, L'x') + L"\\" +
                                    std::wstring(260, L'p'),
                                location);
    EXPECT_EQ(location.fileservername.length(), 31u);
    EXPECT_EQ(location.sharename.length(), 80u);
    EXPECT_EQ(location.pathname.length(), 260u);
}

// The split answers what a location made from the path gives back, or
// refuses the path with the same code and text.
TEST(PFIL_FileLocation, SplitGivesWhatTheLocationHolds)
{
    // Half of a surrogate pair without its partner. The two values after it lie outside Unicode
    // altogether and can be held because wchar_t has 32 bits here.
    const std::wstring lone = std::wstring(1, static_cast<wchar_t>(0xD800));
    const std::wstring pastUnicode = std::wstring(1, static_cast<wchar_t>(0x110000));
    const std::wstring negative = std::wstring(1, static_cast<wchar_t>(-1));
    // Covers ordinary paths, units that cannot be converted, lengths on both sides of the bounds
    // and malformed paths. With 258 units before it the two-unit character ends exactly at 260;
    // with 259 it goes one over.
    const std::wstring paths[] = {
        L"\\\\S\\X",
        L"\\\\S\\X\\a\\b.txt",
        L"\\\\S\\X\\",
        L"\\\\S\\X\\\u00e9t\u00e9\\\U0001F600.pdf",
        L"\\\\S\\X\\a" + lone + L"b",
        L"\\\\S" + lone + L"\\X\\a",
        L"\\\\S\\X" + pastUnicode + L"\\a",
        L"\\\\S\\X\\" + negative,
        L"\\\\" + std::wstring(31, L's') + L"\\" + std::wstring(80, L'x') + L"\\" + std::wstring(260, L'p'),
        L"\\\\" + std::wstring(32, L's') + L"\\X",
        L"\\\\S\\X\\" + std::wstring(259, L'p') + L"\U0001F600",
        L"\\\\S\\X\\" + std::wstring(259, L'p') + lone,
        L"\\\\S\\X\\" + std::wstring(258, L'p') + L"\U0001F600",
        L"\\\\S\\",
        L"C:\\a\\b",
        L"",
    };
    for (const std::wstring& path : paths) {
        SCOPED_TRACE(testing::PrintToString(path));
        // Either outcome is written as one text, the three names or the code with its message. The
        // two functions can then be compared directly, with no expected value written out for a
        // path.
        std::wstring expected;
        try {
            PFIL_FileLocation location;
            PFIL_SetFileLocationFromUNC(path, location);
            RWWString server, share, rest;
            location.GetFileServerName(server);
            location.GetShareName(share);
            location.GetPathName(rest);
            expected = server.std() + L"|" + share.std() + L"|" + rest.std();
        } catch (const COMN_Exception& error) {
            expected = std::to_wstring(error.GetCode()) + L" " + error.GetText();
        }
        std::wstring split;
        try {
            // The old values reveal a name that the split leaves unassigned, for instance an empty
            // rest.
            RWWString server = L"old", share = L"old", rest = L"old";
            PFIL_SplitUNCPath(path, server, share, rest);
            split = server.std() + L"|" + share.std() + L"|" + rest.std();
        } catch (const COMN_Exception& error) {
            split = std::to_wstring(error.GetCode()) + L" " + error.GetText();
        }
        EXPECT_EQ(split, expected);
    }
}

// The refusal has to reach the log as well as the caller. The log is read after the exception was
// caught, and must hold the same text the exception carries, including the path.
TEST(PFIL_FileLocation, RefusalIsLoggedBeforeItIsThrown)
{
    testsupport::TempDir dir;
    // Both variables are set before the debug switch is asked for. If an earlier test in the same
    // process already had it read, setting them now has no effect, so the test skips itself
    // instead of failing.
    testsupport::ScopedEnv log("VELMO_LOG_FILE", dir.file("log.txt"));
    testsupport::ScopedEnv debug("PFIL_diagDebug", "1");
    if (!PFIL_DiagnosticControl().isDebugEnabled()) {
        GTEST_SKIP() << "the debug switch was read before this test";
    }
    PFIL_FileLocation location;
    EXPECT_THROW(PFIL_SetFileLocationFromUNC(L"\\\\S", location), COMN_Exception);
    std::string text = testsupport::ReadFile(dir.file("log.txt"));
    EXPECT_NE(text.find(" d "), std::string::npos) << text;
    EXPECT_NE(text.find("PFIL_FileLocation("), std::string::npos) << text;
    EXPECT_NE(text.find("Supplied path is not a UNC path: \\\\S"), std::string::npos) << text;
}

// Unlike PFIL_SetFileLocationFromUNC, which refuses names that are too long, the setters shorten
// them without an error: 40 units become 31 for the server.
TEST(PFIL_FileLocation, SettersCutToTheBound)
{
    PFIL_FileLocation location;
    location.SetFileServerName(std::wstring(40, L's'));
    location.SetShareName(std::wstring(81, L'x'));
    location.SetPathName(std::wstring(300, L'p'));
    location.SetZone(std::wstring(32, L'z'));
    EXPECT_EQ(location.fileservername.length(), 31u);
    EXPECT_EQ(location.sharename.length(), 80u);
    EXPECT_EQ(location.pathname.length(), 260u);
    EXPECT_EQ(location.zone.length(), 31u);
    RWWString server;
    location.GetFileServerName(server);
    EXPECT_EQ(server.std(), std::wstring(31, L's'));

    // A character beyond the Basic Multilingual Plane at units 31 and 32 is
    // dropped whole, never cut in half.
    location.SetFileServerName(std::wstring(30, L's') + L"\U0001F600");
    location.GetFileServerName(server);
    EXPECT_EQ(server.std(), std::wstring(30, L's'));
    location.SetFileServerName(std::wstring(29, L's') + L"\U0001F600");
    location.GetFileServerName(server);
    EXPECT_EQ(server.std(), std::wstring(29, L's') + L"\U0001F600");
}

// The getters drop zeros at the end of a received name but keep one in the middle, so a, zero, b
// comes back whole. PFIL_GetUNCPath differs: it ends the name at the first zero.
TEST(PFIL_FileLocation, ReceivedNamesEndAtATerminator)
{
    struct Case {
        std::u16string units;
        std::wstring text;
    };
    const Case cases[] = {
        {u"ab\0"s, L"ab"},
        {u"a\0b"s, L"a\0b"s},
        {u"a\0\0"s, L"a"},
        {u"", L""},
    };
    for (const Case& c : cases) {
        PFIL_FileLocation location;
        // Set as raw units, since this stands for a name that arrived from a sender and never
        // passed a setter.
        CORB_SetUnits(location.fileservername, c.units);
        CORB_SetUnits(location.sharename, c.units);
        CORB_SetUnits(location.pathname, c.units);
        RWWString server, share, path;
        location.GetFileServerName(server);
        location.GetShareName(share);
        location.GetPathName(path);
        EXPECT_EQ(server.std(), c.text);
        EXPECT_EQ(share.std(), c.text);
        EXPECT_EQ(path.std(), c.text);
    }
}

// The size has 64 bits beside the older-looking pair of fields, and construction from the IDL
// record, copying and assignment must each carry it whole.
TEST(PFIL_FileInfo, DefaultsAndCopiesKeepTheWholeSize)
{
    PFIL_FileInfo empty;
    EXPECT_EQ(empty.location.kind, PFIL::PFIL_StandardizedLocationKind);
    EXPECT_EQ(empty.location.pathname.length(), 0u);
    EXPECT_TRUE(IsNullId(empty.location.id));
    EXPECT_EQ(empty.pathKind + empty.fileSize + empty.createTime + empty.lastModTime, 0u);
    EXPECT_EQ(empty.size, 0u);

    PFIL::idlFileInfo record{};
    record.location = Location(L"S", L"X", L"f");
    record.pathKind = 1;
    // 7 * 2^32 + 5 = 30064771077, whose low 32 bits are the 5 that fileSize holds. A copy that
    // lost the upper half, or took the size from fileSize, would give 5 and fail.
    record.size = (CORBA::ULongLong(7) << 32) | 5;
    record.fileSize = 5;
    record.createTime = 100;
    record.lastModTime = 200;
    PFIL_FileInfo info(record);
    PFIL_FileInfo copied(info);
    PFIL_FileInfo assigned;
    assigned = info;
    for (const PFIL_FileInfo* copy : {&info, &copied, &assigned}) {
        EXPECT_EQ(copy->size, (CORBA::ULongLong(7) << 32) | 5);
        EXPECT_EQ(copy->lastModTime, 200u);
        EXPECT_EQ(Describe(copy->location), Describe(record.location));
    }
}
