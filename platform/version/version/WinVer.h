#pragma once
// File version information. Linux executables carry no resources: the
// build embeds a version record as the ELF section ".velmo.version"
// (velmo_version_record in cmake/Velmo.cmake), UTF-8 lines of
// "Name=Value": "Translation=<language> <code page>" (four hex digits
// each), the string values (ProductName, FileVersion, ...) and
// "LinkTimeStamp=<seconds since 1970, UTC>", written when the executable
// is linked. See docs/design.md, "Version records".
#include "win32/Win32Types.h"

// The size of the version block of the file, or 0 with the last error:
// ERROR_FILE_NOT_FOUND (no such file), ERROR_BAD_FORMAT (not an ELF file),
// ERROR_RESOURCE_TYPE_NOT_FOUND (no version record).
DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
// Copies the version block (the size answered above) into data.
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data);
// "\VarFileInfo\Translation": the array of (language, code page) word pairs,
// length in bytes. "\StringFileInfo\<language><code page>\<name>" (eight hex
// digits): the value's wide text, length in characters with its NUL. Names
// compare without regard to case. FALSE when the block lacks the value.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length);

// The link time stamp of the version record of the file (narrow path), with
// the same errors as GetFileVersionInfoSizeW.
BOOL PlatformGetLinkTimeStamp(LPCSTR fileName, DWORD* stamp);
