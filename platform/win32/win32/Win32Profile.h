#pragma once
// Sections of initialization files. A file is UTF-8 (a byte order mark is
// passed over) or UTF-16LE with its byte order mark; lines end with LF or
// CR LF. "[name]" begins a section; section names compare without regard
// to case, and the first section of a name is the one read. Blank lines and
// lines starting with ";" are passed over; every other line of the section
// is an entry, trimmed of blanks and tabs, and so are the key and value
// around its first "=".
#include "win32/Win32Types.h"

// Copies the section's entries ("key=value" or a line without "=") into the
// buffer, each ended by a NUL, the list ended by one more NUL, and answers
// the characters copied without the last NUL. When they do not fit, the
// answer is size - 2 and the buffer holds the whole entries that fit as a
// list (and two NULs at its end). A missing file or section answers 0 (an empty list).
DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR buffer, DWORD size, LPCWSTR fileName);
