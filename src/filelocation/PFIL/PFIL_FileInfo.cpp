#include "PFIL/PFIL_FileInfo.h"

PFIL_FileInfo::PFIL_FileInfo() : PFIL::idlFileInfo() {}

PFIL_FileInfo::PFIL_FileInfo(const PFIL::idlFileInfo& info) : PFIL::idlFileInfo(info) {}

PFIL_FileInfo::PFIL_FileInfo(const PFIL_FileInfo& other) : PFIL::idlFileInfo(other) {}

PFIL_FileInfo& PFIL_FileInfo::operator=(const PFIL_FileInfo& other)
{
    return *this = static_cast<const PFIL::idlFileInfo&>(other);
}

PFIL_FileInfo& PFIL_FileInfo::operator=(const PFIL::idlFileInfo& info)
{
    if (&info != this) {
        PFIL::idlFileInfo::operator=(info);
    }
    return *this;
}

PFIL_FileInfo::~PFIL_FileInfo() = default;
