#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "COMN/COMN_Exception.h"
#include "GLIB/GLIB_Exception.h"
#include "HPRP/HPRP_CatalogImpl.h"
#include "HPRP/HPRP_FormattedDetailMessage.h"
#include "HPRP/HPRP_Messages.h"
#include "private/iHPRP_MsgFileModel.h"
#include "private/iHPRP_MsgFileParser.h"
#include "testsupport/MessageTableCheck.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"

namespace {

const wchar_t kSystem[] = L"Software\\Vesk\\Velmo\\Settings\\Default\\SYSTEM";
const wchar_t kCatalog[] = L"Software\\Vesk\\Velmo\\Settings\\Default\\HPRP\\Catalog";

RWWString Wide(const std::string& text) { return RWWString(PlatformUtf8ToWide(text)); }

// A valid file: one package, a category, an action and two details.
const char kValid[] = "HistoryLog.Package=TST\n"
                      "HistoryLog.Category.3.String=Disk\n"
                      "HistoryLog.Action.7.String=Check the disk\n"
                      "HistoryLog.Action.7.Category=3\n"
                      "HistoryLog.Action.7.Mnemonic=CHECK\n"
                      "HistoryLog.Detail.1000001.String=File {0} on {1}\n"
                      "HistoryLog.Detail.1000001.Severity=Warning\n"
                      "HistoryLog.Detail.1000001.Mnemonic=FILE_ON\n"
                      "HistoryLog.Detail.1000002.String=Done\n"
                      "HistoryLog.Detail.1000002.Severity=Info\n"
                      "HistoryLog.Detail.1000002.Mnemonic=DONE\n";

// A product home of the test's own whose message catalogue is kValid.
struct CatalogueHome {
    CatalogueHome()
    {
        RegistryTestStore::SetText(kSystem, L"HomeDirectory", PlatformUtf8ToWide(dir.path()));
        std::filesystem::create_directories(dir.file("etc"));
        testsupport::WriteFile(dir.file("etc/HLOG.properties"), kValid);
    }

    testsupport::TempDir dir;
    RegistryTestStore store;
};

class HPRPCatalog : public ::testing::Test {
protected:
    HPRPCatalog() : m_log("VELMO_LOG_FILE", m_dir.file("log")) {}

    std::string Write(const std::string& name, const std::string& content)
    {
        testsupport::WriteFile(m_dir.file(name), content);
        return m_dir.file(name);
    }
    std::string Logged() const { return testsupport::ReadFile(m_dir.file("log")); }

    testsupport::TempDir m_dir;
    testsupport::ScopedEnv m_log;
    RegistryTestStore m_store;
};

TEST_F(HPRPCatalog, EveryDefectIsReportedWithItsLine)
{
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"HistoryLog.Detail.12.String", ") : property name not found before '='."},
        {"HistoryLog.Thing.12.String=x", ") : 'Thing' is not a valid entry kind"},
        {"HistoryLog.Detail=x", ") : 'expecting entry kind 'Package', found Detail' instead."},
        {"HistoryLog.Detail.12=x", ") : 'unrecognized entry: Detail"},
        {"HistoryLog.Detail.1.2.3.String=x", ") : 'unrecognized entry: Detail"},
        {"HistoryLog.Detail.0.String=x", ") : '0' is not a valid number"},
        {"HistoryLog.Detail.12.0.String=x", ") : '0' is not a valid action number"},
        {"HistoryLog.Detail.12.Text=x", ") : 'Text' is not a valid value kind"},
        {"HistoryLog.Package.1.String=x", ") : 'String' is illegal for entry kind Package"},
        {"HistoryLog.Detail.12.Severity=Fatal", ") : 'Fatal' is not a valid severity"},
        {"HistoryLog.Action.7.Category=x1", ") : 'x1' is not a valid numeric category value"},
        {"HistoryLog.Detail.12.Mnemonic=A-B", ") : 'A-B' is not a valid mnemonic value"},
        {"HistoryLog.Category.5.Severity=Info", ") : value kind 'Severity' is not valid for entry kind Category"},
        {"HistoryLog.Detail.12.Severity=Error", ""},
        {"#!HistoryLog.Detail.12.Severity=Info", ") : duplicate Detail entry 12 Severity"},
        {"HistoryLog.Detail.13.String=Don't", ") : invalid character at index 3 entry 13 String"},
        {"HistoryLog.Detail.14.String=C:\\data", ") : invalid character at index 2 entry 14 String"},
        {"HistoryLog.Detail.15.String=\xff"
         "bad",
         ") : invalid character at index 0 entry 15 String"},
        {"HistoryLog.Detail.16.String=", ") : empty string text"},
        {"HistoryLog.Detail.17.ExplanationString=ignored", ""},
        {"Other.Detail.18.String=ignored", ""},
    };
    std::string content;
    for (const auto& [line, message] : lines) {
        content += line + "\n";
    }
    std::string path = Write("defects.properties", content);
    iHPRP_MsgFileModel model(Wide(path));
    iHPRP_MsgFileParser parser(model, Wide(path));
    EXPECT_EQ(parser.ReadFile(), -1);
    std::string logged = Logged();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].second.empty()) {
            continue;
        }
        std::string expected = path + "(" + std::to_string(i + 1) + lines[i].second + "\n";
        EXPECT_NE(logged.find(expected), std::string::npos) << expected;
    }
    // Entries a refused property names exist all the same (and fail validation).
    EXPECT_EQ(model.categories.count(5), 0u);
    EXPECT_NE(logged.find("category 5 is invalid "), std::string::npos);
    EXPECT_EQ(model.details.count(12), 0u) << "no text, no mnemonic";
    EXPECT_EQ(model.details.count(13), 0u) << "an invalid character removes the detail";
    EXPECT_NE(logged.find("At least one valid detail was found, but no package was specified."), std::string::npos);
}

