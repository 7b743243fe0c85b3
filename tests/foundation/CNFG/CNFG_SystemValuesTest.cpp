/*
 * Runs the probe program as a child process for each check, because the configuration name comes
 * from a process's own command line and the system values are read as it starts. Tests write
 * registry values here, the child reaches the store through the environment handed to it, and its
 * output or exit code is compared. Exit code 3 means a printed exception, 1 a failed assertion.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/RegistryTestStore.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Process.h"

namespace {

constexpr const wchar_t* kSettingsSystem = L"Software\\Vesk\\Velmo\\Settings\\Default\\SYSTEM";
constexpr const wchar_t* kReleaseSystem = L"Software\\Vesk\\Velmo\\7.1\\Default\\SYSTEM";

class CNFGSystemValues : public ::testing::Test {
protected:
    testsupport::ChildResult Probe(std::vector<std::string> arguments, bool onTerminal = false)
    {
        // The program leads the list, so the caller's first argument reaches the probe as argv[1],
        // its command.
        arguments.insert(arguments.begin(), CNFG_PROBE);
        return testsupport::RunChild(arguments, m_store.Environment(), onTerminal);
    }

    static std::string ComputerName()
    {
        WCHAR computer[MAX_COMPUTERNAME_LENGTH + 1];
        // Goes in as the buffer's capacity, terminator included; a failed call yields an empty
        // name.
        DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
        return GetComputerNameW(computer, &size) ? PlatformWideToUtf8(computer) : std::string();
    }

    RegistryTestStore m_store;
};

TEST_F(CNFGSystemValues, TheConfigurationIsTheTokenAfterTheSwitch)
{
    // The first switch in exactly this spelling wins, so Test is used and not Other, and
    // -veskconfig is passed over. A switch with no token after it leaves Default. Names with a
    // path separator or a blank end in exception 123, ERROR_INVALID_NAME.
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
    } cases[] = {
        {{}, "Default\n"},
        {{"-VESKconfig", "Test"}, "Test\n"},
        {{"-VESKconfig"}, "Default\n"},
        {{"first", "-VESKconfig", "Test", "-VESKconfig", "Other"}, "Test\n"},
        {{"-veskconfig", "Test"}, "Default\n"},
        {{"-VESKconfig", "..\\Default"}, "exception 123: "},
        {{"-VESKconfig", "Test/../Default"}, "exception 123: "},
        {{"-VESKconfig", "Two Words"}, "exception 123: "},
    };
    for (Case& c : cases) {
        c.arguments.insert(c.arguments.begin(), "config");
        testsupport::ChildResult result = Probe(c.arguments);
        EXPECT_EQ(result.output.substr(0, c.output.size()), c.output) << result.output << result.error;
    }
    testsupport::ChildResult refused = Probe({"config", "-VESKconfig", "a\\b"});
    EXPECT_NE(refused.output.find("not valid: a\\b"), std::string::npos) << refused.output;
}

TEST_F(CNFGSystemValues, SystemValuesAreReadOnceAtStart)
{
    testsupport::ChildResult result = Probe({"system"});
    EXPECT_EQ(result.output, "\nstandard\n");
    // Reading absent values must not create their key.
    EXPECT_FALSE(RegistryTestStore::KeyExists(kSettingsSystem));
    RegistryTestStore::SetText(kSettingsSystem, L"PrimaryNodeName", L"NODE1");
    RegistryTestStore::SetText(kSettingsSystem, L"SplashScreenSuffix", L"Pellimor");
    // Takes a new child, since values are read only at process start.
    result = Probe({"system"});
    EXPECT_EQ(result.output, "NODE1\npellimor\n");
}

TEST_F(CNFGSystemValues, AnEmptyHomeDirectoryIsAFailedAssertion)
{
    RegistryTestStore::SetText(kSettingsSystem, L"HomeDirectory", L"/srv/velmo");
    EXPECT_EQ(Probe({"home"}).output, "/srv/velmo\n");
    RegistryTestStore::SetText(kSettingsSystem, L"HomeDirectory", L"");
    testsupport::ChildResult result = Probe({"home"}, true);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("!cfgSystemHomeDirectoryPath.isNull()"), std::string::npos) << result.output;
}

TEST_F(CNFGSystemValues, DirectoriesOfANodeBecomeItsShares)
{
    RegistryTestStore::SetText(L"Software\\Vesk\\Velmo", L"CurrentRelease", L"7.1");
    RegistryTestStore::SetText(kReleaseSystem, L"VelmoRootDirectory", L"D:\\Velmo\\");
    RegistryTestStore::SetText(kReleaseSystem, L"ZadezevOrozevazi", L"d:\\velmo\\Rerurid");
    RegistryTestStore::SetText(kReleaseSystem, L"Shared", L"\\\\SERVER\\share\\x");
    // Contains the root, but not at its start.
    RegistryTestStore::SetText(kReleaseSystem, L"Inside", L"E:\\Copy\\D:\\Velmo\\x");
    // Begins with D:\Velmo, but has a 2 where the root has its closing backslash.
    RegistryTestStore::SetText(kReleaseSystem, L"Near", L"D:\\Velmo2\\x");
    std::string own = ComputerName();
    // Without a machine the path comes back as stored. For this computer the root is matched
    // regardless of case and replaced by the VelmoHome share, which leaves Rerurid; a UNC path
    // passes unchanged. Codes 2 and 53 are ERROR_FILE_NOT_FOUND and ERROR_BAD_NETPATH.
    struct Case {
        std::string machine;
        std::string value;
        int exitCode;
        std::string output;
    } cases[] = {
        {"-", "ZadezevOrozevazi", 0, "d:\\velmo\\Rerurid\n"},
        {own, "ZadezevOrozevazi", 0, "\\\\" + own + "\\VelmoHome\\Rerurid\n"},
        {own, "Shared", 0, "\\\\SERVER\\share\\x\n"},
        {own, "Missing", 3, "exception 2: "},
        {"ELSEWHERE", "ZadezevOrozevazi", 3, "exception 53: Unable to connect to the NT Registry on host ELSEWHERE"},
    };
    for (const Case& c : cases) {
        testsupport::ChildResult result = Probe({"directory", c.machine, c.value});
        EXPECT_EQ(result.exitCode, c.exitCode) << c.value << result.error;
        EXPECT_EQ(result.output.substr(0, c.output.size()), c.output) << result.output;
    }
    // Only a path below the root is rewritten; any other is reported.
    for (const char* value : {"Inside", "Near"}) {
        testsupport::ChildResult result = Probe({"directory", own, value}, true);
        EXPECT_EQ(result.exitCode, 1) << value;
        EXPECT_NE(result.output.find("pos != RW_NPOS"), std::string::npos) << result.output;
    }
}

}  // namespace
