#pragma once
// The debugger output channel. Linux has no such channel, so lines go to the
// file named by the environment variable VELMO_DEBUG_OUTPUT when it is set
// (a developer tails it as one would watch a debug viewer), else to standard
// error while a debugger is attached, else nowhere.
#include "win32/Win32Types.h"

BOOL IsDebuggerPresent();
void OutputDebugStringA(LPCSTR text);
void OutputDebugStringW(LPCWSTR text);
void DebugBreak();

// Whether lines written to the channel go anywhere: VELMO_DEBUG_OUTPUT names
// a file, or a debugger is attached. Writers that format lines only for the
// channel ask this first.
bool PlatformDebugChannelOpen();
