#pragma once
// What a drive's error counter log page tells of one direction.
#include <cstdint>

#include "win32/Win32Types.h"

struct SEQM_TapeErrorCounters {
    uint64_t bytesProcessed = 0;
    DWORD errorsCorrected = 0;
    DWORD uncorrectedErrors = 0;
    DWORD retries = 0;  // rewrites or rereads, or times the correction ran, by drive family
};
