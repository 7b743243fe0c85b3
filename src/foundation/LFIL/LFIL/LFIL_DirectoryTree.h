#pragma once
// Creating folders with their parents, deleting files in spite of
// attributes and brief sharing conflicts, removing folder trees and copying
// files with retries; the hidden "._" companion of a file goes along with
// it. Symbolic links are removed as links: their targets are never touched.
#include "rwtools/RWWString.h"
#include "win32/Win32Security.h"

bool LFIL_CreateDirectoryTree(const wchar_t* path, RWWString* failedPath = nullptr,
                              LPSECURITY_ATTRIBUTES security = nullptr);
// A folder is removed as a tree, a file (with its companion) deleted; false
// for a missing path.
bool LFIL_Delete(const wchar_t* path, RWWString* failedPath = nullptr);
bool LFIL_DeleteOnClose(const wchar_t* path);
// True once the name is gone (a missing file counts as deleted); the last
// error is 0 then, else the delete's error.
bool LFIL_DeleteFileWithRetry(const wchar_t* path, int tries, DWORD pauseMilliseconds);
// LFIL_DeleteFileWithRetry, then the same for the file's hidden companion;
// true only when both are gone.
bool ForceDeleteFile(const wchar_t* path, int tries, DWORD pauseMilliseconds);
// True when the tree is gone (or was not there); the failed path names the
// first file or folder that could not be removed.
bool LFIL_RemoveDirectoryTree(const wchar_t* path, RWWString* failedPath = nullptr);
// Copies with up to tries + 1 attempts, then the hidden companion to the
// target's companion path; true only when both copies succeeded.
bool LFIL_CopyFile(const wchar_t* source, const wchar_t* target, bool failIfExists, int tries,
                   DWORD pauseMilliseconds);
