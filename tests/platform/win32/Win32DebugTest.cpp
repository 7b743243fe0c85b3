#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testsupport/TestSupport.h"
#include "win32/Windows.h"

// The one rule of the debugger channel: lines go to the file named by
// VELMO_DEBUG_OUTPUT, else to standard error while a debugger is attached,
// else nowhere; PlatformDebugChannelOpen says which.
TEST(Win32Debug, TheChannelIsOpenWhileAFileStandsInForAViewer)
{
    if (IsDebuggerPresent()) {
        GTEST_SKIP() << "a debugger keeps the channel open";
    }
    testsupport::TempDir dir;
    const std::string file = dir.file("debug.txt");
    struct Case {
        std::optional<std::string> value;
        bool open;
    } cases[] = {{std::nullopt, false}, {std::string(), false}, {file, true}};
    for (const Case& c : cases) {
        testsupport::ScopedEnv env("VELMO_DEBUG_OUTPUT", c.value);
        EXPECT_EQ(PlatformDebugChannelOpen(), c.open) << c.value.value_or("(unset)");
        OutputDebugStringA("line\n");
    }
    EXPECT_EQ(testsupport::ReadFile(file), "line\n");
}
