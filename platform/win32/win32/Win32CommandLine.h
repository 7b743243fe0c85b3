#pragma once
// The process's command line as one text, as Windows keeps it. Linux keeps
// the arguments apart, so the text is built once from /proc/self/cmdline:
// the arguments joined by blanks, an argument quoted by the C run time's
// rules when it is empty or holds a blank, tab, line end or quote (inside
// quotes a quote becomes \" and the backslashes before it double), so that
// the run time's argument parser would give the arguments back. Without
// /proc the text is empty. The text lives as long as the process.
#include "win32/Win32Types.h"

LPWSTR GetCommandLineW();
// The same text in UTF-8.
LPSTR GetCommandLineA();
