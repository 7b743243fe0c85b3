/*
 * Drives a watch on two environment variables through a chain of changes and compares its readings
 * with what the environment then holds. AsRead tells whether the last reading still stands, Read
 * takes a new one, Value gives it out by index and Forget drops it. The loop reads again only when
 * AsRead says no, so a change the watch misses shows up as a stale value.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "testsupport/TestSupport.h"
#include "win32/Win32Environment.h"

namespace {

// Keeps an unset variable apart from an empty one. It also copies the text, so the previous
// reading can still be compared after the environment has changed.
std::optional<std::string> Text(const char* value) { return value != nullptr ? std::optional<std::string>(value) : std::nullopt; }

// Must be writable and must outlive its stay in the environment, since putenv stores the pointer
// and not a copy.
char g_putB[] = "VELMO_WATCH_TEST_B=p1";  // given to putenv: the environment holds this text itself

}  // namespace

// Every way the environment changes a watched variable is seen at the next
// question, whatever else changed around it; a question with nothing
// changed keeps what was read.
TEST(Win32Environment, AWatchSeesEveryChangeOfItsVariablesAndKeepsItsReadingOtherwise)
{
    testsupport::ScopedEnv a("VELMO_WATCH_TEST_A", std::nullopt);
    testsupport::ScopedEnv b("VELMO_WATCH_TEST_B", std::nullopt);
    testsupport::ScopedEnv other("VELMO_WATCH_TEST_C", std::nullopt);
    struct Step {
        const char* what;
        std::function<void()> change;
        std::optional<std::string> a;
        std::optional<std::string> b;
    };
    // The steps build on each other, so their order matters: a and b are the values expected after
    // this change and those before it. The in-place step overwrites the last character, just
    // before the NUL. Pointer and length stay the same there, so the content itself has to be
    // compared.
    const Step steps[] = {
        {"both unset", [] {}, std::nullopt, std::nullopt},
        {"setenv", [] { ::setenv("VELMO_WATCH_TEST_A", "1", 1); }, "1", std::nullopt},
        {"setenv of the same length", [] { ::setenv("VELMO_WATCH_TEST_A", "2", 1); }, "2", std::nullopt},
        {"set after another variable",
         [] {
             ::setenv("VELMO_WATCH_TEST_C", "x", 1);
             ::setenv("VELMO_WATCH_TEST_B", "a longer value", 1);
         },
         "2", "a longer value"},
        {"a variable before them taken out", [] { ::unsetenv("VELMO_WATCH_TEST_C"); }, "2", "a longer value"},
        {"unsetenv", [] { ::unsetenv("VELMO_WATCH_TEST_A"); }, std::nullopt, "a longer value"},
        {"putenv", [] { ::putenv(g_putB); }, std::nullopt, "p1"},
        {"put text changed in place", [] { g_putB[sizeof(g_putB) - 2] = '2'; }, std::nullopt, "p2"},
        {"set where another was taken out (the array keeps its place)",
         [] {
             ::setenv("VELMO_WATCH_TEST_C", "y", 1);
             ::unsetenv("VELMO_WATCH_TEST_C");
             ::setenv("VELMO_WATCH_TEST_A", "3", 1);
         },
         "3", "p2"},
        {"setenv over a put text", [] { ::setenv("VELMO_WATCH_TEST_B", "s", 1); }, "3", "s"},
        {"both taken out",
         [] {
             ::unsetenv("VELMO_WATCH_TEST_A");
             ::unsetenv("VELMO_WATCH_TEST_B");
         },
         std::nullopt, std::nullopt},
    };
    // The order of the names here sets the indexes used with Value: 0 for A, 1 for B.
    PlatformEnvironmentWatch watch{"VELMO_WATCH_TEST_A", "VELMO_WATCH_TEST_B"};
    EXPECT_FALSE(watch.AsRead()) << "before the first reading";
    std::optional<std::string> readA;
    std::optional<std::string> readB;
    for (const Step& step : steps) {
        step.change();
        // The watch must report a change when a watched value differs from the last reading. Where
        // only the other variable moved, either answer is accepted, as an extra reading does no
        // harm.
        if (readA != step.a || readB != step.b) {
            EXPECT_FALSE(watch.AsRead()) << step.what;
        }
        if (!watch.AsRead()) {
            watch.Read();
        }
        readA = Text(watch.Value(0));
        readB = Text(watch.Value(1));
        EXPECT_EQ(readA, step.a) << step.what;
        EXPECT_EQ(readB, step.b) << step.what;
        EXPECT_TRUE(watch.AsRead()) << step.what << ", asked again";
    }
    // Nothing has changed since the last reading, so the refusal that follows comes from Forget
    // alone.
    watch.Forget();
    EXPECT_FALSE(watch.AsRead()) << "forgotten";
}
