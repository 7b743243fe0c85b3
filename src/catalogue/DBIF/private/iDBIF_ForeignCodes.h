#pragma once
// Codes of the foundation's general table that the database layer raises:
// 1000000 an invalid flag value, 1000002 a size out of range.
#include <cstdint>

constexpr int32_t iDBIF_kInvalidFlagCode = 1000000;
constexpr int32_t iDBIF_kSizeOutOfRangeCode = 1000002;
