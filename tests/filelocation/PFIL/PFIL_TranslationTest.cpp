// Location translation: the path syntax of each kind to the standardized
// form and back, with the Macintosh character tables.
#include <gtest/gtest.h>

#include <string>

#include "PFIL/PFIL_Mac2NT.h"
#include "idl/PFIL.hh"
#include "private/iPFIL_LocationTranslator.h"
#include "testsupport/TestSupport.h"

namespace {

// Plain integers, so that the case tables and loops can pass a kind straight to the translator
// functions.
constexpr int kStandardized = PFIL::PFIL_StandardizedLocationKind;
constexpr int kMacNative = PFIL::PFIL_MacNativeLocationKind;
constexpr int kMacJava = PFIL::PFIL_MacJavaLocationKind;
constexpr int kNTNative = PFIL::PFIL_NTNativeLocationKind;
constexpr int kNTJava = PFIL::PFIL_NTJavaLocationKind;
constexpr int kMacUnicode = PFIL::PFIL_MacUnicodeLocationKind;

// Returns whatever text the translator left, also after a refusal; a test that cares about success
// must pass ok.
std::wstring ToStandardized(int kind, const std::wstring& path, bool* ok = nullptr)
{
    RWWString out;
    bool result = iPFIL_GetLocationTranslator(kind)->ToStandardized(path, out, kind);
    if (ok != nullptr) {
        *ok = result;
    }
    return out.std();
}

std::wstring FromStandardized(int kind, const std::wstring& path, bool* ok = nullptr)
{
    RWWString out;
    bool result = iPFIL_GetLocationTranslator(kind)->FromStandardized(path, out, kind);
    if (ok != nullptr) {
        *ok = result;
    }
    return out.std();
}

// Makes differences in invisible or private-use characters readable in a failure message:
// printable ASCII stays and the rest becomes its hexadecimal code, so é prints as <00E9>. The
// buffer has room for eight digits, the brackets and the terminator.
std::string Show(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[16];
            std::snprintf(hex, sizeof(hex), "<%04X>", static_cast<unsigned>(c));
            out += hex;
        }
    }
    return out;
}

}  // namespace

TEST(PFIL_Translation, TranslatorsAreSharedByKindsOfOneSyntax)
{
    // Compares pointers: kinds with one syntax get the very same object. That is why the
    // translation calls take the kind again, as native and Unicode Macintosh paths share a
    // translator but not a character table.
    EXPECT_EQ(iPFIL_GetLocationTranslator(kStandardized), iPFIL_GetLocationTranslator(kNTNative));
    EXPECT_EQ(iPFIL_GetLocationTranslator(kMacNative), iPFIL_GetLocationTranslator(kMacUnicode));
    EXPECT_NE(iPFIL_GetLocationTranslator(kNTJava), iPFIL_GetLocationTranslator(kNTNative));
    EXPECT_NE(iPFIL_GetLocationTranslator(kMacJava), iPFIL_GetLocationTranslator(kMacNative));
    // The escape is one constant text.
    EXPECT_EQ(iPFIL_GetLocationTranslator(kMacJava)->GetSeparatorEscape(),
              iPFIL_GetLocationTranslator(kNTJava)->GetSeparatorEscape());
    EXPECT_EQ(iPFIL_GetLocationTranslator(kNTJava)->GetServerKind(), iPFIL_LocationTranslator::kNTSide);
    EXPECT_EQ(iPFIL_GetLocationTranslator(kMacJava)->GetServerKind(), iPFIL_LocationTranslator::kMacintoshSide);
    // Kinds outside the valid range give null instead of a default translator, so the caller has
    // to check.
    EXPECT_EQ(iPFIL_GetLocationTranslator(PFIL::PFIL_NumberOfLocationKinds), nullptr);
    EXPECT_EQ(iPFIL_GetLocationTranslator(7), nullptr);
}

