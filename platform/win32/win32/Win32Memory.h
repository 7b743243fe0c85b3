#pragma once
// Memory. Virtual memory: VirtualAlloc maps anonymous pages (mmap),
// VirtualLock keeps them in memory (mlock). The process's working set stands
// for what it may lock: GetProcessWorkingSetSize answers the lockable bytes
// (RLIMIT_MEMLOCK) as both sizes and SetProcessWorkingSetSize raises that
// limit up to its hard limit (both -1 trims the heap instead). A lock that would pass the limit answers
// ERROR_WORKING_SET_QUOTA, also for a process that the system would let
// lock more (root). See docs/design.md, "Overlapped transfers and virtual memory".
//
// Named shared memory. Only names of the "Global\" namespace are offered:
// such a mapping is the file "<product root>/run/<name>" mapped shared, so
// every process of one product root sees the same bytes, and the mapping
// outlives its handles until PlatformRemoveGlobalObject removes its file.
// See docs/design.md, "Objects shared between processes".
#include "win32/Win32Handle.h"
#include "win32/Win32Types.h"

struct SECURITY_ATTRIBUTES;

#define MEM_COMMIT 0x00001000
#define MEM_RESERVE 0x00002000
#define MEM_DECOMMIT 0x00004000
#define MEM_RELEASE 0x00008000
#define MEM_TOP_DOWN 0x00100000
#define PAGE_NOACCESS 0x01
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

// Reserves and commits zeroed pages at an address the system chooses (a
// wanted address is not honoured); null with the last error on failure.
LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protection);
// MEM_RELEASE with size 0 releases what VirtualAlloc gave at the address.
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType);
BOOL VirtualLock(LPVOID address, SIZE_T size);
BOOL VirtualUnlock(LPVOID address, SIZE_T size);
// The calling process only (its pseudo handle or a handle to it).
BOOL GetProcessWorkingSetSize(HANDLE process, SIZE_T* minimum, SIZE_T* maximum);
BOOL SetProcessWorkingSetSize(HANDLE process, SIZE_T minimum, SIZE_T maximum);
