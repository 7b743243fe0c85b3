#pragma once
// What a program that reads or writes media installs at start-up, before
// anything asks for it.
#include "win32/Win32Types.h"

// Registers the disk and removable medium factories, installs the
// sequential media I/O and the MTF tape format, and adds the tape label
// recognisers to the removable-storage library: 0, or the status of adding
// the recognisers (everything else is installed either way).
DWORD CMTF_InstallMediaAndFormats();