TEST(PFIL_Translation, EveryKindToTheStandardizedForm)
{
    // In the Java forms the path is split at bare slashes before the escapes are decoded, so
    // a%2Fb/c has two components, the first being a/b. An incomplete escape such as %4 stays as it
    // is. In Macintosh names, characters that Windows forbids move to private-use markers: ?
    // becomes U+F025 and control character 1 becomes U+F001. A space or period gets a marker only
    // at the end of a component, so the space inside "Fold er" stays.
    struct Case {
        int kind;
        std::wstring in;
        std::wstring out;
    } cases[] = {
        // Windows paths: '/' separates too; trailing spaces and periods go.
        {kStandardized, L"a/b\\c. ", L"a\\b\\c"},
        {kNTNative, L"a/b\\c .. ", L"a\\b\\c"},
        {kNTNative, L"job1\\Sub\\a.pdf", L"job1\\Sub\\a.pdf"},
        // '%' and two digits is any character; a '/' decoded stays one.
        {kNTJava, L"a%2Fb/c", L"a/b\\c"},
        {kNTJava, L"%41%e9/x%4", L"A\u00E9\\x%4"},
        {kNTJava, L"x%", L"x%"},
        // Macintosh paths: the Roman table for kinds 1 and 2, Unicode for 5.
        {kMacNative, L"Disk:Fold er :a?", L"Disk\\Fold er\uF028\\a\uF025"},
        {kMacNative, L"Caf\u008E", L"Caf\u00E9"},
        {kMacUnicode, L"Caf\u008E", L"Caf\u008E"},
        {kMacNative, L"a\\b*c\"d<e>f|g", L"a\uF026b\uF021c\uF020d\uF023e\uF024f\uF027g"},
        {kMacNative, L"x\u0001y\u00DB\u00BD\u00F0", L"x\uF001y\u00A4\u2126\uF02A"},
        {kMacUnicode, L"x\u00DB\u00F0", L"x\u00DB\uF02A"},
        {kMacNative, L"end.", L"end\uF029"},
        {kMacNative, L"a.:b", L"a\uF029\\b"},
        {kMacNative, L"\u4E2D:\U0001F600", L"\u4E2D\\\U0001F600"},
        {kMacJava, L"a%2Fb/c /d.", L"a\uF022b\\c\uF028\\d\uF029"},
        {kMacJava, L"a%20/b%2e", L"a\uF028\\b\uF029"},
        {kMacJava, L"%8E%00", L"\u00E9\uF000"},
    };
    for (const Case& c : cases) {
        bool ok = false;
        // Both sides go through Show, so a mismatch prints codes instead of unreadable characters.
        EXPECT_EQ(Show(ToStandardized(c.kind, c.in, &ok)), Show(c.out)) << c.kind << " " << Show(c.in);
        EXPECT_TRUE(ok);
    }
}

// Control characters are refused on the Windows side whether they come from an escape or stand in
// the path directly. The Macintosh side accepts them and maps them to markers, as %00 in the table
// above shows.
TEST(PFIL_Translation, WindowsNamesHoldNoControlCharacters)
{
    for (const wchar_t* path : {L"a%00b", L"a%1Fb", L"x/%0A"}) {
        // Starts as true so that only a refusal can make the check pass.
        bool ok = true;
        ToStandardized(kNTJava, path, &ok);
        EXPECT_FALSE(ok) << Show(path);
    }
    bool ok = true;
    ToStandardized(kNTNative, std::wstring(L"a\u0007b"), &ok);
    EXPECT_FALSE(ok);
}

TEST(PFIL_Translation, StandardizedFormToEveryKind)
{
    // A slash within a standardized name is an ordinary character, so the Java forms must escape
    // it as %2F or it would read as a separator. In the first Macintosh row the U+F028 marker is
    // not at the end of the path and is therefore kept.
    struct Case {
        int kind;
        std::wstring in;
        std::wstring out;
    } cases[] = {
        {kStandardized, L"a\\b/c", L"a\\b/c"},
        {kNTNative, L"a\\b", L"a\\b"},
        {kNTJava, L"a\\b/c", L"a/b%2Fc"},
        // Only the last marker turns back; a plain trailing period stays.
        {kMacNative, L"Fold\uF028\\x.", L"Fold\uF028:x."},
        {kMacNative, L"Disk\\Fold er\uF028", L"Disk:Fold er "},
        {kMacNative, L"Caf\u00E9\\\uF025", L"Caf\u008E:?"},
        {kMacUnicode, L"Caf\u00E9\\a\uF029", L"Caf\u00E9:a."},
        {kMacNative, L"\u2126\u00A4\uF02A\uF001", L"\u00BD\u00DB\u00F0\u0001"},
        // The reverse mapping runs after the escaping: U+F022 is a bare '/'.
        {kMacJava, L"a\uF022b\\c/d", L"a/b/c%2Fd"},
    };
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(Show(FromStandardized(c.kind, c.in, &ok)), Show(c.out)) << c.kind << " " << Show(c.in);
        EXPECT_TRUE(ok);
    }
}

