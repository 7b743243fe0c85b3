#pragma once
// The per-thread last-error word and the Win32 error codes the system meets.
// Stand-in calls set the word from errno through Win32ErrorFromErrno.
#include "win32/Win32Types.h"

// The codes, each with its English text, are the rows of
// win32/Win32Messages.def; here each becomes a constant of the type the
// system's headers give it (long).
#define VELMO_MESSAGE(name, code, text) inline constexpr long name = code;
#include "win32/Win32Messages.def"
inline constexpr long NO_ERROR = ERROR_SUCCESS;

DWORD GetLastError();
void SetLastError(DWORD code);

// The Win32 code that best names a POSIX errno value.
DWORD Win32ErrorFromErrno(int errnoValue);
// Sets the last-error word from errno and answers the code it set.
DWORD SetLastErrorFromErrno();
