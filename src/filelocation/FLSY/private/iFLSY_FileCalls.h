#pragma once
// Positions and sizes of the companion and resource files the Macintosh
// readers read besides the backup stream.
#include <cstdint>

#include "win32/Win32Types.h"

// Moves the file pointer (FILE_BEGIN or FILE_CURRENT); false with the
// thread's last error set on failure.
bool iFLSY_MoveFilePointer(HANDLE file, int64_t distance, DWORD method);
// The file's size; false with the thread's last error set on failure.
bool iFLSY_FileSize(HANDLE file, uint64_t& size);