TEST_F(HPRPCatalog, ValuesKeepBlanksEqualsSignsAndUtf8)
{
    std::string path = Write("values.properties", std::string(kValid) +
                                                      "HistoryLog.Detail.5.String = a = b\n"
                                                      "HistoryLog.Detail.5.Severity\t= Error\n"
                                                      "HistoryLog.Detail.5.Mnemonic=EQ\n"
                                                      "HistoryLog.Detail.6.String=Caf\xc3\xa9 '{x'} C:\\temp Don''t\r\n"
                                                      "HistoryLog.Detail.6.Severity=Info\n"
                                                      "HistoryLog.Detail.6.Mnemonic=CAFE");
    HPRP_CatalogImpl catalog(Wide(path));
    int32_t severity = -1;
    RWWString text;
    ASSERT_TRUE(catalog.Lookup(severity, text, 5));
    EXPECT_EQ(text, RWWString(L"a = b"));
    EXPECT_EQ(severity, HPRP_SeverityError);
    ASSERT_TRUE(catalog.Lookup(severity, text, 6));
    EXPECT_EQ(text, RWWString(L"Caf\u00e9 '{x'} C:\\temp Don''t"));
    EXPECT_EQ(severity, HPRP_SeverityInfo);
    EXPECT_FALSE(catalog.Lookup(severity, text, 4));
    EXPECT_EQ(text, RWWString(L"Caf\u00e9 '{x'} C:\\temp Don''t")) << "a miss leaves the outputs alone";
}

TEST_F(HPRPCatalog, AnInvalidFileStopsTheLoadUnlessToldOtherwise)
{
    // The only defect: an action without a mnemonic.
    std::string path = Write("invalid.properties", std::string(kValid) + "HistoryLog.Action.8.String=x\n"
                                                                         "HistoryLog.Action.8.Category=3\n");
    try {
        HPRP_CatalogImpl catalog(Wide(path));
        ADD_FAILURE() << "loaded";
    } catch (const COMN_Exception& e) {
        EXPECT_EQ(e.GetCode(), HPRP_MSG_CATALOG_FILE_INVALID);
        EXPECT_EQ(std::wstring(e.GetText()),
                  L"An unrecoverable error occurred while parsing the message file " + Wide(path).std());
    }
    RegistryTestStore::SetNumber(kCatalog, L"TerminateOnFileLoadError", 0);
    HPRP_CatalogImpl catalog(Wide(path));
    EXPECT_EQ(catalog.Size(), 2u);
}

