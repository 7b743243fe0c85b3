// The archive-extension script on the front end: a stand-in "rsh" on PATH
// records its arguments and the words a remote shell makes of its command,
// so a path full of shell syntax shows what would run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <string>

#include "FLSY/FLSY_FrontEndPath.h"
#include "testsupport/TestSupport.h"

namespace {

class FrontEndScript : public testing::Test {
protected:
    void SetUp() override
    {
        const std::string rsh = dir.file("rsh");
        testsupport::WriteFile(rsh,
                               "#!/bin/sh\n"
                               "printf '%s\\n' \"$@\" > \"$RSH_LOG\"\n"
                               "cd \"$RSH_DIR\" && eval \"set -- $4\" && printf '%s\\n' \"$@\" > \"$RSH_LOG.words\"\n");
        ::chmod(rsh.c_str(), 0755);
    }

    std::string Arguments() const { return testsupport::ReadFile(dir.file("rsh.log")); }
    std::string Words() const { return testsupport::ReadFile(dir.file("rsh.log.words")); }

    testsupport::TempDir dir;
    testsupport::ScopedEnv path{"PATH", dir.path() + ":" + std::getenv("PATH")};
    testsupport::ScopedEnv log{"RSH_LOG", dir.file("rsh.log")};
    testsupport::ScopedEnv cwd{"RSH_DIR", dir.path()};
};

}  // namespace

TEST_F(FrontEndScript, TheLocalPathReachesTheScriptAsOneWordWhateverItHolds)
{
    const wchar_t* paths[] = {
        L"/jobs/Job 1",
        L"/jobs/$(touch made1)`touch made2`",
        L"/jobs/a'; touch made3; echo '",
        L"/jobs/\"quoted\" & touch made4 | x > made5",
        L"/jobs/a\"b\\c'\n|&>made6 *",
    };
    for (const wchar_t* local : paths) {
        ASSERT_TRUE(FLSY_RunFrontEndScript(L"fe-1.example", "add_arch_ext.sh", local));
        std::string narrow(local, local + std::wcslen(local));
        EXPECT_EQ(Arguments().rfind("fe-1.example\n-l\ntobroot\n/tobrin/version/scripts/add_arch_ext.sh '", 0), 0u)
            << Arguments();
        EXPECT_EQ(Words(), "/tobrin/version/scripts/add_arch_ext.sh\n" + narrow + "\n");
    }
    for (const char* made : {"made1", "made2", "made3", "made4", "made5", "made6"})
        EXPECT_FALSE(std::filesystem::exists(dir.file(made))) << made;
}

TEST_F(FrontEndScript, AHostThatIsNotAHostNameRunsNothing)
{
    for (const wchar_t* host : {L"-oProxyCommand=touch made", L"fe; touch made", L"", L"fe 1"}) {
        EXPECT_FALSE(FLSY_RunFrontEndScript(host, "add_arch_ext.sh", L"/jobs/x"));
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("rsh.log")));
}

TEST(FrontEndScriptText, NamesTheScriptAndThePathInAscii)
{
    EXPECT_EQ(FLSY_FrontEndScriptText("rem_arch_ext.sh", L"/jobs/J\u00f6b 1"),
              "/tobrin/version/scripts/rem_arch_ext.sh /jobs/J?b 1");
}
