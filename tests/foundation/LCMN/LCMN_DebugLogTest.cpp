#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "LCMN/LCMN_DebugLog.h"
#include "testsupport/TestSupport.h"

namespace {

int Counted(int& calls)
{
    ++calls;
    return calls;
}

}  // namespace

// Per switch level: which of a debug and a verbose entry are written, and
// that the text of an entry not written is never built.
TEST(LCMN_DebugLog, WritesAnEntryOnlyFromItsLevelOn)
{
    struct Case {
        const char* level;
        bool debug;
        bool verbose;
    } cases[] = {{"0", false, false}, {"1", true, false}, {"2", true, true}, {"3", true, true}};
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        testsupport::ScopedEnv file("VELMO_LOG_FILE", dir.file("log.txt"));
        testsupport::ScopedEnv level("LCMNTEST_diagDebug", std::string(c.level));
        // A control reads its switch once: one control per level.
        DIAG_DiagnosticControl control("LCMNTEST", "LCMNTEST_diagDebug", "LCMNTEST_diagTraceEnter",
                                       "LCMNTEST_diagTraceLeave", 0, 0, 0);
        int calls = 0;
        LCMN_DEBUG_LOG(control, LCMN_DebugEnabled, L"LCMN_Test", 12, L"debug " << Counted(calls));
        LCMN_DEBUG_LOG(control, LCMN_DebugVerbose, L"LCMN_Test", 34, L"verbose " << Counted(calls));

        std::string log =
            std::filesystem::exists(dir.file("log.txt")) ? testsupport::ReadFile(dir.file("log.txt")) : "";
        EXPECT_EQ(log.find(" d [") != std::string::npos && log.find("LCMN_Test(12): debug 1\n") != std::string::npos,
                  c.debug)
            << c.level << ": " << log;
        EXPECT_EQ(log.find("LCMN_Test(34): verbose") != std::string::npos, c.verbose) << c.level << ": " << log;
        EXPECT_EQ(calls, (c.debug ? 1 : 0) + (c.verbose ? 1 : 0)) << c.level;
    }
}
