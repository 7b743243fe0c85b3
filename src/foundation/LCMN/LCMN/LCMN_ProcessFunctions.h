#pragma once
// Process-level services: ending the process at once, unique temporary
// files and the link time stamp of an executable.
#include "rwtools/RWWString.h"
#include "win32/Win32Types.h"

// Ends the process with the code, running no exit callbacks or static
// destructors; returns only when the process cannot be ended (after a line
// to the debugger output).
void LCMN_TerminateProcess(UINT exitCode);

// Creates an empty file with a new name "qzt<4 hex digits>.TMP" in the
// directory (empty: the temporary directory, or the current directory when
// that cannot be found) and answers its full name. When no file can be made
// the answer is empty and the last error tells why.
RWWString LCMN_GetTempFileName(const RWWString& directory);

// The time stamp (seconds since 1970, UTC) the linker's build step wrote
// into the executable's version record; false when the file has none.
bool LCMN_GetLinkTimeStamp(DWORD& timeStamp, const char* path);
