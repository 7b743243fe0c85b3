#pragma once
// Listing folders with Windows wildcards. The last component of the pattern
// is matched without regard to case: "*" any run of characters, "?" one
// character, "*.*" everything (also names without a dot), a pattern ending
// in "." also names without an extension. A pattern without wildcards finds
// the one entry of that name, with its name as stored. A folder lists "."
// and ".." first (share and drive roots too, being folders; the Linux root
// does not), then its entries in the order of
// their upper-case names (as NTFS lists them). The listing is taken when the
// search starts; an entry removed before it is reached is passed over. A
// root itself (C:\, \\SERVER\share, \) is not found, as on Windows.
// cAlternateFileName stays empty: there are no 8.3 names. A Linux name that
// contains a backslash is not listed: in Windows form it would name another
// path.
#include <string>

#include "win32/Win32File.h"
#include "win32/Win32Types.h"

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;  // IO_REPARSE_TAG_SYMLINK for a symbolic link
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};
typedef WIN32_FIND_DATAW* LPWIN32_FIND_DATAW;

// ERROR_FILE_NOT_FOUND when nothing matches, ERROR_PATH_NOT_FOUND when the
// folder does not exist.
HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData);
// ERROR_NO_MORE_FILES at the end.
BOOL FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findData);
BOOL FindClose(HANDLE findFile);

// Lists an open folder (a handle of CreateFileW or PlatformCreateFileAt with
// FILE_FLAG_BACKUP_SEMANTICS) by its descriptor, for walks of whole trees:
// pattern is one component; "." and ".." are not listed. Each entry is
// examined in that folder when it is handed out, whatever has become of the
// folder's path. A null folder handle makes it FindFirstFileW.
HANDLE PlatformFindFirstFileAt(HANDLE folder, LPCWSTR pattern, LPWIN32_FIND_DATAW findData);

// FindNextFileW that passes over, without examining them, the entries the
// folder's listing gave as regular files whose names passOver(name,
// context) takes (answers true for); other entries are handed out as
// FindNextFileW hands them out. For walks that want only some files of
// large folders.
typedef bool (*PlatformFindPassOver)(const wchar_t* name, void* context);
BOOL PlatformFindNextFilePassing(HANDLE findFile, LPWIN32_FIND_DATAW findData, PlatformFindPassOver passOver,
                                 void* context);

// Whether a name matches a pattern by the rules above.
bool PlatformWildcardMatch(const std::wstring& pattern, const std::wstring& name);
