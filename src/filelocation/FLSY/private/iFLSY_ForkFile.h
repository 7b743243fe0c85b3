#pragma once
// The file that keeps a file's forks beside it (its AppleDouble "._"
// companion, its Helios resource file), opened for reading. Only a regular
// file, or a link to one, is such a file. A folder in its place (or a link
// to one), a link that leads nowhere, a FIFO, a socket or a device is not:
// the file's forks cannot be known, and the file's read fails rather than
// take it for a file without forks; so does a fork file that cannot be
// opened. What lies there is never read, changed or followed further (its
// open does not wait for a FIFO's other end), and the failure says what is
// wrong with it. A fork file whose folder (".rsrc") is missing, or is a
// file or a FIFO, is none: no fork can be kept there.
#include <string>

#include "LFIL/LFIL_NameAt.h"
#include "win32/Win32Error.h"
#include "win32/Win32Types.h"

struct iFLSY_ForkFile {
    // The open fork file, the caller's to close; INVALID_HANDLE_VALUE when
    // there is none or it is refused.
    HANDLE handle = INVALID_HANDLE_VALUE;
    // 0 when open, ERROR_FILE_NOT_FOUND when there is none, else the error
    // that fails the file's read: ERROR_CANT_ACCESS_FILE for what is no
    // regular file, the open's own error for a file that cannot be opened.
    DWORD error = 0;
    // What is wrong with it, for the file's message ("the resource file
    // \\S\share\.rsrc\f is a folder"); empty unless it is refused.
    std::wstring fault;

    bool Missing() const { return error == ERROR_FILE_NOT_FOUND; }
};

// what names the kind of fork file in the fault ("AppleDouble file"). One
// open when a regular file is there or nothing is; a link is opened again
// for what it leads to, and only a refusal for want of access looks at the
// name, to tell a folder.
iFLSY_ForkFile iFLSY_OpenForkFile(const LFIL_NameAt& name, const wchar_t* what);
