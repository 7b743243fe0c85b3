#pragma once
#include <cstdint>

#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

RWCString COMN_ToAscii(const RWWString& text);
// True with the low word when the value is below 0xFFFFFFFF; otherwise false
// with the overflow marker 0xFFFFFFFF.
bool COMN_UInt64ToDWord(uint64_t value, uint32_t& out);
uint64_t COMN_MakeInt64(uint32_t high, uint32_t low);
