#pragma once
// Temporary folder and unique temporary file names.
#include "win32/Win32Types.h"

// The temporary folder with a trailing slash: $TMPDIR when set, else /tmp.
// Unlike Windows, a folder that does not exist answers 0 with
// ERROR_PATH_NOT_FOUND, so callers can fall back at once. Answers the
// length without the NUL, or the size needed with it when the buffer is
// too small.
DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer);

// Creates an empty file named <path>/<first 3 characters of prefix><4 hex
// digits>.TMP and answers its number. With unique 0 the number is chosen
// so that the file is new (at most 65535 tries, starting at a random
// number); otherwise the name is made from unique and no file is created.
// The full name (at most MAX_PATH characters) goes to tempFileName. 0 on
// failure with the last error set.
UINT GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefix, UINT unique, LPWSTR tempFileName);
