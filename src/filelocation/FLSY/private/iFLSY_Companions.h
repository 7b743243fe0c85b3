#pragma once
// Where the fork companions of the names of one folder lie for a fork
// kind: beside each name as "._<name>" (AppleDouble) or under the same
// name in the folder's ".rsrc" folder (Helios); the other kinds keep their
// forks inside the file. The ".rsrc" folder is opened inside the name's
// folder (a path's folder is opened by its path first), never through a
// symbolic link, once, and held here.
#include <string>

#include "FLSY/FLSY_BackupFactory.h"
#include "LCMN/LCMN_AutoHandles.h"
#include "LFIL/LFIL_NameAt.h"

class iFLSY_Companions {
public:
    explicit iFLSY_Companions(FLSY_BackupFactory::Kind kind) : m_kind(kind) {}

    bool Kept() const
    {
        return m_kind == FLSY_BackupFactory::KindAppleDouble || m_kind == FLSY_BackupFactory::KindHelios;
    }
    // The companion of name; false with the last error set when the kind
    // keeps none (ERROR_NOT_SUPPORTED) or its folder cannot be reached.
    bool Of(const LFIL_NameAt& name, LFIL_NameAt& companion);
    // The same, making the Helios ".rsrc" folder where it is missing, as a
    // Helios server does for the files of a folder; made tells whether this
    // call made it. False with the last error set when it cannot be made or
    // entered (a link there is ERROR_CANT_RESOLVE_FILENAME): FolderFault
    // then tells why.
    bool MakeOf(const LFIL_NameAt& name, LFIL_NameAt& companion, bool& made);
    // Why the ".rsrc" folder beside name could not be made or entered
    // (error: the last error of MakeOf), naming it as the folder of
    // shownPath: "the Helios resource folder \\S\share\.rsrc is a
    // symbolic link".
    std::wstring FolderFault(const LFIL_NameAt& name, const std::wstring& shownPath, DWORD error);
    // Whether the ".rsrc" beside name is a symbolic link, one that leads
    // nowhere too (Of fails with ERROR_CANT_RESOLVE_FILENAME there): no
    // resource file is ever read or written through it, so it keeps none
    // for a file that has no forks. One look-up of the name.
    bool FolderIsLink(const LFIL_NameAt& name);

private:
    // The folder name lies in: its own for a name in a folder, else the
    // folder of the path opened by its path; null when that cannot be.
    HANDLE FolderOf(const LFIL_NameAt& name);
    bool OpenResources(const LFIL_NameAt& name, bool create);

    FLSY_BackupFactory::Kind m_kind;
    LCMN_AutoHandle m_pathFolder;
    LCMN_AutoHandle m_resources;
};
