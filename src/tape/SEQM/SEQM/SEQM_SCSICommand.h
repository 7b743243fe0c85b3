#pragma once
// One SCSI command: its CDB, the data direction (0 out, 1 in, 2 none) and
// the data.
#include <cstdint>

#include "win32/Win32Types.h"

struct SEQM_SCSICommand {
    DWORD cdbLen = 0;
    BYTE cdb[16] = {};
    BYTE direction = 2;
    DWORD dataLength = 0;
    void* data = nullptr;
};
