#pragma once
// Console text attributes. A standard handle is a console handle when its
// descriptor is a terminal. The console's text attribute is one value per
// process (0x07, grey on black, at start); setting it writes the ANSI SGR
// sequence of the attribute to the handle's terminal, so the colour travels
// with the text of that stream and never reaches a redirected file.
#include <string>

#include "win32/Win32Types.h"

#define FOREGROUND_BLUE 0x0001
#define FOREGROUND_GREEN 0x0002
#define FOREGROUND_RED 0x0004
#define FOREGROUND_INTENSITY 0x0008
#define BACKGROUND_BLUE 0x0010
#define BACKGROUND_GREEN 0x0020
#define BACKGROUND_RED 0x0040
#define BACKGROUND_INTENSITY 0x0080

struct COORD {
    SHORT X;
    SHORT Y;
};

struct SMALL_RECT {
    SHORT Left;
    SHORT Top;
    SHORT Right;
    SHORT Bottom;
};

struct CONSOLE_SCREEN_BUFFER_INFO {
    COORD dwSize;
    COORD dwCursorPosition;
    WORD wAttributes;
    SMALL_RECT srWindow;
    COORD dwMaximumWindowSize;
};

// Fails with ERROR_INVALID_HANDLE for a handle that is not a terminal. The
// size is the terminal's window size (80 x 25 when it cannot be read); the
// cursor position is not known and reads as 0, 0.
BOOL GetConsoleScreenBufferInfo(HANDLE console, CONSOLE_SCREEN_BUFFER_INFO* info);
// Fails with ERROR_INVALID_HANDLE, writing nothing, for a handle that is
// not a terminal.
BOOL SetConsoleTextAttribute(HANDLE console, WORD attributes);

// The SGR sequence SetConsoleTextAttribute writes: the start attribute 0x07
// is the terminal's own default ("\x1b[0m"); otherwise the foreground and,
// when any background bit is set, the background colour.
std::string PlatformConsoleAttributeSequence(WORD attributes);
