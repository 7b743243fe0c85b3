#pragma once
// A file as the registered-file server and the file daemon describe it:
// its location, path kind, 64-bit and 32-bit sizes and two 32-bit times.
// The IDL members stay public.
#include "idl/PFIL.hh"

class PFIL_FileInfo : public PFIL::idlFileInfo {
public:
    // The default location and every number 0.
    PFIL_FileInfo();
    // Deep copies; assigning a record to itself changes nothing.
    PFIL_FileInfo(const PFIL::idlFileInfo& info);
    PFIL_FileInfo(const PFIL_FileInfo& other) = default;
    PFIL_FileInfo& operator=(const PFIL_FileInfo& other) = default;
    virtual ~PFIL_FileInfo();
};
