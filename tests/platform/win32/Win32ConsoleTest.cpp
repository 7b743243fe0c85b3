/*
 * Checks the console calls against real descriptors: one on /dev/null, which must be refused, and
 * one on a pseudo-terminal, whose size is set beforehand and whose output is read back from the
 * master side. Both are put in place of standard input, because the handle under test comes from
 * GetStdHandle.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "testsupport/TestSupport.h"
#include "win32/Windows.h"

namespace {

// Puts a descriptor in place of standard input for its scope.
class StandardInputAs {
public:
    // The original is duplicated before dup2 replaces it. The caller still owns fd and may close
    // it at once, since descriptor 0 is then a duplicate of its own.
    explicit StandardInputAs(int fd) : m_saved(::dup(STDIN_FILENO)) { ::dup2(fd, STDIN_FILENO); }
    ~StandardInputAs()
    {
        ::dup2(m_saved, STDIN_FILENO);
        ::close(m_saved);
    }

private:
    // Owned duplicate of the original standard input, put back and closed by the destructor.
    int m_saved;
};

}  // namespace

TEST(Win32Console, AttributesBecomeSgrSequences)
{
    // Each sequence starts with a reset, so nothing of the previous colour remains. The colour
    // bits run the other way round in SGR: red counts 1 and blue 4, so blue text is 34. Intensity
    // moves 30 to 90 and 40 to 100, which makes bright white on bright red 97;101.
    struct Case {
        WORD attributes;
        const char* sequence;
    } cases[] = {
        {FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE, "\x1b[0m"},  // the start colours
        {FOREGROUND_RED | FOREGROUND_INTENSITY, "\x1b[0;91m"},
        {FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_INTENSITY, "\x1b[0;93m"},
        {FOREGROUND_GREEN | FOREGROUND_INTENSITY, "\x1b[0;92m"},
        {FOREGROUND_BLUE, "\x1b[0;34m"},
        {0, "\x1b[0;30m"},
        {FOREGROUND_RED | BACKGROUND_BLUE, "\x1b[0;31;44m"},
        {FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE | FOREGROUND_INTENSITY | BACKGROUND_RED |
             BACKGROUND_INTENSITY,
         "\x1b[0;97;101m"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlatformConsoleAttributeSequence(c.attributes), c.sequence) << c.attributes;
    }
}

TEST(Win32Console, AHandleThatIsNoTerminalIsNoConsole)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    EXPECT_FALSE(GetConsoleScreenBufferInfo(nullptr, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    int null = ::open("/dev/null", O_RDWR);
    ASSERT_GE(null, 0);
    StandardInputAs input(null);
    ::close(null);
    // Asked for after the swap, so that the handle stands for /dev/null.
    HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
    EXPECT_FALSE(GetConsoleScreenBufferInfo(handle, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(SetConsoleTextAttribute(handle, FOREGROUND_RED));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Win32Console, ATerminalHasItsSizeAndTakesTheColour)
{
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process. The terminal side can be opened only after grantpt and unlockpt.
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    struct winsize size = {};
    size.ws_col = 100;
    size.ws_row = 40;
    ASSERT_EQ(::ioctl(terminal, TIOCSWINSZ, &size), 0);
    {
        // The inner scope puts standard input back before the terminal is closed. Otherwise
        // descriptor 0 would hold the terminal side open and reading the master would not come to
        // an end.
        StandardInputAs input(terminal);
        HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
        CONSOLE_SCREEN_BUFFER_INFO info;
        ASSERT_TRUE(GetConsoleScreenBufferInfo(handle, &info));
        EXPECT_EQ(info.dwSize.X, 100);
        EXPECT_EQ(info.dwSize.Y, 40);
        // The window's right edge is inclusive: 100 columns end at 99.
        EXPECT_EQ(info.srWindow.Right, 99);
        WORD start = info.wAttributes;
        EXPECT_EQ(start, FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE);

        ASSERT_TRUE(SetConsoleTextAttribute(handle, FOREGROUND_GREEN | FOREGROUND_INTENSITY));
        ASSERT_TRUE(GetConsoleScreenBufferInfo(handle, &info));
        EXPECT_EQ(info.wAttributes, FOREGROUND_GREEN | FOREGROUND_INTENSITY);
        ASSERT_TRUE(SetConsoleTextAttribute(handle, start));
    }
    // One read may end between the two sequences: read all that was written
    // once the terminal side is closed.
    ::close(terminal);
    std::string written = testsupport::ReadAll(master);
    ::close(master);
    // Two sequences, one for each colour set; asking for the buffer information must write
    // nothing.
    EXPECT_EQ(written, "\x1b[0;92m\x1b[0m");
}
