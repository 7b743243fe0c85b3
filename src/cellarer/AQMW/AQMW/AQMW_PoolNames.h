#pragma once
// The media pool texts of an archive ticket. A text selects the kind of
// medium by an optional prefix (compared exactly, case matters):
//   "raw:NAME"  a disk medium of the pool NAME, archives as plain trees
//   "mtf:NAME"  a disk medium of the pool NAME, archives as .bkf files
//   otherwise   a removable medium of the pool named by the whole text
#include <cstdint>
#include <string>
#include <vector>

#include "ARCH/ARCH_MediumKind.h"
#include "rwtools/RWWString.h"

struct AQMW_PoolAccess {
    int32_t mediumClass;  // 1 disk, 2 removable
    ARCH_MediumKind locationKind;
    std::wstring pool;  // the bare pool name
};

AQMW_PoolAccess AQMW_ParsePoolName(const std::wstring& text);

// Strips the disk prefixes and drops every entry equal to the one before it
// (neighbours only: the list keeps its order).
void AQMW_NormalizePoolNames(std::vector<RWWString>& names);