TEST(PFIL_Translation, RoundTripsOfMacintoshNames)
{
    // Every Macintosh character 0x01-0xFF but the separator survives a round
    // trip through the standardized form.
    for (int kind : {kMacNative, kMacUnicode}) {
        std::wstring name;
        // Starts at 1 and leaves out the colon, which gives 254 characters.
        for (wchar_t c = 1; c < 256; ++c) {
            if (c != L':') {
                name += c;
            }
        }
        // The parts add up to 4 + 120 + 1 + 134 = 259 units, which stays within the length limits
        // in both directions.
        std::wstring path = L"Vol:" + name.substr(0, 120) + L":" + name.substr(120);
        std::wstring standardized = ToStandardized(kind, path);
        // These are the characters Windows forbids in names. The backslash is not in the list
        // because it separates the components of the standardized form.
        EXPECT_EQ(standardized.find_first_of(L"\"*/:<>?|"), std::wstring::npos) << kind;
        EXPECT_EQ(Show(FromStandardized(kind, standardized)), Show(path)) << kind;
    }
}

TEST(PFIL_Translation, PathsThatDoNotFitAreRefused)
{
    // A standardized path of 260 units fits every kind; one more does not.
    std::wstring fits(260, L'a');
    // Runs over every kind by number, so a kind added to the enumeration is checked as well.
    for (int kind = 0; kind < PFIL::PFIL_NumberOfLocationKinds; ++kind) {
        bool ok = false;
        EXPECT_EQ(FromStandardized(kind, fits, &ok).size(), 260u) << kind;
        EXPECT_TRUE(ok);
        FromStandardized(kind, fits + L"a", &ok);
        EXPECT_FALSE(ok) << kind;
    }
    // 200 components holding '/' grow by the escape past the limit.
    std::wstring slashes;
    for (int i = 0; i < 200; ++i) {
        slashes += i > 0 ? L"\\/" : L"/";
    }
    bool ok = true;
    // The preset text shows that a refused translation does not touch the output.
    RWWString out(L"unchanged");
    EXPECT_FALSE(iPFIL_GetLocationTranslator(kNTJava)->FromStandardized(slashes, out, kNTJava));
    EXPECT_EQ(out.std(), L"unchanged");
    FromStandardized(kMacJava, slashes, &ok);
    EXPECT_FALSE(ok);
    // A character beyond the Basic Multilingual Plane counts two units.
    FromStandardized(kNTNative, std::wstring(259, L'a') + L"\U0001F600", &ok);
    // 259 letters and one surrogate pair make 261 units, one more than fits.
    EXPECT_FALSE(ok);
    // Macintosh paths of 262 units or more after conversion have no standardized form.
    ToStandardized(kMacNative, std::wstring(261, L'a'), &ok);
    // The limit depends on the direction: 261 units pass here, while FromStandardized refuses a
    // path of that length above.
    EXPECT_TRUE(ok);
    ToStandardized(kMacNative, std::wstring(262, L'a'), &ok);
    EXPECT_FALSE(ok);
}

TEST(PFIL_Translation, ANullPathIsAPreconditionFailure)
{
    // Has to exist before the calls, since it collects the failures they report. Each call reports
    // once and still returns.
    testsupport::DiagFailureRecorder recorder;
    EXPECT_EQ(PFIL_MacNativeToNT(nullptr, L':', kMacNative).std(), L"");
    EXPECT_EQ(PFIL_NTToMac(nullptr, L':', kMacNative).std(), L"");
    // Stops the test on a wrong count, as the next line reads the first report.
    ASSERT_EQ(recorder.Reports().size(), 2u);
    EXPECT_EQ(recorder.Reports()[0].expression, L"szPath != 0");
}
