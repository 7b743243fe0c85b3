/*
 * Constructs the IDL file-info structure empty or copied, adding nothing.
 */
#include "PFIL/PFIL_FileInfo.h"

PFIL_FileInfo::PFIL_FileInfo() : PFIL::idlFileInfo() {}

PFIL_FileInfo::PFIL_FileInfo(const PFIL::idlFileInfo& info) : PFIL::idlFileInfo(info) {}

PFIL_FileInfo::~PFIL_FileInfo() = default;
