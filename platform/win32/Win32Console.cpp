/*
 * Answers console calls on a Unix terminal: the window size comes from an ioctl, and colours are
 * set by writing ANSI escape sequences. Both calls first turn the handle into a terminal
 * descriptor and fail if there is none. The attributes last set are remembered in one atomic
 * value, which the info call reports back.
 */
#include "win32/Win32Console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>

#include "win32/Win32Error.h"
#include "win32/Win32Process.h"

namespace {

constexpr WORD kStartAttributes = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;

// Shared by the whole process, not kept per handle.
std::atomic<WORD> g_attributes{kStartAttributes};

// The terminal behind a standard handle, or -1 with the last error set.
int TerminalOf(HANDLE console)
{
    int fd = PlatformStdHandleDescriptor(console);
    if (fd < 0 || !::isatty(fd)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    return fd;
}

// ANSI colour numbers count red as 1, green as 2 and blue as 4, the reverse
// of the console's bit order.
int AnsiColour(WORD red, WORD green, WORD blue, WORD bits)
{
    return ((bits & red) ? 1 : 0) | ((bits & green) ? 2 : 0) | ((bits & blue) ? 4 : 0);
}

}  // namespace

std::string PlatformConsoleAttributeSequence(WORD attributes)
{
    // The starting attributes map to a plain reset, which brings back the terminal's own colours
    // instead of forcing white on black.
    if (attributes == kStartAttributes) {
        return "\x1b[0m";
    }
    int foreground = AnsiColour(FOREGROUND_RED, FOREGROUND_GREEN, FOREGROUND_BLUE, attributes);
    // The leading 0 clears what an earlier sequence set. Bright red text on its own gives 0;91.
    std::string sequence = "\x1b[0;" +
                           std::to_string(((attributes & FOREGROUND_INTENSITY) ? 90 : 30) + foreground);
    // With no background bits no background code is sent, so the terminal's default stays after
    // the reset.
    if (attributes & (BACKGROUND_RED | BACKGROUND_GREEN | BACKGROUND_BLUE | BACKGROUND_INTENSITY)) {
        int background = AnsiColour(BACKGROUND_RED, BACKGROUND_GREEN, BACKGROUND_BLUE, attributes);
        sequence += ";" + std::to_string(((attributes & BACKGROUND_INTENSITY) ? 100 : 40) + background);
    }
    return sequence + "m";
}

BOOL GetConsoleScreenBufferInfo(HANDLE console, CONSOLE_SCREEN_BUFFER_INFO* info)
{
    int fd = TerminalOf(console);
    if (fd < 0) {
        return FALSE;
    }
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct winsize size = {};
    // A terminal may report a size of zero, which would make the window's right and bottom edges
    // -1.
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
        size.ws_col = 80;
        size.ws_row = 25;
    }
    SHORT columns = static_cast<SHORT>(size.ws_col);
    SHORT rows = static_cast<SHORT>(size.ws_row);
    info->dwSize = {columns, rows};
    info->dwCursorPosition = {0, 0};
    info->wAttributes = g_attributes.load();
    // The edges are inclusive, so 80 columns run from 0 to 79.
    info->srWindow = {0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
    info->dwMaximumWindowSize = {columns, rows};
    return TRUE;
}

BOOL SetConsoleTextAttribute(HANDLE console, WORD attributes)
{
    int fd = TerminalOf(console);
    if (fd < 0) {
        return FALSE;
    }
    std::string sequence = PlatformConsoleAttributeSequence(attributes);
    if (::write(fd, sequence.data(), sequence.size()) != static_cast<ssize_t>(sequence.size())) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    // Stored only after the whole sequence was written, so a failed call leaves the reported
    // attributes unchanged.
    g_attributes.store(attributes);
    return TRUE;
}
