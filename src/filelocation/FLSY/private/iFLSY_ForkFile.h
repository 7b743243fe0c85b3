#pragma once
// The file that keeps a file's forks beside it (its AppleDouble "._"
// companion, its Helios resource file), opened for reading. Only a regular
// file, or a link to one, is such a file. A folder in its place (or a link
// to one), a link that leads nowhere, a FIFO, a socket or a device is not:
// the file's forks cannot be known, and the file's read fails rather than
// take it for a file without forks; so does a fork file that cannot be
// opened. What lies there is never opened, read, changed or followed
// further (PlatformOpenFileOnlyAt: no device's driver is called, no FIFO's
// other end woken, also through a link), and the failure says what is
// wrong with it. A fork file whose folder is missing is none, and so is
// one whose folder (".rsrc") is a file, a FIFO or anything else but a
// folder, except for the check before a deletion (below).
#include <cstdint>
#include <string>
#include <vector>

#include "LFIL/LFIL_NameAt.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Types.h"

struct iFLSY_ForkFile {
    // The open fork file, the caller's to close; INVALID_HANDLE_VALUE when
    // there is none or it is refused.
    HANDLE handle = INVALID_HANDLE_VALUE;
    // 0 when open, ERROR_FILE_NOT_FOUND when there is none, else the error
    // that fails the file's read: ERROR_CANT_ACCESS_FILE for what is no
    // regular file, ERROR_CANT_RESOLVE_FILENAME for names that differ only
    // in letter case, the open's own error for a file that cannot be opened.
    DWORD error = 0;
    // What is wrong with it, for the file's message ("the resource file
    // \\S\share\.rsrc\f is a folder"); empty unless it is refused.
    std::wstring fault;
    // Its name in its folder as it lies there (its letter case on disk),
    // once open: the one a deletion of the file takes with it.
    std::wstring name;

    bool Missing() const { return error == ERROR_FILE_NOT_FOUND; }
};

// what names the kind of fork file in the fault ("AppleDouble file"). Costs
// what PlatformOpenFileOnlyAt costs: a missing fork file the failed look of
// it (and the search for its name in other letter cases that paths make),
// a regular one two system calls more than a plain open. beforeDeletion
// (the purge's check, whose deletion takes the fork file with its file): a
// fork file found under its own name while another name in its folder
// differs from it only in letter case is refused
// (ERROR_CANT_RESOLVE_FILENAME, the fault naming both): which of them
// keeps the forks cannot be told, and a deletion would leave the other
// behind. Its folder's names are asked once more for that (one read of
// change notices once the folder is watched, PlatformCaselessNamesAt). A
// fork file whose folder is no folder is refused too
// (ERROR_CANT_ACCESS_FILE, the fault naming the folder and what it is):
// the deletion would find that entry where a resource file was checked
// missing and keep the file for ever. Several names that differ from the
// fork file's only in letter case, none of them its own, are refused
// always (the open cannot choose).
iFLSY_ForkFile iFLSY_OpenForkFile(const LFIL_NameAt& name, const wchar_t* what, bool beforeDeletion = false);

// What is wrong with the folder that should keep a fork file (what names
// the kind) when it is no folder (kind, link: what lies under its name):
// "the folder \\S\J\.rsrc that would keep the resource file is a FIFO".
std::wstring iFLSY_FolderFault(const std::wstring& folder, const wchar_t* what, PlatformEntryKind kind, bool link);

// What is wrong with names of one folder (names, as they lie in the folder
// of name) that differ only in letter case, one of them a file's fork file
// (what names its kind): "the resource files \\S\J\.rsrc\f5.pdf and
// \\S\J\.rsrc\F5.PDF differ only in letter case".
std::wstring iFLSY_TwinsFault(const LFIL_NameAt& name, const wchar_t* what, const std::vector<std::wstring>& names);

struct PlatformExaminedFile;

// What the readers take of an open fork file: its size as its open saw it
// (sized; no look of its own after a read), and with examine, its
// examination for the check before a deletion (examined, into examined).
struct iFLSY_ForkFileSize {
    bool examined = false;
    bool sized = false;
    uint64_t size = 0;
};
iFLSY_ForkFileSize iFLSY_MeasureForkFile(HANDLE handle, bool examine, PlatformExaminedFile& examined);
