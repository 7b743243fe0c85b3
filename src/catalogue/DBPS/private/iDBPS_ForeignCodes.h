#pragma once
// The code of the foundation's general table that the module raises: a
// size (or a state) out of range.
#include <cstdint>

constexpr int32_t iDBPS_kSizeOutOfRangeCode = 1000002;
