#pragma once
// One entry of the exclusion list: a file name (matched at the end of a
// path) or a folder, with the attributes a file must have to be excluded
// by it: (attributes AND mask) = value, over the hidden (2) and system (4)
// bits.
#include <cstdint>
#include <string>

struct AELM_ExclusionEntry {
    std::wstring text;
    uint32_t mask = 0;
    uint32_t value = 0;

    bool IsSatisfiedBy(uint32_t attributes) const { return (attributes & mask) == value; }
};
