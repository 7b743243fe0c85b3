#pragma once
// A name the file calls work on: one component in a folder that someone
// holds open, which the calls look up in that folder only (whatever becomes
// of the folder's path meanwhile, they never leave it), or, without a
// folder, a whole path looked up as paths are.
#include <string>
#include <vector>

#include "win32/Win32Types.h"

struct LFIL_NameAt {
    HANDLE folder = nullptr;  // not owned; null: name is a path
    std::wstring name;        // the component in folder, or the path
    std::wstring path;        // the whole path: messages, the share's kind

    static LFIL_NameAt OfPath(const std::wstring& path) { return LFIL_NameAt{nullptr, path, path}; }
    bool IsEmpty() const { return path.empty(); }
    // The name's last component (the name itself in a folder).
    std::wstring LastComponent() const;
    // Another name in the same folder.
    LFIL_NameAt Sibling(const std::wstring& lastComponent) const;
    // The names in its folder that equal its last component without regard
    // to case, other than skip, as a listing finds them now
    // (PlatformCaselessNamesAt: a held folder's names are watched); none
    // when they cannot be had.
    std::vector<std::wstring> CaselessSiblings(const std::wstring& skip) const;
    // The name as it lies in its folder now, in any letter case, for a
    // caller that needs to know no more than that: 0 with found receiving
    // the name as written, else the one name there that differs from it
    // only in letter case; ERROR_FILE_NOT_FOUND for none;
    // ERROR_CANT_RESOLVE_FILENAME when several differ from it only in case
    // and none is it (twins, when given, receives them); else the error of
    // the look-up. Where the folder's names are watched they answer alone
    // (one read of its change notices, PlatformFolderNamesWatched); else
    // the name is looked up as written, and only when missing so are the
    // folder's names asked (PlatformCaselessNamesAt, watched from then on;
    // a path's folder is listed).
    DWORD FindInAnyCase(std::wstring& found, std::vector<std::wstring>* twins = nullptr) const;
};
