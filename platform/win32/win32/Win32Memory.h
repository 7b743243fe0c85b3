#pragma once
// Named shared memory. Only names of the "Global\" namespace are offered:
// such a mapping is the file "<product root>/run/<name>" mapped shared, so
// every process of one product root sees the same bytes, and the mapping
// outlives its handles until PlatformRemoveGlobalObject removes its file.
// See docs/design.md, "Objects shared between processes".
#include "win32/Win32Handle.h"
#include "win32/Win32Types.h"

struct SECURITY_ATTRIBUTES;

#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_ALL_ACCESS 0x000F001F

// Only INVALID_HANDLE_VALUE as the file (memory of the paging file) with a
// "Global\" name: other files or names answer null with ERROR_NOT_SUPPORTED,
// a size of 0 ERROR_INVALID_PARAMETER. A mapping that exists already is
// opened (ERROR_ALREADY_EXISTS) with its own size.
HANDLE CreateFileMappingW(HANDLE file, SECURITY_ATTRIBUTES* attributes, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name);
// Null with ERROR_FILE_NOT_FOUND when no mapping of that name exists.
HANDLE OpenFileMappingW(DWORD access, BOOL inheritHandle, LPCWSTR name);
// Views start at offset 0 (another offset answers ERROR_INVALID_PARAMETER);
// 0 bytes maps the whole mapping, more than it holds ERROR_ACCESS_DENIED.
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
BOOL UnmapViewOfFile(LPCVOID view);

// The bytes a view made by MapViewOfFile maps (its base address given), or
// 0 for any other address. Windows answers whole pages (VirtualQuery);
// readers of a shared table need its exact size.
SIZE_T PlatformMappedViewSize(LPCVOID view);
