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
};