TEST_F(HPRPCatalog, TheProcessCatalogueComesFromTheHomeFolderAndLoadsAgainAfterAFailure)
{
    RegistryTestStore::SetText(kSystem, L"HomeDirectory", PlatformUtf8ToWide(m_dir.path()));
    try {
        HPRP_CatalogImpl::Instance();
        ADD_FAILURE() << "loaded without a file";
    } catch (const COMN_Exception& e) {
        EXPECT_EQ(e.GetCode(), ENOENT);
        EXPECT_NE(std::wstring(e.GetText()).find(L"Error opening file "), std::wstring::npos);
    }
    // The message formatting swallows the failure and tries again next time.
    HPRP_FormattedDetailMessage missing(1000001, {});
    EXPECT_FALSE(missing.IsFound());
    EXPECT_TRUE(missing.GetText().isNull());
    std::filesystem::create_directories(m_dir.file("etc"));
    Write("etc/HLOG.properties", kValid);
    HPRP_FormattedDetailMessage found(1000001, {L"a", L"b"});
    EXPECT_TRUE(found.IsFound());
    EXPECT_EQ(found.GetText(), RWWString(L"File a on b"));
    EXPECT_EQ(found.GetSeverity(), HPRP_SeverityWarning);
    EXPECT_EQ(HPRP_FormattedDetailMessage::SeverityToCategory(found.GetSeverity()), 89);
}

TEST(HPRPFormatting, PlaceholdersTakeTheirParameters)
{
    const std::vector<RWWString> ab{L"a", L"b"};
    const std::vector<RWWString> a{L"a"};
    struct Case {
        const wchar_t* text;
        const std::vector<RWWString>* parameters;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"File {0} on {1}", &ab, L"File a on b"},
        {L"File {0} on {1}", &a, L"File a on {1}"},
        {L"{1}{0}{1}", &ab, L"bab"},
        {L"{x} { {12", &ab, L"{x} { {12"},
        {L"{1a} {01}", &ab, L"{1a} b"},
        {L"{99999999999}", &ab, L"{99999999999}"},
        {L"", &ab, L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HPRP_SubstituteParameters(c.text, *c.parameters), RWWString(c.expected)) << c.text;
    }
}

TEST(HPRPFormatting, SystemCodesAndUnknownNumbers)
{
    const CatalogueHome home;

    HPRP_FormattedDetailMessage system(2, {L"x", L"y"});
    EXPECT_TRUE(system.IsFound());
    EXPECT_EQ(system.GetSeverity(), HPRP_SeverityError);
    std::wstring text = system.GetText().std();
    EXPECT_NE(text.find(L"The system cannot find the file specified."), std::wstring::npos) << text;
    EXPECT_EQ(text.substr(text.find(L" {0=")), L" {0=x}, {1=y}");

    HPRP_FormattedDetailMessage unknown(1999999, {L"p"});
    EXPECT_FALSE(unknown.IsFound());
    EXPECT_EQ(unknown.GetText(), RWWString(L"message 1999999: <message string not found> {0=p}"));
    EXPECT_EQ(unknown.GetSeverity(), HPRP_SeverityError);
    RWWString formatted;
    HPRP_FormatDetailMessage(formatted, 1000002, {});
    EXPECT_EQ(formatted, RWWString(L"Done"));
    // With no parameters a placeholder stays.
    EXPECT_EQ(HPRP_FormattedDetailMessage(1000001, {}).GetText(), RWWString(L"File {0} on {1}"));
}

// Once installed, exception reports give the catalogue's text of their
// code as their localized message, like every numbered message; a code
// the catalogue does not know keeps the code form.
TEST(HPRPFormatting, ExceptionReportsGiveTheCatalogueText)
{
    const CatalogueHome home;
    const COMN_Exception known(1000001, {L"a", L"b"}, L"developer text", L"file", 7);
    const COMN_Exception unknown(1999999, {L"p"}, nullptr, nullptr, 0);
    EXPECT_EQ(known.LocalizedMessage(), RWWString(L"( code = 1000001; param[0] = 'a'; param[1] = 'b' )"));

    HPRP_InstallMessageTexts();
    EXPECT_EQ(known.LocalizedMessage(), RWWString(L"File a on b"));
    std::wostringstream report;
    known.PrintW(report);
    EXPECT_NE(report.str().find(L"localized message = 'File a on b'"), std::wstring::npos) << report.str();
    EXPECT_EQ(unknown.LocalizedMessage(), RWWString(L"( code = 1999999; param[0] = 'p' )"));
    EXPECT_EQ(GLIB_Exception(1000002, std::string("m"), "file", 1).GetLocalizedMessage(), L"Done");
    EXPECT_EQ(HPRP_MessageText(1999999, {}), RWWString(L"( code = 1999999 )"));
}

