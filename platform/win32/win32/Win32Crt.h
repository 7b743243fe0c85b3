#pragma once
// The few C run-time calls of the original's run time that Linux lacks or
// spells differently.
#include <cstdarg>
#include <ctime>

#include "win32/Win32Types.h"

// Time stamp of _ftime: seconds since 1970, milliseconds, the zone's
// standard offset in minutes west of UTC, and whether daylight saving time
// is in effect now.
struct _timeb {
    time_t time;
    unsigned short millitm;
    short timezone;
    short dstflag;
};
void _ftime(struct _timeb* stamp);

// Closes every open stream of the C library (standard streams included);
// answers 0 (not the count Windows gives; no caller uses it), or -1 on failure.
int _fcloseall();

// How many files the process may hold open at once: its soft limit of open
// descriptors (files, folders, sockets alike), where Windows answers its
// stream limit; 0 when the limit cannot be told or there is none.
int _getmaxstdio();

// setlocale with wide names; the answer points to a per-thread buffer that
// the next call overwrites, or is null when the locale is unknown.
wchar_t* _wsetlocale(int category, const wchar_t* locale);

// Wide printf with the run time's conventions: %s and %ls take a wide
// string, %S and %hs a narrow one, %c a wide character, %C a narrow one, and
// %I64 is the 64-bit size prefix. Answers the characters written, or -1 when
// the text and its NUL do not fit into count characters.
int _vsnwprintf(wchar_t* buffer, size_t count, const wchar_t* format, va_list arguments);
int _snwprintf(wchar_t* buffer, size_t count, const wchar_t* format, ...);
