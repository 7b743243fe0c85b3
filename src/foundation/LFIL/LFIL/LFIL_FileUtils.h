#pragma once
// Free functions over Windows path names: attributes and existence, the
// parts of a full path, roots, joining, UNC splitting, the "._" companion
// of a file, the narrow form of a path and the on-disk form of every
// component. None throws or changes the file system; diagnostics go to
// LCMN_DebugStream. Besides drive and UNC paths, a path rooted at a single
// backslash ("\srv\data", the Windows form of a Linux path) has the root
// "\" (see docs/design.md, "Files and paths").
#include <string>

#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"
#include "win32/Win32Types.h"

// The attribute word, or 0xFFFFFFFF when it cannot be read. A drive or
// share root, which the find calls do not find, reads as a folder when
// anything inside it can be listed.
DWORD LFIL_GetAttributes(const wchar_t* path);
// The error word, when given, receives GetLastError() after the query.
bool LFIL_IsFile(const wchar_t* path, int* error = nullptr);
bool LFIL_IsDirectory(const wchar_t* path, int* error = nullptr);
bool LFIL_Exists(const wchar_t* path, int* error = nullptr);
bool LFIL_DirectoryExists(const wchar_t* dirName);

// Full path and its parts; empty for a null or empty path, and empty with
// the error ERROR_FILENAME_EXCED_RANGE for a full path over 260 characters.
RWWString LFIL_GetFullPathName(const wchar_t* path, int* error = nullptr);
RWWString LFIL_GetDirectoryPart(const wchar_t* path, int* error = nullptr);
RWWString LFIL_GetFileNamePart(const wchar_t* path, int* error = nullptr);

// C:\ for a drive path (X: for the bare drive), \\server\share for a UNC
// path, \ for a path rooted at one backslash; empty for other paths.
RWWString LFIL_GetPathRoot(const wchar_t* path);
bool LFIL_IsRootPath(const wchar_t* path);
bool LFIL_IsUNCPath(const wchar_t* path);
bool LFIL_HasDriveLetter(const wchar_t* path);
RWWString LFIL_CombinePath(const wchar_t* path1, const wchar_t* path2, wchar_t separator);
RWWString LFIL_StripTrailingBackslashes(const wchar_t* path);
// Whether path lies strictly below directory, compared without regard to case.
bool LFIL_IsPathUnder(const wchar_t* path, const wchar_t* directory);
// Whether path is directory or lies below it, compared the same way; below
// gets the components after the directory (empty for the directory itself).
bool LFIL_PathBelow(const wchar_t* path, const wchar_t* directory, RWWString& below);

// A folder made full and plain once, for many paths tested against it (a
// job folder against each of its files): Below answers as LFIL_PathBelow,
// IsUnder as LFIL_IsPathUnder, with the folder given here.
class LFIL_FolderPrefix {
public:
    explicit LFIL_FolderPrefix(const wchar_t* directory);

    bool Below(const wchar_t* path, RWWString& below) const;
    bool IsUnder(const wchar_t* path) const;

private:
    bool m_valid = false;
    // The folder without a trailing backslash (a root keeps its own), and
    // with exactly one.
    std::wstring m_folder;
    std::wstring m_prefix;
};
bool LFIL_SplitUNCPath(const wchar_t* path, RWWString& server, RWWString& share, RWWString& rest);

// The path of the "._" file that Macintosh clients leave beside a file.
RWWString LFIL_GetAppleDoubleCompanion(const wchar_t* path);
// True when that companion exists and is hidden, and is no folder (nor a
// link to one): a folder keeps no forks, whatever its name, and never goes
// or comes with the file as its companion. It is stored when asked for.
bool LFIL_FindHiddenCompanion(const wchar_t* path, RWWString* companion = nullptr);

// The narrow (UTF-8) form of a full path in the caller's buffer; false when
// a part cannot be converted or the result does not fit the buffer.
bool LFIL_GetNarrowPath(char* narrowPath, const wchar_t* path, size_t bufferSize);
// A wide full path that survives conversion to narrow text and back.
bool LFIL_GetNarrowSafePath(const wchar_t* path, RWWString& widePath);
// Every component as stored on disk (its case), from the root on.
bool LFIL_GetLongFullPath(const wchar_t* path, RWWString& longPath, RWWString* failedPath = nullptr);

// The system message of GetLastError(), with its line end.
RWCString LFIL_LastErrorText();