TEST(HPRPShippedCatalogue, LoadsCleanly)
{
    testsupport::TempDir dir;
    testsupport::ScopedEnv log("VELMO_LOG_FILE", dir.file("log"));
    HPRP_CatalogImpl catalog(Wide(HPRP_SHIPPED_CATALOG));
    std::string logged = testsupport::ReadFile(dir.file("log"));
    EXPECT_EQ(logged.find(" E ["), std::string::npos) << logged;
    testsupport::ExpectMessageTable(HPRP_Messages(), "HPRP_MSG_", 1052000, 1052999);
}

// The rows (code, constant) of every module's table below src/, read from
// the tables' files; a row the pattern cannot read fails the test.
std::map<int32_t, std::string> ModuleTableRows()
{
    std::map<int32_t, std::string> rows;
    const std::regex row(R"(VELMO_MESSAGE\(\s*(\w+)\s*,\s*(\d+)\s*,)");
    const std::regex comment(R"(//[^\n]*)");
    size_t tables = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(VELMO_SOURCE_DIR) + "/src")) {
        const std::string name = entry.path().filename().string();
        if (name.size() < 13 || name.compare(name.size() - 13, 13, "_Messages.def") != 0) continue;
        ++tables;
        const std::string text = std::regex_replace(testsupport::ReadFile(entry.path().string()), comment, "");
        size_t calls = 0;
        for (size_t at = text.find("VELMO_MESSAGE("); at != std::string::npos; at = text.find("VELMO_MESSAGE(", at + 1))
            ++calls;
        size_t read = 0;
        for (std::sregex_iterator it(text.begin(), text.end(), row), end; it != end; ++it, ++read) {
            const int32_t code = std::stoi((*it)[2]);
            EXPECT_TRUE(rows.emplace(code, (*it)[1]).second) << code << " is in two tables";
        }
        EXPECT_EQ(read, calls) << entry.path();
    }
    EXPECT_GE(tables, 15u);
    return rows;
}

// Every code the system raises or passes on is a row of a module table;
// each has its text and severity in the shipped catalogue under the
// mnemonic of its constant (AQMW_MSG_X is AQMW_X), and every detail of the
// catalogue is such a code: no operator sees a bare number, and no text
// outlives its code.
TEST(HPRPShippedCatalogue, EveryCodeOfEveryModuleTableHasItsText)
{
    const std::map<int32_t, std::string> rows = ModuleTableRows();
    ASSERT_FALSE(rows.empty());
    testsupport::TempDir dir;
    testsupport::ScopedEnv log("VELMO_LOG_FILE", dir.file("log"));
    HPRP_CatalogImpl catalog(Wide(HPRP_SHIPPED_CATALOG));
    for (const auto& [code, name] : rows) {
        int32_t severity = 0;
        RWWString text;
        EXPECT_TRUE(catalog.Lookup(severity, text, code) && !text.isNull()) << code << " " << name;
    }
    const std::regex detail(R"(^HistoryLog\.Detail\.(\d+)\.Mnemonic=(\S+))");
    std::istringstream lines(testsupport::ReadFile(HPRP_SHIPPED_CATALOG));
    size_t details = 0;
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, detail)) continue;
        ++details;
        const auto row = rows.find(std::stoi(match[1]));
        if (row == rows.end()) {
            ADD_FAILURE() << "the catalogue's " << match[1] << " is no code of a table";
            continue;
        }
        std::string mnemonic = row->second;
        mnemonic.replace(mnemonic.find("_MSG_"), 5, "_");
        EXPECT_EQ(match[2], mnemonic) << match[1];
    }
    EXPECT_EQ(details, rows.size());
}

}  // namespace
