// The ORB's configuration values, section "CORB", read from a registry of
// the test's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/RegistryTestStore.h"
#include "CORB/CORB_Orb.h"
#include "testsupport/TestSupport.h"

namespace {

constexpr const wchar_t* kSection = L"Software\\Vesk\\Velmo\\Settings\\Default\\CORB";

// The zeros only give the members a defined value. GetRetrySettings puts in starting values of its
// own, as the test with broken values shows.
struct RetrySettings {
    uint32_t mode = 0, intervalMs = 0, maxRetries = 0;
    bool retryRemote = false;
    bool operator==(const RetrySettings&) const = default;
};

RetrySettings ReadRetrySettings()
{
    RetrySettings settings;
    CORB_Orb::GetRetrySettings(settings.mode, settings.intervalMs, settings.maxRetries, settings.retryRemote);
    return settings;
}

// The test framework finds this by argument-dependent lookup, so it has to stay in the namespace
// of RetrySettings. Without it a failed comparison would print raw bytes.
void PrintTo(const RetrySettings& s, std::ostream* out)
{
    *out << "{" << s.mode << ", " << s.intervalMs << ", " << s.maxRetries << ", " << s.retryRemote << "}";
}

// Reads the text stored beside a setting, under the setting's name with "Comment" appended; a
// missing value gives an empty string. The length comes from the data size, so zero characters
// inside and at the end survive for the comparison.
std::wstring Comment(const wchar_t* name)
{
    DWORD type = 0;
    std::string data;
    std::wstring valueName = std::wstring(name) + L"Comment";
    if (!RegistryTestStore::Value(kSection, valueName.c_str(), type, data)) return L"";
    return std::wstring(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
}

class CORB_Settings : public testing::Test {
protected:
    RegistryTestStore m_store;
    // Declared before m_log, whose initializer asks it for the path, and so also removed after the
    // variable is restored.
    testsupport::TempDir m_logDir;
    testsupport::ScopedEnv m_log{"VELMO_LOG_FILE", m_logDir.file("log.txt")};

    std::string Log() const { return testsupport::ReadFile(m_logDir.file("log.txt")); }
};

}  // namespace

TEST_F(CORB_Settings, DefaultsWithTheirDescriptionsWrittenBeside)
{
    // These two reads come first because they are what writes the comments checked below; the
    // store starts without them.
    EXPECT_EQ(CORB_Orb::GetDefaultInvocationTimeout(), 120000u);
    EXPECT_EQ(ReadRetrySettings(), (RetrySettings{2, 2000, 3, true}));

    // A description's line break separates the comment's texts.
    struct Case {
        const wchar_t* name;
        std::vector<std::wstring> texts;
    };
    const Case cases[] = {
        {L"DefaultCORBAInvocationTimeout",
         {L"Default timeout, in milliseconds, specifying how long",
          L"a server-side CORBA client will wait for an IDL operation to complete"}},
        {L"DefaultRetryValue",
         {L"Default retry value, specifying that a call, if not successful, ",
          L"will always be tried again, regardless of the exception thrown"}},
        {L"DefaultRetryInterval", {L"Time to wait between retries in seconds"}},
        {L"DefaultNumRetries", {L"Number of time to retry the call"}},
        {L"DefaultRetryRemote", {L"Whether or not to retry remotely generated exceptions ( TRUE | FALSE )"}},
    };
    for (const Case& c : cases) {
        std::wstring expected;
        // The separator is built by count, since a literal holding just a zero would convert to an
        // empty string. Texts A and B give A, zero, B.
        for (const std::wstring& text : c.texts) expected += (expected.empty() ? L"" : std::wstring(1, L'\0')) + text;
        // The type note is joined to the last text without a separator. Two zeros follow: one ends
        // that text, the other ends the list.
        expected += L"; Value Type: REG_DWORD";
        expected += std::wstring(2, L'\0');
        EXPECT_EQ(Comment(c.name), expected);
    }
    // A missing value is no error: the defaults are used without a warning in the log.
    EXPECT_EQ(Log().find(" W "), std::string::npos) << Log();
}

TEST_F(CORB_Settings, StoredValuesAreUsed)
{
    RegistryTestStore::SetNumber(kSection, L"DefaultCORBAInvocationTimeout", 500);
    RegistryTestStore::SetNumber(kSection, L"DefaultRetryValue", 1);
    RegistryTestStore::SetNumber(kSection, L"DefaultRetryInterval", 7);
    RegistryTestStore::SetNumber(kSection, L"DefaultNumRetries", 9);
    RegistryTestStore::SetNumber(kSection, L"DefaultRetryRemote", 0);
    EXPECT_EQ(CORB_Orb::GetDefaultInvocationTimeout(), 500u);
    // The interval is stored in seconds and returned in milliseconds, so 7 becomes 7000.
    EXPECT_EQ(ReadRetrySettings(), (RetrySettings{1, 7000, 9, false}));

    // Any non-zero value asks for remote failures to be retried; the
    // interval in milliseconds stops at the largest number it can hold.
    RegistryTestStore::SetNumber(kSection, L"DefaultRetryRemote", 5);
    RegistryTestStore::SetNumber(kSection, L"DefaultRetryInterval", 5000000);
    // 5000000 seconds are 5000000000 ms, more than the 4294967295 that 32 bits hold. Plain
    // wrapping would give 705032704 instead.
    EXPECT_EQ(ReadRetrySettings(), (RetrySettings{1, 0xFFFFFFFF, 9, true}));
}

TEST_F(CORB_Settings, ARegistryErrorStopsTheReadingAndIsLogged)
{
    struct Case {
        const wchar_t* broken;
        RetrySettings expected;
    };
    // The values before the broken one are read, those from it on keep the
    // starting values (an interval of 4000 ms).
    const Case cases[] = {
        {L"DefaultRetryValue", {2, 4000, 3, true}},
        {L"DefaultRetryInterval", {0, 4000, 3, true}},
        {L"DefaultNumRetries", {0, 1000, 3, true}},
        {L"DefaultRetryRemote", {0, 1000, 5, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.broken, c.broken + wcslen(c.broken)));
        // All four numbers are written again in each round, which repairs the value the round
        // before broke; the text then replaces one of them. With DefaultNumRetries broken, mode 0
        // and interval 1 are read, while 3 retries and true remain.
        RegistryTestStore::SetNumber(kSection, L"DefaultRetryValue", 0);
        RegistryTestStore::SetNumber(kSection, L"DefaultRetryInterval", 1);
        RegistryTestStore::SetNumber(kSection, L"DefaultNumRetries", 5);
        RegistryTestStore::SetNumber(kSection, L"DefaultRetryRemote", 0);
        RegistryTestStore::SetText(kSection, c.broken, L"not a number");
        EXPECT_EQ(ReadRetrySettings(), c.expected);
        std::string name(c.broken, c.broken + wcslen(c.broken));
        EXPECT_NE(Log().find("W ["), std::string::npos) << Log();
        // The log keeps the lines of earlier rounds, so only the name in the message ties it to
        // this case.
        EXPECT_NE(Log().find("ignoring error reading registry value CORB\\" + name + ": error "),
                  std::string::npos)
            << Log();
    }

    RegistryTestStore::SetText(kSection, L"DefaultCORBAInvocationTimeout", L"soon");
    // An unreadable timeout falls back to the same value as a missing one.
    EXPECT_EQ(CORB_Orb::GetDefaultInvocationTimeout(), 120000u);
    EXPECT_NE(Log().find("ignoring error reading registry value CORB\\DefaultCORBAInvocationTimeout: error "),
              std::string::npos)
        << Log();
}

TEST_F(CORB_Settings, AnotherConfigurationIsNotRead)
{
    // Only the configuration name in the path differs from kSection, so the 8 must not be picked
    // up and the default 3 stays.
    RegistryTestStore::SetNumber(L"Software\\Vesk\\Velmo\\Settings\\Other\\CORB", L"DefaultNumRetries", 8);
    EXPECT_EQ(ReadRetrySettings().maxRetries, 3u);
}
