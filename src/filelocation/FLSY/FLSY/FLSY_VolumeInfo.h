#pragma once
// The file system that holds a path: its name and flags (FILE_NAMED_STREAMS
// where named streams can be kept, never FILE_PERSISTENT_ACLS here). A
// drive or UNC path is asked by its root ("C:\", "\\server\share\"); a
// Linux path in Windows form ("\srv\data\x") by the path itself, whose
// file system may not be the root's. Answers 0 or the Win32 error (flags
// 0 then). fileSystemName and flags may be null.
#include <string>

#include "win32/Win32Types.h"

DWORD FLSY_GetVolumeInfo(const wchar_t* path, std::wstring* fileSystemName, DWORD* flags);
