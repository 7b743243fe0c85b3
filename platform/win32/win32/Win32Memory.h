#pragma once
// Virtual memory: VirtualAlloc maps anonymous pages (mmap), VirtualLock
// keeps them in memory (mlock). The process's working set stands for what
// it may lock: GetProcessWorkingSetSize answers the lockable bytes
// (RLIMIT_MEMLOCK) as both sizes and SetProcessWorkingSetSize raises that
// limit up to its hard limit. A lock that would pass the limit answers
// ERROR_WORKING_SET_QUOTA, also for a process that the system would let
// lock more (root). See docs/design.md, "Virtual memory".
#include "win32/Win32Types.h"

#define MEM_COMMIT 0x00001000
#define MEM_RESERVE 0x00002000
#define MEM_DECOMMIT 0x00004000
#define MEM_RELEASE 0x00008000
#define MEM_TOP_DOWN 0x00100000
#define PAGE_NOACCESS 0x01
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04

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
