#pragma once
// Where the fork companions of the names of one folder lie for a fork
// kind: beside each name as "._<name>" (AppleDouble) or under the same
// name in the folder's ".rsrc" folder (Helios); the other kinds keep their
// forks inside the file. For names in an open folder the ".rsrc" folder is
// opened inside it, never through a symbolic link, once, and held here.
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

private:
    FLSY_BackupFactory::Kind m_kind;
    LCMN_AutoHandle m_resources;
};
