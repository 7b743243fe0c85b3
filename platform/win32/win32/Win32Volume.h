#pragma once
// Volume information: what the file system holding a path keeps.
#include <functional>
#include <string>

#include "win32/Win32Types.h"

#define FILE_CASE_SENSITIVE_SEARCH 0x00000001
#define FILE_CASE_PRESERVED_NAMES 0x00000002
#define FILE_UNICODE_ON_DISK 0x00000004
#define FILE_PERSISTENT_ACLS 0x00000008
#define FILE_SUPPORTS_SPARSE_FILES 0x00000040
#define FILE_NAMED_STREAMS 0x00040000
#define FILE_READ_ONLY_VOLUME 0x00080000

// Answers for the file system that holds the path (any existing file or
// folder, not only a root): its Linux name ("ext4", "tmpfs" ...), an empty
// label, the serial that GetFileInformationByHandle gives its files, 255 as
// the longest name, and the flags: case-sensitive and case-preserved
// Unicode names, sparse files, FILE_NAMED_STREAMS when the file system
// keeps user extended attributes (asked of the path, nothing is written),
// FILE_READ_ONLY_VOLUME when mounted read-only; never FILE_PERSISTENT_ACLS,
// as no Windows access lists exist. A buffer too small for a name fails
// with ERROR_BAD_LENGTH.
BOOL GetVolumeInformationW(LPCWSTR rootPathName, LPWSTR volumeNameBuffer, DWORD volumeNameSize,
                           LPDWORD volumeSerialNumber, LPDWORD maximumComponentLength, LPDWORD fileSystemFlags,
                           LPWSTR fileSystemNameBuffer, DWORD fileSystemNameSize);

// Bytes of the file system that holds the path (any existing file or
// folder): free to this caller (without the blocks kept for the super
// user), its size, and free in all. Any of the three may be null.
BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, PULARGE_INTEGER freeBytesAvailableToCaller,
                         PULARGE_INTEGER totalNumberOfBytes, PULARGE_INTEGER totalNumberOfFreeBytes);
// Test hook of GetDiskFreeSpaceExW, kept for the process's life (null:
// none): called with the path asked about and the bytes free to the caller
// that the file system gives; it may change that figure, and a non-zero
// answer fails the call with that code. Lets a test run out of disk space
// (or lose the file system) at a chosen moment.
using PlatformFreeSpaceHook = std::function<DWORD(const std::wstring& path, ULONGLONG& freeToCaller)>;
void PlatformSetFreeSpaceHook(PlatformFreeSpaceHook hook);
// The same file system's free space to this caller in the older shape:
// sectors (fragments of statvfs) per cluster, bytes per sector, free and
// total clusters. Clusters are fragments unless the file system has more
// than 2^32 of them, then the smallest power of two that makes the counts
// fit; free bytes are the product of the first three.
BOOL GetDiskFreeSpaceW(LPCWSTR rootPathName, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD numberOfFreeClusters, LPDWORD totalNumberOfClusters);
